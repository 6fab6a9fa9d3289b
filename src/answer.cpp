#include "answer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_config.h"
#include "catalogue.h"
#include "embedded_assets.h"

namespace {

struct Lookup {
    const char* prefix;       // the request target's first bytes
    const char* env;          // a folder probed before the fixed ones
    const char* folders[3];
    const char* ext;          // added to the name on disk and at the mirror
    const char* type;
    std::size_t redirect_bound;
};

constexpr Lookup SKIN = {"/skins/", "MP3_SKINS_DIR",
                         {"skins", "../skins", MEDIA_DIR "/skins"},
                         ".jpg", "image/jpeg", 512};
constexpr Lookup TRACK = {"/library/", "MP3_LIBRARY_DIR",
                          {"library", "../library", MEDIA_DIR "/library"},
                          "", "audio/mpeg", 640};

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Copies at most cap - 1 bytes of src into dst and ends it there; the rest is dropped.
void copy_cut(char* dst, std::size_t cap, const char* src) {
    std::size_t n = 0;
    for (; n + 1 < cap && src[n] != '\0'; ++n) dst[n] = src[n];
    dst[n] = '\0';
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

void reply_bytes(Answer* a, const char* type, const unsigned char* body, std::size_t len) {
    a->kind = Kind::ok;
    a->head_len = format_head(a->head, 512, type, len);
    a->body = body;
    a->body_len = len;
}

void not_found(Answer* a) {
    a->kind = Kind::not_found;
    std::memcpy(a->head, NOT_FOUND, NOT_FOUND_LEN);
    a->head_len = NOT_FOUND_LEN;
}

// The mirror's path for a name: "/skins/NAME.jpg" or "/library/NAME".
void redirect(Answer* a, const Lookup& l, const char* name) {
    const int n = std::snprintf(a->head, l.redirect_bound,
                                "HTTP/1.1 302 Found\r\nLocation: %s%s%s%s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                MIRROR_ORIGIN, l.prefix, name, l.ext);
    // The origin's host is capped at build time so that the longest name fits; never send a cut header.
    if (n < 0 || static_cast<std::size_t>(n) >= l.redirect_bound) {
        a->kind = Kind::nothing;
        return;
    }
    a->kind = Kind::redirect;
    a->head_len = static_cast<std::size_t>(n);
}

// The name after the prefix, then the first folder of the search path that holds it.
void look_up(const Lookup& l, const char* name, Folders& folders, Answer* a) {
    const char* search[4];
    int count = 0;
    if (const char* dir = folders.env(l.env)) search[count++] = dir;  // set, even when empty
    for (const char* dir : l.folders) search[count++] = dir;
    for (int i = 0; i < count; ++i) {
        char path[FILE_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s/%s%s", search[i], name, l.ext);
        unsigned char* data = nullptr;
        std::size_t size = 0;
        switch (folders.read_whole(path, &data, &size)) {
            case Found::none: continue;
            case Found::unreadable: a->kind = Kind::nothing; return;
            case Found::file:
                a->owned = data;
                reply_bytes(a, l.type, data, size);
                return;
        }
    }
    redirect(a, l, name);
}

void skin_request(const char* target, Folders& folders, Answer* a) {
    char name[SKIN_NAME_SIZE] = {};
    copy_cut(name, sizeof name, target + std::strlen(SKIN.prefix));
    if (char* ext = std::strstr(name, ".jpg")) *ext = '\0';  // drops the extension and whatever follows
    if (!in_list(SKINS, name)) return not_found(a);
    if (std::strcmp(name, DEFAULT_SKIN) == 0) return reply_bytes(a, SKIN.type, SKIN_JPG, SKIN_JPG_LEN);
    look_up(SKIN, name, folders, a);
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

void track_request(const char* target, Folders& folders, Answer* a) {
    char name[TRACK_NAME_SIZE] = {};
    copy_cut(name, sizeof name, target + std::strlen(TRACK.prefix));
    if (char* query = std::strchr(name, '?')) *query = '\0';
    if (!track_name_ok(name)) return not_found(a);
    look_up(TRACK, name, folders, a);
}

}  // namespace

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

std::size_t format_head(char* buf, std::size_t cap, const char* type, std::size_t len) {
    const int n = std::snprintf(buf, cap,
                                "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\n"
                                "Cache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n",
                                type, len);
    return n < 0 ? 0 : static_cast<std::size_t>(n) < cap ? static_cast<std::size_t>(n) : cap - 1;
}

void answer_request(const char* request, Folders& folders, Answer* a) {
    a->kind = Kind::nothing;
    a->head_len = 0;
    a->body = nullptr;
    a->body_len = 0;
    a->owned = nullptr;
    char target[TARGET_SIZE];
    scan_target(request, target);
    if (starts_with(target, SKIN.prefix)) return skin_request(target, folders, a);
    if (starts_with(target, TRACK.prefix)) return track_request(target, folders, a);
    reply_bytes(a, "text/html; charset=utf-8", PLAYER_HTML, PLAYER_HTML_LEN);
}

Found read_open_file(std::FILE* f, unsigned char** data, std::size_t* size) {
    *data = nullptr;
    *size = 0;
    if (std::fseek(f, 0, SEEK_END) != 0) return Found::unreadable;
    const long end = std::ftell(f);
    if (end < 0 || end > 0x7FFFFFFFL || std::fseek(f, 0, SEEK_SET) != 0) return Found::unreadable;  // 2 GiB and up
    if (end == 0) return Found::file;
    const auto len = static_cast<std::size_t>(end);
    auto* buf = static_cast<unsigned char*>(std::malloc(len));
    if (buf == nullptr) return Found::unreadable;
    if (std::fread(buf, 1, len, f) != len) {
        std::free(buf);
        return Found::unreadable;
    }
    *data = buf;
    *size = len;
    return Found::file;
}

void free_answer(Answer* a) {
    std::free(a->owned);
    a->owned = nullptr;
}
