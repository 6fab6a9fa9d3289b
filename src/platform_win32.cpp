// Windows side of the platform layer: non-blocking Winsock 2.2 sockets, the C runtime's files, and the
// command interpreter's start command.
// winsock2.h first: windows.h alone would bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <bcrypt.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform.h"

namespace {

SOCKET handle(sock_t s) { return static_cast<SOCKET>(s); }

// INVALID_SOCKET is ~0, which becomes NO_SOCKET (-1); valid handles are small and positive.
sock_t wrap(SOCKET s) { return s == INVALID_SOCKET ? NO_SOCKET : static_cast<sock_t>(s); }

int clamp(std::size_t len) { return len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(len); }

bool would_block() { return WSAGetLastError() == WSAEWOULDBLOCK; }

long result(int n) { return n == SOCKET_ERROR && would_block() ? NET_WOULD_BLOCK : n; }

void set_nonblocking(SOCKET s) {
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
}

}  // namespace

void net_start() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

namespace {

// A stream socket that programs we start do not inherit.
SOCKET stream_socket() {
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

sock_t net_listen(int port, bool* in_use) {
    const SOCKET s = stream_socket();
    // Not SO_REUSEADDR: on Windows it lets a second socket take a port that another listens on.
    // SO_EXCLUSIVEADDRUSE makes a second start fail to bind, as it does elsewhere.
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    const sockaddr_in addr = loopback(port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR ||
        listen(s, SOMAXCONN) == SOCKET_ERROR) {
        const DWORD code = static_cast<DWORD>(WSAGetLastError());
        closesocket(s);
        // An exclusive holder makes the bind fail with WSAEACCES rather than WSAEADDRINUSE.
        *in_use = code == WSAEADDRINUSE || code == WSAEACCES;
        if (*in_use) return NO_SOCKET;
        // perror would report errno, which Winsock leaves alone: its error is WSAGetLastError's.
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
    set_nonblocking(s);
    return wrap(s);
}

long net_fetch(int port, const char* request, char* buf, std::size_t cap, int timeout_ms) {
    const SOCKET s = stream_socket();
    if (s == INVALID_SOCKET) return -1;
    const DWORD limit = static_cast<DWORD>(timeout_ms);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    const sockaddr_in addr = loopback(port);
    long got = -1;
    if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const int len = clamp(std::strlen(request));
        int sent = 0;
        while (sent < len) {
            const int n = send(s, request + sent, len - sent, 0);
            if (n <= 0) break;
            sent += n;
        }
        const long long deadline = now_ms() + timeout_ms;
        got = 0;
        while (sent == len && static_cast<std::size_t>(got) < cap && now_ms() < deadline) {
            const int n = recv(s, buf + got, clamp(cap - static_cast<std::size_t>(got)), 0);
            if (n <= 0) break;
            got += n;
        }
    }
    closesocket(s);
    return got;
}

sock_t net_accept(sock_t listener, AcceptFail* why) {
    const SOCKET conn = accept(handle(listener), nullptr, nullptr);
    if (conn == INVALID_SOCKET) {
        const int e = WSAGetLastError();
        *why = e == WSAEWOULDBLOCK || e == WSAECONNRESET || e == WSAEINTR ? AcceptFail::empty
               : e == WSAEMFILE || e == WSAENOBUFS                        ? AcceptFail::descriptors
                                                                          : AcceptFail::failed;
        return NO_SOCKET;
    }
    // Whatever it took over from the listener: not blocking, not inherited by the browser launch.
    set_nonblocking(conn);
    SetHandleInformation(reinterpret_cast<HANDLE>(conn), HANDLE_FLAG_INHERIT, 0);
    return wrap(conn);
}

long net_recv(sock_t s, char* buf, std::size_t len) { return result(recv(handle(s), buf, clamp(len), 0)); }

// Windows has no SIGPIPE: a send to a closed peer fails with an error instead. Winsock has no
// MSG_MORE either; both parts go in one WSASend where they can.
long net_send(sock_t s, const void* a, std::size_t a_len, const void* b, std::size_t b_len, bool) {
    WSABUF parts[2] = {{static_cast<ULONG>(clamp(a_len)), static_cast<CHAR*>(const_cast<void*>(a))},
                       {static_cast<ULONG>(clamp(b_len)), static_cast<CHAR*>(const_cast<void*>(b))}};
    WSABUF* first = a_len > 0 ? parts : parts + 1;
    const DWORD count = (a_len > 0 ? 1 : 0) + (b_len > 0 ? 1 : 0);
    DWORD sent = 0;
    if (WSASend(handle(s), first, count, &sent, 0, nullptr, nullptr) == SOCKET_ERROR) {
        return would_block() ? NET_WOULD_BLOCK : -1;
    }
    return static_cast<long>(sent);
}

long net_send_file(sock_t s, file_t file, std::uint64_t offset, std::size_t len) {
    // Read and send through one buffer; what the socket did not take is read again next time.
    static char chunk[64 * 1024];
    const long n = file_read_at(file, offset, chunk, len < sizeof chunk ? len : sizeof chunk);
    if (n <= 0) return n;
    return net_send(s, chunk, static_cast<std::size_t>(n), nullptr, 0, false);
}

void net_shutdown_send(sock_t s) { shutdown(handle(s), SD_SEND); }

void net_close(sock_t s) { closesocket(handle(s)); }

int net_poll(PollItem* items, std::size_t count, int timeout_ms) {
    // Only the items with a socket go to WSAPoll: an invalid handle there is an error, not a gap.
    static WSAPOLLFD fds[NET_POLL_MAX];
    static std::size_t from[NET_POLL_MAX];
    if (count > NET_POLL_MAX) count = NET_POLL_MAX;
    ULONG n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        items[i].got = 0;
        if (items[i].fd == NO_SOCKET) continue;
        const unsigned want = items[i].want;
        const SHORT events =
            static_cast<SHORT>(((want & NET_IN) ? POLLRDNORM : 0) | ((want & NET_OUT) ? POLLWRNORM : 0));
        fds[n] = {handle(items[i].fd), events, 0};
        from[n++] = i;
    }
    if (n == 0) {
        Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
        return 0;
    }
    const int ready = WSAPoll(fds, n, timeout_ms);
    for (ULONG k = 0; ready > 0 && k < n; ++k) {
        const SHORT r = fds[k].revents;
        items[from[k]].got = ((r & POLLRDNORM) ? NET_IN : 0) | ((r & POLLWRNORM) ? NET_OUT : 0) |
                             ((r & (POLLERR | POLLHUP | POLLNVAL)) ? NET_ERR : 0);
    }
    return ready < 0 ? 0 : ready;
}

file_t file_open(const char* path, Found* why) {
    // A folder does not open here; a device name such as "nul" does (file_stat tells). Not
    // inherited by the browser launch.
    const int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd >= 0) return fd;
    if (errno == EACCES) {
        // A folder fails with EACCES here too: it is no file, so the next folder is tried.
        const DWORD attributes = GetFileAttributesA(path);
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        *why = folder ? Found::none : Found::denied;
    } else {
        *why = errno == EMFILE || errno == ENOMEM ? Found::busy : Found::none;
    }
    return NO_FILE;
}

