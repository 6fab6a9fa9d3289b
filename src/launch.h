// The argument scan: from the command line to launch settings, or to one message and an exit status.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr char PROGRAM[] = "lagoon-07-dub";
inline constexpr int DEFAULT_PORT = 8765;
inline constexpr int MUSIC_FOLDERS_MAX = 32;  // --music given more often is refused

struct Launch {
    const char* theme;
    const char* skin;
    int port;
    const char* port_text;  // the last --port value as given, for the error message
    bool theme_given;       // on the command line; else the page starts from what it remembers
    bool skin_given;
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

// The page address the browser opens: "http://127.0.0.1:PORT/?demo", then "&theme=NAME" and
// "&skin=NAME" for those given on the command line (catalogue names, so nothing needs escaping).
inline constexpr std::size_t ADDRESS_SIZE = 256;
void format_address(char out[ADDRESS_SIZE], const Launch& launch);

// The request that asks whatever holds the port whether it is this player, and whether the bytes
// it answered with say so: the embedded photo, whole, with 200 (the same in every version).
inline constexpr std::size_t PROBE_SIZE = 128;
inline constexpr std::size_t PROBE_ANSWER_SIZE = 64 * 1024;
inline constexpr int PROBE_MS = 2'000;
void format_probe(char out[PROBE_SIZE], int port);
bool answers_as_player(const char* bytes, std::size_t len);

// How the listener came about: listening (the start message), the port held by a running player
// (which the browser is sent to), or by something else.
enum class Start { playing, already_playing, port_in_use };
// Writes the line that tells it: the first two to out, the last to err.
void print_start(Start start, const char* address, int port, std::FILE* out, std::FILE* err);

// atoi's reading of a port text: leading white space, a sign, digits up to the first other byte.
// Saturates instead of overflowing; a text without digits gives 0.
int port_value(const char* text);
