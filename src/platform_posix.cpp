// POSIX side of the platform layer: non-blocking sockets, sendfile on Linux, pread elsewhere.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#include <sys/sendfile.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

extern char** environ;

void net_start() {
    // A client that leaves mid-answer must end that answer, not the process.
    signal(SIGPIPE, SIG_IGN);
}

namespace {

// A stream socket that programs we start do not inherit.
int stream_socket() {
#ifdef SOCK_CLOEXEC
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s >= 0) fcntl(s, F_SETFD, FD_CLOEXEC);
    return s;
#endif
}

// Binds and connects to this machine only; port and address must be in network byte order.
sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

// Leaves *in_use untouched on success, so the caller sets it beforehand. A failed socket() needs
// no test of its own: bind on -1 fails and takes the same way out.
sock_t net_listen(int port, bool* in_use) {
    const int s = stream_socket();
    const int one = 1;
    // SO_REUSEADDR lets a new start bind while connections of the last one linger in TIME_WAIT; it
    // never lets two sockets listen on one port.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in addr = loopback(port);
    // The kernel cuts the backlog to its own maximum (somaxconn on Linux).
    if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0 || listen(s, INT_MAX) < 0) {
        *in_use = errno == EADDRINUSE;
        // errno is read before perror and close, either of which may change it.
        if (!*in_use) std::perror("bind");
        close(s);
        return NO_SOCKET;
    }
    // Adds the flag to those already set, so that accepting never blocks when a waiting connection
    // has gone away.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

// Works on a blocking socket with time limits, unlike the other calls here. The result stays -1
// until the connect succeeds; a request that could not be sent whole skips the reading and gives
// 0.
long net_fetch(int port, const char* request, char* buf, std::size_t cap, int timeout_ms) {
    const int s = stream_socket();
    if (s < 0) return -1;
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    const timeval limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);  // bounds the connect as well
    const sockaddr_in addr = loopback(port);
    long got = -1;
    if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const std::size_t len = std::strlen(request);
        std::size_t sent = 0;
        while (sent < len) {
            const long n = send(s, request + sent, len - sent, 0);  // SIGPIPE is ignored (net_start)
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        // The socket's limit bounds a single recv; the deadline also stops the loop when a server
        // keeps sending a few bytes at a time.
        const long long deadline = now_ms() + timeout_ms;
        got = 0;
        while (sent == len && static_cast<std::size_t>(got) < cap && now_ms() < deadline) {
            const long n = recv(s, buf + got, cap - static_cast<std::size_t>(got), 0);
            if (n <= 0) break;
            got += n;
        }
    }
    close(s);
    return got;
}

namespace {

// POSIX allows the two codes to differ, so both are tested.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Must wrap the system call directly, while errno is still its own. A -1 that only means "wait"
// becomes NET_WOULD_BLOCK (-2); other failures stay -1, and counts and 0 pass through.
long result(long n) { return n < 0 && would_block() ? NET_WOULD_BLOCK : n; }

}  // namespace

sock_t net_accept(sock_t listener, AcceptFail* why) {
#ifdef __linux__
    // Both flags are set in the call itself, since on Linux an accepted socket does not take over
    // the listener's non-blocking mode.
    const int conn = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int conn = accept(static_cast<int>(listener), nullptr, nullptr);
    if (conn >= 0) {
        fcntl(conn, F_SETFL, fcntl(conn, F_GETFL) | O_NONBLOCK);
        fcntl(conn, F_SETFD, FD_CLOEXEC);
    }
#endif
    if (conn >= 0) return conn;
    // A connection that was reset while it waited is no failure of ours.
    if (would_block() || errno == ECONNABORTED || errno == EINTR || errno == EPROTO) {
        *why = AcceptFail::empty;
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        *why = AcceptFail::descriptors;
    } else {
        *why = AcceptFail::failed;
    }
    return NO_SOCKET;
}

long net_recv(sock_t s, char* buf, std::size_t len) { return result(recv(static_cast<int>(s), buf, len, 0)); }