bool file_stat(file_t f, bool* regular, FileInfo* info) {
    struct _stat64 st {};
    if (_fstat64(static_cast<int>(f), &st) != 0) return false;
    *regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    info->size = static_cast<std::uint64_t>(st.st_size);
    info->mtime = static_cast<std::int64_t>(st.st_mtime);
    info->mtime_ns = 0;  // the C runtime tells whole seconds
    return true;
}

long file_read_at(file_t f, std::uint64_t offset, void* buf, std::size_t len) {
    const int fd = static_cast<int>(f);
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
    return _read(fd, buf, static_cast<unsigned>(len > 0x7FFFFFFF ? 0x7FFFFFFF : len));
}

void file_close(file_t f) { _close(static_cast<int>(f)); }

long long now_ms() { return static_cast<long long>(GetTickCount64()); }

void open_browser(const char* address) {
    // The command interpreter's start, as system() would run it, but in a process that inherits
    // none of our handles: a browser it starts must not keep the listener after we end. "^&" is
    // cmd's escape for "&", so the browser receives exactly the page address; the rest of the
    // address is catalogue names and digits, which need no escaping.
    char command[512];
    std::size_t n = static_cast<std::size_t>(std::snprintf(command, sizeof command, "cmd.exe /d /c start "));
    for (const char* c = address; *c != '\0' && n + 3 < sizeof command; ++c) {
        if (*c == '&') command[n++] = '^';
        command[n++] = *c;
    }
    command[n] = '\0';
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    // Not waited for; the outcome is ignored.
    if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return L"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return "";
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// FILETIME counts 100 ns steps from 1601.
std::int64_t unix_seconds(FILETIME t) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10'000'000ull) - 11'644'473'600ll;
}

