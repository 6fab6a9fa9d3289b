#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "answer.h"
#include "build_config.h"
#include "embedded_assets.h"

namespace {

// Every fake file was last modified at this time: Tue, 14 Nov 2023 22:13:20 GMT.
constexpr std::int64_t MTIME = 1'700'000'000;
constexpr char MTIME_TEXT[] = "Tue, 14 Nov 2023 22:13:20 GMT";

// Folders held in memory; records every path tried, in order, and which files are still open.
struct FakeFolders final : Folders {
    std::map<std::string, std::string> vars;
    std::map<std::string, std::string> files;
    std::map<std::string, Found> failing;  // paths that are there but do not open
    std::vector<std::string> tried;
    std::vector<std::string> opened;  // by handle
    int open = 0;

    const char* env(const char* name) override {
        const auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    }
    Found open_file(const char* path, file_t* file, FileInfo* info) override {
        tried.emplace_back(path);
        if (const auto f = failing.find(path); f != failing.end()) return f->second;
        const auto it = files.find(path);
        if (it == files.end()) return Found::none;
        *file = static_cast<file_t>(opened.size());
        *info = {it->second.size(), MTIME, 0};
        opened.push_back(it->second);
        ++open;
        return Found::file;
    }
    long read_at(file_t file, std::uint64_t offset, void* buf, std::size_t len) override {
        const std::string& f = opened.at(static_cast<std::size_t>(file));
        if (offset >= f.size()) return 0;
        const std::size_t n = std::min<std::size_t>(len, f.size() - offset);
        std::memcpy(buf, f.data() + offset, n);
        return static_cast<long>(n);
    }
    void close_file(file_t) override { --open; }
};

// The bytes an answer puts on the wire: its header, then its body from memory or from its file.
std::string bytes(const Answer& a, Folders& f) {
    std::string body(static_cast<std::size_t>(a.body_len), '\0');
    if (a.file != NO_FILE) {
        const long n = body.empty() ? 0 : f.read_at(a.file, a.file_offset, body.data(), body.size());
        body.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    } else if (a.body_len > 0) {
        std::memcpy(body.data(), a.body, body.size());
    }
    return std::string(a.head, a.head_len) + body;
}

// As the server has it: the head alone, ended by a NUL; a request without the blank line is all head.
std::string answer(const std::string& request, FakeFolders& f) {
    std::vector<char> buf(REQUEST_HEAD_MAX + 1, '\0');
    const std::size_t got = std::min(request.size(), REQUEST_HEAD_MAX);
    std::memcpy(buf.data(), request.data(), got);
    const std::size_t len = head_length(buf.data(), got, 0);
    buf[len > 0 ? len : got] = '\0';
    Answer a;
    answer_request(buf.data(), f, &a);
    std::string out = a.kind == Kind::nothing ? "(nothing)" : bytes(a, f);
    free_answer(&a);
    EXPECT_EQ(f.open, 0) << "a file left open by " << request;
    return out;
}

// The validator and caching lines of each kind of body.
std::string file_fields(std::size_t size) {
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%zx-%llx.0\"", size, static_cast<unsigned long long>(MTIME));
    return std::string("Last-Modified: ") + MTIME_TEXT + "\r\nETag: " + tag +
           "\r\nCache-Control: public, max-age=86400\r\n";
}
const std::string PAGE_FIELDS = std::string("ETag: ") + PLAYER_HTML_ETAG + "\r\nCache-Control: no-cache\r\n";
const std::string PHOTO_FIELDS = "Cache-Control: public, max-age=86400\r\n";

std::string ok(const std::string& type, const std::string& body, const std::string& fields) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           fields + "Connection: close\r\n\r\n" + body;
}
// A file from a folder, whole.
std::string ok(const std::string& type, const std::string& body) { return ok(type, body, file_fields(body.size())); }

