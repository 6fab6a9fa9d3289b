// lagoon-07-dub: the launcher. Scans the command line, opens the listener on 127.0.0.1,
// announces the page, opens the browser and hands over to the request loop.
#include <cstdio>

#include "launch.h"
#include "music.h"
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
    const sock_t listener = net_listen(launch.port);
    if (listener == NO_SOCKET) return 1;
    char key[KEY_TEXT_SIZE];
    const bool library = music_start(launch, key);
    std::printf("%s playing at http://127.0.0.1:%d/?demo&theme=%s&skin=%s%s%s (Ctrl-C to stop)\n", PROGRAM, launch.port,
                launch.theme, launch.skin, library ? "&key=" : "", library ? key : "");
    std::fflush(stdout);
    open_browser(launch.port, launch.theme, launch.skin, library ? key : nullptr);
    serve(listener);
}
