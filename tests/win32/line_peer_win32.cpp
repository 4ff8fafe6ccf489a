// The far end of a line under Wine: scripts/with-wine-ports.sh joins pairs
// of COM ports through linked pseudo-terminals and lists them in
// TAVERLIN_TEST_COM_PAIRS as "library:peer,..."; the peer side is driven
// here with plain kernel32 calls.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "support/line_peer.h"

namespace taverlin::test {

namespace {

struct ComPair {
    uint32_t library;
    uint32_t peer;
};

std::vector<ComPair> ParsePairs(const char* text) {
    std::vector<ComPair> pairs;
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos) continue;
        pairs.push_back({static_cast<uint32_t>(std::stoul(item.substr(0, colon))),
                         static_cast<uint32_t>(std::stoul(item.substr(colon + 1)))});
    }
    return pairs;
}

// Pairs are handed out in turn and come back when their peer is destroyed,
// so consecutive tests use different lines and leftovers of one test do not
// reach the next.
class PairPool {
public:
    static PairPool& Instance() {
        static PairPool pool;
        return pool;
    }

    bool Take(size_t& slot, ComPair& pair, std::string* why_not) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (pairs_.empty()) {
            if (why_not) {
                *why_not = "TAVERLIN_TEST_COM_PAIRS names no COM port pair; "
                           "run the tests under scripts/with-wine-ports.sh";
            }
            return false;
        }
        for (size_t step = 0; step < pairs_.size(); ++step) {
            const size_t candidate = (next_ + step) % pairs_.size();
            if (in_use_[candidate]) continue;
            in_use_[candidate] = true;
            next_ = candidate + 1;
            slot = candidate;
            pair = pairs_[candidate];
            return true;
        }
        if (why_not) *why_not = "every COM port pair of TAVERLIN_TEST_COM_PAIRS is in use";
        return false;
    }

    void Give(size_t slot) {
        std::lock_guard<std::mutex> guard(mutex_);
        in_use_[slot] = false;
    }

private:
    PairPool() {
        const char* text = std::getenv("TAVERLIN_TEST_COM_PAIRS");
        if (text != nullptr) pairs_ = ParsePairs(text);
        in_use_.assign(pairs_.size(), false);
    }

    std::mutex mutex_;
    std::vector<ComPair> pairs_;
    std::vector<bool> in_use_;
    size_t next_ = 0;
};

// Runs one overlapped read or write, begun by `start`, to its end. The
// port's time-outs bound reads; `limit_ms` is a safety net after which the
// operation is cancelled.
template <typename Start>
bool Complete(HANDLE port, Start start, DWORD limit_ms, DWORD& moved) {
    moved = 0;
    OVERLAPPED record = {};
    record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (record.hEvent == nullptr) return false;
    const BOOL started = start(&record);
    bool ok = false;
    if (started || GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(record.hEvent, limit_ms) != WAIT_OBJECT_0) CancelIo(port);
        ok = GetOverlappedResult(port, &record, &moved, TRUE) != 0;
    }
    CloseHandle(record.hEvent);
    return ok;
}

class ComPairPeer final : public LinePeer {
public:
    ComPairPeer(size_t slot, uint32_t library_index, HANDLE port)
        : slot_(slot), library_index_(library_index), port_(port) {}

    ~ComPairPeer() override {
        HangUp();
        PairPool::Instance().Give(slot_);
    }

    uint32_t DeviceIndex() const override { return library_index_; }

    bool Write(const uint8_t* bytes, size_t length) override {
        if (port_ == INVALID_HANDLE_VALUE) return false;
        const DWORD size = static_cast<DWORD>(length);
        const auto start = [&](OVERLAPPED* record) {
            return WriteFile(port_, bytes, size, nullptr, record);
        };
        DWORD written = 0;
        return Complete(port_, start, kWriteLimitMs, written) && written == length;
    }

