// Fuzzes the answer to one request on the real disk: a scratch folder with a few skins and tracks in
// every folder of both search paths, both environment variables set, and a folder, pipes and a device
// named like tracks and skins.
// Besides what the sanitizers catch, every answer must have one of the response shapes, a file
// answer must carry one of the fixture files whole (nothing else on the disk is ever served), and
// every 206 body must be exactly the slice its Content-Range names, of the range the request asked for.
// The music library serves a folder of fixtures too; its routes answer only a request that names a Host
// of ours and carries the key, and the page sets the key's cookie only for a target that carries it.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "answer.h"
#include "build_config.h"
#include "embedded_assets.h"
#include "library.h"
#include "platform.h"

namespace {

std::vector<std::string> fixtures;  // the contents of every file that may be served
std::string scratch;                // removed when the fuzzer exits
constexpr char KEY[] = "00112233445566778899aabbccddeeff";
constexpr int PORT = 8765;

void put(const std::string& path, const std::string& contents, bool servable = true) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(contents.data(), 1, contents.size(), f) != contents.size()) std::abort();
    std::fclose(f);
    if (servable) fixtures.push_back(contents);
}

void make_dir(const std::string& path) {
    if (std::system(("mkdir -p '" + path + "'").c_str()) != 0) std::abort();
}

void fail(const char* why, const Answer& a) {
    std::fprintf(stderr, "bad answer: %s\n%.*s\n", why, static_cast<int>(a.head_len), a.head);
    std::abort();
}

bool starts_with(const char* s, std::size_t len, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(s, prefix, n) == 0;
}

bool ends_with(const char* s, std::size_t len, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return len >= n && std::memcmp(s + len - n, suffix, n) == 0;
}

// The last folder of each search path is the system's, outside the scratch folder; where a package
// has filled it, its files may be served too. Nothing else may.
bool in_system_folder(const char* folder, const std::string& body) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return false;
    bool found = false;
    for (dirent* e = readdir(dir); e != nullptr && !found; e = readdir(dir)) {
        std::FILE* f = std::fopen((std::string(folder) + "/" + e->d_name).c_str(), "rb");
        if (f == nullptr) continue;
        std::string bytes(body.size() + 1, '\0');
        found = std::fread(bytes.data(), 1, bytes.size(), f) == body.size() && bytes.compare(0, body.size(), body) == 0;
        std::fclose(f);
    }
    closedir(dir);
    return found;
}

// The first len bytes of the answer's file; a file with fewer fails with why.
std::string file_bytes(const Answer& a, std::uint64_t len, const char* why) {
    std::string body(static_cast<std::size_t>(len), '\0');
    if (!body.empty() && disk_folders().read_at(a.file, 0, body.data(), body.size()) != static_cast<long>(body.size()))
        fail(why, a);
    return body;
}

// The whole body behind an answer: the embedded photo, or the file read from its start.
std::string whole_body(const Answer& a, std::uint64_t total) {
    if (a.file == NO_FILE) return std::string(reinterpret_cast<const char*>(SKIN_JPG), SKIN_JPG_LEN);
    return file_bytes(a, total, "file shorter than its Content-Range");
}

bool among_fixtures(const std::string& body) {
    for (const std::string& f : fixtures) {
        if (f == body) return true;
    }
    return false;
}

bool is_fixture(const std::string& body, bool skin) {
    return among_fixtures(body) || in_system_folder(skin ? MEDIA_DIR "/skins" : MEDIA_DIR "/library", body);
}

// Whether the head has a header line of that field (lower case), as the answer looks for them.
bool has_field(const char* head, const char* name) {
    const std::size_t n = std::strlen(name);
    for (const char* nl = std::strchr(head, '\n'); nl != nullptr; nl = std::strchr(nl + 1, '\n')) {
        std::size_t i = 0;
        while (i < n && std::tolower(static_cast<unsigned char>(nl[1 + i])) == name[i]) ++i;
        if (i < n) continue;
        const char* p = nl + 1 + n;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == ':') return true;
    }
    return false;
}

// The validators an answer's header must carry: a file's from its size and time, the page's hash,
// or none for the embedded photo.
Validators validators_of(const Answer& a, bool skin, bool track) {
    Validators v = {};
    if (a.file != NO_FILE) {
        bool regular = false;
        FileInfo info = {};
        if (!file_stat(a.file, &regular, &info)) fail("cannot stat the answer's file", a);
        return file_validators(info);
    }
    if (skin || track) {
        v.cache = CACHE_DAY;
    } else {
        std::snprintf(v.etag, sizeof v.etag, "%s", PLAYER_HTML_ETAG);
        v.cache = CACHE_REVALIDATE;
    }
    return v;
}

