// POSIX side of the platform layer.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

extern char** environ;

void net_start() {
    // A client that leaves mid-answer must end that answer, not the process.
    signal(SIGPIPE, SIG_IGN);
}

sock_t net_listen(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || listen(s, 16) < 0) {
        std::perror("bind");
        return NO_SOCKET;
    }
    return s;
}

sock_t net_accept(sock_t listener) { return accept(static_cast<int>(listener), nullptr, nullptr); }

void net_set_send_timeout(sock_t s, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

long net_recv(sock_t s, char* buf, std::size_t len) { return recv(static_cast<int>(s), buf, len, 0); }

namespace {
int accepted_send_timeout_ms = 0;
}

void net_prepare_listener(sock_t listener, int send_timeout_ms) {
    const int fd = static_cast<int>(listener);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Accepted sockets take the listener's send timeout, which spares a call per connection.
    net_set_send_timeout(listener, send_timeout_ms);
    accepted_send_timeout_ms = send_timeout_ms;
}

sock_t net_accept_waiting(sock_t listener) {
    const int conn = accept(static_cast<int>(listener), nullptr, nullptr);
#ifndef __linux__
    // Elsewhere the connection inherits the listener's O_NONBLOCK and maybe not its timeout.
    if (conn >= 0) {
        fcntl(conn, F_SETFL, fcntl(conn, F_GETFL) & ~O_NONBLOCK);
        net_set_send_timeout(conn, accepted_send_timeout_ms);
    }
#endif
    return conn;
}

long net_recv_arrived(sock_t s, char* buf, std::size_t len) {
    const long n = recv(static_cast<int>(s), buf, len, MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? NET_NOTHING_YET : n;
}

long net_send(sock_t s, const void* buf, std::size_t len) {
#ifdef MSG_NOSIGNAL
    return send(static_cast<int>(s), buf, len, MSG_NOSIGNAL);
#else
    return send(static_cast<int>(s), buf, len, 0);
#endif
}

long net_send_more(sock_t s, const void* buf, std::size_t len) {
#if defined(MSG_MORE) && defined(MSG_NOSIGNAL)
    return send(static_cast<int>(s), buf, len, MSG_MORE | MSG_NOSIGNAL);
#else
    return net_send(s, buf, len);
#endif
}

void net_shutdown_send(sock_t s) { shutdown(static_cast<int>(s), SHUT_WR); }

void net_close(sock_t s) { close(static_cast<int>(s)); }

int net_poll(PollItem* items, std::size_t count, int timeout_ms) {
    pollfd fds[64];
    if (count > 64) count = 64;
    for (std::size_t i = 0; i < count; ++i) fds[i] = {static_cast<int>(items[i].fd), POLLIN, 0};
    const int n = poll(fds, count, timeout_ms);
    for (std::size_t i = 0; i < count; ++i) items[i].ready = n > 0 && fds[i].revents != 0;
    return n < 0 ? 0 : n;
}

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void open_browser(int port, const char* theme, const char* skin) {
    char url[512];
    std::snprintf(url, sizeof url, "http://127.0.0.1:%d/?demo&theme=%s&skin=%s", port, theme, skin);
#ifdef __APPLE__
    char opener[] = "open";
#else
    char opener[] = "xdg-open";
#endif
    // Not through a shell and not waited for: the opener may keep the browser in the foreground.
    // Its output goes to /dev/null so that only our messages reach the console.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {opener, url, nullptr};
    pid_t pid;
    // Ignoring SIGCHLD here lets the kernel reap the opener: no zombie, no wait.
    signal(SIGCHLD, SIG_IGN);
    posix_spawnp(&pid, opener, &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
}

namespace {

struct DiskFolders final : Folders {
    const char* env(const char* name) override { return std::getenv(name); }

    Found read_whole(const char* path, unsigned char** data, std::size_t* size) override {
        // O_NONBLOCK: a named pipe would otherwise hold the open, and every client, until a writer
        // came. It changes nothing for the reads of a regular file.
        const int fd = open(path, O_RDONLY | O_NONBLOCK);
        if (fd < 0) return Found::none;
        struct stat st {};
        // A folder opens for reading here but not on Windows: it is not a track, nor is a pipe or a device.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return Found::none;
        }
        std::FILE* f = fdopen(fd, "rb");
        if (f == nullptr) {
            close(fd);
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
