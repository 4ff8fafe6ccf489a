// Files on POSIX: the wide path is named in UTF-8, the encoding of file names
// on the systems this backend serves.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/utf8_path.h"

namespace taverlin::platform {


ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const std::u16string& path) {
    Close();
    std::string name;
    if (!ToUtf8(path, name)) return false;
    // O_NONBLOCK keeps a named pipe from holding the open until a writer
    // comes; it is refused below like every file that is not regular.
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    handle_ = fd;
    // Only a regular file has a size to read.
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        Close();
        return false;
    }
    return true;
}

bool ReadOnlyFile::Size(uint64_t& size) const {
    struct stat status;
    if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &status) != 0) return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool ReadOnlyFile::Read(char* buffer, uint32_t length, uint32_t& got) {
    if (handle_ < 0) return false;
    ssize_t count;
    do {
        count = ::read(static_cast<int>(handle_), buffer, length);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return false;
    got = static_cast<uint32_t>(count);
    return true;
}

void ReadOnlyFile::Close() {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace taverlin::platform
