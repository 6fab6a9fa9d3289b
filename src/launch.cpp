/*
 * Turns a command line into launch settings or a single message, and words what the program prints
 * about starting. scan_args matches arguments against one option table and fills a Launch whose
 * strings point into argv or at constants, so argv must outlive it. The Outcome it returns goes to
 * print_outcome, or, when its message is none, the Launch is ready for format_address. For a port
 * that is already held, format_probe writes a request for the embedded photo and answers_as_player
 * judges the reply. No state is kept between calls.
 */
#include "launch.h"

#include <cstring>

#include "build_config.h"
#include "catalogue.h"
#include "embedded_assets.h"

namespace {

enum class Match { whole, prefix };
enum class Value {
    none,
    joined,    // the rest of the argument after the name: "--theme=nord"
    next,      // the next argument, when there is one
    optional,  // the next argument, when there is one that does not start with '-'
};
// What a matched row does, apart from how its value is fetched, so that "--theme nord" and
// "--theme=nord" share one action. An ignored option is accepted without effect.
enum class Act { usage, version, theme, skin, port, music, no_music, ignore, screenshot, logging };

struct Option {
    const char* text;
    Match match;
    Value value;
    Act act;
};

// Tried in order; the first row that matches decides.
constexpr Option OPTIONS[] = {
    {"--help", Match::whole, Value::none, Act::usage},
    {"--version", Match::whole, Value::none, Act::version},
    {"--theme", Match::whole, Value::optional, Act::theme},
    {"--theme=", Match::prefix, Value::joined, Act::theme},
    {"--skin", Match::whole, Value::optional, Act::skin},
    {"--skin=", Match::prefix, Value::joined, Act::skin},
    {"--port", Match::whole, Value::next, Act::port},
    {"--music", Match::whole, Value::next, Act::music},
    {"--music=", Match::prefix, Value::joined, Act::music},
    {"--no-music", Match::whole, Value::none, Act::no_music},
    {"--geometry", Match::prefix, Value::none, Act::ignore},
    {"--fullscreen", Match::whole, Value::none, Act::ignore},
    {"--verbose", Match::whole, Value::none, Act::ignore},
    {"--quiet", Match::whole, Value::none, Act::ignore},
    {"--screenshot", Match::prefix, Value::none, Act::screenshot},
    {"--logging", Match::whole, Value::none, Act::logging},
    {"--interval", Match::whole, Value::none, Act::logging},
};

// A name that takes "=" has two rows, one whole and one prefix. "--themes" therefore matches
// neither "--theme" nor "--theme=" and ends as an unknown option.
bool matches(const Option& o, const char* arg) {
    return o.match == Match::whole ? std::strcmp(arg, o.text) == 0
                                   : std::strncmp(arg, o.text, std::strlen(o.text)) == 0;
}

// The status comes before the argument here, unlike the field order of Outcome, so that the
// argument can be left out.
constexpr Outcome end(Msg msg, int status, const char* arg = nullptr) { return {msg, arg, status}; }

// '\t' to '\r' are the five control bytes 9 to 13. The test does not depend on the locale and
// takes negative char values.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int port_value(const char* text) {
    while (is_space(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Digits stop counting once v has reached ten thousand million, far above the int range.
        // The largest v is thus 99999999999, which long long holds, however long the text is.
        if (v < 10'000'000'000LL) v = v * 10 + (*text - '0');
    }
    // The negative limit is one larger: "-2147483648" stays exact, while "2147483648" becomes
    // 2147483647.
    if (v > 2147483647LL) v = negative ? 2147483648LL : 2147483647LL;
    return static_cast<int>(negative ? -v : v);
}

// Stops at the first argument that calls for a message, so "--help --bogus" prints the usage and
// "--bogus --help" reports --bogus. A repeated theme, skin or port replaces the earlier one, while
// music folders add up.
Outcome scan_args(int argc, const char* const* argv, Launch* launch) {
    *launch = {DEFAULT_THEME, DEFAULT_SKIN, DEFAULT_PORT, nullptr, false, false, {}, 0, false};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool last = i + 1 == argc;
        const Option* row = nullptr;
        for (const Option& o : OPTIONS) {
            if (matches(o, arg)) {
                row = &o;
                break;
            }
        }
        if (row == nullptr) return end(Msg::unknown, 2, arg);
        const char* value = nullptr;  // no value, or none given
        switch (row->value) {
            case Value::none: break;
            // "--theme=" gives an empty string, not null, so it is refused as a bad theme instead
            // of listing the themes.
            case Value::joined: value = arg + std::strlen(row->text); break;
            case Value::next:
                // Takes the argument whatever it looks like: "--port --help" reads "--help" as the
                // port, which gives 0 and is refused below.
                if (!last) value = argv[++i];
                break;
            case Value::optional:
                // A following option is left for the next round, so "--theme --port 80" has no
                // theme value and prints the list.
                if (!last && argv[i + 1][0] != '-') value = argv[++i];
                break;
        }
        switch (row->act) {
            case Act::usage: return end(Msg::usage, 0);
            case Act::version: return end(Msg::version, 0);
            case Act::theme:
                if (value == nullptr) return end(Msg::theme_list, 0);
                launch->theme = value;
                launch->theme_given = true;
                break;
            case Act::skin:
                if (value == nullptr) return end(Msg::skin_list, 0);
                launch->skin = value;
                launch->skin_given = true;
                break;
            case Act::port:
                if (value == nullptr) return end(Msg::unknown, 2, arg);  // "--port" last
                launch->port_text = value;
                launch->port = port_value(value);
                break;
            case Act::music:
                if (value == nullptr) return end(Msg::unknown, 2, arg);  // "--music" last
                // Checked before the store, so the 33rd folder is refused and the array is not
                // overrun.
                if (launch->music_count == MUSIC_FOLDERS_MAX) return end(Msg::too_many_music, 2);
                launch->music[launch->music_count++] = value;
                break;
            case Act::no_music: launch->no_music = true; break;
            case Act::ignore: break;
            // Ends the scan at once, so the printed address shows the skin and port given before
            // this option, not those after it.
            case Act::screenshot: return end(Msg::screenshot, 0);
            case Act::logging: return end(Msg::logging, 2);
        }
    }
    // Checked after the loop because a later option may replace a bad value: "--theme=x
    // --theme=nord" passes. With several bad values, the theme is reported before the skin and the
    // skin before the port.
    if (!in_list(THEMES, launch->theme)) return end(Msg::bad_theme, 2);
    if (!in_list(SKINS, launch->skin)) return end(Msg::bad_skin, 2);
    // The listener would take only the low 16 bits, so a port outside 1..65535 is refused here.
    if (launch->port < 1 || launch->port > 65535) return end(Msg::bad_port, 2);
    return end(Msg::none, 0);
}

// Expects settings that scan_args passed with Msg::none. A default theme or skin is left out: with
// "--skin=rust-02" alone the query is "?demo&skin=rust-02".
void format_address(char out[ADDRESS_SIZE], const Launch& l) {
    // Theme and skin are catalogue names of at most 16 bytes, so the address always fits.
    std::snprintf(out, ADDRESS_SIZE, "http://127.0.0.1:%d/?demo%s%s%s%s", l.port, l.theme_given ? "&theme=" : "",
                  l.theme_given ? l.theme : "", l.skin_given ? "&skin=" : "", l.skin_given ? l.skin : "");
}

// A photo above 65536 - 1024 = 64512 bytes stops the build, since answers_as_player can only
// recognise it whole.
static_assert(SKIN_JPG_LEN + 1024 <= PROBE_ANSWER_SIZE, "the probe's answer holds the photo and its header");

// With a five-digit port the request is 78 bytes, well inside PROBE_SIZE. "Connection: close" asks
// the server to end the connection after its answer, which marks where the answer ends.
void format_probe(char out[PROBE_SIZE], int port) {
    std::snprintf(out, PROBE_SIZE, "GET /skins/%s.jpg HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n",
                  DEFAULT_SKIN, port);
}

bool answers_as_player(const char* bytes, std::size_t len) {
    constexpr char OK[] = "HTTP/1.1 200 OK\r\n";
    if (len < sizeof OK - 1 || std::memcmp(bytes, OK, sizeof OK - 1) != 0) return false;
    // The first blank line ends the header and decides the result, even if the same four bytes
    // occur again in the photo. The bytes need no closing NUL.
    for (std::size_t i = 0; i + 4 <= len; ++i) {
        if (std::memcmp(bytes + i, "\r\n\r\n", 4) != 0) continue;
        const std::size_t body = i + 4;
        // The length is compared first, so memcmp stays within the answer. A cut-off photo or one
        // byte too many counts as another program.
        return len - body == SKIN_JPG_LEN && std::memcmp(bytes + body, SKIN_JPG, SKIN_JPG_LEN) == 0;
    }
    return false;
}

void print_start(Start start, const char* address, int port, std::FILE* out, std::FILE* err) {
    switch (start) {
        case Start::playing: std::fprintf(out, "%s playing at %s (Ctrl-C to stop)\n", PROGRAM, address); break;
        case Start::already_playing:
            std::fprintf(out, "%s is already playing on port %d; opened %s\n", PROGRAM, port, address);
            break;
        case Start::port_in_use: std::fprintf(err, "port %d is in use; try --port\n", port); break;
    }
}

// Expects the Launch that the same scan_args call filled, because several messages quote its
// fields.
void print_outcome(const Outcome& o, const Launch& l, std::FILE* out, std::FILE* err) {
    switch (o.msg) {
        case Msg::none: break;
        case Msg::usage:
            std::fprintf(out,
                         "Usage: %s [--theme NAME] [--skin NAME] [--port N] [--geometry WxH] [--fullscreen] "
                         "[--verbose|--quiet] [--version] [--music DIR]... [--no-music]\nThemes (20): %s\n"
                         "Skins (100 real photos): %s\n"
                         "Music: --music DIR serves DIR and its subfolders as the library (may be given several "
                         "times); without it the user's music folder, when it exists; --no-music serves none\n"
                         "Default skin: %s (embedded)\n",
                         PROGRAM, THEMES, SKINS, DEFAULT_SKIN);
            break;
        case Msg::version:
            std::fprintf(out,
                         "%s " LAGOON_VERSION
                         " (SONO_VU native standalone, 100 real-photo skins, real-MP3 playlist library)\n",
                         PROGRAM);
            break;
        case Msg::theme_list: std::fprintf(out, "%s\n", THEMES); break;
        case Msg::skin_list: std::fprintf(out, "%s\n", SKINS); break;
        case Msg::screenshot:
            std::fprintf(out,
                         "screenshot: open http://127.0.0.1:%d/?demo&skin=%s and capture, or see screenshot.png "
                         "in repo\n",
                         l.port, l.skin);
            break;
        case Msg::logging: std::fputs("logging N/A: live audio player\n", err); break;
        case Msg::unknown: std::fprintf(err, "unknown option %s\n", o.arg); break;
        case Msg::bad_theme: std::fprintf(err, "invalid theme %s\nThemes (20): %s\n", l.theme, THEMES); break;
        case Msg::bad_skin: std::fprintf(err, "invalid skin %s\nSkins (100): %s\n", l.skin, SKINS); break;
        // port_text is null until --port is given, but the default port is within range, so this
        // message has a text to show.
        case Msg::bad_port: std::fprintf(err, "invalid port %s\n", l.port_text); break;
        case Msg::too_many_music:
            std::fprintf(err, "too many --music folders (at most %d)\n", MUSIC_FOLDERS_MAX);
            break;
    }
}