const std::string PAGE_BODY = std::string(reinterpret_cast<const char*>(PLAYER_HTML), PLAYER_HTML_LEN);
const std::string PHOTO_BODY = std::string(reinterpret_cast<const char*>(SKIN_JPG), SKIN_JPG_LEN);
const std::string PAGE = ok("text/html; charset=utf-8", PAGE_BODY, PAGE_FIELDS);
const std::string PHOTO = ok("image/jpeg", PHOTO_BODY, PHOTO_FIELDS);
const std::string NF = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string partial(const std::string& type, const std::string& whole, std::size_t first, std::size_t last,
                    const std::string& fields) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(last - first + 1) + "\r\nContent-Range: bytes " +
           std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(whole.size()) + "\r\n" + fields +
           "Connection: close\r\n\r\n" + whole.substr(first, last - first + 1);
}
// A slice of a file from a folder.
std::string partial(const std::string& type, const std::string& whole, std::size_t first, std::size_t last) {
    return partial(type, whole, first, last, file_fields(whole.size()));
}

std::string not_modified(const std::string& fields) {
    return "HTTP/1.1 304 Not Modified\r\n" + fields + "Connection: close\r\n\r\n";
}

std::string unsatisfiable(std::size_t total) {
    return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(total) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string ranged(const std::string& target, const std::string& range) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + range + "\r\n\r\n";
}

