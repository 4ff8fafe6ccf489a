// Peak memory of one configuration load, in bytes per byte of text, for the
// shapes of text that cost most: a line of equals signs, many distinct
// entries, many empty lines. Each load runs in a child of its own, so the
// peak resident size belongs to that load alone. Prints "name value" lines.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "taverlin.h"

namespace {

constexpr size_t kTextBytes = size_t{16} << 20;

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string Text(const std::string& kind) {
    std::string text;
    // Built in place, so that building it never raises the peak above the
    // text itself.
    text.reserve(kTextBytes + 64);
    text = "[FORWARD]\r\n";
    if (kind == "equals") {
        text += "mode=";
        text.append(kTextBytes, '=');
    } else if (kind == "entries") {
        for (unsigned i = 0; text.size() < kTextBytes; ++i) text += "k" + std::to_string(i) + "=1\r\n";
    } else {
        for (; text.size() < kTextBytes;) text += "\r\n";
    }
    return text;
}

// The child's peak grows by the load's working set; the text is built first.
void Measure(const std::string& kind) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        const std::string text = Text(kind);
        const long before = PeakKilobytes();
        const TAVERLIN_ReferenceData reference{static_cast<uint32_t>(text.size()), text.data()};
        VELA_SetReference(44, 1, 0, TAVERLIN_REFERENCE_TEXT, &reference);
        const double per_byte = static_cast<double>(PeakKilobytes() - before) * 1024.0 / static_cast<double>(text.size());
        if (write(pipe_ends[1], &per_byte, sizeof per_byte) != sizeof per_byte) _exit(1);
        _exit(0);
    }
    close(pipe_ends[1]);
    double per_byte = -1;
    if (read(pipe_ends[0], &per_byte, sizeof per_byte) != sizeof per_byte) per_byte = -1;
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    std::printf("config.%s.bytes_per_text_byte %.3g\n", kind.c_str(), per_byte);
}

}  // namespace

int main() {
    for (const char* kind : {"equals", "entries", "empty_lines"}) Measure(kind);
    return 0;
}
