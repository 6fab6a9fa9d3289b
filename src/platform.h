// The thin platform layer: sockets, files, the clock and the browser launch.
// One implementation file per platform (platform_posix.cpp, platform_win32.cpp); nothing else
// includes a system header for these. The disk as the answer sees it (disk.cpp) is built on the
// file calls here and is the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "answer.h"
#include "library.h"

using sock_t = long long;  // a socket handle; negative when invalid
inline constexpr sock_t NO_SOCKET = -1;

// What a poll item waits for and what it got.
inline constexpr unsigned NET_IN = 1;   // readable, or closed by the peer
inline constexpr unsigned NET_OUT = 2;  // writable
inline constexpr unsigned NET_ERR = 4;  // failed or hung up; always reported

struct PollItem {
    sock_t fd;  // NO_SOCKET: not waited on
    unsigned want;
    unsigned got;
};

// A call on a non-blocking socket that would have to wait.
inline constexpr long NET_WOULD_BLOCK = -2;

// Socket library start-up (Winsock 2.2); elsewhere a send to a gone peer must not raise SIGPIPE.
void net_start();
// socket, SO_REUSEADDR, bind 127.0.0.1:port, listen with the system's largest backlog; the
// listener does not block. On a failed bind or listen prints perror("bind") and returns NO_SOCKET.
sock_t net_listen(int port);
// Accepts a waiting connection as a non-blocking socket; NO_SOCKET when none waits.
// *failed tells a real failure (such as running out of descriptors) from an empty backlog.
sock_t net_accept(sock_t listener, bool* failed);
// One receive; NET_WOULD_BLOCK when nothing has arrived, 0 at the end, negative on failure.
long net_recv(sock_t s, char* buf, std::size_t len);
// One send of a, then b (either may be empty), in one call; `more` tells that further bytes follow
// at once. The count sent, NET_WOULD_BLOCK, or another negative value when the peer is gone.
long net_send(sock_t s, const void* a, std::size_t a_len, const void* b, std::size_t b_len, bool more);
// Sends up to len bytes of an open file from offset, as far as the socket takes them: the count sent,
// 0 when the file ends before offset (it shrank), NET_WOULD_BLOCK, or another negative value.
long net_send_file(sock_t s, file_t file, std::uint64_t offset, std::size_t len);
void net_shutdown_send(sock_t s);
void net_close(sock_t s);
// Waits until an item is ready or timeout_ms passes (-1: no limit); returns the count ready.
// Takes at most NET_POLL_MAX items.
inline constexpr std::size_t NET_POLL_MAX = 1024;
int net_poll(PollItem* items, std::size_t count, int timeout_ms);

long long now_ms();

// Opens a file for reading without waiting for anything (a named pipe would otherwise hold the
// open until a writer came); NO_FILE when it does not open.
file_t file_open(const char* path);
// Whether an open file is a regular file, and its size; false when that cannot be told.
bool file_stat(file_t f, bool* regular, std::uint64_t* size);
long file_read_at(file_t f, std::uint64_t offset, void* buf, std::size_t len);
void file_close(file_t f);

// file_open for a UTF-8 path (Windows opens it by its wide-character name).
file_t file_open_utf8(const char* path);

// Opens the page address in the default browser without waiting; the outcome is ignored. A key
// (nullptr: none) is added to the address as "&key=".
void open_browser(int port, const char* theme, const char* skin, const char* key);

// The music folders on disk, listed and resolved (a wide-character walk on Windows, where reparse
// points are not followed).
Tree& disk_tree();
// len bytes from the system's generator (getrandom; BCryptGenRandom); false when it fails.
bool random_bytes(void* buf, std::size_t len);
// The player's own configuration folder: $XDG_CONFIG_HOME/lagoon-07-dub (an absolute value only,
// else ~/.config/lagoon-07-dub); %APPDATA%\lagoon-07-dub on Windows. False when neither is known.
bool config_folder(std::string* folder);
// The user's music folder as the desktop names it: `xdg-user-dir MUSIC` (unless it answers the home
// folder itself, as it does when none is set), else $XDG_MUSIC_DIR, else ~/Music; the Music known
// folder on Windows. False when none can be named; the folder need not exist.
bool music_folder(std::string* folder);
// Makes the folder and those above it that are missing, readable by the user alone.
bool make_folders(const std::string& path);
// Reads at most cap bytes of a small file: the count, or -1 when it does not open.
long read_small_file(const std::string& path, char* buf, std::size_t cap);
// Puts a file in place whole (written beside it, then renamed over it) with mode 0600.
bool write_private_file(const std::string& path, const char* data, std::size_t len);

// The folders and the environment of this process (disk.cpp).
Folders& disk_folders();
