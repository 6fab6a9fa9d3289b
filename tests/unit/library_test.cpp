#include "library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "answer.h"

namespace {

// Folders held in memory: a folder is its path and its entries; a link's target is in `links`, and
// real_path follows every link on the way, as the system's does.
struct FakeTree final : Tree {
    std::map<std::string, std::vector<TreeEntry>> folders;
    std::map<std::string, std::string> links;  // the link's path, and the resolved path it leads to
    std::vector<std::string> listed;

    void file(const std::string& path, std::uint64_t size = 1, std::int64_t mtime = 1767139200) {
        add(path, {leaf(path), TreeEntry::file, false, size, mtime});
    }
    void folder(const std::string& path) {
        add(path, {leaf(path), TreeEntry::folder, false, 0, 0});
        folders[path];
    }
    void other(const std::string& path) { add(path, {leaf(path), TreeEntry::other, false, 0, 0}); }
    // A link to a folder or file that exists, or (type other) a dangling one.
    void link(const std::string& path, const std::string& target, TreeEntry::Type type) {
        add(path, {leaf(path), type, true, 3, 1767139200});
        links[path] = target;
    }

    bool list(const std::string& folder, std::vector<TreeEntry>* entries) override {
        listed.push_back(folder);
        const auto it = folders.find(folder);
        if (it == folders.end()) return false;
        *entries = it->second;
        std::reverse(entries->begin(), entries->end());  // listings come in no particular order
        return true;
    }
    bool real_path(const std::string& path, std::string* real) override {
        std::string at = path;
        for (int hops = 0; hops < 40; ++hops) {
            // Resolve the longest prefix that is a link.
            bool moved = false;
            for (const auto& [from, to] : links) {
                if (at == from || at.rfind(from + "/", 0) == 0) {
                    at = to + at.substr(from.size());
                    moved = true;
                    break;
                }
            }
            if (!moved) {
                *real = at;
                return true;
            }
        }
        return false;  // a loop of links
    }

private:
    static std::string leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    void add(const std::string& path, TreeEntry e) { folders[path.substr(0, path.rfind('/'))].push_back(e); }
};

std::vector<std::string> track_paths(const Index& x) {
    std::vector<std::string> out;
    for (const Track& t : x.tracks) {
        out.push_back(std::to_string(t.folder) + ":" + x.paths.substr(t.path_at, t.path_len));
    }
    return out;
}

TEST(LibraryWalk, ListsExactlyTheAudioFiles) {
    FakeTree t;
    t.folders["/m"];
    t.folder("/m/Artist");
    t.folder("/m/Artist/Album");
    t.file("/m/Artist/Album/01 Song.mp3");
    t.file("/m/Artist/Album/02 Song.FLAC");
    for (const char* ext : {"m4a", "aac", "ogg", "oga", "opus", "wav", "webm", "Mp3"})
        t.file(std::string("/m/x.") + ext);
    for (const char* name : {"notes.txt", "x.mp3.txt", "mp3", "x.mp4", "x.mp"}) t.file(std::string("/m/") + name);
    t.file("/m/.hidden.mp3");
    t.folder("/m/.cache");
    t.file("/m/.cache/a.mp3");
    t.other("/m/fifo.mp3");
    t.folder("/m/locked");  // listed by its parent, unreadable itself
    t.folders.erase("/m/locked");
    Index x;
    scan_folders({"/m"}, t, &x);
    EXPECT_EQ(track_paths(x),
              (std::vector<std::string>{"0:x.Mp3", "0:x.aac", "0:x.m4a", "0:x.oga", "0:x.ogg", "0:x.opus", "0:x.wav",
                                        "0:x.webm", "0:Artist/Album/01 Song.mp3", "0:Artist/Album/02 Song.FLAC"}));
    EXPECT_EQ(std::count(t.listed.begin(), t.listed.end(), "/m/.cache"), 0);  // hidden folders are not walked
}

TEST(LibraryWalk, LinksAreFollowedOnlyInsideTheFolders) {
    FakeTree t;
    t.folders["/m"];
    t.folders["/n"];
    t.folders["/outside"];
    t.folder("/m/A");
    t.file("/m/A/a.mp3");
    t.link("/m/A/up", "/m", TreeEntry::folder);              // a loop back to the top
    t.link("/m/B", "/m/A", TreeEntry::folder);               // a second way into A: walked once
    t.link("/m/inside.mp3", "/m/A/a.mp3", TreeEntry::file);  // a file link inside
    t.link("/m/out.mp3", "/outside/o.mp3", TreeEntry::file);
    t.link("/m/outdir", "/outside", TreeEntry::folder);
    t.link("/m/other.mp3", "/n/o.mp3", TreeEntry::file);  // inside another of the folders
    t.link("/m/gone.mp3", "/m/nothing.mp3", TreeEntry::other);
    t.link("/m/l1", "/m/l2", TreeEntry::other);
    t.link("/m/l2", "/m/l1", TreeEntry::other);
    t.file("/outside/o.mp3");
    t.file("/n/o.mp3");
    Index x;
    scan_folders({"/m", "/n"}, t, &x);
    EXPECT_EQ(track_paths(x), (std::vector<std::string>{"0:inside.mp3", "0:other.mp3", "0:A/a.mp3", "1:o.mp3"}));
    EXPECT_EQ(std::count(t.listed.begin(), t.listed.end(), "/outside"), 0);
    EXPECT_EQ(std::count(t.listed.begin(), t.listed.end(), "/m/A"), 1);
}

TEST(LibraryWalk, OneCoverPerFolderInTheOrderOfPreference) {
    struct Case {
        std::vector<const char*> files;
        const char* cover;  // nullptr: none
    };
    const Case cases[] = {
        {{"front.png", "Folder.jpg", "COVER.PNG"}, "COVER.PNG"},
        {{"cover.png", "cover.jpg"}, "cover.jpg"},
        {{"front.png", "folder.png"}, "folder.png"},
        {{"Front.JPG"}, "Front.JPG"},
        {{"cover.jpeg", "back.jpg", "cover.gif", ".cover.jpg"}, nullptr},
    };
    for (const Case& c : cases) {
        FakeTree t;
        t.folders["/m"];
        t.folder("/m/Al");
        for (const char* f : c.files) t.file(std::string("/m/Al/") + f);
        Index x;
        scan_folders({"/m"}, t, &x);
        ASSERT_EQ(x.covers.size(), c.cover == nullptr ? 0u : 1u) << c.files[0];
        if (c.cover == nullptr) continue;
        const Cover& k = x.covers[0];
        EXPECT_EQ(x.paths.substr(k.path_at, k.path_len), std::string("Al/") + c.cover);
        EXPECT_EQ(x.paths.substr(k.path_at, k.dir_len), "Al");
    }
}

TEST(LibraryIndex, JsonIsUtf8WithItsIds) {
    FakeTree t;
    t.folders["/m \"q\""];
    t.file("/m \"q\"/a\\b\x01.mp3", 12, 1767139200);
    t.file("/m \"q\"/\xff\xc3\xa9\xe2\x82.ogg", 3, -5);
    t.file("/m \"q\"/\xed\xa0\x80.mp3", 4, 7);  // a surrogate, which UTF-8 does not carry
    t.file("/m \"q\"/cover.png");
    Index x;
    scan_folders({"/m \"q\""}, t, &x);
    auto id = [&](const char* path) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(library_id("/m \"q\"", path, std::strlen(path))));
        return std::string(hex);
    };
    EXPECT_EQ(x.json_rest,
              ",\"folders\":[\"/m \\\"q\\\"\"],\"tracks\":[{\"id\":\"" + id("a\\b\x01.mp3") +
                  "\",\"folder\":0,\"path\":\"a\\\\b\\u0001.mp3\",\"size\":12,\"mtime\":1767139200},"
                  "{\"id\":\"" +
                  id("\xed\xa0\x80.mp3") +
                  "\",\"folder\":0,\"path\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.mp3\",\"size\":4,"
                  "\"mtime\":7},{\"id\":\"" +
                  id("\xff\xc3\xa9\xe2\x82.ogg") +
                  "\",\"folder\":0,\"path\":\"\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd.ogg\",\"size\":3,"
                  "\"mtime\":-5}],\"covers\":[{\"id\":\"" +
                  id("cover.png") + "\",\"folder\":0,\"dir\":\"\",\"path\":\"cover.png\"}]}");
}

