// The real disk behind the answer: which paths count as a file, on a scratch folder.
// Links src/disk.cpp and src/platform_posix.cpp.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "answer.h"
#include "platform.h"

namespace {

struct Scratch {
    std::string root;
    Scratch() {
        char templ[] = "/tmp/lagoon-disk-XXXXXX";
        root = mkdtemp(templ);
    }
    ~Scratch() { (void)!std::system(("rm -rf '" + root + "'").c_str()); }
    std::string put(const std::string& name, const std::string& contents) const {
        const std::string path = root + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
        return path;
    }
};

TEST(DiskFolders, OnlyARegularFileIsAFile) {
    Scratch s;
    ASSERT_EQ(mkdir((s.root + "/folder.mp3").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((s.root + "/pipe.mp3").c_str(), 0644), 0);  // opening it must not wait for a writer
    ASSERT_EQ(symlink("/dev/null", (s.root + "/null.mp3").c_str()), 0);
    s.put("track.mp3", std::string("ID3\0\xff\xfb", 6) + "rest");
    s.put("empty.mp3", "");
    ASSERT_EQ(symlink((s.root + "/track.mp3").c_str(), (s.root + "/link.mp3").c_str()), 0);
    struct Case {
        std::string name;
        Found found;
        std::string bytes;
    };
    const Case cases[] = {
        {"track.mp3", Found::file, std::string("ID3\0\xff\xfb", 6) + "rest"},
        {"link.mp3", Found::file, std::string("ID3\0\xff\xfb", 6) + "rest"},
        {"empty.mp3", Found::file, ""},
        {"missing.mp3", Found::none, ""},
        {"folder.mp3", Found::none, ""},
        {"pipe.mp3", Found::none, ""},
        {"null.mp3", Found::none, ""},
        {"track.mp3/x.mp3", Found::none, ""},
    };
    for (const Case& c : cases) {
        file_t file = NO_FILE;
        FileInfo info = {99, 0, 0};
        EXPECT_EQ(disk_folders().open_file((s.root + "/" + c.name).c_str(), &file, &info), c.found) << c.name;
        if (c.found == Found::file) {
            ASSERT_EQ(info.size, c.bytes.size()) << c.name;
            std::string got(c.bytes.size() + 10, '?');
            EXPECT_EQ(disk_folders().read_at(file, 0, got.data(), got.size()), static_cast<long>(c.bytes.size()))
                << c.name;
            got.resize(c.bytes.size());
            EXPECT_EQ(got, c.bytes) << c.name;
            disk_folders().close_file(file);
        } else {
            EXPECT_EQ(file, NO_FILE) << c.name;
        }
    }
}

TEST(DiskFolders, FilesOfTwoGibAndMoreAreFilesLikeAnyOther) {
    Scratch s;
    const std::string path = s.put("huge.mp3", "");
    const long long size = 0xA0000000LL;  // 2.5 GiB, sparse but for its last bytes
    ASSERT_EQ(truncate(path.c_str(), size - 3), 0);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    std::fputs("end", f);
    std::fclose(f);
    file_t file = NO_FILE;
    FileInfo info = {};
    ASSERT_EQ(disk_folders().open_file(path.c_str(), &file, &info), Found::file);
    EXPECT_EQ(info.size, static_cast<std::uint64_t>(size));
    char buf[8] = {};
    EXPECT_EQ(disk_folders().read_at(file, static_cast<std::uint64_t>(size) - 3, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "end");
    disk_folders().close_file(file);
}

TEST(DiskFolders, TellsWhenAFileWasModified) {
    Scratch s;
    const std::string path = s.put("track.mp3", "x");
    const timespec times[2] = {{1'600'000'000, 0}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    file_t file = NO_FILE;
    FileInfo info = {};
    ASSERT_EQ(disk_folders().open_file(path.c_str(), &file, &info), Found::file);
    EXPECT_EQ(info.mtime, 1'700'000'000);
    EXPECT_EQ(info.mtime_ns, 123'456'789u);
    disk_folders().close_file(file);
}

// What open_file finds in a child process that first does `setup` (drops privileges, uses up its
// descriptors), so the test process keeps its own.
Found in_child(const std::string& path, int (*setup)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        // A first call while descriptors are left: a sanitizer's own checks of the call may need one.
        (void)disk_folders().env("HOME");
        if (setup() != 0) _exit(100);
        file_t file = NO_FILE;
        FileInfo info = {};
        _exit(static_cast<int>(disk_folders().open_file(path.c_str(), &file, &info)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 100) << "the child's setup failed";
    return static_cast<Found>(WEXITSTATUS(status));
}

TEST(DiskFolders, AFileThatIsThereButMayNotBeReadIsDenied) {
    Scratch s;
    ASSERT_EQ(chmod(s.root.c_str(), 0755), 0);
    const std::string path = s.put("locked.mp3", "secret");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // As root, whose reads the mode does not stop, the child becomes nobody first.
    const auto as_nobody = [] { return geteuid() != 0 ? 0 : setgid(65534) | setuid(65534); };
    EXPECT_EQ(in_child(path, as_nobody), Found::denied);
    EXPECT_EQ(in_child(s.root + "/missing.mp3", as_nobody), Found::none);
}

TEST(DiskFolders, OutOfDescriptorsIsBusy) {
    Scratch s;
    const std::string path = s.put("track.mp3", "x");
    const auto use_up = [] {
        const rlimit low = {16, 16};
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 1;
        while (dup(0) >= 0) {}
        return errno == EMFILE ? 0 : 1;
    };
    EXPECT_EQ(in_child(path, use_up), Found::busy);
    EXPECT_EQ(in_child(path, [] { return 0; }), Found::file);
}

TEST(DiskFolders, ReadsAtAnOffset) {
    Scratch s;
    const std::string path = s.put("track.mp3", "0123456789");
    file_t file = NO_FILE;
    FileInfo info = {};
    ASSERT_EQ(disk_folders().open_file(path.c_str(), &file, &info), Found::file);
    char buf[8] = {};
    EXPECT_EQ(disk_folders().read_at(file, 7, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(disk_folders().read_at(file, 2, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "2345");
    EXPECT_EQ(disk_folders().read_at(file, 10, buf, sizeof buf), 0);
    disk_folders().close_file(file);
}

TEST(DiskFolders, EnvironmentSetEvenWhenEmpty) {
    ASSERT_EQ(setenv("LAGOON_DISK_TEST_EMPTY", "", 1), 0);
    ASSERT_EQ(unsetenv("LAGOON_DISK_TEST_UNSET"), 0);
    ASSERT_NE(disk_folders().env("LAGOON_DISK_TEST_EMPTY"), nullptr);
    EXPECT_STREQ(disk_folders().env("LAGOON_DISK_TEST_EMPTY"), "");
    EXPECT_EQ(disk_folders().env("LAGOON_DISK_TEST_UNSET"), nullptr);
}

}  // namespace
