// The entry functions of the fuzz targets. Each takes one input of any size,
// checks its properties (aborting on a failure) and returns 0. libFuzzer
// calls them through libfuzzer_entry.cpp; the replay test calls them over
// the seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace taverlin::fuzz {

// INI text (the bytes widened one by one, or as 16-bit units) through
// LoadFromText.
int FuzzConfigText(const uint8_t* data, size_t size);
// The bytes as a file through LoadFromFile, against LoadFromText.
int FuzzConfigFile(const uint8_t* data, size_t size);
// Settings bytes and a read chunk through DecodeChunk / DecodeFdChunk.
int FuzzDecoders(const uint8_t* data, size_t size);
// Settings bytes and one record through EncodeFrame / EncodeFdFrame.
int FuzzEncoders(const uint8_t* data, size_t size);
// A sequence of segment frames through EncodeModbus / EncodeModbusFd.
int FuzzModbusSegments(const uint8_t* data, size_t size);
// A socketcand connection's bytes through the protocol text.
int FuzzSocketcand(const uint8_t* data, size_t size);
// A DBC file through LoadDbc, Decode and Encode.
int FuzzDbc(const uint8_t* data, size_t size);

}  // namespace taverlin::fuzz
