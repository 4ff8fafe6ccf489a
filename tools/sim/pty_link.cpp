#include "sim/pty_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace taverlin::sim {
namespace {

std::string LinkTarget(const std::string& link) {
    char buffer[4096];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

PtyLink::~PtyLink() {
    if (!link_.empty() && LinkTarget(link_) == target_) unlink(link_.c_str());
}

bool PtyLink::Create(const std::string& link, const std::string& target, std::string& error) {
    struct stat status {};
    if (lstat(link.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        error = "--link " + link + " exists and is not a symbolic link; it is left alone";
        return false;
    }
    // Made beside its place and renamed over it, the link is replaced in
    // one step: a program opening it meets the old pty or the new one.
    const std::string fresh = link + ".new" + std::to_string(getpid());
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
        error = "cannot make the link " + link + ": " + std::strerror(errno);
        unlink(fresh.c_str());
        return false;
    }
    link_ = link;
    target_ = target;
    return true;
}

}  // namespace taverlin::sim
