/*
 * Finds the tracks and cover pictures below the music folders, answers with the list as JSON and
 * turns file ids back into paths. A scan thread builds a complete Index and swaps it in under a
 * lock, while a request holds a shared pointer to the index it answers from, so a rescan cannot
 * disturb it. library_start comes first, since it sets the key and port that requests are checked
 * against. library_api and library_file make no such check themselves, so the caller has to ask
 * library_admits before them.
 */
#include "library.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

struct TypeRow {
    const char* ext;
    const char* type;
};

// Extensions are written in lower case because ends_with_nocase lowers just the file's name. A
// name that matches no row is not a track.
constexpr TypeRow TRACK_TYPES[] = {
    {".mp3", "audio/mpeg"},  {".m4a", "audio/mp4"}, {".aac", "audio/aac"},
    {".ogg", "audio/ogg"},   {".oga", "audio/ogg"}, {".opus", "audio/ogg"},
    {".flac", "audio/flac"}, {".wav", "audio/wav"}, {".webm", "audio/webm"},
};

// Which picture stands for its folder when there are several: the first in this order.
constexpr const char* COVER_NAMES[] = {"cover.jpg", "cover.png", "folder.jpg", "folder.png", "front.jpg", "front.png"};

// Splits one 32-bit number between two tables: track 3 is stored as 3 and cover 3 as 0x80000003.
constexpr std::uint32_t TRACKS_END = 0x80000000u;  // by_id: at and above, a cover
// Bounds the recursion of walk. A music folder itself has depth 0, so folders 128 levels below it
// are still read.
constexpr int DEPTH_MAX = 128;                     // folders within folders; deeper ones are left out

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The suffix must be lower case already. For "Song.MP3" and ".mp3" the comparison starts at byte 8
// - 4 = 4. Only ASCII letters are folded.
bool ends_with_nocase(const char* s, std::size_t len, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (len < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (lower(s[len - n + i]) != suffix[i]) return false;
    }
    return true;
}

bool equal_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(*a) != *b) return false;
    }
    // True only when both strings ended together; a name that merely begins with the other is not
    // equal.
    return *a == *b;
}

// Where a cover name stands in COVER_NAMES, or -1.
int cover_rank(const char* name) {
    for (int i = 0; i < static_cast<int>(std::size(COVER_NAMES)); ++i) {
        if (equal_nocase(name, COVER_NAMES[i])) return i;
    }
    return -1;
}

// Whether a resolved path is one of the folders or lies below one.
bool inside(const std::vector<std::string>& folders, const std::string& real) {
    for (const std::string& f : folders) {
        if (real.compare(0, f.size(), f) != 0) continue;
        // A matching prefix is not enough: "/music2/a" begins with "/music" but lies outside it,
        // so the next byte must be a slash or the end. A folder that itself ends in a slash, such
        // as "/", needs no further one.
        if (real.size() == f.size() || real[f.size()] == '/' || f.back() == '/') return true;
    }
    return false;
}

// One Walk serves all music folders of a scan, so `seen` also spans them: with "/m" and "/m/jazz"
// both given in that order, jazz is listed under the first and not again under the second.
struct Walk {
    const std::vector<std::string>& folders;
    Tree& tree;
    Index* index;
    std::set<std::string> seen;  // the resolved folders walked so far
    std::vector<TreeEntry> entries;
};

// Paths are stored end to end with no separator, so the returned offset is useful only together
// with the length the caller keeps.
std::uint32_t add_path(Index* index, const std::string& rel) {
    const auto at = static_cast<std::uint32_t>(index->paths.size());
    index->paths += rel;
    return at;
}

