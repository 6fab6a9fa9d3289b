// Windows side of the platform layer: Winsock 2.2 and the command interpreter's start command.
#include <winsock2.h>
#include <windows.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace {

SOCKET handle(sock_t s) { return static_cast<SOCKET>(s); }

// INVALID_SOCKET is ~0, which becomes NO_SOCKET (-1); valid handles are small and positive.
sock_t wrap(SOCKET s) { return s == INVALID_SOCKET ? NO_SOCKET : static_cast<sock_t>(s); }

int clamp(std::size_t len) { return len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(len); }

bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

// Waits until the socket is ready for events or ms pass (-1: no limit); false on a timeout.
bool wait_for(SOCKET s, short events, int ms) {
    WSAPOLLFD fd = {s, events, 0};
    return WSAPoll(&fd, 1, ms) > 0;
}

int accepted_send_timeout_ms = 0;  // set by net_prepare_listener

}  // namespace

void net_start() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

sock_t net_listen(int port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR || listen(s, 16) == SOCKET_ERROR) {
        // perror would report errno, which Winsock leaves alone: its error is WSAGetLastError's.
        const DWORD code = static_cast<DWORD>(WSAGetLastError());
        char text[512];
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 sizeof text, nullptr);
        while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
        if (n == 0) {
            std::fprintf(stderr, "bind: error %lu\n", static_cast<unsigned long>(code));
        } else {
            std::fprintf(stderr, "bind: %.*s\n", static_cast<int>(n), text);
        }
        return NO_SOCKET;
    }
    return wrap(s);
}

sock_t net_accept(sock_t listener) { return wrap(accept(handle(listener), nullptr, nullptr)); }

void net_set_send_timeout(sock_t s, int ms) {
    // Winsock takes the send timeout as a DWORD of milliseconds, not a timeval.
    const DWORD timeout = static_cast<DWORD>(ms);
    setsockopt(handle(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}

// The connections are non-blocking (see net_accept_waiting); a receive or send that would block
// waits here instead, which gives the blocking behaviour that callers expect.
long net_recv(sock_t s, char* buf, std::size_t len) {
    for (;;) {
        const int n = recv(handle(s), buf, clamp(len), 0);
        if (n >= 0 || !would_block()) return n;
        wait_for(handle(s), POLLRDNORM, -1);
    }
}

void net_prepare_listener(sock_t listener, int send_timeout_ms) {
    u_long nonblocking = 1;
    ioctlsocket(handle(listener), FIONBIO, &nonblocking);
    accepted_send_timeout_ms = send_timeout_ms;
}

sock_t net_accept_waiting(sock_t listener) {
    const SOCKET conn = accept(handle(listener), nullptr, nullptr);
    if (conn == INVALID_SOCKET) return NO_SOCKET;
    // Non-blocking, as accept makes it from the listener: under Wine a blocking send to a peer
    // that has reset the connection waits out the whole send timeout instead of failing.
    u_long nonblocking = 1;
    ioctlsocket(conn, FIONBIO, &nonblocking);
    net_set_send_timeout(wrap(conn), accepted_send_timeout_ms);
    return wrap(conn);
}

long net_recv_arrived(sock_t s, char* buf, std::size_t len) {
    const int n = recv(handle(s), buf, clamp(len), 0);
    return n < 0 && would_block() ? NET_NOTHING_YET : n;
}

// Windows has no SIGPIPE: a send to a closed peer fails with an error instead. On a non-blocking
// connection the socket's send timeout (kept in SO_SNDTIMEO) bounds the wait for room.
long net_send(sock_t s, const void* buf, std::size_t len) {
    DWORD timeout = 0;
    int size = sizeof timeout;
    getsockopt(handle(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(&timeout), &size);
    for (;;) {
        const int n = send(handle(s), static_cast<const char*>(buf), clamp(len), 0);
        if (n >= 0 || !would_block()) return n;
        if (!wait_for(handle(s), POLLWRNORM, timeout == 0 ? -1 : static_cast<int>(timeout))) return -1;
    }
}

// Winsock has no MSG_MORE: header and body go as two sends.
long net_send_more(sock_t s, const void* buf, std::size_t len) { return net_send(s, buf, len); }

void net_shutdown_send(sock_t s) { shutdown(handle(s), SD_SEND); }

void net_close(sock_t s) { closesocket(handle(s)); }

int net_poll(PollItem* items, std::size_t count, int timeout_ms) {
    WSAPOLLFD fds[64];
    if (count > 64) count = 64;
    for (std::size_t i = 0; i < count; ++i) fds[i] = {handle(items[i].fd), POLLRDNORM, 0};
    const int n = WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
    for (std::size_t i = 0; i < count; ++i) items[i].ready = n > 0 && fds[i].revents != 0;
    return n < 0 ? 0 : n;
}

long long now_ms() { return static_cast<long long>(GetTickCount64()); }

void open_browser(int port, const char* theme, const char* skin) {
    // "^&" is cmd's escape for "&", so the browser receives exactly the page address. The names are
    // catalogue names, so nothing else in the command needs escaping.
    char command[512];
    std::snprintf(command, sizeof command, "start http://127.0.0.1:%d/?demo^&theme=%s^&skin=%s", port, theme, skin);
    // start returns as soon as the browser is asked to open; the result is ignored.
    (void)std::system(command);
}

namespace {

struct DiskFolders final : Folders {
    const char* env(const char* name) override { return std::getenv(name); }

    Found read_whole(const char* path, unsigned char** data, std::size_t* size) override {
        std::FILE* f = std::fopen(path, "rb");
        if (f == nullptr) return Found::none;
        struct _stat64 st {};
        // Windows does not open a folder here, but a device name such as "nul" opens anywhere.
        if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
            std::fclose(f);
            return Found::none;
        }
        // ftell's long has 32 bits here and wraps: a file of 4 GiB and 5 bytes would pass for 5 bytes.
        if (st.st_size > 0x7FFFFFFF) {
            std::fclose(f);
            return Found::unreadable;
        }
        const Found found = read_open_file(f, data, size);
        std::fclose(f);
        return found;
    }
};

}  // namespace

Folders& disk_folders() {
    static DiskFolders folders;
    return folders;
}