std::string moved(const std::string& path) {
    return "HTTP/1.1 302 Found\r\nLocation: " MIRROR_ORIGIN + path +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

TEST(Answer, NotFoundIsSixtyFourBytes) { EXPECT_EQ(NOT_FOUND_LEN, 64u); }

TEST(Answer, RoutesEveryOtherTargetToThePage) {
    const std::string requests[] = {get("/"),
                                    get("/?demo&theme=nord&skin=wood-01"),
                                    "POST / HTTP/1.1\r\n\r\n",
                                    "BREW /skinsx HTTP/1.1\r\n\r\n",
                                    get("/favicon.ico"),
                                    get("/index.html"),
                                    get("/skins"),
                                    get("/library"),
                                    get("/Skins/vinyl-05.jpg"),
                                    get("http://127.0.0.1:8765/skins/vinyl-05.jpg"),
                                    get("/a/library/x.mp3"),
                                    "",
                                    "   \r\n\t ",
                                    "GET",
                                    "GET\r\n",
                                    "GET /ski",
                                    "GET\0/skins/vinyl-05.jpg"};
    for (const std::string& r : requests) {
        FakeFolders f;
        EXPECT_EQ(answer(r, f), PAGE) << r;
        EXPECT_TRUE(f.tried.empty());
    }
}

TEST(Answer, ScansTheSecondWordAcrossLines) {
    char target[TARGET_SIZE];
    scan_target("GET\r\n/skins/vinyl-05.jpg HTTP/1.1", target);
    EXPECT_STREQ(target, "/skins/vinyl-05.jpg");
    const std::string long_target = "/library/" + std::string(600, 'a');
    scan_target(("GET " + long_target + " HTTP/1.1").c_str(), target);
    EXPECT_EQ(std::string(target), long_target.substr(0, 511));
    scan_target("\v\f GET\t\t/x\fy", target);
    EXPECT_STREQ(target, "/x");
}

TEST(Answer, SkinRequests) {
    struct Case {
        std::string target;
        std::string expected;
        std::vector<std::string> tried;
    };
    const std::vector<std::string> wood = {"skins/wood-03.jpg", "../skins/wood-03.jpg", MEDIA_DIR "/skins/wood-03.jpg"};
    const Case cases[] = {
        {"/skins/vinyl-05.jpg", PHOTO, {}},
        {"/skins/vinyl-05", PHOTO, {}},
        {"/skins/vinyl-05.jpg?v=1", PHOTO, {}},
        {"/skins/wood-03.jpg?v=2", moved("/skins/wood-03.jpg"), wood},
        {"/skins/wood-03.jpgx", moved("/skins/wood-03.jpg"), wood},
        {"/skins/wood-03", moved("/skins/wood-03.jpg"), wood},
        {"/skins/wood-03?v=2", NF, {}},
        {"/skins/wood-03.png", NF, {}},
        {"/skins/Wood-03.jpg", NF, {}},
        {"/skins/foo.jpg", NF, {}},
        {"/skins/", NF, {}},
        {"/skins/.jpg", NF, {}},
        {"/skins/rainbow.jpg", NF, {}},
        {"/skins/wood-03%20.jpg", NF, {}},
    };
    for (const Case& c : cases) {
        FakeFolders f;
        f.files["skins/vinyl-05.jpg"] = "not the embedded photo";
        EXPECT_EQ(answer(get(c.target), f), c.expected) << c.target;
        EXPECT_EQ(f.tried, c.tried) << c.target;
    }
}

TEST(Answer, SkinSearchPathOrder) {
    FakeFolders f;
    f.vars["MP3_SKINS_DIR"] = "/opt/s";
    f.files["/opt/s/brick-02.jpg"] = "first";
    f.files["skins/brick-02.jpg"] = "second";
    EXPECT_EQ(answer(get("/skins/brick-02.jpg"), f), ok("image/jpeg", "first"));

    FakeFolders g;
    g.vars["MP3_SKINS_DIR"] = "";  // set though empty: the first path is /NAME.jpg
    g.files["../skins/brick-02.jpg"] = "third";
    EXPECT_EQ(answer(get("/skins/brick-02.jpg"), g), ok("image/jpeg", "third"));
    EXPECT_EQ(g.tried, (std::vector<std::string>{"/brick-02.jpg", "skins/brick-02.jpg", "../skins/brick-02.jpg"}));

    FakeFolders h;
    h.vars["MP3_SKINS_DIR"] = "/x";
    h.vars["MP3_LIBRARY_DIR"] = "/y";
    h.files["/y/brick-02.jpg"] = "wrong variable";
    EXPECT_EQ(answer(get("/skins/brick-02.jpg"), h), moved("/skins/brick-02.jpg"));
    EXPECT_EQ(h.tried.front(), "/x/brick-02.jpg");
}

TEST(Answer, TrackRequests) {
    const auto tried = [](const std::string& n) {
        return std::vector<std::string>{"library/" + n, "../library/" + n, MEDIA_DIR "/library/" + n};
    };
    struct Case {
        std::string target;
        std::string expected;
        std::vector<std::string> tried;
    };
    const std::string n255 = std::string(251, 'a') + ".mp3";
    const Case cases[] = {
        {"/library/a.mp3", moved("/library/a.mp3"), tried("a.mp3")},
        {"/library/x.mp3?t=30", moved("/library/x.mp3"), tried("x.mp3")},
        {"/library/x.mp3.mp3", moved("/library/x.mp3.mp3"), tried("x.mp3.mp3")},
        {"/library/..mp3", moved("/library/..mp3"), tried("..mp3")},
        {"/library/" + n255, moved("/library/" + n255), tried(n255)},
        {"/library/" + n255 + "b", moved("/library/" + n255), tried(n255)},  // cut at 255 bytes
        {"/library/" + std::string(252, 'a') + ".mp3", NF, {}},              // cut to "...a.mp" fails the rule
        {"/library/.mp3", NF, {}},
        {"/library/x.MP3", NF, {}},
        {"/library/Track.mp3", NF, {}},
        {"/library/sub/x.mp3", NF, {}},
        {"/library/x%20y.mp3", NF, {}},
        {"/library/x_y.mp3", NF, {}},
        {"/library/", NF, {}},
        {"/library/c:x.mp3", NF, {}},
        {"/library/x.mp3x", NF, {}},
    };
    for (const Case& c : cases) {
        FakeFolders f;
        EXPECT_EQ(answer(get(c.target), f), c.expected) << c.target;
        EXPECT_EQ(f.tried, c.tried) << c.target;
    }
}

TEST(Answer, TrackSearchPathAndFileAnswers) {
    FakeFolders f;
    f.vars["MP3_LIBRARY_DIR"] = "/music";
    f.files["library/song.mp3"] = "local";
    f.files["../library/song.mp3"] = "parent";
    f.files["/music/empty.mp3"] = "";
    EXPECT_EQ(answer(get("/library/song.mp3"), f), ok("audio/mpeg", "local"));
    EXPECT_EQ(f.tried, (std::vector<std::string>{"/music/song.mp3", "library/song.mp3"}));
    EXPECT_EQ(answer(get("/library/empty.mp3"), f), ok("audio/mpeg", ""));
    // A keep-alive, or a date that is no IMF-fixdate, changes nothing.
    EXPECT_EQ(answer("GET /library/song.mp3 HTTP/1.1\r\nIf-Modified-Since: Sat, 1 Jan 2000 00:00:00 GMT\r\n"
                     "Connection: keep-alive\r\n\r\n",
                     f),
              ok("audio/mpeg", "local"));
}

TEST(Answer, AFileThatIsThereButDoesNotOpenIsNeverRedirected) {
    const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string unavailable =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    struct Case {
        std::string target;
        Found failure;
        std::string expected;
        Kind kind;
    };
    const Case cases[] = {
        {"/library/x.mp3", Found::denied, forbidden, Kind::forbidden},
        {"/library/x.mp3", Found::busy, unavailable, Kind::unavailable},
        {"/skins/wood-03.jpg", Found::denied, forbidden, Kind::forbidden},
        {"/skins/wood-03.jpg", Found::busy, unavailable, Kind::unavailable},
    };
    for (const Case& c : cases) {
        // The file fails in the first folder; a later folder that holds it is not tried.
        FakeFolders f;
        const bool skin = c.target[1] == 's';
        const std::string name = skin ? "wood-03.jpg" : "x.mp3";
        f.failing[(skin ? "skins/" : "library/") + name] = c.failure;
        f.files[(skin ? "../skins/" : "../library/") + name] = "never";
        EXPECT_EQ(answer(get(c.target), f), c.expected) << c.target;
        EXPECT_EQ(f.tried.size(), 1u) << c.target;
        EXPECT_EQ(answer("HEAD " + c.target + " HTTP/1.1\r\n\r\n", f), c.expected) << c.target;
        const std::string head = get(c.target);
        Answer a;
        answer_request(head.c_str(), f, &a);
        EXPECT_EQ(a.kind, c.kind);
        free_answer(&a);
    }
}

TEST(Answer, FilePathsAreCutAt1023Bytes) {
    FakeFolders f;
    f.vars["MP3_LIBRARY_DIR"] = std::string(2000, 'd');
    EXPECT_EQ(answer(get("/library/x.mp3"), f), moved("/library/x.mp3"));
    EXPECT_EQ(f.tried.front(), std::string(1023, 'd'));
}

TEST(Answer, RangesOfFiles) {
    const std::string ten = "0123456789";
    const std::string mp3 = "audio/mpeg";
    struct Case {
        std::string file;  // in library/
        std::string range;
        std::string expected;
    };
    const Case cases[] = {
        {"ten.mp3", "bytes=0-4", partial(mp3, ten, 0, 4)},
        {"ten.mp3", "bytes=3-3", partial(mp3, ten, 3, 3)},
        {"ten.mp3", "bytes=9-9", partial(mp3, ten, 9, 9)},  // the last byte
        {"ten.mp3", "bytes=9-", partial(mp3, ten, 9, 9)},
        {"ten.mp3", "bytes=0-", partial(mp3, ten, 0, 9)},
        {"ten.mp3", "bytes=4-99", partial(mp3, ten, 4, 9)},  // cut to the end
        {"ten.mp3", "bytes=0-18446744073709551615", partial(mp3, ten, 0, 9)},
        {"ten.mp3", "bytes=-3", partial(mp3, ten, 7, 9)},
        {"ten.mp3", "bytes=-10", partial(mp3, ten, 0, 9)},
        {"ten.mp3", "bytes=-11", partial(mp3, ten, 0, 9)},  // a suffix longer than the file
        {"ten.mp3", "BYTES=1-2", partial(mp3, ten, 1, 2)},
        {"ten.mp3", "  bytes=1-2 \t", partial(mp3, ten, 1, 2)},  // white space around the value
        {"ten.mp3", "bytes=10-", unsatisfiable(10)},
        {"ten.mp3", "bytes=10-20", unsatisfiable(10)},
        {"ten.mp3", "bytes=18446744073709551615-", unsatisfiable(10)},
        {"ten.mp3", "bytes=-0", unsatisfiable(10)},
        // Numbers beyond 64 bits: past any end as FIRST, the end as LAST or as the suffix.
        {"ten.mp3", "bytes=18446744073709551616-", unsatisfiable(10)},
        {"ten.mp3", "bytes=99999999999999999999999-", unsatisfiable(10)},
        {"ten.mp3", "bytes=99999999999999999999999-99999999999999999999999", unsatisfiable(10)},
        {"ten.mp3", "bytes=0-18446744073709551616", partial(mp3, ten, 0, 9)},
        {"ten.mp3", "bytes=3-99999999999999999999999", partial(mp3, ten, 3, 9)},
        {"ten.mp3", "bytes=-99999999999999999999999", partial(mp3, ten, 0, 9)},
        {"ten.mp3", "bytes=99999999999999999999999-5", ok(mp3, ten)},  // LAST below FIRST
        {"one.mp3", "bytes=0-0", partial(mp3, "x", 0, 0)},
        {"one.mp3", "bytes=-5", partial(mp3, "x", 0, 0)},
        {"one.mp3", "bytes=1-", unsatisfiable(1)},
        {"empty.mp3", "bytes=0-", unsatisfiable(0)},
        {"empty.mp3", "bytes=-1", unsatisfiable(0)},
        // Ignored: the whole file with 200.
        {"ten.mp3", "bytes=5-4", ok(mp3, ten)},
        {"ten.mp3", "bytes=0-1,5-6", ok(mp3, ten)},  // a second range
        {"ten.mp3", "bytes=0-1, 5-6", ok(mp3, ten)},
        {"ten.mp3", "bytes=0-1,", ok(mp3, ten)},
        {"ten.mp3", "bytes= 1-2", ok(mp3, ten)},  // spaces inside the value
        {"ten.mp3", "bytes =1-2", ok(mp3, ten)},
        {"ten.mp3", "bytes=1 -2", ok(mp3, ten)},
        {"ten.mp3", "bytes=1- 2", ok(mp3, ten)},
        {"ten.mp3", "items=1-2", ok(mp3, ten)},  // another unit
        {"ten.mp3", "bytes=", ok(mp3, ten)},
        {"ten.mp3", "bytes=-", ok(mp3, ten)},
        {"ten.mp3", "bytes=--1", ok(mp3, ten)},
        {"ten.mp3", "bytes=+1-2", ok(mp3, ten)},
        {"ten.mp3", "bytes=0x1-2", ok(mp3, ten)},
        {"ten.mp3", "bytes=1-2x", ok(mp3, ten)},
        {"empty.mp3", "bytes=5-4", ok(mp3, "")},
    };
    for (const Case& c : cases) {
        FakeFolders f;
        f.files["library/ten.mp3"] = ten;
        f.files["library/one.mp3"] = "x";
        f.files["library/empty.mp3"] = "";
        EXPECT_EQ(answer(ranged("/library/" + c.file, c.range), f), c.expected) << c.file << " " << c.range;
    }
}

TEST(Answer, RangeLines) {
    const std::string ten = "0123456789";
    FakeFolders f;
    f.files["library/ten.mp3"] = ten;
    f.files["skins/wood-03.jpg"] = ten;
    const std::string slice = partial("audio/mpeg", ten, 2, 3);
    const std::string whole = ok("audio/mpeg", ten);
    const std::pair<std::string, std::string> cases[] = {
        {"GET /library/ten.mp3 HTTP/1.1\r\nrAnGe: bytes=2-3\r\n\r\n", slice},
        {"GET /library/ten.mp3 HTTP/1.1\nRange: bytes=2-3\n\n", slice},
        {"GET /library/ten.mp3 HTTP/1.1\r\nHost: x\r\nRange:bytes=2-3\r\nAccept: */*\r\n\r\n", slice},
        {"GET /library/ten.mp3 HTTP/1.1\r\nRange: bytes=2-3\r\nRange: bytes=2-3\r\n\r\n", whole},  // two lines
        {"GET /library/ten.mp3 HTTP/1.1\r\nX-Range: bytes=2-3\r\n\r\n", whole},
        {"GET /library/ten.mp3 HTTP/1.1\r\nIf-Range: bytes=2-3\r\n\r\n", whole},
        {"GET /library/ten.mp3 HTTP/1.1 Range: bytes=2-3\r\n\r\n", whole},       // not a line of its own
        {"GET /library/ten.mp3 HTTP/1.1\r\nRange: bytes=2-3", whole},            // the client left inside it
        {"GET /library/ten.mp3 HTTP/1.1\r\n\0Range: bytes=2-3\r\n\r\n", whole},  // after a NUL
        // Only the head counts: a second request, or a body, is no header of the first.
        {"GET /library/ten.mp3 HTTP/1.1\r\n\r\nGET /library/ten.mp3 HTTP/1.1\r\nRange: bytes=2-3\r\n\r\n", whole},
        {"POST /library/ten.mp3 HTTP/1.1\r\nContent-Length: 18\r\n\r\nRange: bytes=2-3\r\n", whole},
        {"GET /library/ten.mp3 HTTP/1.1\n\nRange: bytes=2-3\n\n", whole},
        // The page is always answered whole; skins from a folder and the embedded photo take ranges.
        {"GET / HTTP/1.1\r\nRange: bytes=0-0\r\n\r\n", PAGE},
        {"GET /skins/wood-03.jpg HTTP/1.1\r\nRange: bytes=-2\r\n\r\n", partial("image/jpeg", ten, 8, 9)},
        {"GET /skins/vinyl-05.jpg HTTP/1.1\r\nRange: bytes=100-\r\n\r\n",
         partial("image/jpeg", PHOTO_BODY, 100, SKIN_JPG_LEN - 1, PHOTO_FIELDS)},
        {"GET /skins/vinyl-05.jpg HTTP/1.1\r\nRange: bytes=" + std::to_string(SKIN_JPG_LEN) + "-\r\n\r\n",
         unsatisfiable(SKIN_JPG_LEN)},
        // No file, no range: 404 and redirects as ever.
        {"GET /library/gone.mp3 HTTP/1.1\r\nRange: bytes=0-0\r\n\r\n", moved("/library/gone.mp3")},
        {"GET /skins/nope.jpg HTTP/1.1\r\nRange: bytes=0-0\r\n\r\n", NF},
    };
    for (const auto& [request, expected] : cases) { EXPECT_EQ(answer(request, f), expected) << request; }
}

TEST(Answer, ConditionalRequests) {
    const std::string ten = "0123456789";
    const std::string mp3 = "audio/mpeg";
    const std::string tag = "\"a-" + [] {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(MTIME));
        return std::string(hex);
    }() + ".0\"";
    const std::string fields = file_fields(ten.size());
    const std::string current = not_modified(fields);
    const std::string whole = ok(mp3, ten);
    const std::string slice = partial(mp3, ten, 2, 3);
    const std::string range = "Range: bytes=2-3\r\n";
    const auto track = [](const std::string& lines) { return "GET /library/ten.mp3 HTTP/1.1\r\n" + lines + "\r\n"; };
    const std::pair<std::string, std::string> cases[] = {
        {track("If-None-Match: " + tag + "\r\n"), current},
        {track("if-none-match:" + tag + "  \r\n"), current},
        {track("If-None-Match: W/" + tag + "\r\n"), current},  // weak comparison
        {track("If-None-Match: \"other\", " + tag + "\r\n"), current},
        {track("If-None-Match: *\r\n"), current},
        {track("If-None-Match: \"other\"\r\n"), whole},
        {track("If-None-Match: " + tag.substr(0, tag.size() - 1) + "\r\n"), whole},  // no closing quote
        {track("If-None-Match: \"other\"\r\nIf-Modified-Since: Fri, 31 Dec 9999 23:59:59 GMT\r\n"), whole},
        {track("If-None-Match: " + tag + "\r\n" + range), current},
        {track(std::string("If-Modified-Since: ") + MTIME_TEXT + "\r\n"), current},
        {track("If-Modified-Since: Fri, 31 Dec 9999 23:59:59 GMT\r\n"), current},
        {track("If-Modified-Since: Tue, 14 Nov 2023 22:13:19 GMT\r\n"), whole},    // a second before
        {track("If-Modified-Since: Tuesday, 14-Nov-23 22:13:20 GMT\r\n"), whole},  // not an IMF-fixdate
        {track("If-Modified-Since: yesterday\r\n"), whole},
        {track("If-Range: " + tag + "\r\n" + range), slice},
        {track(range + "If-Range: " + std::string(MTIME_TEXT) + "\r\n"), slice},
        {track("If-Range: W/" + tag + "\r\n" + range), whole},  // If-Range compares strongly
        {track("If-Range: \"other\"\r\n" + range), whole},
        {track("If-Range: Tue, 14 Nov 2023 22:13:21 GMT\r\n" + range), whole},
        {track("If-Range: " + tag + "\r\n"), whole},
        {track("If-Range: \"other\"\r\nRange: bytes=20-\r\n"), whole},  // no 416 for another version
        {"HEAD /library/ten.mp3 HTTP/1.1\r\nIf-None-Match: " + tag + "\r\n\r\n", current},
        // Only the head counts.
        {track("") + "If-None-Match: " + tag + "\r\n\r\n", whole},
        // The page: its build's ETag, revalidated at every load; no date, no ranges.
        {std::string("GET / HTTP/1.1\r\nIf-None-Match: ") + PLAYER_HTML_ETAG + "\r\n\r\n", not_modified(PAGE_FIELDS)},
        {"GET /?demo HTTP/1.1\r\nIf-None-Match: *\r\n\r\n", not_modified(PAGE_FIELDS)},
        {"GET / HTTP/1.1\r\nIf-None-Match: \"an-older-build\"\r\n\r\n", PAGE},
        {"GET / HTTP/1.1\r\nIf-Modified-Since: Fri, 31 Dec 9999 23:59:59 GMT\r\n\r\n", PAGE},
        // The embedded photo keeps its answer: no validators, so nothing matches.
        {"GET /skins/vinyl-05.jpg HTTP/1.1\r\nIf-None-Match: *\r\n\r\n", PHOTO},
        {"GET /skins/vinyl-05.jpg HTTP/1.1\r\nIf-Modified-Since: Fri, 31 Dec 9999 23:59:59 GMT\r\n\r\n", PHOTO},
        {"GET /skins/vinyl-05.jpg HTTP/1.1\r\nIf-Range: \"x\"\r\nRange: bytes=0-0\r\n\r\n", PHOTO},
    };
    for (const auto& [request, expected] : cases) {
        FakeFolders f;
        f.files["library/ten.mp3"] = ten;
        EXPECT_EQ(answer(request, f), expected) << request;
    }
}

