// Where the FormatConversion records begin, found against every kind of
// payload, damage and batching: no frame that was not sent, at most three
// records lost for one damaged, and the boundary back by the line's
// silences where it has them.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "receive/record_stream.h"
#include "support/format_stream.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::Payload;
using test::Piece;
using test::SentRecord;

constexpr uint64_t kMs = 1000;
constexpr size_t kRecords = 120;
constexpr size_t kDamaged = 40;  // the record that the damage strikes
constexpr size_t kBurstRecords = 20;

enum class Damage { kLost, kAdded, kFlipped, kMidStream, kTypeSwitch, kRestart };
enum class Batching { kBatches62, kBatches64, kBatches510, kBatches4096, kBursts, kNoSilence };

const char* NameOf(Damage damage) {
    switch (damage) {
    case Damage::kLost: return "lost byte";
    case Damage::kAdded: return "added byte";
    case Damage::kFlipped: return "flipped byte";
    case Damage::kMidStream: return "opened mid-stream";
    case Damage::kTypeSwitch: return "CAN/type switch";
    case Damage::kRestart: return "restart";
    }
    return "?";
}

const char* NameOf(Batching batching) {
    switch (batching) {
    case Batching::kBatches62: return "62-byte batches";
    case Batching::kBatches64: return "64-byte batches";
    case Batching::kBatches510: return "510-byte batches";
    case Batching::kBatches4096: return "4096-byte batches";
    case Batching::kBursts: return "bursts";
    case Batching::kNoSilence: return "no silence";
    }
    return "?";
}

struct Case {
    size_t size;
    Payload payload;
    Damage damage;
    size_t at;  // byte of the damaged record struck, or the cut into it
    Batching batching;
    uint32_t seed;

    std::string Name() const {
        std::ostringstream name;
        name << size << "-byte, " << test::NameOf(payload) << ", " << NameOf(damage) << " at " << at << ", "
             << NameOf(batching) << ", seed " << seed;
        return name.str();
    }
};

// The line's bytes with the damage done, and where each record begins on it.
struct Line {
    Bytes bytes;
    std::vector<size_t> starts;
    size_t begins = 0;  // the first byte the library sees
};

Line MakeLine(const std::vector<SentRecord>& records, const Case& c) {
    Line line;
    for (size_t n = 0; n < records.size(); ++n) {
        line.starts.push_back(line.bytes.size());
        Bytes record = records[n].bytes;
        if (n == kDamaged) {
            const auto at = record.begin() + static_cast<std::ptrdiff_t>(c.at);
            if (c.damage == Damage::kLost) record.erase(at);
            if (c.damage == Damage::kAdded) record.insert(at, 0x5A);
            if (c.damage == Damage::kFlipped) *at ^= 0x24;
            if (c.damage == Damage::kMidStream) line.begins = line.bytes.size() + c.at;
        }
        line.bytes.insert(line.bytes.end(), record.begin(), record.end());
    }
    return line;
}

// The reads and pauses the library meets, from `from` on.
std::vector<Piece> Batch(const Line& line, size_t from, Batching batching, std::mt19937& random) {
    std::vector<Piece> pieces;
    const auto add = [&](size_t begin, size_t end, uint64_t pause_us) {
        if (end > begin) pieces.push_back({pause_us, Bytes(line.bytes.begin() + begin, line.bytes.begin() + end)});
    };
    size_t batch = 0;
    switch (batching) {
    case Batching::kBatches62: batch = 62; break;
    case Batching::kBatches64: batch = 64; break;
    case Batching::kBatches510: batch = 510; break;
    case Batching::kBatches4096: batch = 4096; break;
    case Batching::kNoSilence: batch = 5120; break;
    case Batching::kBursts:
        for (size_t n = 0; n < line.starts.size(); n += kBurstRecords) {
            const size_t end = n + kBurstRecords < line.starts.size() ? line.starts[n + kBurstRecords] : line.bytes.size();
            if (end <= from) continue;
            add(std::max(from, line.starts[n]), end, pieces.empty() ? 0 : 10 * kMs);
        }
        return pieces;
    }
    for (size_t at = from; at < line.bytes.size(); at += batch) {
        const uint64_t pause = batching == Batching::kNoSilence || pieces.empty() ? 0 : (random() % 31) * kMs;
        add(at, std::min(line.bytes.size(), at + batch), pause);
    }
    return pieces;
}

template <typename Record>
std::vector<Record> Run(const Line& line, const Case& c, RecordStream& stream) {
    std::mt19937 random(c.seed);
    test::StreamPlayer player({115200, 2 * kMs});
    const size_t cut = c.damage == Damage::kTypeSwitch || c.damage == Damage::kRestart
                           ? line.starts[kDamaged] + c.at
                           : line.begins;
    std::vector<Piece> before;
    std::vector<Piece> after = Batch(line, cut, c.batching, random);
    if (c.damage == Damage::kTypeSwitch || c.damage == Damage::kRestart) {
        before = {{0, Bytes(line.bytes.begin(), line.bytes.begin() + static_cast<std::ptrdiff_t>(cut))}};
    }
    if (c.damage == Damage::kTypeSwitch) {
        // Read under the other CAN/type until the switch.
        if (c.size == 13) {
            player.Play<FdReceiveRecord>(stream, before, true);
        } else {
            player.Play<ReceiveRecord>(stream, before, true);
        }
        // No quiet line in between: the switch comes mid-stream.
        return player.Play<Record>(stream, after, false);
    }
    if (c.damage == Damage::kRestart) {
        player.Play<Record>(stream, before, true);
        stream.BreakOff();
        return player.Play<Record>(stream, after, false);
    }
    return player.Play<Record>(stream, after, c.damage != Damage::kMidStream);
}

