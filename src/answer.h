// The answer to one request: from the request bytes to the response, with the folders and the
// environment behind a small interface so that tests can see which paths were tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A request head (the request line and the header lines, up to and including the blank line) is
// gathered from as many receives as it takes, up to this many bytes; a longer one gets TOO_LARGE.
// A browser's head is well under 1 KiB, but cookies of every local web app (they ignore the port)
// come along with it.
inline constexpr std::size_t REQUEST_HEAD_MAX = 16 * 1024;
inline constexpr std::size_t TARGET_SIZE = 512;
inline constexpr std::size_t SKIN_NAME_SIZE = 128;
inline constexpr std::size_t TRACK_NAME_SIZE = 256;
inline constexpr std::size_t FILE_PATH_SIZE = 1024;
inline constexpr std::size_t OK_HEAD_SIZE = 512;               // a 200 header
inline constexpr std::size_t SKIN_REDIRECT_SIZE = 512;         // a whole skin redirect
inline constexpr std::size_t TRACK_REDIRECT_SIZE = 640;        // a whole track redirect
inline constexpr std::size_t HEAD_SIZE = TRACK_REDIRECT_SIZE;  // the largest of the three

inline constexpr char NOT_FOUND[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::size_t NOT_FOUND_LEN = sizeof NOT_FOUND - 1;
inline constexpr char FORBIDDEN[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::size_t FORBIDDEN_LEN = sizeof FORBIDDEN - 1;
inline constexpr char UNAVAILABLE[] =
    "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::size_t UNAVAILABLE_LEN = sizeof UNAVAILABLE - 1;
inline constexpr char TOO_LARGE[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::size_t TOO_LARGE_LEN = sizeof TOO_LARGE - 1;

// An open file of the platform's, or NO_FILE.
using file_t = long long;
inline constexpr file_t NO_FILE = -1;

// What opening a file found. none: no such regular file (the next folder is tried); denied: it is
// there but may not be read (403); busy: it could not be opened for want of descriptors or memory,
// or its size could not be told (503, worth a retry).
enum class Found { file, none, denied, busy };

// What the answer needs to know of an open file: its size, and when it was last modified (seconds
// since 1970 UTC and the nanoseconds within that second) for Last-Modified and ETag.
struct FileInfo {
    std::uint64_t size;
    std::int64_t mtime;
    std::uint32_t mtime_ns;
};

// What the server may probe while answering.
struct Folders {
    virtual ~Folders() = default;
    // The value of an environment variable, or nullptr when it is not set.
    virtual const char* env(const char* name) = 0;
    // Opens a regular file for reading and tells its size and modification time.
    virtual Found open_file(const char* path, file_t* file, FileInfo* info) = 0;
    // Reads up to len bytes at offset; the count read, 0 at the end, negative on failure.
    virtual long read_at(file_t file, std::uint64_t offset, void* buf, std::size_t len) = 0;
    virtual void close_file(file_t file) = 0;
    // open_file for a path in UTF-8 (the music folders'), where the platform tells the two apart.
    virtual Found open_utf8(const char* path, file_t* file, FileInfo* info) { return open_file(path, file, info); }
};

// ok: 200, the whole body; partial: 206, the slice a Range asked for; unsatisfiable: 416, a Range
// that starts past the end.
// not_modified: 304, the client's copy is current; forbidden: 403, a file that may not be read, or a
// request for the music library without its key; unavailable: 503, a file that cannot be opened now
// (out of descriptors); too_large: 431, a head longer than REQUEST_HEAD_MAX; refused: 405 or 421, a
// request the music library turns away.
enum class Kind {
    ok,
    partial,
    not_modified,
    unsatisfiable,
    not_found,
    forbidden,
    unavailable,
    redirect,
    too_large,
    nothing,
    refused
};

// The response: a header, then body_len bytes from `body` (embedded bytes, sent as they are) or,
// when `file` is open, from the file at file_offset, read as they are sent.
struct Answer {
    Kind kind;
    char head[HEAD_SIZE];  // the whole header (ok, not_found) or the whole redirect
    std::size_t head_len;
    const unsigned char* body;
    std::uint64_t body_len;
    file_t file;
    std::uint64_t file_offset;
    Folders* folders;                  // the one that opened `file`; free_answer closes it there
    std::shared_ptr<const void> keep;  // what `body` points into, when that is not embedded bytes
};

// Takes the request target out of a NUL-terminated head: the second white-space separated word,
// at most TARGET_SIZE - 1 bytes of it.
void scan_target(const char* request, char target[TARGET_SIZE]);
// Whether the request's method is HEAD (after any white space, as the request line is read): the
// header alone, as for a GET.
bool is_head(const char* request);

// What tells one version of a body from another, and how long a copy may be used unasked.
// The page carries a hash of its bytes as its ETag and is revalidated at every load (after an
// upgrade the browser must not keep the old page); a file from a folder carries Last-Modified and
// an ETag of its size and modification time, and keeps for a day.
inline constexpr std::size_t ETAG_SIZE = 64;
struct Validators {
    char etag[ETAG_SIZE];  // with its quotes; empty: none
    bool dated;            // mtime gives Last-Modified
    std::int64_t mtime;    // seconds since 1970 UTC
    const char* cache;     // the Cache-Control value
};
inline constexpr char CACHE_DAY[] = "public, max-age=86400";
inline constexpr char CACHE_REVALIDATE[] = "no-cache";

// The validators of a file from a folder.
Validators file_validators(const FileInfo& info);

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") for seconds since 1970 UTC (a time before 1970
// or after 9999 is taken as the nearest of them), and back. The parse takes that one form, followed by nothing but
// white space and the line end or the string's end.
inline constexpr std::size_t HTTP_DATE_SIZE = 30;
void format_http_date(std::int64_t t, char out[HTTP_DATE_SIZE]);
bool parse_http_date(const char* text, std::int64_t* t);

// The 200 header for a body of len bytes; returns its length.
std::size_t format_head(char* buf, std::size_t cap, const char* type, std::uint64_t len, const Validators& v);
// The 206 header for bytes first to last (inclusive) of total; returns its length.
std::size_t format_partial_head(char* buf, std::size_t cap, const char* type, std::uint64_t first, std::uint64_t last,
                                std::uint64_t total, const Validators& v);
// The whole 304 answer; returns its length.
std::size_t format_not_modified(char* buf, std::size_t cap, const Validators& v);
// The whole 416 answer for a body of total bytes; returns its length.
std::size_t format_unsatisfiable(char* buf, std::size_t cap, std::uint64_t total);

// One byte range that a request asks for, before the body's size is known.
struct RangeAsk {
    enum Form { none, span, from_end } form;  // none: no Range, or one that is ignored
    std::uint64_t first;                      // span: FIRST
    std::uint64_t last;                       // span: LAST, or UINT64_MAX for "FIRST-"
    std::uint64_t suffix;                     // from_end: SUFFIX of "-SUFFIX"
};

// The Range header of a NUL-terminated head: one header line "Range: bytes=FIRST-LAST",
// "bytes=FIRST-" or "bytes=-SUFFIX" (field name and unit in any case, decimal digits, white space
// only around the value). A number beyond 64 bits is taken as the largest there is: a LAST that
// large means "to the end", a FIRST that large starts past any end. Several ranges or Range
// lines, another unit, malformed numbers and LAST below FIRST are all ignored.
RangeAsk scan_range(const char* head);

// The length of the head at the start of the len bytes gathered so far, up to and including the
// blank line that ends it (CRLF CRLF, or bare line feeds), or 0 while it has not ended. The bytes
// before `from` were looked at before and held no end, so a head that comes a byte at a time is not
// scanned again from its start.
std::size_t head_length(const char* buf, std::size_t len, std::size_t from);

// Whether a NUL-terminated head announces a body (a Content-Length other than 0, a Transfer-Encoding
// or an Expect): its connection has more to say after the head.
bool announces_body(const char* head);

// Answers a NUL-terminated head: the request line and the header lines, nothing after them. A HEAD
// gets the header that a GET would, without the body.
void answer_request(const char* head, Folders& folders, Answer* answer);

// Answers the request in `head` with the file at path, if it opens: 200, or 206/416 for its Range,
// or 304 when If-None-Match or If-Modified-Since finds the client's copy current (If-Range decides
// whether a Range still counts); 403 or 503 when it is there but does not open. Returns what the
// open found; on Found::none the answer is untouched, so the caller may try another path.
// utf8: the path is UTF-8 (a music folder's), opened with Folders::open_utf8.
Found answer_file(const char* head, const char* path, const char* type, Folders& folders, Answer* answer,
                  bool utf8 = false);
// The 431 answer to a head that did not end within REQUEST_HEAD_MAX bytes.
void answer_too_large(Answer* answer);
// Closes the answer's file, if it has one.
void free_answer(Answer* answer);
