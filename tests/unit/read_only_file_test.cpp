/*
 * Checks reading a file in sequence through a small wrapper, using files written to a scratch
 * directory. Each read reports how many bytes it gave, which may be fewer than asked. Reaching the
 * end counts as success with zero bytes, whereas reading or asking the size without an open file
 * fails.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_directory.h"

namespace taverlin::platform {
namespace {

using test::ScratchDirectory;

struct ReadRow {
    const char* what;
    std::string bytes;
    uint32_t length;     // asked for by one Read
    std::string first;   // what that read gives
};

TEST(ReadOnlyFileRead, GivesTheSizeAndTheBytesFromTheStart) {
    const ReadRow rows[] = {
        {"whole file", "12345", 5, "12345"},
        {"more asked than held", "12345", 8, "12345"},
        {"part of the file", "12345", 2, "12"},
        {"nothing asked", "12345", 0, ""},
        {"binary bytes", std::string("\0\xFF\r\n", 4), 4, std::string("\0\xFF\r\n", 4)},
        {"empty file", "", 4, ""},
    };
    ScratchDirectory directory;
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.what);
        ReadOnlyFile file;
        ASSERT_TRUE(file.Open(directory.Write(u"read.ini", row.bytes)));
        uint64_t size = 99;
        ASSERT_TRUE(file.Size(size));
        EXPECT_EQ(size, row.bytes.size());
        // The extra byte keeps buffer[got] valid even for a full read, and the filler there shows
        // that nothing was written past the reported count.
        std::string buffer(row.length + 1, '#');
        uint32_t got = 99;
        ASSERT_TRUE(file.Read(&buffer[0], row.length, got));
        EXPECT_EQ(buffer.substr(0, got), row.first);
        EXPECT_EQ(buffer[got], '#');
    }
}

// Five bytes read three at a time come as 3, 2 and 0, and the last of these still returns true.
TEST(ReadOnlyFileRead, ContinuesWhereTheLastReadEnded) {
    ScratchDirectory directory;
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(directory.Write(u"read.ini", "abcde")));
    char buffer[4] = {};
    uint32_t got = 0;
    ASSERT_TRUE(file.Read(buffer, 3, got));
    EXPECT_EQ(std::string(buffer, got), "abc");
    ASSERT_TRUE(file.Read(buffer, 3, got));
    EXPECT_EQ(std::string(buffer, got), "de");
    ASSERT_TRUE(file.Read(buffer, 3, got));
    EXPECT_EQ(got, 0u);
}

TEST(ReadOnlyFileRead, FailsWithoutAnOpenFile) {
    ScratchDirectory directory;
    ReadOnlyFile file;
    // The failed open leaves the object without a file, which the calls below rely on.
    EXPECT_FALSE(file.Open(directory.WidePathOf(u"missing.ini")));
    uint64_t size = 0;
    EXPECT_FALSE(file.Size(size));
    char buffer[4];
    uint32_t got = 0;
    EXPECT_FALSE(file.Read(buffer, 4, got));
}

}  // namespace
}  // namespace taverlin::platform