std::string MissingText(const test::Comparison& comparison, size_t from) {
    std::ostringstream text;
    text << ", missing:";
    for (size_t k : comparison.missing) text << " " << from + k;
    return text.str();
}

struct Outcome {
    test::Comparison comparison;
    StreamCounts counts;
    size_t expected_from = 0;  // the first sent record the library could see whole
};

Outcome Evaluate(const Case& c) {
    const std::vector<SentRecord> records = test::MakeRecords(c.payload, c.size, kRecords, c.seed);
    const Line line = MakeLine(records, c);
    RecordStream stream;
    Outcome outcome;
    const bool cut = c.damage == Damage::kMidStream || c.damage == Damage::kTypeSwitch || c.damage == Damage::kRestart;
    outcome.expected_from = cut ? kDamaged + 1 : 0;
    if (c.size == 13) {
        std::vector<CanFrame> sent;
        for (size_t n = outcome.expected_from; n < records.size(); ++n) sent.push_back(records[n].classic);
        outcome.comparison = test::Compare(sent, test::FramesOf(Run<ReceiveRecord>(line, c, stream)));
    } else {
        std::vector<CanFdFrame> sent;
        for (size_t n = outcome.expected_from; n < records.size(); ++n) sent.push_back(records[n].fd);
        outcome.comparison = test::Compare(sent, test::FramesOf(Run<FdReceiveRecord>(line, c, stream)));
    }
    outcome.counts = stream.counts();
    return outcome;
}

// Records that the rules let wait for the line: two boundaries fit
// everywhere (payloads that begin like a header) and nothing before the cut
// tells which is right.
bool Undecidable(const Case& c) {
    const bool cut = c.damage == Damage::kMidStream || c.damage == Damage::kTypeSwitch || c.damage == Damage::kRestart;
    return cut && c.payload == Payload::kHeaderLike && c.batching != Batching::kBursts;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    uint32_t seed = 1;
    for (size_t size : {size_t{13}, size_t{69}}) {
        const std::vector<size_t> struck = {0, 2, size / 2, size - 1};
        const std::vector<size_t> cuts = {1, 5, size - 1};
        for (Payload payload : {Payload::kVaried, Payload::kZero, Payload::kCounter, Payload::kHeaderLike,
                                Payload::kUnpadded}) {
            for (Batching batching : {Batching::kBatches62, Batching::kBatches64, Batching::kBatches510,
                                      Batching::kBatches4096, Batching::kBursts, Batching::kNoSilence}) {
                for (Damage damage : {Damage::kLost, Damage::kAdded, Damage::kFlipped}) {
                    for (size_t at : struck) cases.push_back({size, payload, damage, at, batching, seed++});
                }
                for (Damage damage : {Damage::kMidStream, Damage::kTypeSwitch, Damage::kRestart}) {
                    for (size_t at : cuts) cases.push_back({size, payload, damage, at, batching, seed++});
                }
            }
        }
    }
    return cases;
}

TEST(RecordPlacementTest, NoFrameMadeUpAndFewLost) {
    size_t undecided = 0;
    for (const Case& c : AllCases()) {
        const Outcome outcome = Evaluate(c);
        const test::Comparison& comparison = outcome.comparison;
        // A flipped data byte is no break of form: that one frame arrives changed.
        EXPECT_LE(comparison.made_up, c.damage == Damage::kFlipped ? 1u : 0u) << c.Name();
        if (Undecidable(c) && comparison.missing.size() > 3) {
            // Waiting, and saying so.
            EXPECT_GE(outcome.counts.undecided_boundaries, 1u) << c.Name();
            ++undecided;
            continue;
        }
        // Three around the damaged record; four where the damage shows a
        // record late and the search must begin past it.
        EXPECT_LE(comparison.missing.size(), 4u) << c.Name() << MissingText(comparison, outcome.expected_from);
        if (c.damage == Damage::kLost || c.damage == Damage::kAdded) {
            EXPECT_GT(outcome.counts.bytes_given_up, 0u) << c.Name();
            EXPECT_GE(outcome.counts.boundary_changes, 1u) << c.Name();
        }
        if (c.damage == Damage::kFlipped) {
            EXPECT_EQ(outcome.counts.boundary_changes, 0u) << c.Name();
        }
    }
    // The one undecidable kind of stream stays the exception.
    EXPECT_LT(undecided, AllCases().size() / 10);
}

}  // namespace
}  // namespace taverlin
