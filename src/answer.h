// The answer to one request: from the request bytes to the response, with the folders and the
// environment behind a small interface so that tests can see which paths were tried.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr std::size_t REQUEST_SIZE = 4096;  // a receive takes at most 4095 bytes
inline constexpr std::size_t TARGET_SIZE = 512;
inline constexpr std::size_t SKIN_NAME_SIZE = 128;
inline constexpr std::size_t TRACK_NAME_SIZE = 256;
inline constexpr std::size_t FILE_PATH_SIZE = 1024;
inline constexpr std::size_t HEAD_SIZE = 640;  // 512 for a 200 header or a skin redirect, 640 for a track redirect

inline constexpr char NOT_FOUND[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::size_t NOT_FOUND_LEN = sizeof NOT_FOUND - 1;

enum class Found { file, none, unreadable };

// What the server may probe while answering.
struct Folders {
    virtual ~Folders() = default;
    // The value of an environment variable, or nullptr when it is not set.
    virtual const char* env(const char* name) = 0;
    // Reads a regular file whole into a malloc'd buffer (nullptr for an empty file).
    // none: no such regular file; unreadable: it exists but cannot be read whole or is 2 GiB or more.
    virtual Found read_whole(const char* path, unsigned char** data, std::size_t* size) = 0;
};

// Reads an open file whole, with one read call, for read_whole. Files of 2 GiB or more, a size that
// cannot be told, a buffer that cannot be had and a short read are all unreadable.
Found read_open_file(std::FILE* f, unsigned char** data, std::size_t* size);

enum class Kind { ok, not_found, redirect, nothing };

struct Answer {
    Kind kind;
    char head[HEAD_SIZE];        // the whole header (ok, not_found) or the whole redirect
    std::size_t head_len;
    const unsigned char* body;   // embedded bytes or `owned`
    std::size_t body_len;
    unsigned char* owned;        // a file's buffer; release with free_answer
};

// Takes the request target out of a NUL-terminated request: the second white-space separated word,
// at most TARGET_SIZE - 1 bytes of it.
void scan_target(const char* request, char target[TARGET_SIZE]);

// The 200 header for a body of len bytes; returns its length.
std::size_t format_head(char* buf, std::size_t cap, const char* type, std::size_t len);

// Answers a NUL-terminated request.
void answer_request(const char* request, Folders& folders, Answer* answer);
void free_answer(Answer* answer);
