/*
 * Runs another program with its three standard streams on pipes and gathers what it prints. Start
 * forks and keeps the parent's pipe ends; Write and CloseInput feed the program; WaitFor and Wait
 * call Pump again and again, which moves output into out_ and err_. A descriptor of -1 means
 * closed and a pid_ of -1 means there is no process to signal or reap, and the methods steer by
 * these two marks. Start has to come first, and Wait or the destructor reaps the process.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace taverlin::tools {
namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sets the descriptor to -1, so a second call does nothing and cannot close a number the system
// has since given to another file.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
    // Wait resets pid_ once it has reaped the process, so a pid still held here belongs to a child
    // not yet waited for.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    CloseFd(in_);
    CloseFd(out_fd_);
    CloseFd(err_fd_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& environment) {
    int in[2], out[2], err[2];
    // Close-on-exec removes the program's spare copies of the pipe ends; dup2 clears the flag on
    // descriptors 0 to 2. Otherwise the program would itself hold the write end of its input and
    // never see end of file there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Added to the inherited environment; the 1 replaces a variable that already exists.
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execv(args[0], args.data());
        // Reached only when execv fails. Start has still returned true in the parent, so a wrong
        // path shows up as exit status 127 from Wait. _exit leaves the parent's copied stdio
        // buffers unflushed.
        _exit(127);
    }
    // While the parent held these write ends open, reading output would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    signal(SIGPIPE, SIG_IGN);  // a program that has ended must not end the test
    return pid_ > 0;
}

void ChildProcess::Write(const std::string& text) {
    size_t done = 0;
    // A pipe may take only part of the text, so the loop goes on from what was accepted. An error
    // ends it without a report.
    while (in_ >= 0 && done < text.size()) {
        const ssize_t put = write(in_, text.data() + done, text.size() - done);
        if (put <= 0) return;
        done += static_cast<size_t>(put);
    }
}

void ChildProcess::CloseInput() { CloseFd(in_); }

void ChildProcess::Pump(int timeout_ms) {
    // poll skips a negative descriptor and leaves its revents at 0, so a closed stream needs no
    // special case.
    pollfd waits[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(waits, 2, timeout_ms) <= 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // A hang-up counts as well as data: read then returns what is left, and 0 once the pipe is
        // empty, which closes the descriptor.
        if (waits[i].revents == 0) continue;
        int& fd = i == 0 ? out_fd_ : err_fd_;
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got > 0)
            (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(got));
        else
            CloseFd(fd);
    }
}

bool ChildProcess::WaitFor(const std::function<bool()>& done, int limit_ms) {
    const int64_t end = NowMs() + limit_ms;
    while (!done()) {
        // With both streams closed no more output can arrive, so waiting out the limit would be
        // pointless.
        if (NowMs() >= end || (out_fd_ < 0 && err_fd_ < 0)) return done();
        Pump(20);
    }
    return true;
}

// Reads output while it waits, because a program that fills a pipe nobody empties would block and
// never end. Returns -1 at once if nothing was started or the process was already reaped.
int ChildProcess::Wait(int limit_ms) {
    if (pid_ <= 0) return -1;
    const int64_t end = NowMs() + limit_ms;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && NowMs() < end) {
        if (out_fd_ >= 0 || err_fd_ >= 0)
            Pump(20);
        else
            usleep(5000);
    }
    if (ended == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }
    // The process is reaped and its number may be reused, so nothing may signal it any more. The
    // drain below stops at end of file on both streams or after 50 rounds, since a grandchild can
    // keep the pipes open.
    pid_ = -1;
    // What the program wrote just before it ended.
    for (int i = 0; i < 50 && (out_fd_ >= 0 || err_fd_ >= 0); ++i) Pump(100);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program that does not handle SIGTERM dies of the signal and gives -1; one that catches it and
// exits gives its own status. Closing the input also lets a program that reads to end of file
// finish.
int ChildProcess::Stop(int limit_ms) {
    if (pid_ > 0) kill(pid_, SIGTERM);
    CloseInput();
    return Wait(limit_ms);
}

Result RunProgram(const std::vector<std::string>& argv, const Environment& environment, const std::string& input) {
    ChildProcess child;
    Result result;
    if (!child.Start(argv, environment)) return result;
    child.Write(input);
    child.CloseInput();
    result.status = child.Wait(20000);
    result.out = child.out();
    result.err = child.err();
    return result;
}

}  // namespace taverlin::tools
