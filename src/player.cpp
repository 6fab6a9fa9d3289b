// lagoon-07-dub: the launcher. Scans the command line, opens the listener on 127.0.0.1,
// announces the page, opens the browser and hands over to the request loop.
#include <cstdio>

#include "launch.h"
#include "platform.h"
#include "server.h"

int main(int argc, char** argv) {
    Launch launch;
    const Outcome outcome = scan_args(argc, argv, &launch);
    if (outcome.msg != Msg::none) {
        print_outcome(outcome, launch, stdout, stderr);
        return outcome.status;
    }
    net_start();
    char address[ADDRESS_SIZE];
    format_address(address, launch);
    bool in_use = false;
    const sock_t listener = net_listen(launch.port, &in_use);
    if (listener == NO_SOCKET) {
        if (!in_use) return 1;  // the reason is printed
        // Started again while it runs: send the browser to the one that has the port.
        char probe[PROBE_SIZE];
        format_probe(probe, launch.port);
        static char answer[PROBE_ANSWER_SIZE];
        const long n = net_fetch(launch.port, probe, answer, sizeof answer, PROBE_MS);
        if (n <= 0 || !answers_as_player(answer, static_cast<std::size_t>(n))) {
            print_start(Start::port_in_use, address, launch.port, stdout, stderr);
            return 1;
        }
        print_start(Start::already_playing, address, launch.port, stdout, stderr);
        std::fflush(stdout);
        open_browser(address);
        return 0;
    }
    print_start(Start::playing, address, launch.port, stdout, stderr);
    std::fflush(stdout);
    open_browser(address);
    serve(listener);
}
