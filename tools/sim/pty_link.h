// A stable name for the simulator's pseudo-terminal: a symbolic link that
// exists while the simulator runs. A lock file beside it (LINK.lock, holding
// the owner's process id) marks the name as taken: a second simulator given
// the same name is refused, so a library that opened the link keeps talking
// to the simulator it found. A simulator that ended without cleaning up
// holds no lock, and a restarted one takes the name over.
#pragma once

#include <string>

namespace taverlin::sim {

class PtyLink {
public:
    PtyLink() = default;
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;
    // Removes the link and its lock file.
    ~PtyLink();

    // Points `link` at `target`, replacing a link that no running simulator
    // holds (never another kind of file). False with a message in `error`.
    bool Create(const std::string& link, const std::string& target, std::string& error);

private:
    bool Lock(const std::string& link, std::string& error);

    std::string link_;
    std::string target_;
    std::string lock_path_;
    int lock_fd_ = -1;
};

}  // namespace taverlin::sim
