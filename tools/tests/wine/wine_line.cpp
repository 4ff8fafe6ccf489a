#include "wine/wine_line.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace taverlin::tools {
namespace {

// The program `name` as found on PATH, or empty.
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        // The last folder has no colon after it, so npos is cut to the length; start then passes
        // the end and the loop stops.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// The target of the symbolic link `link`, or empty.
std::string LinkTarget(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

}  // namespace

WineLine FindWineLine(const char* variable) {
    WineLine line;
    const char* program = std::getenv(variable);
    const char* pairs = std::getenv("TAVERLIN_TEST_COM_PAIRS");
    const char* prefix = std::getenv("WINEPREFIX");
    if (program == nullptr) {
        line.why_not = std::string(variable) + " names no program";
        return line;
    }
    line.program = program;
    if (pairs == nullptr || prefix == nullptr) {
        line.why_not = "no COM port pairs: run under scripts/with-wine-ports.sh";
        return line;
    }
    line.wine = OnPath("wine");
    if (line.wine.empty()) {
        line.why_not = "wine is not on PATH";
        return line;
    }
    const std::string first = std::string(pairs).substr(0, std::string(pairs).find(','));
    const size_t colon = first.find(':');
    if (colon == std::string::npos) {
        line.why_not = "TAVERLIN_TEST_COM_PAIRS names no pair";
        return line;
    }
    line.com = first.substr(0, colon);
    line.device = LinkTarget(std::string(prefix) + "/dosdevices/com" + line.com);
    line.peer = LinkTarget(std::string(prefix) + "/dosdevices/com" + first.substr(colon + 1));
    if (line.device.empty() || line.peer.empty()) line.why_not = "no devices behind COM" + first;
    return line;
}

}  // namespace taverlin::tools
