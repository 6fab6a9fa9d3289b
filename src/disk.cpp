// The folders and the environment as the answer probes them, on the platform's file calls.
#include <cstdlib>

#include "platform.h"

namespace {

struct DiskFolders final : Folders {
    const char* env(const char* name) override { return std::getenv(name); }

    Found open_file(const char* path, file_t* file, FileInfo* info) override {
        Found why = Found::none;
        const file_t f = file_open(path, &why);
        return opened(f, why, file, info);
    }

    Found open_utf8(const char* path, file_t* file, FileInfo* info) override {
        Found why = Found::none;
        const file_t f = file_open_utf8(path, &why);
        return opened(f, why, file, info);
    }

    static Found opened(file_t f, Found why, file_t* file, FileInfo* info) {
        if (f == NO_FILE) return why;
        bool regular = false;
        FileInfo told = {};
        if (!file_stat(f, &regular, &told)) {
            file_close(f);
            return Found::busy;
        }
        // A folder opens for reading on POSIX but not on Windows, a device name such as "nul" opens
        // anywhere there: neither is a track, nor is a pipe.
        if (!regular) {
            file_close(f);
            return Found::none;
        }
        *file = f;
        *info = told;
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
