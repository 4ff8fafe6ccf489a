#include "sim/pty_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace taverlin::sim {
namespace {

constexpr int kLockAttempts = 5;

std::string LinkTarget(const std::string& link) {
    char buffer[4096];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

// The process id the owner wrote into its lock file, or empty.
std::string OwnerOf(int fd) {
    char buffer[32] = {};
    const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0) return "";
    std::string text(buffer, static_cast<size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The lock is ours only while the path still names the locked file: an
// owner that ended may have removed it between our open and our flock.
bool SameFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

PtyLink::~PtyLink() {
    if (!link_.empty() && LinkTarget(link_) == target_) unlink(link_.c_str());
    if (lock_fd_ >= 0) {
        unlink(lock_path_.c_str());
        close(lock_fd_);
    }
}

bool PtyLink::Lock(const std::string& link, std::string& error) {
    const std::string path = link + ".lock";
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot make the lock file " + path + ": " + std::strerror(errno);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const std::string owner = OwnerOf(fd);
            close(fd);
            error = "--link " + link + " is in use by another taverlin-sim" +
                    (owner.empty() ? std::string() : " (process " + owner + ")") +
                    ": stop that one first, or give this one another name";
            return false;
        }
        if (!SameFile(fd, path)) {
            close(fd);
            continue;
        }
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            error = "cannot write the lock file " + path + ": " + std::strerror(errno);
            unlink(path.c_str());
            close(fd);
            return false;
        }
        lock_fd_ = fd;
        lock_path_ = path;
        return true;
    }
    error = "cannot take the lock file " + path + ": it keeps being replaced";
    return false;
}

bool PtyLink::Create(const std::string& link, const std::string& target, std::string& error) {
    struct stat status {};
    if (lstat(link.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        error = "--link " + link + " exists and is not a symbolic link; it is left alone";
        return false;
    }
    if (!Lock(link, error)) return false;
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
