// The user's music folders as a library: the walk that finds the tracks and covers, the index with
// its ids and JSON, and the guard that lets only the user's own page in (a Host of this machine and
// the key, by cookie or query). The index is built on a thread of its own and handed over whole, so
// no request waits for a scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "answer.h"

inline constexpr std::size_t KEY_BYTES = 16;                     // 128 bits
inline constexpr std::size_t KEY_TEXT_SIZE = 2 * KEY_BYTES + 1;  // lower-case hex and a NUL
inline constexpr std::size_t MUSIC_PATH_SIZE = 4096;             // a file path below a music folder
inline constexpr char KEY_COOKIE[] = "lagoon-key";

// One entry of a folder as a listing tells it; a link is told as what it points to.
struct TreeEntry {
    std::string name;
    enum Type : unsigned char { file, folder, other } type;  // other: FIFO, socket, device, dangling link
    bool link;
    std::uint64_t size;
    std::int64_t mtime;  // seconds since 1970
};

// The folders as the walk sees them. Paths are UTF-8 on Windows, bytes elsewhere, with "/" between
// the parts.
struct Tree {
    virtual ~Tree() = default;
    // The entries of a folder, without "." and ".."; false when it cannot be read.
    virtual bool list(const std::string& folder, std::vector<TreeEntry>* entries) = 0;
    // The absolute path with every link resolved; false when it does not lead anywhere.
    virtual bool real_path(const std::string& path, std::string* real) = 0;
};

struct Track {
    std::uint64_t id;
    std::uint32_t folder;   // index into Index::folders
    std::uint32_t path_at;  // the path relative to its folder, in Index::paths
    std::uint32_t path_len;
    std::uint64_t size;
    std::int64_t mtime;
};

// A cover picture: its path relative to its folder, of which the first dir_len bytes are the
// folder it stands for ("" for the music folder itself).
struct Cover {
    std::uint64_t id;
    std::uint32_t folder;
    std::uint32_t path_at;
    std::uint32_t path_len;
    std::uint32_t dir_len;
};

struct Index {
    std::vector<std::string> folders;
    std::string paths;  // every relative path, back to back, as the disk spells it
    std::vector<Track> tracks;
    std::vector<Cover> covers;
    std::vector<std::uint64_t> ids;    // every id, sorted
    std::vector<std::uint32_t> by_id;  // beside ids: a track's place, or TRACKS_END + a cover's
    std::string json_rest;             // the JSON after "scanning":…, from ,"folders" on
};

// The 64-bit id of a relative path below a folder, the same in every run.
std::uint64_t library_id(const std::string& folder, const char* path, std::size_t len);

// Walks the folders (absolute and resolved, as real_path gives them) into an index: every audio
// file below them, hidden entries left out, links followed only where they lead inside a folder,
// each folder walked once.
void scan_folders(const std::vector<std::string>& folders, Tree& tree, Index* index);

// The content type of a track or cover by its extension (any case); nullptr for anything else.
const char* track_type(const char* name);
const char* cover_type(const char* name);

// Starts serving the library of these folders on this port, with the key (KEY_TEXT_SIZE - 1 hex
// digits): the first scan begins at once on the library's own thread. Without folders (and with an
// empty key) nothing is served and every request is refused.
void library_start(const std::vector<std::string>& folders, Tree& tree, const char* key, int port);
// Waits until no scan runs or is asked for (tests).
void library_wait();

// Whether the bytes compare equal, in a time that does not depend on where they differ.
bool keys_equal(const char* a, const char* b, std::size_t len);

// Whether a request for /api/ or /music/ may go on: a Host of this machine (else 421) and the key
// by cookie or query (else 403); a run without a library has no key (404). Fills the refusal into
// the answer.
bool library_admits(const char* request, const char* target, Answer* a);
// Answers a target below /api/.
void library_api(const char* request, const char* target, Answer* a);
// Whether the target is /music/ID: 16 lower-case hex digits, then the end or a query. Any other
// target below /music/ is the page's, like every path that is not a route.
bool library_music_target(const char* target);
// The file and content type of /music/ID (ID: 16 hex digits, then the end or a query); false for an
// id the index does not hold.
bool library_file(const char* id, char path[MUSIC_PATH_SIZE], const char** type);
// Adds the key's cookie to the page answer's header (before its Connection line) when the target
// carries the right key.
void library_page_cookie(const char* target, Answer* a);