TEST(LibraryIndex, IdsDependOnFolderAndPathOnly) {
    EXPECT_EQ(library_id("/m", "a.mp3", 5), library_id("/m", "a.mp3", 5));
    EXPECT_NE(library_id("/m", "a.mp3", 5), library_id("/n", "a.mp3", 5));
    EXPECT_NE(library_id("/m", "a.mp3", 5), library_id("/m", "b.mp3", 5));
    EXPECT_NE(library_id("/m/a", "b.mp3", 5), library_id("/m", "a/b.mp3", 7));  // the folder ends where it ends
}

TEST(LibraryIndex, TypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.mp3", "audio/mpeg"},  {"a.M4A", "audio/mp4"},  {"a.aac", "audio/aac"},   {"a.ogg", "audio/ogg"},
        {"a.oga", "audio/ogg"},   {"a.opus", "audio/ogg"}, {"a.flac", "audio/flac"}, {"a.wav", "audio/wav"},
        {"a.webm", "audio/webm"}, {"a.mp4", nullptr},      {"mp3", nullptr},         {"a.mp3 ", nullptr},
    };
    for (const auto& [name, type] : cases) {
        const char* got = track_type(name);
        EXPECT_STREQ(got == nullptr ? "(none)" : got, type == nullptr ? "(none)" : type) << name;
    }
}