// The count returned runs over a and b together and may end inside either, so the caller works out
// what is left. The casts only satisfy iovec, which has no const form; sendmsg does not write to
// the data.
long net_send(sock_t s, const void* a, std::size_t a_len, const void* b, std::size_t b_len, bool more) {
    iovec parts[2] = {{const_cast<void*>(a), a_len}, {const_cast<void*>(b), b_len}};
    msghdr msg{};
    // Passes on only the parts that hold bytes: with a empty and b of 500 bytes the list starts at
    // parts + 1 and has one entry, with both filled it starts at parts and has two.
    msg.msg_iov = a_len > 0 ? parts : parts + 1;
    msg.msg_iovlen = (a_len > 0 ? 1 : 0) + (b_len > 0 ? 1 : 0);
    int flags = 0;
#ifdef MSG_NOSIGNAL
    // Where this flag does not exist, the ignored SIGPIPE from net_start does the same job.
    flags |= MSG_NOSIGNAL;
#endif
#ifdef MSG_MORE
    // Lets the kernel hold back a partly filled packet, so a header and the start of its body can
    // travel together.
    if (more) flags |= MSG_MORE;
#else
    (void)more;
#endif
    return result(sendmsg(static_cast<int>(s), &msg, flags));
}

long net_send_file(sock_t s, file_t file, std::uint64_t offset, std::size_t len) {
#ifdef __linux__
    // sendfile advances this copy and leaves the file's own position alone. The caller has to add
    // the returned count to its offset before the next call.
    off_t at = static_cast<off_t>(offset);
    return result(sendfile(static_cast<int>(s), static_cast<int>(file), &at, len));
#else
    // Read and send through one buffer; what the socket did not take is read again next time.
    static char chunk[64 * 1024];
    // The shared buffer allows one caller at a time. Both 0 at the end of the file and a negative
    // read failure are returned as they are.
    const long n = file_read_at(file, offset, chunk, len < sizeof chunk ? len : sizeof chunk);
    if (n <= 0) return n;
    return net_send(s, chunk, static_cast<std::size_t>(n), nullptr, 0, false);
#endif
}

// Ends only our direction: the peer sees the end after the bytes already queued, and what it still
// sends can be received.
void net_shutdown_send(sock_t s) { shutdown(static_cast<int>(s), SHUT_WR); }

void net_close(sock_t s) { close(static_cast<int>(s)); }

// The static array keeps 1024 entries off the stack, but means that only one thread may poll at a
// time.
int net_poll(PollItem* items, std::size_t count, int timeout_ms) {
    static pollfd fds[NET_POLL_MAX];
    // Items beyond the limit are not waited on, and their got keeps its old value.
    if (count > NET_POLL_MAX) count = NET_POLL_MAX;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned want = items[i].want;
        const short events = static_cast<short>(((want & NET_IN) ? POLLIN : 0) | ((want & NET_OUT) ? POLLOUT : 0));
        // NO_SOCKET becomes -1 here, and poll skips negative descriptors and reports nothing for
        // them.
        fds[i] = {static_cast<int>(items[i].fd), events, 0};
    }
    const int n = poll(fds, count, timeout_ms);
    for (std::size_t i = 0; i < count; ++i) {
        // After a timeout or a failure got is cleared for each polled item, so no result of an
        // earlier round is taken for a new one. A peer that hung up with bytes still unread can
        // give NET_IN and NET_ERR together, which is 5.
        const short r = n > 0 ? fds[i].revents : 0;
        items[i].got = ((r & POLLIN) ? NET_IN : 0) | ((r & POLLOUT) ? NET_OUT : 0) |
                       ((r & (POLLERR | POLLHUP | POLLNVAL)) ? NET_ERR : 0);
    }
    // A wait cut short by a signal looks like a timeout to the caller.
    return n < 0 ? 0 : n;
}

// A folder opens this way too, so success does not mean a regular file; file_stat tells. *why is
// written only on failure.
file_t file_open(const char* path, Found* why) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    switch (errno) {
        case EACCES:
        case EPERM: *why = Found::denied; break;
        case EMFILE:
        case ENFILE:
        case ENOMEM: *why = Found::busy; break;
        default: *why = Found::none; break;  // no such file, or no such folder
    }
    return NO_FILE;
}