// A 206: its Content-Range is the range asked for, cut to the body, and its body that slice.
void check_partial(const RangeAsk& ask, bool skin, bool track, const char* type, const Answer& a) {
    unsigned long long first = 0, last = 0, total = 0;
    const char* range = std::strstr(a.head, "\r\nContent-Range: bytes ");
    if (range == nullptr ||
        std::sscanf(range, "\r\nContent-Range: bytes %llu-%llu/%llu\r\n", &first, &last, &total) != 3)
        fail("206 without its Content-Range", a);
    char expected[512];
    const std::size_t n =
        format_partial_head(expected, sizeof expected, type, first, last, total, validators_of(a, skin, track));
    if (a.head_len != n || std::memcmp(a.head, expected, n) != 0) fail("206 header", a);
    if (!(first <= last && last < total) || a.body_len != last - first + 1) fail("206 bounds", a);
    const bool asked = ask.form == RangeAsk::span
                           ? first == ask.first && last == (ask.last < total - 1 ? ask.last : total - 1)
                           : ask.form == RangeAsk::from_end && ask.suffix > 0 &&
                                 first == (total > ask.suffix ? total - ask.suffix : 0) && last == total - 1;
    if (!asked) fail("206 for another range than the one asked for", a);
    const std::string whole = whole_body(a, total);
    if (!is_fixture(whole, skin) && !(skin && a.file == NO_FILE)) fail("206 of a file that is no fixture", a);
    std::string slice(static_cast<std::size_t>(a.body_len), '\0');
    if (a.file == NO_FILE) {
        if (total != SKIN_JPG_LEN || a.body != SKIN_JPG + first) fail("206 of the photo", a);
        std::memcpy(slice.data(), a.body, slice.size());
    } else if (a.body != nullptr || a.file_offset != first ||
               disk_folders().read_at(a.file, a.file_offset, slice.data(), slice.size()) !=
                   static_cast<long>(slice.size())) {
        fail("206 of a file", a);
    }
    if (slice != whole.substr(first, slice.size())) fail("206 body is not its slice", a);
}

// Whether a header line names Host 127.0.0.1:8765 or localhost:8765 (as far as a looser reading goes).
bool names_our_host(const char* request) {
    for (const char* nl = std::strchr(request, '\n'); nl != nullptr; nl = std::strchr(nl + 1, '\n')) {
        const char* v = nl + 1;
        if (strncasecmp(v, "host:", 5) != 0) continue;
        for (v += 5; *v == ' ' || *v == '\t'; ++v) {}
        if (strncasecmp(v, "127.0.0.1:8765", 14) == 0 || strncasecmp(v, "localhost:8765", 14) == 0) return true;
    }
    return false;
}

// The Content-Type a music answer names: one of the library's, or fail.
const char* music_type(const Answer& a) {
    static const char* const types[] = {"audio/mpeg", "audio/mp4",  "audio/aac",  "audio/ogg", "audio/flac",
                                        "audio/wav",  "audio/webm", "image/jpeg", "image/png"};
    for (const char* t : types) {
        if (std::strstr(a.head, (std::string("\r\nContent-Type: ") + t + "\r\n").c_str()) != nullptr) return t;
    }
    fail("music answer without a type of the library's", a);
    return nullptr;
}