// Walks one folder: `path` as reached, `real` resolved, `rel` relative to music folder `root`.
void walk(Walk& w, std::uint32_t root, const std::string& path, const std::string& real, const std::string& rel,
          int depth) {
    // The insertion both tests and records the folder, which ends loops made by links. It must use
    // the resolved path, since a loop gives a new `path` on each round.
    if (depth > DEPTH_MAX || !w.seen.insert(real).second) return;  // a folder reached again through a link
    std::vector<TreeEntry> entries;
    if (!w.tree.list(path, &entries)) return;
    // By name, so that the index reads the same in every run.
    std::sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
    int best_rank = -1;
    std::string best;
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TreeEntry& e = entries[i];
        if (e.name.empty() || e.name[0] == '.') continue;
        if (e.type == TreeEntry::folder) {
            folders.push_back(i);
            continue;
        }
        if (e.type != TreeEntry::file) continue;
        const bool track = track_type(e.name.c_str()) != nullptr;
        // Lower ranks are better and -1 means not a cover. Tracks get -1 as well, but the branch
        // on `track` is taken before the rank is looked at.
        const int rank = track ? -1 : cover_rank(e.name.c_str());
        if (!track && rank < 0) continue;
        const std::string child_rel = rel.empty() ? e.name : rel + "/" + e.name;
        // The 2 stands for the slash between folder and path and the closing NUL: 10 and 20 bytes
        // need a buffer of 32. library_file builds the path in a buffer of that size.
        if (child_rel.size() + w.folders[root].size() + 2 > MUSIC_PATH_SIZE) continue;  // could not be opened
        if (e.link) {
            std::string target;
            // A linked file counts only if it resolves to a place inside one of the music folders,
            // not necessarily the one being walked.
            if (!w.tree.real_path(path + "/" + e.name, &target) || !inside(w.folders, target)) continue;
        }
        if (track) {
            Track t{};
            t.id = library_id(w.folders[root], child_rel.data(), child_rel.size());
            t.folder = root;
            t.path_at = add_path(w.index, child_rel);
            t.path_len = static_cast<std::uint32_t>(child_rel.size());
            t.size = e.size;
            t.mtime = e.mtime;
            w.index->tracks.push_back(t);
        } else if (best_rank < 0 || rank < best_rank) {
            best_rank = rank;
            best = child_rel;
        }
    }
    // At most one cover is kept for a folder. Between names of equal rank, such as "Cover.jpg" and
    // "cover.jpg", the first in sorted order stays.
    if (best_rank >= 0) {
        Cover c{};
        c.id = library_id(w.folders[root], best.data(), best.size());
        c.folder = root;
        c.path_at = add_path(w.index, best);
        c.path_len = static_cast<std::uint32_t>(best.size());
        // The folder is the front part of the cover's own path, so no second string is stored: for
        // "a/b/cover.jpg" the length is 3, giving "a/b". It is 0 in the music folder itself.
        c.dir_len = static_cast<std::uint32_t>(rel.size());
        w.index->covers.push_back(c);
    }
    // Subfolders come after the files, so a folder's own tracks stand before those of the folders
    // below it.
    for (const std::size_t i : folders) {
        const TreeEntry& e = entries[i];
        const std::string child = path + "/" + e.name;
        std::string child_real = real + "/" + e.name;
        // For a plain folder the joined path is already resolved, because `real` is. A link has
        // child_real replaced by its target, which is what `seen` has to record.
        if (e.link && (!w.tree.real_path(child, &child_real) || !inside(w.folders, child_real))) continue;
        walk(w, root, child, child_real, rel.empty() ? e.name : rel + "/" + e.name, depth + 1);
    }
}

// The length of the valid UTF-8 sequence at s (at most n bytes), or 0 when it is not one.
std::size_t utf8_length(const unsigned char* s, std::size_t n) {
    const unsigned c = s[0];
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned min = 0;
    unsigned v = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms. For C3 A9, v starts
    // at 3 and ends as 0xE9, with length 2.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, min = 0x80, v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, min = 0x800, v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, min = 0x10000, v = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (n < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // `min` refuses overlong forms: E0 80 80 gives 0, below 0x800. The last range is the
    // surrogates: ED A0 80 gives 0xD800.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return len;
}

