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
// socket, bind 127.0.0.1:port, listen with the system's largest backlog; the listener does not
// block and is not inherited by programs we start (the browser would keep the port after we end).
// A port that another socket holds sets *in_use and prints nothing; any other failed bind or listen
// prints perror("bind"); both return NO_SOCKET.
sock_t net_listen(int port, bool* in_use);
// Connects to 127.0.0.1:port, sends the request and reads the answer until the server closes, cap
// bytes have come or timeout_ms has passed: the count read, or -1 when nothing could be asked.
long net_fetch(int port, const char* request, char* buf, std::size_t cap, int timeout_ms);
// Why no connection was accepted: none waits (or one was reset while it waited), the process is
// out of descriptors or buffers, or another failure.
enum class AcceptFail { none, empty, descriptors, failed };
// Accepts a waiting connection as a non-blocking socket that programs we start do not inherit;
// NO_SOCKET, with *why, when there is none.
sock_t net_accept(sock_t listener, AcceptFail* why);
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
// open until a writer came); the file is not inherited by programs we start. NO_FILE when it does
// not open, with *why: none (no such file), denied (no permission) or busy (out of descriptors or
// memory).
file_t file_open(const char* path, Found* why);
// Whether an open file is a regular file, its size and modification time; false when that cannot
// be told.
bool file_stat(file_t f, bool* regular, FileInfo* info);
long file_read_at(file_t f, std::uint64_t offset, void* buf, std::size_t len);
void file_close(file_t f);

// file_open for a UTF-8 path (Windows opens it by its wide-character name).
file_t file_open_utf8(const char* path, Found* why);

// Opens the page address in the default browser without waiting, handing it none of our
// descriptors or handles; the outcome is ignored.
void open_browser(const char* address);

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
