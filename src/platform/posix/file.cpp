// Files on POSIX: the wide path is named in UTF-8, the encoding of file names
// on the systems this backend serves.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace taverlin::platform {

namespace {

void AppendUtf8(uint32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// False for a lone surrogate: no UTF-8 name corresponds to it.
bool ToUtf8(const std::u16string& wide, std::string& out) {
    for (size_t at = 0; at < wide.size(); ++at) {
        const uint32_t unit = wide[at];
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 &&
            wide[at + 1] <= 0xDFFF) {
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (wide[++at] - 0xDC00u), out);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;
        } else {
            AppendUtf8(unit, out);
        }
    }
    return true;
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const std::u16string& path) {
    Close();
    std::string name;
    if (!ToUtf8(path, name)) return false;
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    handle_ = fd;
    // Only a regular file has a size to read; a directory or a device is refused.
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