// A JSON string of the bytes; what is not UTF-8 becomes U+FFFD, one per byte.
void json_string(std::string* out, const char* s, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    *out += '"';
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            *out += esc;
            ++i;
        } else if (const std::size_t len = utf8_length(p + i, n - i)) {
            out->append(s + i, len);
            i += len;
        } else {
            *out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    *out += '"';
}

// Written as a string because a JavaScript number cannot hold every 64-bit integer exactly. The
// zero padding gives the 16 digits that parse_id demands.
void json_id(std::string* out, std::uint64_t id) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "\"%016llx\"", static_cast<unsigned long long>(id));
    *out += hex;
}

void json_number(std::string* out, long long v) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", v);
    *out += digits;
}

// Builds everything after the "scanning" member, which library_api puts in front, so the text
// starts with a comma. An empty library gives ,"folders":[],"tracks":[],"covers":[]}.
void build_json(Index* x) {
    std::string& j = x->json_rest;
    j.reserve(64 + x->paths.size() + 96 * x->tracks.size() + 96 * x->covers.size());
    j += ",\"folders\":[";
    for (std::size_t i = 0; i < x->folders.size(); ++i) {
        if (i > 0) j += ',';
        json_string(&j, x->folders[i].data(), x->folders[i].size());
    }
    j += "],\"tracks\":[";
    for (std::size_t i = 0; i < x->tracks.size(); ++i) {
        const Track& t = x->tracks[i];
        j += i > 0 ? ",{\"id\":" : "{\"id\":";
        json_id(&j, t.id);
        j += ",\"folder\":";
        json_number(&j, t.folder);
        j += ",\"path\":";
        json_string(&j, x->paths.data() + t.path_at, t.path_len);
        j += ",\"size\":";
        json_number(&j, static_cast<long long>(t.size));
        j += ",\"mtime\":";
        json_number(&j, t.mtime);
        j += '}';
    }
    j += "],\"covers\":[";
    for (std::size_t i = 0; i < x->covers.size(); ++i) {
        const Cover& c = x->covers[i];
        j += i > 0 ? ",{\"id\":" : "{\"id\":";
        json_id(&j, c.id);
        j += ",\"folder\":";
        json_number(&j, c.folder);
        j += ",\"dir\":";
        json_string(&j, x->paths.data() + c.path_at, c.dir_len);
        j += ",\"path\":";
        json_string(&j, x->paths.data() + c.path_at, c.path_len);
        j += '}';
    }
    j += "]}";
}

// Makes two parallel arrays sorted by id: ids to search and by_id to tell the place. Should two
// ids be equal, the lower place sorts first, so a track comes before a cover.
void build_ids(Index* x) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
    all.reserve(x->tracks.size() + x->covers.size());
    for (std::size_t i = 0; i < x->tracks.size(); ++i) all.emplace_back(x->tracks[i].id, static_cast<std::uint32_t>(i));
    for (std::size_t i = 0; i < x->covers.size(); ++i) {
        all.emplace_back(x->covers[i].id, TRACKS_END + static_cast<std::uint32_t>(i));
    }
    std::sort(all.begin(), all.end());
    x->ids.reserve(all.size());
    x->by_id.reserve(all.size());
    for (const auto& [id, at] : all) {
        x->ids.push_back(id);
        x->by_id.push_back(at);
    }
}

// Gives requests a valid list with no entries before the first scan has finished, so `index` need
// not be tested for null.
std::shared_ptr<const Index> empty_index() {
    auto index = std::make_shared<Index>();
    build_json(index.get());
    return index;
}

// The library as the request loop sees it. The scan thread builds a whole index and hands it over
// under the lock; a request holds the index it answers from for as long as its answer runs.
struct Library {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::shared_ptr<const Index> index = empty_index();
    bool asked = false;    // a scan is asked for and has not begun
    bool running = false;  // a scan runs
    std::atomic<bool> served{false};
    char key[KEY_TEXT_SIZE] = {};
    int port = 0;
    std::vector<std::string> folders;
    Tree* tree = nullptr;
};

