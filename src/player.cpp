// lagoon-07-dub: the launcher. Scans the command line, opens the listener on 127.0.0.1,
// announces the page, opens the browser and hands over to the request loop.
#include <cstdio>
#include <cstring>

#include "launch.h"
#include "music.h"
#include "platform.h"
#include "server.h"

namespace {

// The library's key goes at the end of the page address.
void add_key(char address[ADDRESS_SIZE], const char* key) {
    const std::size_t n = std::strlen(address);
    std::snprintf(address + n, ADDRESS_SIZE - n, "&key=%s", key);
}

}  // namespace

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
    char key[KEY_TEXT_SIZE];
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
        // The running player's library, if it serves one, has the key this user keeps.
        if (music_kept_key(launch, key)) add_key(address, key);
        print_start(Start::already_playing, address, launch.port, stdout, stderr);
        std::fflush(stdout);
        open_browser(address);
        return 0;
    }
    if (music_start(launch, key)) add_key(address, key);
    print_start(Start::playing, address, launch.port, stdout, stderr);
    std::fflush(stdout);
    open_browser(address);
    serve(listener);
}
