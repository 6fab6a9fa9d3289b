// The thin platform layer: sockets, the clock, the browser launch and the disk.
// One implementation file per platform (platform_posix.cpp, platform_win32.cpp); nothing else
// includes a system header for these.
#pragma once

#include <cstddef>

#include "answer.h"

using sock_t = long long;  // a socket handle; negative when invalid
inline constexpr sock_t NO_SOCKET = -1;

struct PollItem {
    sock_t fd;
    bool ready;  // readable, closed by the peer, or failed
};

// Socket library start-up (Winsock 2.2); nothing to do elsewhere.
void net_start();
// socket, SO_REUSEADDR, bind 127.0.0.1:port, listen 16. On a failed bind or listen prints
// perror("bind") and returns NO_SOCKET.
sock_t net_listen(int port);
sock_t net_accept(sock_t listener);
// Gives up on a send that makes no progress for ms milliseconds.
void net_set_send_timeout(sock_t s, int ms);
long net_recv(sock_t s, char* buf, std::size_t len);
// Makes accepting on the listener wait for nothing (net_accept_waiting); each connection it gives
// blocks as usual and gives up on a send that makes no progress for send_timeout_ms milliseconds.
void net_prepare_listener(sock_t listener, int send_timeout_ms);
// Accepts a connection that is already waiting; NO_SOCKET when none is (or the accept failed).
sock_t net_accept_waiting(sock_t listener);
// One receive that does not wait: NET_NOTHING_YET when no byte has arrived yet, else as net_recv.
inline constexpr long NET_NOTHING_YET = -2;
long net_recv_arrived(sock_t s, char* buf, std::size_t len);
// Never raises SIGPIPE; <= 0 when the peer is gone or the send timed out.
long net_send(sock_t s, const void* buf, std::size_t len);
// As net_send, with more bytes to follow at once, so that header and body may share a packet.
long net_send_more(sock_t s, const void* buf, std::size_t len);
void net_shutdown_send(sock_t s);
void net_close(sock_t s);
// Waits until an item is ready or timeout_ms passes (-1: no limit); returns the count ready.
int net_poll(PollItem* items, std::size_t count, int timeout_ms);

long long now_ms();

// Opens the page address in the default browser without waiting; the outcome is ignored.
void open_browser(int port, const char* theme, const char* skin);

// The folders and the environment of this process.
Folders& disk_folders();
