// The folders and the environment as the answer probes them, on the platform's file calls.
#include <cstdlib>

#include "platform.h"

namespace {

struct DiskFolders final : Folders {
    const char* env(const char* name) override { return std::getenv(name); }

    Found open_file(const char* path, file_t* file, std::uint64_t* size) override {
        return opened(file_open(path), file, size);
    }

    Found open_utf8(const char* path, file_t* file, std::uint64_t* size) override {
        return opened(file_open_utf8(path), file, size);
    }

    static Found opened(file_t f, file_t* file, std::uint64_t* size) {
        if (f == NO_FILE) return Found::none;
        bool regular = false;
        std::uint64_t bytes = 0;
        const bool told = file_stat(f, &regular, &bytes);
        // A folder opens for reading on POSIX but not on Windows, a device name such as "nul" opens
        // anywhere there: neither is a track, nor is a pipe.
        if (!told || !regular) {
            file_close(f);
            return Found::none;
        }
        if (bytes > 0x7FFFFFFF) {  // 2 GiB and up, as a signed 32-bit size could not hold
            file_close(f);
            return Found::unreadable;
        }
        *file = f;
        *size = bytes;
        return Found::file;
    }

    long read_at(file_t f, std::uint64_t offset, void* buf, std::size_t len) override {
        return file_read_at(f, offset, buf, len);
    }

    void close_file(file_t f) override { file_close(f); }
};

}  // namespace

Folders& disk_folders() {
    static DiskFolders folders;
    return folders;
}
