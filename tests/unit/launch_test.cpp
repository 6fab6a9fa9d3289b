#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue.h"
#include "embedded_assets.h"
#include "launch.h"

namespace {

std::string read_all(std::FILE* f) {
    std::string s;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

struct Scan {
    Outcome outcome;
    Launch launch;
    std::string out, err;
};

Scan run(std::vector<const char*> args) {
    args.insert(args.begin(), "lagoon-07-dub");
    Scan r{};
    r.outcome = scan_args(static_cast<int>(args.size()), args.data(), &r.launch);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    print_outcome(r.outcome, r.launch, out, err);
    r.out = read_all(out);
    r.err = read_all(err);
    return r;
}

const std::string USAGE = std::string(
                              "Usage: lagoon-07-dub [--theme NAME] [--skin NAME] [--port N] [--geometry WxH] "
                              "[--fullscreen] [--verbose|--quiet] [--version] [--music DIR]... [--no-music]\n"
                              "Themes (20): ") +
                          THEMES + "\nSkins (100 real photos): " + SKINS +
                          "\nMusic: --music DIR serves DIR and its subfolders as the library (may be given several "
                          "times); without it the user's music folder, when it exists; --no-music serves none\n"
                          "Default skin: vinyl-05 (embedded)\n";
const std::string VERSION =
    "lagoon-07-dub 2.1.0 (SONO_VU native standalone, 100 real-photo skins, real-MP3 playlist library)\n";
const std::string THEME_LIST = std::string(THEMES) + "\n";
const std::string SKIN_LIST = std::string(SKINS) + "\n";
const std::string BAD_THEME_LIST = std::string("\nThemes (20): ") + THEMES + "\n";
const std::string BAD_SKIN_LIST = std::string("\nSkins (100): ") + SKINS + "\n";
const std::string LOGGING = "logging N/A: live audio player\n";

std::string hint(const char* port, const char* skin) {
    return std::string("screenshot: open http://127.0.0.1:") + port + "/?demo&skin=" + skin +
           " and capture, or see screenshot.png in repo\n";
}

TEST(ArgScan, EndingOptionsPrintAndExit) {
    struct Case {
        std::vector<const char*> args;
        std::string out, err;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, USAGE, "", 0},
        {{"--skin", "wood-01", "--help"}, USAGE, "", 0},  // still names the default skin
        {{"--theme", "nope", "--help"}, USAGE, "", 0},    // nothing is validated before --help
        {{"--version"}, VERSION, "", 0},
        {{"--theme"}, THEME_LIST, "", 0},
        {{"--theme", "--skin", "x"}, THEME_LIST, "", 0},
        {{"--theme", "-x"}, THEME_LIST, "", 0},
        {{"--skin"}, SKIN_LIST, "", 0},
        {{"--skin", "-"}, SKIN_LIST, "", 0},
        {{"--screenshot"}, hint("8765", "vinyl-05"), "", 0},
        {{"--port", "9000", "--skin", "not-a-skin", "--screenshotXYZ", "--bogus"}, hint("9000", "not-a-skin"), "", 0},
        {{"--logging"}, "", LOGGING, 2},
        {{"--interval", "5"}, "", LOGGING, 2},
        {{"--bogus", "--help"}, "", "unknown option --bogus\n", 2},
        {{"play"}, "", "unknown option play\n", 2},
        {{"-h"}, "", "unknown option -h\n", 2},
        {{"--themes", "nord"}, "", "unknown option --themes\n", 2},
        {{"--helpme"}, "", "unknown option --helpme\n", 2},
        {{"--port"}, "", "unknown option --port\n", 2},
        {{"--port=9000"}, "", "unknown option --port=9000\n", 2},
        {{"--geometry", "800x600"}, "", "unknown option 800x600\n", 2},
        {{"--theme=-nord"}, "", "invalid theme -nord" + BAD_THEME_LIST, 2},
        {{"--theme=", "--skin=x"}, "", "invalid theme " + BAD_THEME_LIST, 2},
        {{"--theme", "rainbow vintage-radio"}, "", "invalid theme rainbow vintage-radio" + BAD_THEME_LIST, 2},
        {{"--theme", "Nord", "--skin", "x"}, "", "invalid theme Nord" + BAD_THEME_LIST, 2},  // theme first
        {{"--skin=wood-6"}, "", "invalid skin wood-6" + BAD_SKIN_LIST, 2},
        {{"--skin", ""}, "", "invalid skin " + BAD_SKIN_LIST, 2},
        {{"--port", "--help"}, "", "invalid port --help\n", 2},
        {{"--port", "0"}, "", "invalid port 0\n", 2},
        {{"--port", "65536"}, "", "invalid port 65536\n", 2},
        {{"--port", "-1"}, "", "invalid port -1\n", 2},
        {{"--port", "99999999999999999999"}, "", "invalid port 99999999999999999999\n", 2},
        {{"--port", "80", "--port", "x"}, "", "invalid port x\n", 2},
        {{"--music"}, "", "unknown option --music\n", 2},
        {{"--no-music=yes"}, "", "unknown option --no-music=yes\n", 2},
        {{"--musicx", "a"}, "", "unknown option --musicx\n", 2},
    };
    for (const Case& c : cases) {
        const Scan r = run(c.args);
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + ' ';
        EXPECT_EQ(r.out, c.out) << joined;
        EXPECT_EQ(r.err, c.err) << joined;
        EXPECT_NE(r.outcome.msg, Msg::none) << joined;
        EXPECT_EQ(r.outcome.status, c.status) << joined;
    }
}

TEST(ArgScan, AcceptedLinesGiveTheSettingsAndTheAddress) {
    struct Case {
        std::vector<const char*> args;
        const char* theme;
        const char* skin;
        int port;
        const char* address;  // theme and skin only when given
    };
    const Case cases[] = {
        {{}, "rainbow", "vinyl-05", 8765, "http://127.0.0.1:8765/?demo"},
        {{"--theme", "nord"}, "nord", "vinyl-05", 8765, "http://127.0.0.1:8765/?demo&theme=nord"},
        {{"--theme", "nord", "--theme=toy"}, "toy", "vinyl-05", 8765, "http://127.0.0.1:8765/?demo&theme=toy"},
        {{"--theme=toy", "--theme", "candy"}, "candy", "vinyl-05", 8765, "http://127.0.0.1:8765/?demo&theme=candy"},
        {{"--skin", "wood-03", "--skin=bark-05"},
         "rainbow",
         "bark-05",
         8765,
         "http://127.0.0.1:8765/?demo&skin=bark-05"},
        {{"--port", "9000", "--port", " +9001x"}, "rainbow", "vinyl-05", 9001, "http://127.0.0.1:9001/?demo"},
        {{"--geometry=800x600", "--geometryfoo", "--fullscreen", "--verbose", "--quiet"},
         "rainbow",
         "vinyl-05",
         8765,
         "http://127.0.0.1:8765/?demo"},
        {{"--port", "65535", "--skin", "stainless-01", "--theme", "github-dark"},
         "github-dark",
         "stainless-01",
         65535,
         "http://127.0.0.1:65535/?demo&theme=github-dark&skin=stainless-01"},
        // Given, even as the defaults: the address carries them.
        {{"--skin=vinyl-05", "--theme", "rainbow"},
         "rainbow",
         "vinyl-05",
         8765,
         "http://127.0.0.1:8765/?demo&theme=rainbow&skin=vinyl-05"},
        {{"--theme", "vintage-radio", "--skin", "stainless-05", "--port", "65535"},
         "vintage-radio",
         "stainless-05",
         65535,
         "http://127.0.0.1:65535/?demo&theme=vintage-radio&skin=stainless-05"},
    };
    for (const Case& c : cases) {
        const Scan r = run(c.args);
        EXPECT_EQ(r.outcome.msg, Msg::none) << r.err;
        EXPECT_STREQ(r.launch.theme, c.theme);
        EXPECT_STREQ(r.launch.skin, c.skin);
        EXPECT_EQ(r.launch.port, c.port);
        EXPECT_EQ(r.out + r.err, "");
        char address[ADDRESS_SIZE];
        format_address(address, r.launch);
        EXPECT_STREQ(address, c.address);
    }
}

TEST(Start, MessagesSayWhereThePlayerIs) {
    struct Case {
        Start start;
        std::string out, err;
    };
    const Case cases[] = {
        {Start::playing, "lagoon-07-dub playing at http://127.0.0.1:9000/?demo&theme=nord (Ctrl-C to stop)\n", ""},
        {Start::already_playing,
         "lagoon-07-dub is already playing on port 9000; opened http://127.0.0.1:9000/?demo&theme=nord\n", ""},
        {Start::port_in_use, "", "port 9000 is in use; try --port\n"},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        print_start(c.start, "http://127.0.0.1:9000/?demo&theme=nord", 9000, out, err);
        EXPECT_EQ(read_all(out), c.out);
        EXPECT_EQ(read_all(err), c.err);
    }
}

TEST(Start, ThePlayerIsKnownByItsPhoto) {
    char probe[PROBE_SIZE];
    format_probe(probe, 8765);
    EXPECT_STREQ(probe, "GET /skins/vinyl-05.jpg HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nConnection: close\r\n\r\n");
    const std::string photo(reinterpret_cast<const char*>(SKIN_JPG), SKIN_JPG_LEN);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(SKIN_JPG_LEN) +
        "\r\nConnection: close\r\n\r\n";
    const std::pair<std::string, bool> cases[] = {
        {head + photo, true},
        {"HTTP/1.1 200 OK\r\n\r\n" + photo, true},  // whatever the fields, the photo tells
        {head + photo.substr(0, photo.size() - 1), false},
        {head + photo + "x", false},
        {head + photo.substr(0, 100) + "?" + photo.substr(101), false},
        {"HTTP/1.1 206 Partial Content\r\n\r\n" + photo, false},
        {"HTTP/1.0 200 OK\r\n\r\n" + photo, false},
        {photo, false},
        {"", false},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>another server</html>", false},
    };
    for (const auto& [bytes, player] : cases) {
        EXPECT_EQ(answers_as_player(bytes.data(), bytes.size()), player) << bytes.substr(0, 40);
    }
}

TEST(ArgScan, MusicFoldersInTheOrderGiven) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> music;
        bool no_music;
    };
    const Case cases[] = {
        {{}, {}, false},
        {{"--music", "/a", "--music=b c", "--music", "-x"}, {"/a", "b c", "-x"}, false},
        {{"--music="}, {""}, false},
        {{"--music", "/a", "--no-music"}, {"/a"}, true},
        {{"--no-music", "--music", "/a"}, {"/a"}, true},
    };
    for (const Case& c : cases) {
        const Scan r = run(c.args);
        EXPECT_EQ(r.outcome.msg, Msg::none) << r.err;
        EXPECT_EQ(std::vector<std::string>(r.launch.music, r.launch.music + r.launch.music_count), c.music);
        EXPECT_EQ(r.launch.no_music, c.no_music);
    }
}

TEST(ArgScan, TooManyMusicFoldersAreRefused) {
    std::vector<const char*> args;
    for (int i = 0; i < MUSIC_FOLDERS_MAX; ++i) args.insert(args.end(), {"--music", "/m"});
    EXPECT_EQ(run(args).outcome.msg, Msg::none);
    args.insert(args.end(), {"--music", "/m"});
    const Scan r = run(args);
    EXPECT_EQ(r.err, "too many --music folders (at most 32)\n");
    EXPECT_EQ(r.outcome.status, 2);
}

TEST(ArgScan, PortReadsLikeAtoi) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"8080", 8080}, {"  42", 42}, {"+7", 7},  {"-7", -7}, {"12ab", 12},
                          {"abc", 0},     {"", 0},      {"\t9", 9}, {"- 9", 0}, {"99999999999", 2147483647}};
    for (const Case& c : cases) EXPECT_EQ(port_value(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