TEST(LibraryGuard, KeysCompareWhole) {
    EXPECT_TRUE(keys_equal("abcd", "abcd", 4));
    EXPECT_FALSE(keys_equal("abcd", "abce", 4));
    EXPECT_FALSE(keys_equal("xbcd", "abcd", 4));
}

// The answers of the guarded routes, with a library of two files served on port 8765.
class Guarded : public ::testing::Test {
protected:
    static constexpr const char* KEY = "0123456789abcdef0123456789abcdef";
    static constexpr std::int64_t MTIME = 1767139200;
    static FakeTree tree;

    struct MemFolders final : Folders {
        std::map<std::string, std::string> files;
        std::vector<std::string> opened;
        const char* env(const char*) override { return nullptr; }
        Found open_file(const char* path, file_t* file, FileInfo* info) override {
            const auto it = files.find(path);
            if (it == files.end()) return Found::none;
            *file = static_cast<file_t>(opened.size());
            *info = {it->second.size(), MTIME, 0};
            opened.push_back(it->second);
            return Found::file;
        }
        long read_at(file_t file, std::uint64_t offset, void* buf, std::size_t len) override {
            const std::string& f = opened.at(static_cast<std::size_t>(file));
            const std::size_t n = std::min<std::size_t>(len, f.size() - offset);
            std::memcpy(buf, f.data() + offset, n);
            return static_cast<long>(n);
        }
        void close_file(file_t) override {}
    };

    static void SetUpTestSuite() {
        tree.folders["/m"];
        tree.file("/m/a.mp3");
        tree.file("/m/gone.flac");
        library_start({"/m"}, tree, KEY, 8765);
        library_wait();
    }

    static std::string id(const char* path) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(library_id("/m", path, std::strlen(path))));
        return hex;
    }

    std::string answer(const std::string& request) {
        std::vector<char> buf(REQUEST_HEAD_MAX + 1, '\0');
        std::memcpy(buf.data(), request.data(), std::min(request.size(), REQUEST_HEAD_MAX));
        Answer a;
        answer_request(buf.data(), folders, &a);
        std::string out(a.head, a.head_len);
        if (a.file != NO_FILE) {
            std::string body(static_cast<std::size_t>(a.body_len), '\0');
            folders.read_at(a.file, a.file_offset, body.data(), body.size());
            out += body;
        } else if (a.body_len > 0) {
            out.append(reinterpret_cast<const char*>(a.body), static_cast<std::size_t>(a.body_len));
        }
        free_answer(&a);
        return out;
    }

    MemFolders folders;
};
FakeTree Guarded::tree;

const std::string FORBIDDEN = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string MISDIRECTED = "HTTP/1.1 421 Misdirected Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

