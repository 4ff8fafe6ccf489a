// A program run by the tests: its standard input, output and error through
// pipes, extra environment variables, and waits with generous limits.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace taverlin::tools {

using Environment = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // ends a program that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::vector<std::string>& argv, const Environment& environment = {});
    void Write(const std::string& text);
    void CloseInput();

    // Collects output until `done` holds or `limit_ms` passes; false then.
    bool WaitFor(const std::function<bool()>& done, int limit_ms);
    // The exit status, or -1 when the program had to be killed after
    // `limit_ms` or died of a signal.
    int Wait(int limit_ms);
    // SIGTERM, then Wait.
    int Stop(int limit_ms);

    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void Pump(int timeout_ms);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
};

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end (killed after 20 s).
Result RunProgram(const std::vector<std::string>& argv, const Environment& environment = {}, const std::string& input = "");

}  // namespace taverlin::tools