struct DiskTree final : Tree {
    bool list(const std::string& folder, std::vector<TreeEntry>* entries) override {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileExW(widen(folder + "/*").c_str(), FindExInfoBasic, &data,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) return false;
        do {
            if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
            const DWORD attr = data.dwFileAttributes;
            TreeEntry t{narrow(data.cFileName), TreeEntry::other, false, 0, 0};
            // A reparse point (a link or junction) is not followed: its target is not told here.
            if (attr & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
                t.link = (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            } else if (attr & FILE_ATTRIBUTE_DIRECTORY) {
                t.type = TreeEntry::folder;
            } else {
                t.type = TreeEntry::file;
                t.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                t.mtime = unix_seconds(data.ftLastWriteTime);
            }
            entries->push_back(std::move(t));
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return true;
    }

    bool real_path(const std::string& path, std::string* real) override {
        wchar_t full[MAX_PATH * 4];
        const DWORD n = GetFullPathNameW(widen(path).c_str(), MAX_PATH * 4, full, nullptr);
        if (n == 0 || n >= MAX_PATH * 4 || GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) return false;
        std::size_t len = n;
        while (len > 3 && (full[len - 1] == L'\\' || full[len - 1] == L'/')) full[--len] = L'\0';
        *real = narrow(full);
        return true;
    }
};

}  // namespace

file_t file_open_utf8(const char* path, Found* why) {
    const std::wstring wide = widen(path);
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd >= 0) return fd;
    if (errno == EACCES) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        *why = folder ? Found::none : Found::denied;
    } else {
        *why = errno == EMFILE || errno == ENOMEM ? Found::busy : Found::none;
    }
    return NO_FILE;
}

Tree& disk_tree() {
    static DiskTree tree;
    return tree;
}

bool random_bytes(void* buf, std::size_t len) {
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), static_cast<ULONG>(len),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

bool config_folder(std::string* folder) {
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    if (appdata == nullptr || *appdata == L'\0') return false;
    *folder = narrow(appdata) + "\\lagoon-07-dub";
    return true;
}

bool music_folder(std::string* folder) {
    PWSTR path = nullptr;
    const bool found = SHGetKnownFolderPath(FOLDERID_Music, 0, nullptr, &path) == S_OK;
    if (found) *folder = narrow(path);
    CoTaskMemFree(path);
    return found && !folder->empty();
}

bool make_folders(const std::string& path) {
    // SHCreateDirectoryExW makes the missing folders above too; under %APPDATA% the user's own rights hold.
    const int r = SHCreateDirectoryExW(nullptr, widen(path).c_str(), nullptr);
    return r == ERROR_SUCCESS || r == ERROR_ALREADY_EXISTS || r == ERROR_FILE_EXISTS;
}

long read_small_file(const std::string& path, char* buf, std::size_t cap) {
    const int fd = _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return -1;
    const long n = _read(fd, buf, static_cast<unsigned>(cap));
    _close(fd);
    return n;
}

bool write_private_file(const std::string& path, const char* data, std::size_t len) {
    const std::wstring fresh = widen(path + ".new");
    const int fd =
        _wopen(fresh.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    bool ok = _write(fd, data, static_cast<unsigned>(len)) == static_cast<int>(len) && _commit(fd) == 0;
    ok = _close(fd) == 0 && ok;
    ok = ok && MoveFileExW(fresh.c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) _wunlink(fresh.c_str());
    return ok;
}
