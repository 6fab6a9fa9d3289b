#include "answer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "build_config.h"
#include "catalogue.h"
#include "embedded_assets.h"
#include "library.h"

namespace {

struct Lookup {
    const char* prefix;  // the request target's first bytes
    const char* env;     // a folder probed before the fixed ones
    const char* folders[3];
    const char* ext;  // added to the name on disk and at the mirror
    const char* type;
    std::size_t redirect_bound;
};

constexpr Lookup SKIN = {"/skins/", "MP3_SKINS_DIR", {"skins", "../skins", MEDIA_DIR "/skins"},
                         ".jpg",    "image/jpeg",    SKIN_REDIRECT_SIZE};
constexpr Lookup TRACK = {"/library/", "MP3_LIBRARY_DIR", {"library", "../library", MEDIA_DIR "/library"},
                          "",          "audio/mpeg",      TRACK_REDIRECT_SIZE};

constexpr char REDIRECT_START[] = "HTTP/1.1 302 Found\r\nLocation: ";
constexpr char REDIRECT_END[] = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

constexpr std::size_t length(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

// The longest redirect of a lookup, with its terminating NUL, for a mirror host of MIRROR_HOST_MAX
// bytes (the build refuses a longer one).
constexpr std::size_t longest_redirect(const Lookup& l, std::size_t name_size) {
    return length(REDIRECT_START) + length("https://") + MIRROR_HOST_MAX + length(l.prefix) + (name_size - 1) +
           length(l.ext) + length(REDIRECT_END) + 1;
}
static_assert(length(MIRROR_ORIGIN) - length("https://") <= MIRROR_HOST_MAX, "the build checks the host's length");
static_assert(longest_redirect(SKIN, SKIN_NAME_SIZE) <= SKIN_REDIRECT_SIZE);
static_assert(longest_redirect(TRACK, TRACK_NAME_SIZE) <= TRACK_REDIRECT_SIZE);

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Copies at most cap - 1 bytes of src into dst and ends it there; the rest is dropped.
void copy_cut(char* dst, std::size_t cap, const char* src) {
    std::size_t n = 0;
    for (; n + 1 < cap && src[n] != '\0'; ++n) dst[n] = src[n];
    dst[n] = '\0';
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

void reply_bytes(Answer* a, const char* type, const unsigned char* body, std::uint64_t len) {
    a->kind = Kind::ok;
    a->head_len = format_head(a->head, OK_HEAD_SIZE, type, len);
    a->body = body;
    a->body_len = len;
}

// Answers a body of total bytes (embedded bytes, or the open file in a->file) with the range asked
// for: the whole with 200, a slice with 206, or 416 (and the file closed) past the end.
void reply_range(Answer* a, const char* type, const unsigned char* body, std::uint64_t total, const RangeAsk& ask,
                 Folders& folders) {
    if (ask.form == RangeAsk::none) return reply_bytes(a, type, body, total);
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool satisfiable = false;
    if (ask.form == RangeAsk::span) {
        satisfiable = ask.first < total;
        first = ask.first;
        last = ask.last < total - 1 ? ask.last : total - 1;  // cut to the end
    } else {
        satisfiable = ask.suffix > 0 && total > 0;
        first = total > ask.suffix ? total - ask.suffix : 0;
        last = total - 1;
    }
    if (!satisfiable) {
        if (a->file != NO_FILE) folders.close_file(a->file);
        a->file = NO_FILE;
        a->folders = nullptr;
        a->kind = Kind::unsatisfiable;
        a->head_len = format_unsatisfiable(a->head, OK_HEAD_SIZE, total);
        return;
    }
    a->kind = Kind::partial;
    a->head_len = format_partial_head(a->head, OK_HEAD_SIZE, type, first, last, total);
    a->body = body == nullptr ? nullptr : body + first;
    a->file_offset = a->file == NO_FILE ? 0 : first;
    a->body_len = last - first + 1;
}

void not_found(Answer* a) {
    a->kind = Kind::not_found;
    std::memcpy(a->head, NOT_FOUND, NOT_FOUND_LEN);
    a->head_len = NOT_FOUND_LEN;
}

// The mirror's path for a name: "/skins/NAME.jpg" or "/library/NAME".
void redirect(Answer* a, const Lookup& l, const char* name) {
    const int n = std::snprintf(a->head, l.redirect_bound, "%s%s%s%s%s%s", REDIRECT_START, MIRROR_ORIGIN, l.prefix,
                                name, l.ext, REDIRECT_END);
    // The origin's host is capped at build time so that the longest name fits; never send a cut header.
    if (n < 0 || static_cast<std::size_t>(n) >= l.redirect_bound) {
        a->kind = Kind::nothing;
        return;
    }
    a->kind = Kind::redirect;
    a->head_len = static_cast<std::size_t>(n);
}

// The name after the prefix, then the first folder of the search path that holds it.
void look_up(const Lookup& l, const char* name, const RangeAsk& ask, Folders& folders, Answer* a) {
    const char* search[4];
    int count = 0;
    if (const char* dir = folders.env(l.env)) search[count++] = dir;  // set, even when empty
    for (const char* dir : l.folders) search[count++] = dir;
    for (int i = 0; i < count; ++i) {
        char path[FILE_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s/%s%s", search[i], name, l.ext);
        file_t file = NO_FILE;
        std::uint64_t size = 0;
        switch (folders.open_file(path, &file, &size)) {
            case Found::none: continue;
            case Found::unreadable: a->kind = Kind::nothing; return;
            case Found::file:
                // The size as opened is the one the header names; the body is read as it is sent.
                a->file = file;
                a->folders = &folders;
                reply_range(a, l.type, nullptr, size, ask, folders);
                return;
        }
    }
    redirect(a, l, name);
}

// A track or cover of the music library, by its id.
void music_request(const char* target, const RangeAsk& ask, Folders& folders, Answer* a) {
    char path[MUSIC_PATH_SIZE];
    const char* type = nullptr;
    if (!library_file(target + std::strlen("/music/"), path, &type)) return not_found(a);
    file_t file = NO_FILE;
    std::uint64_t size = 0;
    switch (folders.open_utf8(path, &file, &size)) {
        case Found::none: return not_found(a);  // gone since the scan
        case Found::unreadable: a->kind = Kind::nothing; return;
        case Found::file:
            a->file = file;
            a->folders = &folders;
            reply_range(a, type, nullptr, size, ask, folders);
            return;
    }
}

// /api/ and /music/ answer only the user's own page.
void library_request(const char* head, const char* target, Folders& folders, Answer* a) {
    if (!library_admits(head, target, a)) return;
    if (starts_with(target, "/api/")) return library_api(head, target, a);
    music_request(target, scan_range(head), folders, a);
}

void skin_request(const char* target, const RangeAsk& ask, Folders& folders, Answer* a) {
    char name[SKIN_NAME_SIZE] = {};
    copy_cut(name, sizeof name, target + std::strlen(SKIN.prefix));
    if (char* ext = std::strstr(name, ".jpg")) *ext = '\0';  // drops the extension and whatever follows
    if (!in_list(SKINS, name)) return not_found(a);
    if (std::strcmp(name, DEFAULT_SKIN) == 0) return reply_range(a, SKIN.type, SKIN_JPG, SKIN_JPG_LEN, ask, folders);
    look_up(SKIN, name, ask, folders, a);
}

// A track name is a plain file name: lower-case letters, digits, hyphens and dots, ending in ".mp3".
bool track_name_ok(const char* name) {
    const std::size_t len = std::strlen(name);
    if (len < 5 || std::strcmp(name + len - 4, ".mp3") != 0) return false;
    for (const char* c = name; *c; ++c) {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '.')) return false;
    }
    return true;
}

void track_request(const char* target, const RangeAsk& ask, Folders& folders, Answer* a) {
    char name[TRACK_NAME_SIZE] = {};
    copy_cut(name, sizeof name, target + std::strlen(TRACK.prefix));
    if (char* query = std::strchr(name, '?')) *query = '\0';
    if (!track_name_ok(name)) return not_found(a);
    look_up(TRACK, name, ask, folders, a);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the header line at `line` is the field `name` (lower case); points `value` after the colon.
bool is_field(const char* line, const char* name, const char** value) {
    for (; *name != '\0'; ++line, ++name) {
        if (lower(*line) != *name) return false;
    }
    while (*line == ' ' || *line == '\t') ++line;
    if (*line != ':') return false;
    *value = line + 1;
    return true;
}

// A Content-Length of zero, in any number of digits, with nothing else on its line.
bool is_zero(const char* value) {
    while (*value == ' ' || *value == '\t') ++value;
    if (*value != '0') return false;
    while (*value == '0') ++value;
    while (*value == ' ' || *value == '\t') ++value;
    return value[0] == '\r' && value[1] == '\n';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at p, at least one; moves p past them. A number beyond 64 bits becomes UINT64_MAX,
// which is past the end of any file as a FIRST and the end itself as a LAST.
bool scan_number(const char** p, std::uint64_t* value) {
    const char* s = *p;
    if (!is_digit(*s)) return false;
    std::uint64_t v = 0;
    for (; is_digit(*s); ++s) {
        const auto d = static_cast<std::uint64_t>(*s - '0');
        v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
    }
    *p = s;
    *value = v;
    return true;
}

// The value of one Range line, up to and including its line end.
RangeAsk scan_range_value(const char* v) {
    constexpr RangeAsk ignored = {RangeAsk::none, 0, 0, 0};
    RangeAsk ask = ignored;
    while (*v == ' ' || *v == '\t') ++v;
    const char* unit = "bytes=";
    for (; *unit != '\0'; ++unit, ++v) {
        if (lower(*v) != *unit) return ignored;
    }
    if (*v == '-') {
        ++v;
        ask.form = RangeAsk::from_end;
        if (!scan_number(&v, &ask.suffix)) return ignored;
    } else {
        ask.form = RangeAsk::span;
        if (!scan_number(&v, &ask.first) || *v++ != '-') return ignored;
        ask.last = UINT64_MAX;
        if (is_digit(*v) && !scan_number(&v, &ask.last)) return ignored;
        if (ask.last < ask.first) return ignored;
    }
    while (*v == ' ' || *v == '\t') ++v;
    // The line must end here: a comma means several ranges.
    if (!(v[0] == '\n' || (v[0] == '\r' && v[1] == '\n'))) return ignored;
    return ask;
}

void clear(Answer* a) {
    a->kind = Kind::nothing;
    a->head_len = 0;
    a->body = nullptr;
    a->body_len = 0;
    a->file = NO_FILE;
    a->file_offset = 0;
    a->folders = nullptr;
    a->keep.reset();
}

// The method is HEAD: the header alone, as for a GET.
bool is_head(const char* head) {
    while (is_space(static_cast<unsigned char>(*head))) ++head;
    return std::strncmp(head, "HEAD", 4) == 0 && is_space(static_cast<unsigned char>(head[4]));
}

// Keeps the header of an answer and lets go of its body and file.
void drop_body(Answer* a) {
    if (a->file != NO_FILE) a->folders->close_file(a->file);
    a->file = NO_FILE;
    a->folders = nullptr;
    a->body = nullptr;
    a->body_len = 0;
    a->keep.reset();
}

}  // namespace

RangeAsk scan_range(const char* head) {
    RangeAsk ask = {RangeAsk::none, 0, 0, 0};
    int lines = 0;
    for (const char* nl = std::strchr(head, '\n'); nl != nullptr; nl = std::strchr(nl + 1, '\n')) {
        const char* value = nullptr;
        if (!is_field(nl + 1, "range", &value)) continue;
        if (++lines > 1) return {RangeAsk::none, 0, 0, 0};  // two Range lines: several ranges
        ask = scan_range_value(value);
    }
    return ask;
}

std::size_t format_partial_head(char* buf, std::size_t cap, const char* type, std::uint64_t first, std::uint64_t last,
                                std::uint64_t total) {
    const std::uint64_t len = last - first + 1;
    const int n = std::snprintf(buf, cap,
                                "HTTP/1.1 206 Partial Content\r\nContent-Type: %s\r\nContent-Length: %llu\r\n"
                                "Content-Range: bytes %llu-%llu/%llu\r\n"
                                "Cache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n",
                                type, static_cast<unsigned long long>(len), static_cast<unsigned long long>(first),
                                static_cast<unsigned long long>(last), static_cast<unsigned long long>(total));
    return n < 0 ? 0 : static_cast<std::size_t>(n) < cap ? static_cast<std::size_t>(n) : cap - 1;
}

std::size_t format_unsatisfiable(char* buf, std::size_t cap, std::uint64_t total) {
    const int n = std::snprintf(buf, cap,
                                "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\n"
                                "Content-Length: 0\r\nConnection: close\r\n\r\n",
                                static_cast<unsigned long long>(total));
    return n < 0 ? 0 : static_cast<std::size_t>(n) < cap ? static_cast<std::size_t>(n) : cap - 1;
}

std::size_t head_length(const char* buf, std::size_t len, std::size_t from) {
    // The end is a line feed followed by an empty line: "\n\r\n" or "\n\n". Step back over what
    // may be the start of one that the last receive cut.
    for (std::size_t i = from > 2 ? from - 2 : 0; i < len; ++i) {
        if (buf[i] != '\n') continue;
        if (i + 1 < len && buf[i + 1] == '\n') return i + 2;
        if (i + 2 < len && buf[i + 1] == '\r' && buf[i + 2] == '\n') return i + 3;
    }
    return 0;
}

bool announces_body(const char* head) {
    for (const char* nl = std::strchr(head, '\n'); nl != nullptr; nl = std::strchr(nl + 1, '\n')) {
        const char* line = nl + 1;
        const char* value = nullptr;
        if (is_field(line, "transfer-encoding", &value) || is_field(line, "expect", &value)) return true;
        if (is_field(line, "content-length", &value) && !is_zero(value)) return true;
    }
    return false;
}

void scan_target(const char* request, char target[TARGET_SIZE]) {
    std::memset(target, 0, TARGET_SIZE);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(request);
    while (is_space(*p)) ++p;
    if (*p == '\0') return;
    while (*p != '\0' && !is_space(*p)) ++p;  // the method, whatever it is
    while (is_space(*p)) ++p;
    std::size_t n = 0;
    for (; *p != '\0' && !is_space(*p) && n < TARGET_SIZE - 1; ++p) target[n++] = static_cast<char>(*p);
}

std::size_t format_head(char* buf, std::size_t cap, const char* type, std::uint64_t len) {
    const int n = std::snprintf(buf, cap,
                                "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %llu\r\n"
                                "Cache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n",
                                type, static_cast<unsigned long long>(len));
    return n < 0 ? 0 : static_cast<std::size_t>(n) < cap ? static_cast<std::size_t>(n) : cap - 1;
}

void answer_request(const char* head, Folders& folders, Answer* a) {
    clear(a);
    char target[TARGET_SIZE];
    scan_target(head, target);
    if (starts_with(target, SKIN.prefix)) {
        skin_request(target, scan_range(head), folders, a);
    } else if (starts_with(target, TRACK.prefix)) {
        track_request(target, scan_range(head), folders, a);
    } else if (starts_with(target, "/api/") || (starts_with(target, "/music/") && library_keyed())) {
        library_request(head, target, folders, a);
    } else {
        reply_bytes(a, "text/html; charset=utf-8", PLAYER_HTML, PLAYER_HTML_LEN);
        library_page_cookie(target, a);
    }
    if (is_head(head)) drop_body(a);
}

void answer_too_large(Answer* a) {
    clear(a);
    a->kind = Kind::too_large;
    std::memcpy(a->head, TOO_LARGE, TOO_LARGE_LEN);
    a->head_len = TOO_LARGE_LEN;
}

void free_answer(Answer* a) {
    if (a->file != NO_FILE) a->folders->close_file(a->file);
    a->file = NO_FILE;
    a->keep.reset();
}