// Asks the open descriptor, not the path, so size and time belong to the file that will be read
// even if the name has since been given to another. On failure neither output is touched.
bool file_stat(file_t f, bool* regular, FileInfo* info) {
    struct stat st {};
    if (fstat(static_cast<int>(f), &st) != 0) return false;
    *regular = S_ISREG(st.st_mode);
    info->size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
    info->mtime = st.st_mtimespec.tv_sec;
    info->mtime_ns = static_cast<std::uint32_t>(st.st_mtimespec.tv_nsec);
#else
    info->mtime = st.st_mtim.tv_sec;
    info->mtime_ns = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
#endif
    return true;
}

// pread leaves the file position alone, so reads at different offsets do not disturb each other.
// It may return fewer bytes than asked, and 0 at the end.
long file_read_at(file_t f, std::uint64_t offset, void* buf, std::size_t len) {
    return pread(static_cast<int>(f), buf, len, static_cast<off_t>(offset));
}

void file_close(file_t f) { close(static_cast<int>(f)); }

// The monotonic clock ignores changes to the system time, so values are good for deadlines and
// differences but are no time of day. 12 s and 345678901 ns give 12345.
long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void open_browser(const char* address) {
    // argv takes writable strings, hence the arrays; an address over 511 bytes would be cut.
    char url[512];
    std::snprintf(url, sizeof url, "%s", address);
#ifdef __APPLE__
    char opener[] = "open";
#else
    char opener[] = "xdg-open";
#endif
    // Not through a shell and not waited for: the opener may keep the browser in the foreground.
    // Its output goes to /dev/null so that only our messages reach the console; every descriptor of
    // ours is close-on-exec, so the browser it starts holds none of them.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Ignored signals stay ignored across exec. Without this reset the opener and the browser
    // would inherit our ignored SIGPIPE and SIGCHLD, and could not collect the exit status of
    // their own children.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The set above has no effect without this flag.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {opener, url, nullptr};
    pid_t pid;
    // Ignoring SIGCHLD here lets the kernel reap the opener: no zombie, no wait.
    signal(SIGCHLD, SIG_IGN);
    posix_spawnp(&pid, opener, &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
}

file_t file_open_utf8(const char* path, Found* why) { return file_open(path, why); }

namespace {

struct DiskTree final : Tree {
    // opendir also fails on something that is not a folder, which music_start relies on when it
    // checks its folders.
    bool list(const std::string& folder, std::vector<TreeEntry>* entries) override {
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) return false;
        const int fd = dirfd(dir);
        for (dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
            const char* name = e->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            struct stat st {};
            // Looks at the entry itself first, so that a link can be recognised. An entry that
            // vanished since readdir is left out.
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            TreeEntry t{name, TreeEntry::other, false, 0, 0};
            if (S_ISLNK(st.st_mode)) {
                t.link = true;
                // The second look follows the link and overwrites st, so type, size and time below
                // are those of the target.
                if (fstatat(fd, name, &st, 0) != 0) {  // dangling, or a loop of links
                    entries->push_back(std::move(t));
                    continue;
                }
            }
            t.type = S_ISREG(st.st_mode) ? TreeEntry::file : S_ISDIR(st.st_mode) ? TreeEntry::folder : TreeEntry::other;
            t.size = static_cast<std::uint64_t>(st.st_size);
            t.mtime = static_cast<std::int64_t>(st.st_mtime);
            entries->push_back(std::move(t));
        }
        // Closes fd as well, which belongs to dir.
        closedir(dir);
        return true;
    }

    bool real_path(const std::string& path, std::string* real) override {
        // Given a null buffer, realpath allocates the result, which is ours to free.
        char* r = realpath(path.c_str(), nullptr);
        if (r == nullptr) return false;
        *real = r;
        std::free(r);
        return true;
    }
};

// A value of the environment, or "" when unset.
std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The first line `xdg-user-dir MUSIC` prints, waiting at most 2 s for it; "" when it does not run.
std::string xdg_user_dir_music() {
    int out[2];
    // Both ends are close-on-exec; the dup2 action below gives the child a descriptor 1 without
    // that flag, so its output is the only end it keeps.
    if (pipe2(out, O_CLOEXEC) != 0) return "";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-user-dir";
    char which[] = "MUSIC";
    char* argv[] = {program, which, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    // Our copy of the writing end has to go, or read would never report the end and the loop would
    // always use up its 2 s.
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        const long long until = now_ms() + 2000;
        char buf[1024];
        for (;;) {
            // Each poll gets only what remains of the 2 s, so output in small pieces cannot
            // stretch the wait.
            const long long left = until - now_ms();
            pollfd p = {out[0], POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
            const ssize_t n = read(out[0], buf, sizeof buf);
            // The size is tested before appending, so the text ends at 5120 bytes at most: 4096
            // and one more buffer.
            if (n <= 0 || text.size() > 4096) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        kill(pid, SIGKILL);  // gone already, unless it hangs
        // Collects the child. As long as SIGCHLD is not ignored, an ended child keeps its pid
        // until here, so the kill above cannot hit another process; open_browser, which ignores
        // it, therefore belongs after this.
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    const std::size_t nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

// Makes paths comparable as text: "/a//" becomes "/a", while "/" alone stays.
std::string without_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

Tree& disk_tree() {
    static DiskTree tree;
    return tree;
}

bool random_bytes(void* buf, std::size_t len) {
    auto* p = static_cast<unsigned char*>(buf);
#ifdef __linux__
    while (len > 0) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on until the buffer is full. With flags 0 it waits until the generator has been
        // seeded.
        const ssize_t n = getrandom(p, len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
#else
    arc4random_buf(p, len);
    return true;
#endif
}

bool config_folder(std::string* folder) {
    const std::string xdg = env_text("XDG_CONFIG_HOME");
    const std::string home = env_text("HOME");
    // A relative value would depend on the working directory, so it counts as unset. With
    // HOME=/home/u/ alone the result is /home/u/.config/lagoon-07-dub.
    if (!xdg.empty() && xdg[0] == '/') {
        *folder = without_slash(xdg) + "/lagoon-07-dub";
    } else if (!home.empty()) {
        *folder = without_slash(home) + "/.config/lagoon-07-dub";
    } else {
        return false;
    }
    return true;
}

bool music_folder(std::string* folder) {
    const std::string home = without_slash(env_text("HOME"));
    // Without a setting of its own, xdg-user-dir answers the home folder: no music folder, that.
    const std::string named = without_slash(xdg_user_dir_music());
    // Both sides have lost their trailing slashes, so HOME=/home/u/ and the answer /home/u count
    // as the same folder. An empty answer, from a program that is missing or silent, also moves on
    // to the next source.
    if (!named.empty() && named[0] == '/' && named != home) {
        *folder = named;
        return true;
    }
    const std::string xdg = without_slash(env_text("XDG_MUSIC_DIR"));
    if (!xdg.empty() && xdg[0] == '/' && xdg != home) {
        *folder = xdg;
        return true;
    }
    if (home.empty()) return false;
    *folder = home + "/Music";
    return true;
}

// Goes from the top down, since mkdir makes one level only: /home/u/.config tries /home, /home/u
// and then the whole path, where find gives npos. The search starts at 1 to pass over the leading
// slash. Folders already there keep their mode.
bool make_folders(const std::string& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) return true;
    }
}

long read_small_file(const std::string& path, char* buf, std::size_t cap) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // A single read without a closing NUL: the caller goes by the count.
    const long n = read(fd, buf, cap);
    close(fd);
    return n;
}

bool write_private_file(const std::string& path, const char* data, std::size_t len) {
    const std::string fresh = path + ".new";
    unlink(fresh.c_str());  // left by a run that ended half-way
    // O_EXCL insists on a new file, so neither an old file with a wider mode nor a link under this
    // name is written through.
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode is 0600 whatever the umask says.
    bool ok = fchmod(fd, 0600) == 0 && write(fd, data, len) == static_cast<ssize_t>(len) && fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failed write. The fsync
    // before it puts the bytes on disk before the rename can make them the kept file.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(fresh.c_str(), path.c_str()) == 0;
    // Up to the rename the old file is untouched, so a failure costs only the new copy.
    if (!ok) unlink(fresh.c_str());
    return ok;
}