Library& library() {
    static Library* lib = new Library;  // never destroyed: its thread runs until the process ends
    return *lib;
}

void scan_loop() {
    Library& lib = library();
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lib.lock);
            lib.wake.wait(hold, [&] { return lib.asked; });
            lib.asked = false;
            // Set in the same locked step that clears `asked`; otherwise library_wait could see
            // both false just before the scan starts.
            lib.running = true;
        }
        auto fresh = std::make_shared<Index>();
        scan_folders(lib.folders, *lib.tree, fresh.get());
        // Declared outside the locked block so that, when this is the last holder, freeing a large
        // index does not keep requests waiting.
        std::shared_ptr<const Index> old;
        {
            const std::lock_guard<std::mutex> hold(lib.lock);
            old = std::move(lib.index);  // released outside the lock
            lib.index = std::move(fresh);
            lib.running = false;
            // A rescan asked for during this scan has set `asked` again, so the waiters sleep on
            // until that one is done too.
            if (!lib.asked) lib.idle.notify_all();
        }
    }
}

// Requests that arrive before the scan begins merge into one, since `asked` is a flag and not a
// count.
void ask_scan() {
    Library& lib = library();
    const std::lock_guard<std::mutex> hold(lib.lock);
    lib.asked = true;
    lib.wake.notify_one();
}