// /api/ and /music/: refused unless the request names a Host of ours and holds the key; an index,
// a rescan, a fixture of the music folder or a 404 otherwise.
bool check_library(const char* request, const char* target, const Answer& a) {
    const bool api = std::strncmp(target, "/api/", 5) == 0;
    // /music/ and 16 lower-case hex digits, then the end or a query: any other target is a page path.
    bool music = std::strncmp(target, "/music/", 7) == 0 && (target[23] == '\0' || target[23] == '?');
    for (int i = 7; music && i < 23; ++i) music = std::strchr("0123456789abcdef", target[i]) != nullptr && target[i];
    if (!api && !music) {
        if (a.kind == Kind::refused) fail("refused outside the library", a);
        return false;
    }
    const bool may = std::strstr(request, KEY) != nullptr && names_our_host(request);
    // 403 is also a music file that may not be read; its shape is the same.
    if (a.kind == Kind::refused || a.kind == Kind::forbidden) {
        const std::string head(a.head, a.head_len);
        if (head != "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" &&
            head != "HTTP/1.1 421 Misdirected Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" &&
            !(api && head == "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nContent-Length: 0\r\n"
                             "Connection: close\r\n\r\n"))
            fail("refusal shape", a);
        if (a.body_len != 0 || a.file != NO_FILE) fail("refusal with a body", a);
        return true;
    }
    if (!may) fail("a library answer without the key and a Host of ours", a);
    if (a.kind == Kind::not_found) {
        if (a.head_len != NOT_FOUND_LEN || std::memcmp(a.head, NOT_FOUND, NOT_FOUND_LEN) != 0) fail("404 shape", a);
        return true;
    }
    if (api) {
        const std::string head(a.head, a.head_len);
        const bool index = head.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", 0) == 0 &&
                           a.body != nullptr && a.body_len > 0 && a.body[a.body_len - 1] == '}';
        const bool rescan = head.rfind("HTTP/1.1 202 Accepted\r\n", 0) == 0 && a.body_len == 0;
        if (a.kind != Kind::ok || a.file != NO_FILE || !(index || rescan)) fail("api answer", a);
        return true;
    }
    const RangeAsk ask = scan_range(request);
    switch (a.kind) {
        case Kind::partial: check_partial(ask, false, true, music_type(a), a); return true;
        case Kind::not_modified:
            if (!starts_with(a.head, a.head_len, "HTTP/1.1 304 Not Modified\r\n") || a.body_len != 0 ||
                a.file != NO_FILE)
                fail("304 shape", a);
            return true;
        case Kind::unavailable:
            if (a.head_len != UNAVAILABLE_LEN || std::memcmp(a.head, UNAVAILABLE, a.head_len) != 0)
                fail("503 shape", a);
            return true;
        case Kind::unsatisfiable:
            if (a.file != NO_FILE || a.body_len != 0) fail("416 shape", a);
            return true;
        case Kind::nothing: return true;
        case Kind::ok: {
            if (ask.form != RangeAsk::none && !has_field(request, "if-range"))
                fail("200 for a range that is not ignored", a);
            if (a.file == NO_FILE || a.body != nullptr || a.file_offset != 0) fail("music body", a);
            if (!among_fixtures(file_bytes(a, a.body_len, "file shorter than its header")))
                fail("music that is no fixture", a);
            char expected[512];
            const std::size_t n =
                format_head(expected, sizeof expected, music_type(a), a.body_len, validators_of(a, false, true));
            if (a.head_len != n || std::memcmp(a.head, expected, n) != 0) fail("200 header", a);
            return true;
        }
        default: fail("music answer kind", a);
    }
    return true;
}