TEST_F(Guarded, OnlyTheRightKeyAndHostGetIn) {
    folders.files["/m/a.mp3"] = "tune";
    const std::string k = KEY;
    const std::string music = "GET /music/" + id("a.mp3");
    char head[HEAD_SIZE];
    const std::size_t head_len = format_head(head, sizeof head, "audio/mpeg", 4, file_validators({4, MTIME, 0}));
    const std::string audio = std::string(head, head_len) + "tune";
    struct Case {
        std::string request;
        std::string expected;
    };
    const Case cases[] = {
        {music + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n", FORBIDDEN},
        {music + "?key=" + k + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n", audio},
        {music + "?t=1&key=" + k + " HTTP/1.1\r\nHost: localhost:8765\r\n\r\n", audio},
        {music + " HTTP/1.1\r\nHost: LocalHost:8765\r\nCookie: a=b; lagoon-key=" + k + "; c=d\r\n\r\n", audio},
        {music + " HTTP/1.1\r\ncookie:lagoon-key=" + k + "\r\nhost:127.0.0.1:8765\r\n\r\n", audio},
        {music + "?key=" + k.substr(1) + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n", FORBIDDEN},
        {music + "?key=" + k + "0 HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n", FORBIDDEN},
        {music + "?xkey=" + k + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n", FORBIDDEN},
        {music + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nCookie: xlagoon-key=" + k + "\r\n\r\n", FORBIDDEN},
        {music + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nCookie: lagoon-key=" + k.substr(0, 31) + "x\r\n\r\n", FORBIDDEN},
        {music + "?key=" + k + " HTTP/1.1\r\nHost: evil.example:8765\r\n\r\n", MISDIRECTED},
        {music + "?key=" + k + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", MISDIRECTED},
        {music + "?key=" + k + " HTTP/1.1\r\nHost: 127.0.0.1:8766\r\n\r\n", MISDIRECTED},
        {music + "?key=" + k + " HTTP/1.1\r\nHost: 127.0.0.1:87650\r\n\r\n", MISDIRECTED},
        {music + "?key=" + k + " HTTP/1.1\r\n\r\n", MISDIRECTED},
        {music + "?key=" + k + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nHost: evil:8765\r\n\r\n", MISDIRECTED},
        {"GET /api/library HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n", FORBIDDEN},
        {"GET /api/library HTTP/1.1\r\nHost: rebound.example\r\nCookie: lagoon-key=" + k + "\r\n\r\n", MISDIRECTED},
    };
    for (const Case& c : cases) EXPECT_EQ(answer(c.request), c.expected) << c.request;
}

TEST_F(Guarded, MusicAnswersByIdOnly) {
    const std::string tail = "?key=" + std::string(KEY) + " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n\r\n";
    for (const std::string& target : {"/music/" + id("gone.flac"), "/music/" + id("nothing.mp3")}) {
        EXPECT_EQ(answer("GET " + target + tail), NOT_FOUND) << target;
    }
    // Below /music/, what is no id is a page path like any other, with no Host or key asked for.
    const std::string page = answer("GET / HTTP/1.1\r\n\r\n");
    for (const std::string& target :
         {"/music/" + id("a.mp3").substr(1), "/music/" + id("a.mp3") + "0", std::string("/music/../m/a.mp3"),
          std::string("/music/"), std::string("/music/index.html?theme=nord"), std::string("/music")}) {
        EXPECT_EQ(answer("GET " + target + " HTTP/1.1\r\nHost: evil.example\r\n\r\n"), page) << target;
    }
}

TEST_F(Guarded, TheIndexAndARescan) {
    const std::string k = KEY;
    const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nCookie: lagoon-key=" + k + "\r\n\r\n";
    const std::string index = answer("GET /api/library" + host);
    const std::string body = index.substr(index.find("\r\n\r\n") + 4);
    EXPECT_EQ(index.substr(0, index.find("\r\n\r\n") + 4),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
    const std::string start = "{\"version\":1,\"scanning\":false,\"folders\":[\"/m\"],\"tracks\":[";
    EXPECT_EQ(body.substr(0, start.size()), start);
    EXPECT_NE(body.find("\"path\":\"a.mp3\""), std::string::npos);
    EXPECT_EQ(answer("HEAD /api/library" + host), index.substr(0, index.find("\r\n\r\n") + 4));
    EXPECT_EQ(answer("GET /api/library/rescan" + host),
              "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer("GET /api/other" + host), NOT_FOUND);
    tree.file("/m/b.mp3");
    EXPECT_EQ(answer("POST /api/library/rescan" + host),
              "HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nContent-Length: 29\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n{\"version\":1,\"scanning\":true}");
    library_wait();
    EXPECT_NE(answer("GET /api/library" + host).find("\"path\":\"b.mp3\""), std::string::npos);
}

TEST_F(Guarded, ThePageSetsTheCookieForTheRightKeyOnly) {
    const std::string k = KEY;
    const std::string plain = answer("GET /?demo HTTP/1.1\r\n\r\n");
    const std::size_t last = plain.find("Connection: close\r\n\r\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(answer("GET /?demo&theme=nord&skin=vinyl-05&key=" + k + " HTTP/1.1\r\n\r\n"),
              plain.substr(0, last) + "Set-Cookie: lagoon-key=" + k +
                  "; HttpOnly; SameSite=Strict; Path=/; Max-Age=34560000\r\n" + plain.substr(last));
    for (const std::string& target : {"/?demo&key=" + k.substr(2), std::string("/?demo&key="), "/?demo&nokey=" + k,
                                      "/index.html#key=" + k, "/?demo&key=" + k + "x"}) {
        EXPECT_EQ(answer("GET " + target + " HTTP/1.1\r\n\r\n"), plain) << target;
    }
}

}  // namespace
