// The DBC decoder's cost: one frame of a message with 20 signals decoded to
// values, and to the text taverlin-dump prints; and the load of a file of
// 10,000 signals.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dbc/database.h"
#include "dump_view/decoded_frames.h"

namespace taverlin {
namespace {

// 20 signals of 12 bits in 32 bytes, every other one Motorola, signed and
// scaled, with a value table on one: what an ordinary CAN FD message holds.
std::string TwentySignals() {
    std::string text = "VERSION \"\"\nNS_ :\nBS_:\nBU_: A B\nBO_ 291 Wide: 32 A\n";
    for (int s = 0; s < 20; ++s) {
        const int first = s * 12;  // counted from the top of byte 0 for Motorola
        const bool intel = s % 2 == 0;
        const int start = intel ? first : first / 8 * 8 + 7 - first % 8;
        text += " SG_ Signal" + std::to_string(s) + " : " + std::to_string(start) + "|12@" + (intel ? "1" : "0") +
                (s % 3 ? "-" : "+") + " (0.1,-20) [0|0] \"unit\" B\n";
    }
    return text + "VAL_ 291 Signal4 0 \"zero\" 1 \"one\" ;\n";
}

tools::BusFrame WideFrame() {
    tools::BusFrame frame;
    frame.id = 0x123;
    frame.fd = true;
    frame.len = 32;
    for (uint8_t i = 0; i < 32; ++i) frame.data[i] = static_cast<uint8_t>(i * 37 + 11);
    return frame;
}

void BM_DbcDecode20Signals(benchmark::State& state) {
    dbc::Database database;
    dbc::LoadError error;
    if (!dbc::LoadDbc(TwentySignals(), database, error)) state.SkipWithError(error.Text().c_str());
    const dbc::Message& message = database.messages().front();
    const tools::BusFrame frame = WideFrame();
    std::vector<dbc::SignalValue> values;
    for (auto _ : state) {
        dbc::Decode(message, frame.data, frame.len, values);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.len));
}
BENCHMARK(BM_DbcDecode20Signals);

void BM_DbcDumpText20Signals(benchmark::State& state) {
    dbc::Database database;
    dbc::LoadError error;
    if (!dbc::LoadDbc(TwentySignals(), database, error)) state.SkipWithError(error.Text().c_str());
    const tools::DecodedFrames decoded({database}, false);
    const tools::BusFrame frame = WideFrame();
    std::string text;
    for (auto _ : state) {
        decoded.Text(frame, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.len));
}
BENCHMARK(BM_DbcDumpText20Signals);

void BM_DbcLoad10000Signals(benchmark::State& state) {
    std::string text = "VERSION \"\"\nNS_ :\nBS_:\nBU_: A B\n";
    for (int m = 0; m < 1000; ++m) {
        text += "BO_ " + std::to_string(m) + " Message" + std::to_string(m) + ": 8 A\n";
        for (int s = 0; s < 10; ++s)
            text += " SG_ Signal" + std::to_string(s) + " : " + std::to_string(s * 6) + "|6@1- (0.5,-10) [-26|5.5] \"u\" B\n";
        text += "CM_ SG_ " + std::to_string(m) + " Signal3 \"a comment\";\n";
    }
    for (auto _ : state) {
        dbc::Database database;
        dbc::LoadError error;
        benchmark::DoNotOptimize(dbc::LoadDbc(text, database, error));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DbcLoad10000Signals)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace taverlin

BENCHMARK_MAIN();
