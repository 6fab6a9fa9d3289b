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

unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// --- Text of the head ---

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The end of a header line: a line feed, or a carriage return before one, or the head's end.
bool is_line_end(const char* p) { return p[0] == '\0' || p[0] == '\n' || (p[0] == '\r' && p[1] == '\n'); }

// Copies at most cap - 1 bytes of src into dst and ends it there; the rest is dropped.
void copy_cut(char* dst, std::size_t cap, const char* src) {
    std::size_t n = 0;
    for (; n + 1 < cap && src[n] != '\0'; ++n) dst[n] = src[n];
    dst[n] = '\0';
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Whether the header line at `line` is the field `name` (lower case); points `value` after the colon.
bool is_field(const char* line, const char* name, const char** value) {
    for (; *name != '\0'; ++line, ++name) {
        if (lower(*line) != *name) return false;
    }
    while (is_blank(*line)) ++line;
    if (*line != ':') return false;
    *value = line + 1;
    return true;
}

// The value of the first header line of that field, past the white space after the colon, or nullptr.
const char* find_field(const char* head, const char* name) {
    for (const char* nl = std::strchr(head, '\n'); nl != nullptr; nl = std::strchr(nl + 1, '\n')) {
        const char* value = nullptr;
        if (!is_field(nl + 1, name, &value)) continue;
        while (is_blank(*value)) ++value;
        return value;
    }
    return nullptr;
}

// A Content-Length of zero, in any number of digits, with nothing else on its line.
bool is_zero(const char* value) {
    while (is_blank(*value)) ++value;
    if (*value != '0') return false;
    while (*value == '0') ++value;
    while (is_blank(*value)) ++value;
    return value[0] == '\r' && value[1] == '\n';
}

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
    while (is_blank(*v)) ++v;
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
    while (is_blank(*v)) ++v;
    // The line must end here: a comma means several ranges.
    if (!(v[0] == '\n' || (v[0] == '\r' && v[1] == '\n'))) return ignored;
    return ask;
}

// --- Dates: days since 1970-01-01 and the civil calendar, for any year ---

