#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "support/scratch_directory.h"

namespace taverlin::platform {
namespace {

using test::ScratchDirectory;

struct SharingRow {
    const char* what;
    DWORD other_access;  // how another handle already holds the file
    DWORD other_share;
    bool opens;
};

// The file is opened for reading with write and delete sharing only, so an
// earlier reader locks it out while a writer or deleter that shares reading
// does not.
TEST(ReadOnlyFileSharing, RefusesWhenAnotherHandleReads) {
    const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const SharingRow rows[] = {
        {"another reader", GENERIC_READ, share_all, false},
        {"another reader and writer", GENERIC_READ | GENERIC_WRITE, share_all, false},
        {"a writer sharing everything", GENERIC_WRITE, share_all, true},
        {"a deleter sharing everything", DELETE, share_all, true},
        {"a writer not sharing reads", GENERIC_WRITE, FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
        {"a writer sharing reads only", GENERIC_WRITE, FILE_SHARE_READ, true},
        {"attributes only", FILE_READ_ATTRIBUTES, share_all, true},
    };
    ScratchDirectory directory;
    const std::u16string path = directory.Write(u"shared.ini", "[UART]\r\n");
    for (const SharingRow& row : rows) {
        SCOPED_TRACE(row.what);
        const HANDLE other = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()),
                                         row.other_access, row.other_share, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        ReadOnlyFile file;
        EXPECT_EQ(file.Open(path), row.opens);
        CloseHandle(other);
    }
}

}  // namespace
}  // namespace taverlin::platform