// Both values are read under one lock, so "not scanning" comes with the index of the scan that has
// just finished.
std::shared_ptr<const Index> current(bool* scanning) {
    Library& lib = library();
    const std::lock_guard<std::mutex> hold(lib.lock);
    *scanning = lib.asked || lib.running;
    return lib.index;
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The line after each "\n" of the request that is header `name` (lower case): calls f with its value,
// white space trimmed, and its length. Returns how many there were.
template <class F>
int each_field(const char* request, const char* name, F f) {
    int count = 0;
    const std::size_t name_len = std::strlen(name);
    // Starts after the first line break, so the request line is not taken for a header. The
    // request must end in a NUL, which also stops the name comparison.
    for (const char* nl = std::strchr(request, '\n'); nl != nullptr; nl = std::strchr(nl + 1, '\n')) {
        const char* line = nl + 1;
        std::size_t i = 0;
        while (i < name_len && lower(line[i]) == name[i]) ++i;
        if (i < name_len || line[i] != ':') continue;
        const char* v = line + i + 1;
        while (*v == ' ' || *v == '\t') ++v;
        std::size_t len = std::strcspn(v, "\r\n");
        while (len > 0 && (v[len - 1] == ' ' || v[len - 1] == '\t')) --len;
        ++count;
        f(v, len);
    }
    return count;
}

bool host_ok(const char* request) {
    const Library& lib = library();
    char ours[2][32];
    std::snprintf(ours[0], sizeof ours[0], "127.0.0.1:%d", lib.port);
    std::snprintf(ours[1], sizeof ours[1], "localhost:%d", lib.port);
    bool ok = false;
    const int hosts = each_field(request, "host", [&](const char* v, std::size_t len) {
        for (const char* o : ours) {
            if (len != std::strlen(o)) continue;
            bool same = true;
            for (std::size_t i = 0; i < len; ++i) same = same && lower(v[i]) == o[i];
            ok = ok || same;
        }
    });
    return hosts == 1 && ok;
}

// The length must match before keys_equal runs, since that reads n bytes from both sides. While no
// key is set, nothing matches.
bool key_ok(const char* v, std::size_t len) {
    const Library& lib = library();
    constexpr std::size_t n = KEY_TEXT_SIZE - 1;
    return lib.key[0] != '\0' && len == n && keys_equal(v, lib.key, n);
}

// The value of `key` in the query of the target, if any.
bool query_key_ok(const char* target) {
    const char* q = std::strchr(target, '?');
    while (q != nullptr) {
        ++q;
        const std::size_t len = std::strcspn(q, "&#");
        // A match of "key=" means that len is at least 4, so the subtraction cannot wrap. Several
        // key members may be present; one right one is enough.
        if (starts_with(q, "key=") && key_ok(q + 4, len - 4)) return true;
        // Goes on only at '&'; a '#' or the end of the target finishes the query.
        q = q[len] == '&' ? q + len : nullptr;
    }
    return false;
}

bool cookie_key_ok(const char* request) {
    bool ok = false;
    const std::size_t name_len = std::strlen(KEY_COOKIE);
    each_field(request, "cookie", [&](const char* v, std::size_t len) {
        const char* end = v + len;
        while (v < end) {
            while (v < end && (*v == ' ' || *v == ';')) ++v;
            const char* stop = static_cast<const char*>(std::memchr(v, ';', static_cast<std::size_t>(end - v)));
            if (stop == nullptr) stop = end;
            const auto pair_len = static_cast<std::size_t>(stop - v);
            // The pair must be longer than the name, so reading the byte after the name stays
            // inside the pair. A closing ';' leaves an empty pair, which fails here.
            if (pair_len > name_len && std::memcmp(v, KEY_COOKIE, name_len) == 0 && v[name_len] == '=') {
                ok = ok || key_ok(v + name_len + 1, pair_len - name_len - 1);
            }
            v = stop;
        }
    });
    return ok;
}

// The text must fit in a->head, as nothing checks it here. No NUL is copied, so head_len alone
// tells the end.
void fixed(Answer* a, Kind kind, const char* text) {
    a->kind = kind;
    a->head_len = std::strlen(text);
    std::memcpy(a->head, text, a->head_len);
}

constexpr char MISDIRECTED[] = "HTTP/1.1 421 Misdirected Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char NOT_ALLOWED[] =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char SCAN_BEGUN[] =
    "HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nContent-Length: 29\r\n"
    "Cache-Control: no-store\r\nConnection: close\r\n\r\n{\"version\":1,\"scanning\":true}";
// The Content-Length above is written by hand. A change to the body must be made in both strings
// and in that number.
static_assert(sizeof "{\"version\":1,\"scanning\":true}" - 1 == 29);

// The target's path: up to the query.
bool path_is(const char* target, const char* path) {
    // The byte after the path must end it, so "/api/library/rescan" does not pass for
    // "/api/library".
    const std::size_t n = std::strlen(path);
    return std::strncmp(target, path, n) == 0 && (target[n] == '\0' || target[n] == '?');
}

// 16 lower-case hex digits, then the end or a query.
bool parse_id(const char* id, std::uint64_t* value) {
    std::uint64_t v = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = id[i];
        // The closing NUL is not a digit either, so a short id returns here before anything behind
        // its end is read. Capital letters are refused.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    if (id[16] != '\0' && id[16] != '?') return false;
    *value = v;
    return true;
}

}  // namespace

// Depends on the folder and path alone, so a file keeps its id when its contents change or a new
// scan runs. The NUL keeps "ab" with "c" apart from "a" with "bc".
std::uint64_t library_id(const std::string& folder, const char* path, std::size_t len) {
    // FNV-1a over the folder, a NUL and the path.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&h](unsigned char c) { h = (h ^ c) * 0x100000001b3ull; };
    for (const char c : folder) add(static_cast<unsigned char>(c));
    add(0);
    for (std::size_t i = 0; i < len; ++i) add(static_cast<unsigned char>(path[i]));
    return h;
}

const char* track_type(const char* name) {
    const std::size_t len = std::strlen(name);
    for (const TypeRow& r : TRACK_TYPES) {
        if (ends_with_nocase(name, len, r.ext)) return r.type;
    }
    return nullptr;
}

const char* cover_type(const char* name) {
    const std::size_t len = std::strlen(name);
    if (ends_with_nocase(name, len, ".jpg")) return "image/jpeg";
    if (ends_with_nocase(name, len, ".png")) return "image/png";
    return nullptr;
}

