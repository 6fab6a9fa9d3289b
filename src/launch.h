// The argument scan: from the command line to launch settings, or to one message and an exit status.
#pragma once

#include <cstdio>

inline constexpr char PROGRAM[] = "lagoon-07-dub";
inline constexpr int DEFAULT_PORT = 8765;
inline constexpr int MUSIC_FOLDERS_MAX = 32;  // --music given more often is refused

struct Launch {
    const char* theme;
    const char* skin;
    int port;
    const char* port_text;                 // the last --port value as given, for the error message
    const char* music[MUSIC_FOLDERS_MAX];  // the --music folders, in the order given
    int music_count;
    bool no_music;  // --no-music: no library, whatever --music says
};

enum class Msg {
    none,  // start the player
    usage,
    version,
    theme_list,
    skin_list,
    screenshot,
    logging,  // --logging, --interval
    unknown,  // arg holds the argument
    bad_theme,
    bad_skin,
    bad_port,
    too_many_music,
};

struct Outcome {
    Msg msg;
    const char* arg;  // the argument an `unknown` message names
    int status;       // exit status; meaningful unless msg is none
};

// Scans argv[1..argc) left to right, then checks theme, skin and port. Pure: prints nothing.
Outcome scan_args(int argc, const char* const* argv, Launch* launch);

// Writes the outcome's message to the stream it belongs on (informational to out, errors to err).
void print_outcome(const Outcome& outcome, const Launch& launch, std::FILE* out, std::FILE* err);

// atoi's reading of a port text: leading white space, a sign, digits up to the first other byte.
// Saturates instead of overflowing; a text without digits gives 0.
int port_value(const char* text);