constexpr char WEEKDAYS[] = "SunMonTueWedThuFriSat";
constexpr char MONTHS[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::int64_t DAY = 86'400;
constexpr std::int64_t YEAR_10000 = 253'402'300'800;  // 10000-01-01T00:00:00Z: four digits no longer hold the year

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

void civil_from_days(std::int64_t z, std::int64_t* y, int* m, int* d) {
    z += 719'468;
    const std::int64_t era = floor_div(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

// Two or four digits at p into *v; moves p past them.
bool digits(const char** p, int n, int* v) {
    int x = 0;
    for (int i = 0; i < n; ++i) {
        if (!is_digit((*p)[i])) return false;
        x = x * 10 + ((*p)[i] - '0');
    }
    *p += n;
    *v = x;
    return true;
}

bool literal(const char** p, const char* text) {
    const std::size_t n = std::strlen(text);
    if (std::strncmp(*p, text, n) != 0) return false;
    *p += n;
    return true;
}

// --- Conditional requests ---

// Whether an entity tag at p (strong, or weak with "W/") is ours, ignoring weakness; moves p past it.
bool next_tag(const char** p, const char* ours, bool* matched) {
    const char* s = *p;
    if (s[0] == 'W' && s[1] == '/') s += 2;
    if (*s != '"') return false;
    const char* end = std::strchr(s + 1, '"');
    if (end == nullptr) return false;
    const std::size_t len = static_cast<std::size_t>(end + 1 - s);
    *matched = *matched || (std::strlen(ours) == len && std::strncmp(s, ours, len) == 0);
    *p = end + 1;
    return true;
}

// If-None-Match: "*" or a list of entity tags, one of which is ours (weak comparison).
bool none_match_holds(const char* value, const Validators& v) {
    if (v.etag[0] == '\0') return false;
    if (value[0] == '*') return true;
    bool matched = false;
    const char* p = value;
    while (!is_line_end(p)) {
        if (is_blank(*p) || *p == ',') {
            ++p;
            continue;
        }
        if (!next_tag(&p, v.etag, &matched)) return false;  // not a list of tags: no match
    }
    return matched;
}

// If-Range: our strong entity tag, or our Last-Modified date exactly; else the Range does not count.
bool if_range_holds(const char* value, const Validators& v) {
    if (value[0] == '"') {
        const char* end = std::strchr(value + 1, '"');
        const std::size_t len = end == nullptr ? 0 : static_cast<std::size_t>(end + 1 - value);
        return v.etag[0] != '\0' && std::strlen(v.etag) == len && std::strncmp(value, v.etag, len) == 0;
    }
    std::int64_t t = 0;
    return v.dated && parse_http_date(value, &t) && t == v.mtime;
}

// Whether the client's copy is current: If-None-Match decides where it is given, else
// If-Modified-Since against Last-Modified.
bool copy_is_current(const char* head, const Validators& v) {
    if (const char* inm = find_field(head, "if-none-match")) return none_match_holds(inm, v);
    const char* ims = find_field(head, "if-modified-since");
    std::int64_t t = 0;
    return ims != nullptr && v.dated && parse_http_date(ims, &t) && v.mtime <= t;
}

// --- The header builder: the status line and the fields of an answer, in one order ---

struct Fields {
    const char* status;  // "200 OK"
    const char* type;    // nullptr: no Content-Type and no Content-Length
    std::uint64_t length;
    bool ranged;  // Content-Range of first-last/total
    std::uint64_t first, last, total;
    const Validators* v;
};

std::size_t format_fields(char* buf, std::size_t cap, const Fields& f) {
    std::size_t n = 0;
    bool fits = true;
    const auto put = [&](const char* format, auto... args) {
        if (!fits) return;
        const int k = std::snprintf(buf + n, cap - n, format, args...);
        fits = k >= 0 && static_cast<std::size_t>(k) < cap - n;
        if (fits) n += static_cast<std::size_t>(k);
    };
    put("HTTP/1.1 %s\r\n", f.status);
    if (f.type != nullptr) put("Content-Type: %s\r\nContent-Length: %llu\r\n", f.type, ull(f.length));
    if (f.ranged) put("Content-Range: bytes %llu-%llu/%llu\r\n", ull(f.first), ull(f.last), ull(f.total));
    if (f.v->dated) {
        char date[HTTP_DATE_SIZE];
        format_http_date(f.v->mtime, date);
        put("Last-Modified: %s\r\n", date);
    }
    if (f.v->etag[0] != '\0') put("ETag: %s\r\n", f.v->etag);
    put("Cache-Control: %s\r\nConnection: close\r\n\r\n", f.v->cache);
    // The fields are bounded far below the buffers; a header that did not fit is never sent cut.
    return fits ? n : 0;
}

// --- Answers ---

// The validators of the embedded bytes: the page's hash, made at build time, and none for the photo,
// whose answer is the same in every build.
Validators page_validators() {
    Validators v = {};
    copy_cut(v.etag, sizeof v.etag, PLAYER_HTML_ETAG);
    v.cache = CACHE_REVALIDATE;
    return v;
}

Validators photo_validators() {
    Validators v = {};
    v.cache = CACHE_DAY;
    return v;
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

void close_body(Answer* a) {
    if (a->file != NO_FILE) a->folders->close_file(a->file);
    a->file = NO_FILE;
    a->folders = nullptr;
    a->body = nullptr;
    a->body_len = 0;
    a->keep.reset();
}

void fixed(Answer* a, Kind kind, const char* head, std::size_t len) {
    close_body(a);
    a->kind = kind;
    std::memcpy(a->head, head, len);
    a->head_len = len;
}

void not_found(Answer* a) { fixed(a, Kind::not_found, NOT_FOUND, NOT_FOUND_LEN); }

void reply_bytes(Answer* a, const char* type, const unsigned char* body, std::uint64_t len, const Validators& v) {
    a->kind = Kind::ok;
    a->head_len = format_head(a->head, OK_HEAD_SIZE, type, len, v);
    a->body = body;
    a->body_len = len;
}

// Answers a body of total bytes (embedded bytes, or the open file in a->file) for the head: 304
// when the client's copy is current, else the Range asked for (where If-Range lets it count): the
// whole with 200, a slice with 206, or 416 (and the file closed) past the end.
void answer_body(const char* head, const char* type, const unsigned char* body, std::uint64_t total,
                 const Validators& v, Answer* a) {
    if (copy_is_current(head, v)) {
        close_body(a);
        a->kind = Kind::not_modified;
        a->head_len = format_not_modified(a->head, OK_HEAD_SIZE, v);
        return;
    }
    RangeAsk ask = scan_range(head);
    if (const char* if_range = find_field(head, "if-range"); if_range != nullptr && !if_range_holds(if_range, v)) {
        ask.form = RangeAsk::none;  // the client's part is of another version: the whole, anew
    }
    if (ask.form == RangeAsk::none) return reply_bytes(a, type, body, total, v);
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
        close_body(a);
        a->kind = Kind::unsatisfiable;
        a->head_len = format_unsatisfiable(a->head, OK_HEAD_SIZE, total);
        return;
    }
    a->kind = Kind::partial;
    a->head_len = format_partial_head(a->head, OK_HEAD_SIZE, type, first, last, total, v);
    a->body = body == nullptr ? nullptr : body + first;
    a->file_offset = a->file == NO_FILE ? 0 : first;
    a->body_len = last - first + 1;
}

// The page is always sent whole; a browser that has this build's page is told so.
void answer_page(const char* head, Answer* a) {
    const Validators v = page_validators();
    if (const char* inm = find_field(head, "if-none-match"); inm != nullptr && none_match_holds(inm, v)) {
        a->kind = Kind::not_modified;
        a->head_len = format_not_modified(a->head, OK_HEAD_SIZE, v);
        return;
    }
    reply_bytes(a, "text/html; charset=utf-8", PLAYER_HTML, PLAYER_HTML_LEN, v);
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

// The name after the prefix, then the first folder of the search path that holds it. A file that is
// there but does not open ends the search with 403 or 503: a name goes to the mirror only when no
// folder has it.
void look_up(const Lookup& l, const char* head, const char* name, Folders& folders, Answer* a) {
    const char* search[4];
    int count = 0;
    if (const char* dir = folders.env(l.env)) search[count++] = dir;  // set, even when empty
    for (const char* dir : l.folders) search[count++] = dir;
    for (int i = 0; i < count; ++i) {
        char path[FILE_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s/%s%s", search[i], name, l.ext);
        if (answer_file(head, path, l.type, folders, a) != Found::none) return;
    }
    redirect(a, l, name);
}

void skin_request(const char* head, const char* target, Folders& folders, Answer* a) {
    char name[SKIN_NAME_SIZE] = {};
    copy_cut(name, sizeof name, target + std::strlen(SKIN.prefix));
    if (char* ext = std::strstr(name, ".jpg")) *ext = '\0';  // drops the extension and whatever follows
    if (!in_list(SKINS, name)) return not_found(a);
    if (std::strcmp(name, DEFAULT_SKIN) == 0) {
        return answer_body(head, SKIN.type, SKIN_JPG, SKIN_JPG_LEN, photo_validators(), a);
    }
    look_up(SKIN, head, name, folders, a);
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

void track_request(const char* head, const char* target, Folders& folders, Answer* a) {
    char name[TRACK_NAME_SIZE] = {};
    copy_cut(name, sizeof name, target + std::strlen(TRACK.prefix));
    if (char* query = std::strchr(name, '?')) *query = '\0';
    if (!track_name_ok(name)) return not_found(a);
    look_up(TRACK, head, name, folders, a);
}

}  // namespace

Validators file_validators(const FileInfo& info) {
    Validators v = {};
    std::snprintf(v.etag, sizeof v.etag, "\"%llx-%llx.%x\"", ull(info.size),
                  static_cast<unsigned long long>(info.mtime), static_cast<unsigned>(info.mtime_ns));
    v.dated = info.mtime >= 0 && info.mtime < YEAR_10000;
    v.mtime = info.mtime;
    v.cache = CACHE_DAY;
    return v;
}

void format_http_date(std::int64_t t, char out[HTTP_DATE_SIZE]) {
    t = t < 0 ? 0 : t < YEAR_10000 ? t : YEAR_10000 - 1;
    const std::int64_t days = t / DAY;
    const auto secs = static_cast<int>(t % DAY);
    std::int64_t y = 0;
    int m = 0;
    int d = 0;
    civil_from_days(days, &y, &m, &d);
    const auto wd = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
    const auto u = [](std::int64_t v, unsigned below) { return static_cast<unsigned>(v) % below; };
    std::snprintf(out, HTTP_DATE_SIZE, "%.3s, %02u %.3s %04u %02u:%02u:%02u GMT", WEEKDAYS + 3 * wd, u(d, 100),
                  MONTHS + 3 * (m - 1), u(y, 10000), u(secs / 3600, 100), u(secs / 60, 60), u(secs, 60));
}

bool parse_http_date(const char* text, std::int64_t* t) {
    const char* p = text;
    int wd = -1;
    for (int i = 0; i < 7; ++i) {
        if (std::strncmp(p, WEEKDAYS + 3 * i, 3) == 0) wd = i;
    }
    if (wd < 0) return false;
    p += 3;
    int d = 0, m = 0, y = 0, hh = 0, mm = 0, ss = 0;
    if (!literal(&p, ", ") || !digits(&p, 2, &d) || !literal(&p, " ")) return false;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(p, MONTHS + 3 * i, 3) == 0) m = i + 1;
    }
    if (m == 0) return false;
    p += 3;
    if (!literal(&p, " ") || !digits(&p, 4, &y) || !literal(&p, " ") || !digits(&p, 2, &hh) || !literal(&p, ":") ||
        !digits(&p, 2, &mm) || !literal(&p, ":") || !digits(&p, 2, &ss) || !literal(&p, " GMT")) {
        return false;
    }
    while (is_blank(*p)) ++p;
    if (!is_line_end(p) || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60) return false;
    *t = days_from_civil(y, m, d) * DAY + hh * 3600 + mm * 60 + ss;
    return true;
}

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

std::size_t format_head(char* buf, std::size_t cap, const char* type, std::uint64_t len, const Validators& v) {
    return format_fields(buf, cap, {"200 OK", type, len, false, 0, 0, 0, &v});
}

std::size_t format_partial_head(char* buf, std::size_t cap, const char* type, std::uint64_t first, std::uint64_t last,
                                std::uint64_t total, const Validators& v) {
    return format_fields(buf, cap, {"206 Partial Content", type, last - first + 1, true, first, last, total, &v});
}

std::size_t format_not_modified(char* buf, std::size_t cap, const Validators& v) {
    return format_fields(buf, cap, {"304 Not Modified", nullptr, 0, false, 0, 0, 0, &v});
}

std::size_t format_unsatisfiable(char* buf, std::size_t cap, std::uint64_t total) {
    const int n = std::snprintf(buf, cap,
                                "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\n"
                                "Content-Length: 0\r\nConnection: close\r\n\r\n",
                                ull(total));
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

bool is_head(const char* request) {
    while (is_space(static_cast<unsigned char>(*request))) ++request;
    return std::strncmp(request, "HEAD", 4) == 0 && is_space(static_cast<unsigned char>(request[4]));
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

Found answer_file(const char* head, const char* path, const char* type, Folders& folders, Answer* a, bool utf8) {
    file_t file = NO_FILE;
    FileInfo info = {};
    const Found found = utf8 ? folders.open_utf8(path, &file, &info) : folders.open_file(path, &file, &info);
    switch (found) {
        case Found::none: break;
        case Found::denied: fixed(a, Kind::forbidden, FORBIDDEN, FORBIDDEN_LEN); break;
        case Found::busy: fixed(a, Kind::unavailable, UNAVAILABLE, UNAVAILABLE_LEN); break;
        case Found::file:
            // The size as opened is the one the header names; the body is read as it is sent.
            close_body(a);
            a->file = file;
            a->folders = &folders;
            answer_body(head, type, nullptr, info.size, file_validators(info), a);
            break;
    }
    return found;
}

namespace {

// A track or cover of the music library, by its id: 404 when the index does not hold it or the
// file has gone since the scan.
void music_request(const char* head, const char* target, Folders& folders, Answer* a) {
    char path[MUSIC_PATH_SIZE];
    const char* type = nullptr;
    if (!library_file(target + std::strlen("/music/"), path, &type)) return not_found(a);
    if (answer_file(head, path, type, folders, a, true) == Found::none) not_found(a);
}

// /api/ and /music/ID answer only the user's own page.
void library_request(const char* head, const char* target, Folders& folders, Answer* a) {
    if (!library_admits(head, target, a)) return;
    if (starts_with(target, "/api/")) return library_api(head, target, a);
    music_request(head, target, folders, a);
}

}  // namespace

void answer_request(const char* head, Folders& folders, Answer* a) {
    clear(a);
    char target[TARGET_SIZE];
    scan_target(head, target);
    if (starts_with(target, SKIN.prefix)) {
        skin_request(head, target, folders, a);
    } else if (starts_with(target, TRACK.prefix)) {
        track_request(head, target, folders, a);
    } else if (starts_with(target, "/api/") || library_music_target(target)) {
        library_request(head, target, folders, a);
    } else {
        answer_page(head, a);
        library_page_cookie(target, a);
    }
    if (is_head(head)) close_body(a);  // the header stays
}

void answer_too_large(Answer* a) {
    clear(a);
    fixed(a, Kind::too_large, TOO_LARGE, TOO_LARGE_LEN);
}

void free_answer(Answer* a) {
    if (a->file != NO_FILE) a->folders->close_file(a->file);
    a->file = NO_FILE;
}
