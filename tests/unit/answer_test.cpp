#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "answer.h"
#include "build_config.h"
#include "embedded_assets.h"

namespace {

// Folders held in memory; records every path tried, in order.
struct FakeFolders final : Folders {
    std::map<std::string, std::string> vars;
    std::map<std::string, std::string> files;
    std::vector<std::string> unreadable;
    std::vector<std::string> tried;

    const char* env(const char* name) override {
        const auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    }
    Found read_whole(const char* path, unsigned char** data, std::size_t* size) override {
        tried.emplace_back(path);
        for (const std::string& u : unreadable) {
            if (u == path) return Found::unreadable;
        }
        const auto it = files.find(path);
        if (it == files.end()) return Found::none;
        *size = it->second.size();
        *data = static_cast<unsigned char*>(std::malloc(*size + 1));
        std::memcpy(*data, it->second.data(), *size);
        return Found::file;
    }
};

std::string bytes(const Answer& a) {
    return std::string(a.head, a.head_len) + std::string(reinterpret_cast<const char*>(a.body), a.body_len);
}

std::string answer(const std::string& request, FakeFolders& f) {
    std::vector<char> buf(REQUEST_SIZE, '\0');
    std::memcpy(buf.data(), request.data(), std::min(request.size(), REQUEST_SIZE - 1));
    Answer a;
    answer_request(buf.data(), f, &a);
    std::string out = a.kind == Kind::nothing ? "(nothing)" : bytes(a);
    free_answer(&a);
    return out;
}

std::string ok(const std::string& type, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n" + body;
}

const std::string PAGE = ok("text/html; charset=utf-8", std::string(reinterpret_cast<const char*>(PLAYER_HTML), PLAYER_HTML_LEN));
const std::string PHOTO = ok("image/jpeg", std::string(reinterpret_cast<const char*>(SKIN_JPG), SKIN_JPG_LEN));
const std::string NF = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string moved(const std::string& path) {
    return "HTTP/1.1 302 Found\r\nLocation: " MIRROR_ORIGIN + path + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

TEST(Answer, NotFoundIsSixtyFourBytes) { EXPECT_EQ(NOT_FOUND_LEN, 64u); }

TEST(Answer, RoutesEveryOtherTargetToThePage) {
    const std::string requests[] = {
        get("/"), get("/?demo&theme=nord&skin=wood-01"), "POST / HTTP/1.1\r\n\r\n", "HEAD / HTTP/1.1\r\n\r\n",
        "BREW /skinsx HTTP/1.1\r\n\r\n", get("/favicon.ico"), get("/index.html"), get("/skins"), get("/library"),
        get("/Skins/vinyl-05.jpg"), get("http://127.0.0.1:8765/skins/vinyl-05.jpg"), get("/a/library/x.mp3"),
        "", "   \r\n\t ", "GET", "GET\r\n", "GET /ski", "GET\0/skins/vinyl-05.jpg"};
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
    const std::vector<std::string> wood = {"skins/wood-03.jpg", "../skins/wood-03.jpg",
                                           MEDIA_DIR "/skins/wood-03.jpg"};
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
        {"/library/" + std::string(252, 'a') + ".mp3", NF, {}},             // cut to "...a.mp" fails the rule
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
    // Range and other header fields change nothing.
    EXPECT_EQ(answer("GET /library/song.mp3 HTTP/1.1\r\nRange: bytes=2-\r\n\r\n", f), ok("audio/mpeg", "local"));

    // A file that is there but cannot be read whole gets no answer; later folders are not tried.
    FakeFolders g;
    g.unreadable = {"library/big.mp3"};
    g.files["../library/big.mp3"] = "never";
    EXPECT_EQ(answer(get("/library/big.mp3"), g), "(nothing)");
    EXPECT_EQ(g.tried, (std::vector<std::string>{"library/big.mp3"}));
}

TEST(Answer, FilePathsAreCutAt1023Bytes) {
    FakeFolders f;
    f.vars["MP3_LIBRARY_DIR"] = std::string(2000, 'd');
    EXPECT_EQ(answer(get("/library/x.mp3"), f), moved("/library/x.mp3"));
    EXPECT_EQ(f.tried.front(), std::string(1023, 'd'));
}

TEST(Answer, ReadsOpenFilesWhole) {
    std::FILE* file = std::tmpfile();
    std::fputs("twelve bytes", file);
    unsigned char* data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(read_open_file(file, &data, &size), Found::file);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "twelve bytes");
    std::free(data);
    std::fclose(file);

    std::FILE* empty = std::tmpfile();
    ASSERT_EQ(read_open_file(empty, &data, &size), Found::file);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
    std::fclose(empty);
}

}  // namespace