    std::vector<uint8_t> ReadBurst(uint32_t timeout_ms, uint32_t quiet_ms) override {
        std::vector<uint8_t> burst;
        if (port_ == INVALID_HANDLE_VALUE || held_) return burst;
        // The first read waits up to timeout_ms for a byte, each further one
        // up to quiet_ms; a read ends after quiet_ms without a byte.
        uint32_t wait_ms = timeout_ms;
        for (;;) {
            if (!WaitForBytes(wait_ms, quiet_ms)) break;
            uint8_t chunk[4096];
            const auto start = [&](OVERLAPPED* record) {
                return ReadFile(port_, chunk, sizeof(chunk), nullptr, record);
            };
            DWORD got = 0;
            if (!Complete(port_, start, wait_ms + kSafetyMs, got) || got == 0) break;
            burst.insert(burst.end(), chunk, chunk + got);
            wait_ms = quiet_ms;
        }
        return burst;
    }

    // The library's port, opened for as long as it takes to see the bytes
    // in its input queue; closing it leaves them there.
    bool AwaitUnreadAtLibraryEnd(size_t count, uint32_t timeout_ms) override {
        const std::wstring name = L"\\\\.\\COM" + std::to_wstring(library_index_);
        const HANDLE port =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port == INVALID_HANDLE_VALUE) return false;
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        bool there = false;
        for (;;) {
            DWORD errors = 0;
            COMSTAT status = {};
            if (!ClearCommError(port, &errors, &status)) break;
            there = status.cbInQue >= count;
            if (there || GetTickCount64() >= deadline) break;
            // The queue fills as socat passes the bytes on; it signals
            // nothing that a closed port could wait for.
            Sleep(10);
        }
        CloseHandle(port);
        return there;
    }

    // The line has no flow control, so holding it means not reading: the
    // library's writes stall once the terminals' and socat's buffers (some
    // tens of kilobytes) are full.
    bool HoldLine() override {
        held_ = true;
        return port_ != INVALID_HANDLE_VALUE;
    }

    bool ResumeLine() override {
        held_ = false;
        return port_ != INVALID_HANDLE_VALUE;
    }

    void HangUp() override {
        if (port_ == INVALID_HANDLE_VALUE) return;
        CloseHandle(port_);
        port_ = INVALID_HANDLE_VALUE;
    }

private:
    static constexpr DWORD kWriteLimitMs = 5000;
    static constexpr DWORD kSafetyMs = 5000;

    // A read waits up to `wait_ms` in all and ends once the line has been
    // quiet for `quiet_ms` after a byte.
    bool WaitForBytes(uint32_t wait_ms, uint32_t quiet_ms) {
        COMMTIMEOUTS timeouts = {};
        timeouts.ReadIntervalTimeout = quiet_ms > 0 ? quiet_ms : 1;
        timeouts.ReadTotalTimeoutConstant = wait_ms > 0 ? wait_ms : 1;
        return SetCommTimeouts(port_, &timeouts) != 0;
    }

    size_t slot_;
    uint32_t library_index_;
    HANDLE port_;
    std::atomic<bool> held_{false};
};

HANDLE OpenPeerPort(uint32_t number) {
    const std::wstring name = L"\\\\.\\COM" + std::to_wstring(number);
    const HANDLE port = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) return port;
    // Raw 8N1 without flow control: the bytes pass exactly as written.
    DCB settings = {};
    settings.DCBlength = sizeof(settings);
    GetCommState(port, &settings);
    settings.BaudRate = CBR_115200;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    if (!SetCommState(port, &settings)) {
        CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }
    PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return port;
}

}  // namespace

std::unique_ptr<LinePeer> LinePeer::Create(std::string* why_not) {
    size_t slot = 0;
    ComPair pair = {};
    if (!PairPool::Instance().Take(slot, pair, why_not)) return nullptr;
    const HANDLE port = OpenPeerPort(pair.peer);
    if (port == INVALID_HANDLE_VALUE) {
        PairPool::Instance().Give(slot);
        if (why_not) *why_not = "cannot open the peer port COM" + std::to_string(pair.peer);
        return nullptr;
    }
    return std::make_unique<ComPairPeer>(slot, pair.library, port);
}

}  // namespace taverlin::test