// Appends to the index, so it must be handed in empty. The folders must be resolved paths, because
// walk uses them as such. The JSON and the id tables are made last, from the finished lists.
void scan_folders(const std::vector<std::string>& folders, Tree& tree, Index* index) {
    index->folders = folders;
    Walk w{folders, tree, index, {}, {}};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        walk(w, static_cast<std::uint32_t>(i), folders[i], folders[i], "", 0);
    }
    build_json(index);
    build_ids(index);
}

bool keys_equal(const char* a, const char* b, std::size_t len) {
    unsigned char diff = 0;
    // Gathers the differences without leaving early, so the time does not show where the first
    // wrong byte is.
    for (std::size_t i = 0; i < len; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void library_start(const std::vector<std::string>& folders, Tree& tree, const char* key, int port) {
    Library& lib = library();
    // Must come before the lock is taken, since library_wait takes the same one.
    library_wait();  // the thread reads the folders while it scans
    {
        const std::lock_guard<std::mutex> hold(lib.lock);
        lib.folders = folders;
        // Only the address is kept, so the tree has to live as long as the scan thread may use it.
        lib.tree = &tree;
        std::snprintf(lib.key, sizeof lib.key, "%s", key);
        lib.port = port;
    }
    if (folders.empty()) return;  // nothing to scan; the guard still tells a Host of ours
    // The exchange lets just the first call with folders start a thread; later calls reuse it.
    if (!lib.served.exchange(true)) std::thread(scan_loop).detach();
    ask_scan();
}

// Returns at once when no scan is asked for or running, which includes the time before any thread
// exists. It must not be called from the scan itself, which would wait for its own end.
void library_wait() {
    Library& lib = library();
    std::unique_lock<std::mutex> hold(lib.lock);
    lib.idle.wait(hold, [&] { return !lib.asked && !lib.running; });
}

// Fills the answer only when it returns false. The Host is tested first, so a request under a
// foreign name gets 421 whatever key it carries.
bool library_admits(const char* request, const char* target, Answer* a) {
    if (!host_ok(request)) {
        fixed(a, Kind::refused, MISDIRECTED);
        return false;
    }
    // A run that serves no library has no key: there is nothing to be let into, and the page
    // tells that apart from a visit without the key.
    if (library().key[0] == '\0') {
        fixed(a, Kind::not_found, NOT_FOUND);
        return false;
    }
    // Both checks run, so the time taken tells nothing about which one failed.
    const bool by_cookie = cookie_key_ok(request);
    const bool by_query = query_key_ok(target);
    if (!(by_cookie || by_query)) {
        fixed(a, Kind::forbidden, FORBIDDEN);
        return false;
    }
    return true;
}

void library_api(const char* request, const char* target, Answer* a) {
    if (path_is(target, "/api/library/rescan")) {
        if (!starts_with(request, "POST ")) return fixed(a, Kind::refused, NOT_ALLOWED);
        // Without a scan thread nothing would clear `asked`: the list would report scanning for
        // good and library_wait would not return.
        if (library().served) ask_scan();
        return fixed(a, Kind::ok, SCAN_BEGUN);
    }
    if (!path_is(target, "/api/library")) return fixed(a, Kind::not_found, NOT_FOUND);
    bool scanning = false;
    std::shared_ptr<const Index> index = current(&scanning);
    // The closing brace is missing because json_rest carries on from here. For an empty library
    // that is not scanning, the Content-Length is 29 + 38 = 67.
    const char* start = scanning ? "{\"version\":1,\"scanning\":true" : "{\"version\":1,\"scanning\":false";
    const std::size_t start_len = std::strlen(start);
    const std::string& rest = index->json_rest;
    // The JSON's first bytes ride in the header buffer, after the header; a HEAD gets the header alone.
    const int n =
        std::snprintf(a->head, sizeof a->head,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %llu\r\n"
                      "Cache-Control: no-store\r\nConnection: close\r\n\r\n%s",
                      static_cast<unsigned long long>(start_len) + rest.size(), is_head(request) ? "" : start);
    a->kind = Kind::ok;
    a->head_len = static_cast<std::size_t>(n);
    a->body = reinterpret_cast<const unsigned char*>(rest.data());
    a->body_len = rest.size();
    // The body points into the index, so the answer has to share its ownership; otherwise a
    // finishing scan could free the text while it is sent. Moving the pointer does not move the
    // text.
    a->keep = std::move(index);
}

// Tests the form of the target only; whether the id belongs to a file is for library_file to find
// out.
bool library_music_target(const char* target) {
    if (!starts_with(target, "/music/")) return false;
    std::uint64_t id = 0;
    return parse_id(target + std::strlen("/music/"), &id);
}

// Returns false for a malformed id, an id not in the index or a path that does not fit. The path
// is copied out, so it stays usable after the index is let go.
bool library_file(const char* id, char path[MUSIC_PATH_SIZE], const char** type) {
    std::uint64_t want = 0;
    if (!parse_id(id, &want)) return false;
    bool scanning = false;
    std::shared_ptr<const Index> index = current(&scanning);
    // Needs the sorted order that build_ids made. lower_bound gives the first id not below the
    // wanted one, so equality still has to be tested.
    const auto at = std::lower_bound(index->ids.begin(), index->ids.end(), want);
    if (at == index->ids.end() || *at != want) return false;
    const std::uint32_t place = index->by_id[static_cast<std::size_t>(at - index->ids.begin())];
    std::uint32_t folder = 0;
    std::uint32_t path_at = 0;
    std::uint32_t path_len = 0;
    if (place < TRACKS_END) {
        const Track& t = index->tracks[place];
        folder = t.folder, path_at = t.path_at, path_len = t.path_len;
    } else {
        const Cover& c = index->covers[place - TRACKS_END];
        folder = c.folder, path_at = c.path_at, path_len = c.path_len;
    }
    const std::string& dir = index->folders[folder];
    const int n = std::snprintf(path, MUSIC_PATH_SIZE, "%s%s%.*s", dir.c_str(), dir.back() == '/' ? "" : "/",
                                static_cast<int>(path_len), index->paths.data() + path_at);
    if (n < 0 || static_cast<std::size_t>(n) >= MUSIC_PATH_SIZE) return false;
    // Steps back to the relative path at the end of the buffer. Its extension chose the entry
    // during the scan, so it gives the type again here.
    const char* name = path + n - path_len;
    *type = place < TRACKS_END ? track_type(name) : cover_type(name);
    return true;
}

// Moves the key from the query into a cookie, so later requests pass cookie_key_ok without it in
// their address. It leaves the answer as it is when the query lacks the key, the header ends
// differently or there is no room.
void library_page_cookie(const char* target, Answer* a) {
    if (!query_key_ok(target)) return;
    // The cookie goes before the last line of the header, Connection.
    constexpr char LAST[] = "Connection: close\r\n\r\n";
    constexpr std::size_t last_len = sizeof LAST - 1;
    if (a->head_len < last_len || std::memcmp(a->head + a->head_len - last_len, LAST, last_len) != 0) return;
    const std::size_t at = a->head_len - last_len;
    char cookie[128];
    const int n = std::snprintf(cookie, sizeof cookie,
                                "Set-Cookie: %s=%s; HttpOnly; SameSite=Strict; Path=/; Max-Age=34560000\r\n",
                                KEY_COOKIE, library().key);
    if (n <= 0 || a->head_len + static_cast<std::size_t>(n) >= sizeof a->head) return;
    // The two ranges can overlap, hence memmove, and the tail must move before the cookie
    // overwrites it. With a 200-byte header and a 100-byte cookie, the last 21 bytes go from 179
    // to 279 and the length becomes 300.
    std::memmove(a->head + at + n, a->head + at, last_len);
    std::memcpy(a->head + at, cookie, static_cast<std::size_t>(n));
    a->head_len += static_cast<std::size_t>(n);
}
