// A stable name for the simulator's pseudo-terminal: a symbolic link that
// exists while the simulator runs. A restarted simulator takes the name
// over, so TAVERLIN_COMn=LINK never leads to a pty another program owns.
#pragma once

#include <string>

namespace taverlin::sim {

class PtyLink {
public:
    PtyLink() = default;
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;
    // Removes the link, unless a later simulator has taken it over.
    ~PtyLink();

    // Points `link` at `target`, replacing an earlier link (never another
    // kind of file). False with a message in `error`.
    bool Create(const std::string& link, const std::string& target, std::string& error);

private:
    std::string link_;
    std::string target_;
};

}  // namespace taverlin::sim
