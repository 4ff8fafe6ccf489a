// The far end of a serial line, played by a test as the converter would: it
// writes bursts towards the library and reads what the library writes.
// The library reaches the line as the COM port DeviceIndex().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace taverlin::test {

class LinePeer {
public:
    // A fresh line, or nullptr with `why_not` set when this machine cannot
    // provide one (the caller then skips).
    static std::unique_ptr<LinePeer> Create(std::string* why_not);

    virtual ~LinePeer() = default;

    // The device index under which the library opens the other end.
    virtual uint32_t DeviceIndex() const = 0;
    // Writes the bytes at once, as one burst.
    virtual bool Write(const uint8_t* bytes, size_t length) = 0;
    bool Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }
    // Waits up to `timeout_ms` for a first byte, then collects bytes until
    // the line has been quiet for `quiet_ms`. Empty when nothing came.
    virtual std::vector<uint8_t> ReadBurst(uint32_t timeout_ms, uint32_t quiet_ms) = 0;
    // Waits up to `timeout_ms` until at least `count` bytes wait unread at
    // the library's end while no program holds its port; false when they
    // do not.
    virtual bool AwaitUnreadAtLibraryEnd(size_t count, uint32_t timeout_ms) = 0;
    // Stops taking bytes from the line (as hardware flow control holding it
    // would), until Resume.
    virtual bool HoldLine() = 0;
    virtual bool ResumeLine() = 0;
    // Drops the far end, as an unplugged cable would; Write and ReadBurst fail after.
    virtual void HangUp() = 0;
};

}  // namespace taverlin::test