// The route comes from the target alone: the page for everything but the four routes.
void check(const char* request, const Answer& a) {
    char target[TARGET_SIZE];
    scan_target(request, target);
    if (check_library(request, target, a)) return;
    const bool skin = std::strncmp(target, "/skins/", 7) == 0;
    const bool track = std::strncmp(target, "/library/", 9) == 0;
    const RangeAsk ask = scan_range(request);
    const char* type = skin ? "image/jpeg" : track ? "audio/mpeg" : "text/html; charset=utf-8";
    switch (a.kind) {
        case Kind::partial:
            if (!skin && !track) fail("206 for the page", a);
            return check_partial(ask, skin, track, type, a);
        case Kind::not_modified:
            // Only a file or the page, and only when the head asked whether its copy is current.
            if (!starts_with(a.head, a.head_len, "HTTP/1.1 304 Not Modified\r\n") || a.body_len != 0 ||
                a.file != NO_FILE || !ends_with(a.head, a.head_len, "Connection: close\r\n\r\n"))
                fail("304 shape", a);
            if (!has_field(request, "if-none-match") && !has_field(request, "if-modified-since"))
                fail("304 unasked", a);
            if (skin && std::strstr(a.head, "\r\nETag: ") == nullptr) fail("304 of the embedded photo", a);
            return;
        case Kind::forbidden:
        case Kind::unavailable:
            if (!skin && !track) fail("403 or 503 for the page", a);
            if (a.kind == Kind::forbidden
                    ? a.head_len != FORBIDDEN_LEN || std::memcmp(a.head, FORBIDDEN, a.head_len)
                    : a.head_len != UNAVAILABLE_LEN || std::memcmp(a.head, UNAVAILABLE, a.head_len))
                fail("403/503 shape", a);
            return;
        case Kind::too_large: fail("431 for a head that ended", a);
        case Kind::unsatisfiable: {
            unsigned long long total = 0;
            if (std::sscanf(a.head, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\n", &total) !=
                1)
                fail("416 shape", a);
            char expected[512];
            const std::size_t n = format_unsatisfiable(expected, sizeof expected, total);
            if (!skin && !track) fail("416 for the page", a);
            if (a.head_len != n || std::memcmp(a.head, expected, n) != 0 || a.body_len != 0 || a.file != NO_FILE)
                fail("416 shape", a);
            if (!(ask.form == RangeAsk::span ? ask.first >= total
                                             : ask.form == RangeAsk::from_end && (ask.suffix == 0 || total == 0)))
                fail("416 for a range that the body satisfies", a);
            return;
        }
        case Kind::nothing:
            if (!skin && !track) fail("no answer for the page", a);
            if (a.head_len != 0 || a.body_len != 0 || a.file != NO_FILE) fail("nothing with bytes", a);
            return;
        case Kind::not_found:
            if (!skin && !track) fail("404 for the page", a);
            if (a.head_len != NOT_FOUND_LEN || std::memcmp(a.head, NOT_FOUND, NOT_FOUND_LEN) != 0 || a.body_len != 0)
                fail("404 shape", a);
            return;
        case Kind::redirect: {
            constexpr char start[] = "HTTP/1.1 302 Found\r\nLocation: " MIRROR_ORIGIN;
            constexpr char end[] = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            if (a.head_len >= HEAD_SIZE || !starts_with(a.head, a.head_len, start) ||
                !ends_with(a.head, a.head_len, end) || a.body_len != 0)
                fail("302 shape", a);
            // The path holds only name bytes under the request's own prefix: nothing can be
            // smuggled into the Location line.
            const char* path = a.head + sizeof start - 1;
            const std::size_t path_len = a.head_len - (sizeof start - 1) - (sizeof end - 1);
            if (!(skin ? starts_with(path, path_len, "/skins/") && ends_with(path, path_len, ".jpg")
                       : track && starts_with(path, path_len, "/library/") && ends_with(path, path_len, ".mp3")))
                fail("302 path", a);
            for (std::size_t i = 0; i < path_len; ++i) {
                const char c = path[i];
                if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/'))
                    fail("302 path byte", a);
            }
            return;
        }
        case Kind::ok: {
            if ((skin || track) && ask.form != RangeAsk::none && !has_field(request, "if-range"))
                fail("200 for a range that is not ignored", a);
            if (!skin && !track && (a.body != PLAYER_HTML || a.body_len != PLAYER_HTML_LEN)) fail("page body", a);
            if (a.body == SKIN_JPG && (!skin || a.body_len != SKIN_JPG_LEN)) fail("photo body", a);
            if (a.body != PLAYER_HTML && a.body != SKIN_JPG) {
                // A file: its bytes, as the loop would send them, are one fixture's, whole.
                if (a.file == NO_FILE || a.body != nullptr || a.file_offset != 0) fail("file body", a);
                if (!is_fixture(file_bytes(a, a.body_len, "file shorter than its header"), skin))
                    fail("200 with a file that is no fixture", a);
            } else if (a.file != NO_FILE) {
                fail("embedded body with a file", a);
            }
            char expected[HEAD_SIZE];
            std::size_t n = format_head(expected, sizeof expected, type, a.body_len, validators_of(a, skin, track));
            // The page sets the key's cookie, before the Connection line, exactly when its target carries
            // the key.
            if (!skin && !track && std::strstr(target, KEY) != nullptr && a.head_len != n) {
                constexpr char last[] = "Connection: close\r\n\r\n";
                const std::string cookie = std::string("Set-Cookie: lagoon-key=") + KEY +
                                           "; HttpOnly; SameSite=Strict; Path=/; Max-Age=34560000\r\n";
                const std::string with = std::string(expected, n - (sizeof last - 1)) + cookie + last;
                n = with.size();
                std::memcpy(expected, with.data(), n);
            }
            if (a.head_len != n || std::memcmp(a.head, expected, n) != 0) fail("200 header", a);
            return;
        }
        case Kind::refused: break;  // no answer of these routes
    }
    fail("unknown kind", a);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char templ[] = "/tmp/lagoon-fuzz-XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    const std::string root = scratch = templ;
    std::atexit([] { (void)!std::system(("rm -rf '" + scratch + "'").c_str()); });
    // The working folder is root/run: "skins" and "library" below it, "../skins" and "../library" beside it.
    for (const char* dir : {"/run/skins", "/run/library", "/skins", "/library", "/env-skins", "/env-library",
                            "/run/library/folder.mp3"}) {
        make_dir(root + dir);
    }
    put(root + "/env-skins/wood-03.jpg", "wood-03 from MP3_SKINS_DIR");
    put(root + "/run/skins/wood-03.jpg", "wood-03 from skins");
    put(root + "/run/skins/brick-01.jpg", "brick-01 from skins");
    put(root + "/skins/rust-02.jpg", "rust-02 from ../skins");
    put(root + "/run/skins/vinyl-05.jpg", "never served: the embedded photo wins", false);
    put(root + "/env-library/a.mp3", "a.mp3 from MP3_LIBRARY_DIR");
    put(root + "/run/library/a.mp3", "a.mp3 from library");
    put(root + "/run/library/x.mp3.mp3", "x.mp3.mp3 from library");
    put(root + "/run/library/empty.mp3", "");
    put(root + "/library/..mp3", "..mp3 from ../library");
    put(root + "/library/folder.mp3", "folder.mp3 from ../library, behind the folder of that name");
    put(root + "/library/" + std::string(251, 'n') + ".mp3", "the longest track name");
    // Names that pass the rules but are no regular file: passed over, never waited on.
    if (mkfifo((root + "/run/library/pipe.mp3").c_str(), 0644) != 0) std::abort();
    if (mkfifo((root + "/run/skins/rust-02.jpg").c_str(), 0644) != 0) std::abort();
    if (symlink("/dev/zero", (root + "/run/library/zero.mp3").c_str()) != 0) std::abort();
    put(root + "/library/pipe.mp3", "pipe.mp3 from ../library, behind the pipe of that name");
    setenv("MP3_SKINS_DIR", (root + "/env-skins").c_str(), 1);
    setenv("MP3_LIBRARY_DIR", (root + "/env-library").c_str(), 1);
    // The music folder: audio files and a cover served, what is no track passed over. It is named
    // relative to the working folder, so its ids are the same in every run and the seeds can name them.
    make_dir(root + "/run/music/Album/.hidden");
    put(root + "/run/music/a.mp3", "a.mp3 of the music folder");
    put(root + "/run/music/Album/01 Ünïcode #?.flac", "a flac of the music folder");
    put(root + "/run/music/Album/cover.jpg", "the album's cover");
    put(root + "/run/music/empty.ogg", "");
    put(root + "/run/music/notes.txt", "never served: no track", false);
    put(root + "/run/music/Album/.hidden/h.mp3", "never served: hidden", false);
    if (symlink("/etc/passwd", (root + "/run/music/outside.mp3").c_str()) != 0) std::abort();
    // Relative corpus paths on the command line stop working from here: pass absolute ones.
    if (chdir((root + "/run").c_str()) != 0) std::abort();
    library_start({"music"}, disk_tree(), KEY, PORT);
    library_wait();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the server has it: the head alone, at most REQUEST_HEAD_MAX bytes, ended by a NUL; what
    // never reached the blank line is all head.
    static char request[REQUEST_HEAD_MAX + 1];
    const std::size_t got = size < REQUEST_HEAD_MAX ? size : REQUEST_HEAD_MAX;
    std::memcpy(request, data, got);
    const std::size_t len = head_length(request, got, 0);
    request[len > 0 ? len : got] = '\0';
    Answer a;
    answer_request(request, disk_folders(), &a);
    // A HEAD gets the header of the GET of the same target, and nothing more.
    char* method = request;
    while (*method == ' ' || (*method >= '\t' && *method <= '\r')) ++method;
    if (std::strncmp(method, "HEAD", 4) == 0 && (method[4] == ' ' || (method[4] >= '\t' && method[4] <= '\r'))) {
        if (a.body_len != 0 || a.file != NO_FILE) fail("HEAD with a body", a);
        std::memcpy(method, " GET", 4);
        Answer get;
        answer_request(request, disk_folders(), &get);
        // The header alone: the index's answer carries its JSON's first bytes after its header.
        const std::string get_head(get.head, get.head_len);
        const std::size_t end = get_head.find("\r\n\r\n");
        if (end == std::string::npos || std::string(a.head, a.head_len) != get_head.substr(0, end + 4))
            fail("HEAD header", a);
        free_answer(&a);
        a = get;
    }
    check(request, a);
    free_answer(&a);
    // A rescan the input asked for ends before the next input, whose HEAD and GET must agree.
    library_wait();
    return 0;
}
