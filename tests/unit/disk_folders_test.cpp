// The real disk behind the answer: which paths count as a file, on a scratch folder.
// Links src/disk.cpp and src/platform_posix.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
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
        std::uint64_t size = 99;
        EXPECT_EQ(disk_folders().open_file((s.root + "/" + c.name).c_str(), &file, &size), c.found) << c.name;
        if (c.found == Found::file) {
            ASSERT_EQ(size, c.bytes.size()) << c.name;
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

TEST(DiskFolders, TwoGibAndMoreIsUnreadable) {
    Scratch s;
    const std::string path = s.put("huge.mp3", "");
    ASSERT_EQ(truncate(path.c_str(), 0x80000000LL), 0);  // sparse: its size, not its contents, counts
    file_t file = NO_FILE;
    std::uint64_t size = 0;
    EXPECT_EQ(disk_folders().open_file(path.c_str(), &file, &size), Found::unreadable);
    EXPECT_EQ(file, NO_FILE);
    ASSERT_EQ(truncate(path.c_str(), 0x7FFFFFFFLL), 0);  // the largest that is served
    ASSERT_EQ(disk_folders().open_file(path.c_str(), &file, &size), Found::file);
    EXPECT_EQ(size, 0x7FFFFFFFu);
    disk_folders().close_file(file);
}

TEST(DiskFolders, ReadsAtAnOffset) {
    Scratch s;
    const std::string path = s.put("track.mp3", "0123456789");
    file_t file = NO_FILE;
    std::uint64_t size = 0;
    ASSERT_EQ(disk_folders().open_file(path.c_str(), &file, &size), Found::file);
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
