// A pseudo-terminal standing in for the converter's serial line: the library
// opens the slave side as COM<index>, the benchmark plays the converter on
// the master side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

class PtyLine {
public:
    // Opens a raw pseudo-terminal and maps COM<com_index> to its slave.
    explicit PtyLine(uint32_t com_index);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    int master() const { return master_; }
    // Kept open so that the bytes still waiting for the reader can be counted.
    int slave() const { return slave_; }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Writes every byte, waiting while the terminal's buffer is full.
void WriteAll(int fd, const uint8_t* bytes, size_t length);

// Waits until the reader of `slave` has taken every byte written to the
// master and returns when it took the last one (MonotonicNs).
int64_t WaitTaken(int slave);

}  // namespace bench
