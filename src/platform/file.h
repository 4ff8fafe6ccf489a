// Reading a whole small file named by a wide path.
#pragma once

#include <cstdint>
#include <string>

namespace taverlin::platform {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens an existing file for reading; others may write or delete it
    // meanwhile, but on Windows no one else may hold it open for reading.
    // POSIX names the file in UTF-8 and accepts only a regular file. False
    // when it cannot be opened.
    bool Open(const std::u16string& path);
    // The size in bytes (on Windows only its low 32 bits); false when it
    // cannot be read.
    bool Size(uint64_t& size) const;
    // Reads up to `length` bytes from the current position in one call;
    // false on a read error.
    bool Read(char* buffer, uint32_t length, uint32_t& got);

private:
    void Close();
    intptr_t handle_ = -1;
};

}  // namespace taverlin::platform
