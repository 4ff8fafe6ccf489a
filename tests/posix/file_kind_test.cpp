/*
 * Checks which paths ReadOnlyFile::Open accepts. The test first fills a scratch directory with
 * regular files, a symbolic link and a named pipe, then runs a table of paths through a fresh
 * ReadOnlyFile each and compares the result with the row's expectation.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "support/scratch_directory.h"

namespace taverlin::platform {
namespace {

using test::ScratchDirectory;

struct OpenRow {
    const char* what;
    std::u16string path;
    bool opens;
};

TEST(FileKindOpen, AcceptsOnlyRegularFilesNamedInUtf8) {
    ScratchDirectory directory;
    const std::u16string regular = directory.Write(u"regular.ini", "[UART]\r\n");
    // U+00E4, U+20AC and the surrogate pair for U+1F600 take two, three and four bytes in UTF-8,
    // so one name covers each multi-byte length.
    const std::u16string named = directory.Write(u"\x00E4\x20AC\xD83D\xDE00.ini", "[UART]\r\n");
    const std::u16string link = directory.WidePathOf(u"link.ini");
    ASSERT_EQ(::symlink(directory.PathOf(u"regular.ini").c_str(),
                        directory.PathOf(u"link.ini").c_str()),
              0);
    // Opening a pipe for reading would wait for a writer; it must be refused at once.
    const std::u16string fifo = directory.WidePathOf(u"fifo");
    ASSERT_EQ(::mkfifo(directory.PathOf(u"fifo").c_str(), 0600), 0);

    const OpenRow rows[] = {
        {"regular file", regular, true},
        {"two-, three- and four-byte UTF-8 name", named, true},
        {"symbolic link to a regular file", link, true},
        {"directory", directory.WidePathOf(u""), false},
        {"character device", u"/dev/null", false},
        {"named pipe", fifo, false},
        {"missing file", directory.WidePathOf(u"missing.ini"), false},
        {"lone surrogate in the name", directory.WidePathOf(u"") + u"\xD83D.ini", false},
        {"empty path", u"", false},
    };
    for (const OpenRow& row : rows) {
        SCOPED_TRACE(row.what);
        ReadOnlyFile file;
        EXPECT_EQ(file.Open(row.path), row.opens);
    }
}

}  // namespace
}  // namespace taverlin::platform
