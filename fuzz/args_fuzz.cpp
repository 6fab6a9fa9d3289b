// Fuzzes the argument scan and the printing of its outcome. The input is the command line after the
// program name, one argument per NUL-terminated piece. Besides what the sanitizers catch: a start is
// only ever granted with catalogue names and a port in 1..65535, and each message has its status.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "launch.h"

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "bad outcome: %s\n", why);
    std::abort();
}

int expected_status(Msg m) {
    switch (m) {
        case Msg::none:
        case Msg::usage:
        case Msg::version:
        case Msg::theme_list:
        case Msg::skin_list:
        case Msg::screenshot: return 0;
        default: return 2;
    }
}

// A pointer that lies inside one of the arguments (values are taken unchanged, never copied).
bool inside(const char* p, const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (p >= a.data() && p <= a.data() + a.size()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = {"lagoon-07-dub"};
    std::string piece;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            args.push_back(piece);
            piece.clear();
        } else {
            piece += static_cast<char>(data[i]);
        }
    }
    if (!piece.empty()) args.push_back(piece);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    Launch launch;
    const Outcome o = scan_args(static_cast<int>(args.size()), argv.data(), &launch);
    if (o.status != expected_status(o.msg)) fail("status");
    if (o.msg == Msg::unknown && !inside(o.arg, args)) fail("unknown names no argument");
    if (o.msg == Msg::none) {
        if (!in_list(THEMES, launch.theme) || !in_list(SKINS, launch.skin)) fail("start outside the catalogues");
        if (launch.port < 1 || launch.port > 65535) fail("start on a bad port");
    }
    if (o.msg == Msg::bad_port && launch.port_text == nullptr) fail("bad port without its text");
    if (launch.theme != DEFAULT_THEME && !inside(launch.theme, args)) fail("theme from nowhere");
    if (launch.skin != DEFAULT_SKIN && !inside(launch.skin, args)) fail("skin from nowhere");

    // Every message is composed in full; both streams go to one scratch stream.
    static std::FILE* sink = std::fopen("/dev/null", "w");
    print_outcome(o, launch, sink, sink);
    return 0;
}
