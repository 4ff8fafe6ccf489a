// The far end of every serial port that the library opens in this test
// program. The platform's serial line is replaced by a script, so that a
// test can make single reads and writes fail, which no real line can be
// made to do on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace taverlin::test::scripted {

using Bytes = std::vector<uint8_t>;

// Forgets every queued read and everything written; writes succeed again
// and reads wait for what is queued.
void Reset();
// The next reads give these bytes as one burst, a silence after them.
void QueueBurst(const Bytes& bytes);
// The next `count` reads fail, as a driver error would.
void QueueReadFailures(uint32_t count);
// While on, every read fails at once, queued or not.
void FailEveryRead(bool on);
// Waits until every queued read has been made; false after `timeout_ms`.
bool WaitUntilTaken(uint32_t timeout_ms);
// Reads made since Reset, failed or not.
uint32_t ReadsMade();

// Writes take `bytes` more bytes in all; the write that would pass them
// takes what is left and fails, and so do the writes after it.
void LimitWrites(size_t bytes);
// Every byte the library has written since Reset.
Bytes Written();

}  // namespace taverlin::test::scripted