TEST(Answer, HttpDates) {
    const std::pair<std::int64_t, std::string> dates[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784'111'777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951'782'400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {MTIME, MTIME_TEXT},
        {4'107'542'400, "Mon, 01 Mar 2100 00:00:00 GMT"},
        {253'402'300'799, "Fri, 31 Dec 9999 23:59:59 GMT"},
    };
    for (const auto& [t, text] : dates) {
        char out[HTTP_DATE_SIZE];
        format_http_date(t, out);
        EXPECT_EQ(std::string(out), text);
        std::int64_t back = -1;
        EXPECT_TRUE(parse_http_date(text.c_str(), &back)) << text;
        EXPECT_EQ(back, t) << text;
        EXPECT_TRUE(parse_http_date((text + " \r\nNext: x").c_str(), &back)) << text;
    }
    char out[HTTP_DATE_SIZE];
    format_http_date(-5, out);
    EXPECT_STREQ(out, "Thu, 01 Jan 1970 00:00:00 GMT");
    for (const char* bad :
         {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
          "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMTx", "Sun, 06 Nov 1994 24:00:00 GMT",
          "Sun, 06 Nux 1994 08:49:37 GMT", "", "Sun, 06 Nov 1994"}) {
        std::int64_t t = 0;
        EXPECT_FALSE(parse_http_date(bad, &t)) << bad;
    }
}

TEST(Answer, FileValidatorsComeFromSizeAndTime) {
    const Validators a = file_validators({10, MTIME, 0});
    const Validators b = file_validators({11, MTIME, 0});
    const Validators c = file_validators({10, MTIME, 1});
    EXPECT_STRNE(a.etag, b.etag);
    EXPECT_STRNE(a.etag, c.etag);
    EXPECT_TRUE(a.dated);
    EXPECT_EQ(a.mtime, MTIME);
    EXPECT_STREQ(a.cache, "public, max-age=86400");
    EXPECT_FALSE(file_validators({10, -1, 0}).dated);  // before 1970: no Last-Modified
}

TEST(Answer, HeadEndsAtTheFirstEmptyLine) {
    struct Case {
        std::string bytes;
        std::size_t length;  // 0: not ended yet
    };
    const Case cases[] = {
        {get("/"), get("/").size()},
        {"GET / HTTP/1.1\r\n\r\n", 18},
        {"GET / HTTP/1.1\n\n", 16},
        {"GET / HTTP/1.1\r\nHost: x\n\r\n", 26},
        {"GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", 18},  // a second request follows
        {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n\r\n\r\n", 38},
        {"GET / HTTP/1.1\r\nHost: x\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r", 0},
        {"GET / HTTP/1.1\r\r\n", 0},
        {"GET /libr", 0},
        {"", 0},
        {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), 26},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(head_length(c.bytes.data(), c.bytes.size(), 0), c.length) << c.bytes;
        // Gathered a byte at a time, each receive scanned from where the last one ended.
        std::size_t found = 0;
        for (std::size_t got = 1; got <= c.bytes.size() && found == 0; ++got) {
            found = head_length(c.bytes.data(), got, got - 1);
        }
        EXPECT_EQ(found, c.length) << "a byte at a time: " << c.bytes;
    }
}

TEST(Answer, AnnouncesABodyByItsFields) {
    struct Case {
        std::string head;
        bool body;
    };
    const Case cases[] = {
        {get("/"), false},
        {"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false},
        {"GET / HTTP/1.1\r\ncontent-length:000 \r\n\r\n", false},
        {"GET / HTTP/1.1\r\nX-Content-Length: 5\r\n\r\n", false},  // another field
        {"GET / HTTP/1.1\r\nX-Note: Expect: x\r\n\r\n", false},    // not at a line's start
        {"GET / HTTP/1.1\r\nContent-Length : 0\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nCONTENT-LENGTH: 01\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nContent-Length: 0, 0\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nContent-Length: \r\n\r\n", true},
        {"GET / HTTP/1.1\r\nContent-Length : 7\r\n\r\n", true},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true},
        {"PUT / HTTP/1.1\r\nexpect: 100-continue\r\n\r\n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(announces_body(c.head.c_str()), c.body) << c.head;
}

TEST(Answer, HeadGetsTheHeaderAlone) {
    FakeFolders f;
    f.files["library/ten.mp3"] = "0123456789";
    const auto header = [](const std::string& whole) { return whole.substr(0, whole.find("\r\n\r\n") + 4); };
    const std::pair<std::string, std::string> cases[] = {
        {"HEAD / HTTP/1.1\r\n\r\n", header(PAGE)},
        {"HEAD /skins/vinyl-05.jpg HTTP/1.1\r\n\r\n", header(PHOTO)},
        {"HEAD /library/ten.mp3 HTTP/1.1\r\n\r\n", header(ok("audio/mpeg", "0123456789"))},
        {"HEAD /library/ten.mp3 HTTP/1.1\r\nRange: bytes=2-3\r\n\r\n",
         header(partial("audio/mpeg", "0123456789", 2, 3))},
        {"HEAD /library/ten.mp3 HTTP/1.1\r\nRange: bytes=20-\r\n\r\n", unsatisfiable(10)},
        {"HEAD /library/gone.mp3 HTTP/1.1\r\n\r\n", moved("/library/gone.mp3")},
        {"HEADS / HTTP/1.1\r\n\r\n", PAGE},  // another method word: served like a GET
        {"head / HTTP/1.1\r\n\r\n", PAGE},
    };
    for (const auto& [request, expected] : cases) EXPECT_EQ(answer(request, f), expected) << request;
}

TEST(Answer, TooLargeIs431) {
    Answer a;
    answer_too_large(&a);
    EXPECT_EQ(a.kind, Kind::too_large);
    EXPECT_EQ(std::string(a.head, a.head_len),
              "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.body_len, 0u);
    EXPECT_EQ(a.file, NO_FILE);
}

}  // namespace
