/*
 * Serves one client from a thread of its own: it accepts, greets, then reads in a loop, cutting
 * the bytes into commands in angle brackets, recording each and answering it from the table. Once
 * that thread runs, the socket is used only there; Push and the destructor post their work to it.
 * The recorded commands are what both threads touch, and a mutex guards them.
 */
#include "fake_socketcand_peer.h"

#include <chrono>
#include <memory>

namespace taverlin::tools {
namespace {

// Strips spaces only. Text of nothing but spaces gives an empty string, which the reader skips as
// no command.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

FakeSocketcandPeer::FakeSocketcandPeer(std::map<std::string, std::string> answers)
    : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      socket_(io_),
      work_(asio::make_work_guard(io_)),
      answers_(std::move(answers)) {
    // emplace leaves an existing key alone, so an answer given by the test wins over these
    // defaults.
    for (const char* word : {"open", "rawmode", "fdmode"}) answers_.emplace(word, "< ok >");
    answers_.emplace("echo", "< echo >");
    // Binding to port 0 let the system choose a free port; the real number is known only from the
    // bound acceptor.
    port_ = acceptor_.local_endpoint().port();
    acceptor_.async_accept(socket_, [this](const asio::error_code& error) {
        if (error) return;
        Write("< hi >", false);
        Read();
    });
    // Started last, when the port, the answers and the pending accept are in place.
    thread_ = std::thread([this] { io_.run(); });
}

FakeSocketcandPeer::~FakeSocketcandPeer() {
    asio::post(io_, [this] {
        asio::error_code ignored;
        acceptor_.close(ignored);
        socket_.close(ignored);
        // Closing ends the pending accept or read with an error, and its handler starts no other.
        // Dropping the work guard then lets run() return; without it the join below would wait
        // forever.
        work_.reset();
    });
    thread_.join();
}

void FakeSocketcandPeer::Push(const std::string& text, bool then_close) {
    // The text is captured by copy, because the caller's string may be gone when the handler runs.
    asio::post(io_, [this, text, then_close] { Write(text, then_close); });
}

void FakeSocketcandPeer::Write(const std::string& text, bool then_close) {
    asio::error_code ignored;
    // Small messages on loopback: a blocking write from the peer's own thread
    // keeps their order without a queue.
    asio::write(socket_, asio::buffer(text), ignored);
    if (then_close) {
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
}

void FakeSocketcandPeer::Read() {
    socket_.async_read_some(asio::buffer(input_), [this](const asio::error_code& error, size_t count) {
        if (error) return;
        // A read can end in the middle of a command or bring several, so the rest stays in
        // `pending_` for the next one.
        pending_.append(input_, count);
        for (size_t end = pending_.find('>'); end != std::string::npos; end = pending_.find('>')) {
            const size_t start = pending_.find('<');
            // A missing '<' gives npos, which is not below `end`, so stray text before a '>'
            // yields no command.
            const std::string command = start < end ? Trimmed(pending_.substr(start + 1, end - start - 1)) : "";
            pending_.erase(0, end + 1);
            if (command.empty()) continue;
            {
                // Recorded before the answer is written, so a client that has its answer can count
                // on the command being listed.
                std::lock_guard<std::mutex> lock(mutex_);
                commands_.push_back(command);
            }
            const std::string word = command.substr(0, command.find(' '));
            const auto answer = answers_.find(word);
            const bool frame = word == "send" || word == "fdsend" || word == "sendrtr";
            if (answer == answers_.end() && !frame) Write("< error unknown command " + word + " >", false);
            if (answer != answers_.end() && !answer->second.empty()) Write(answer->second, false);
        }
        if (socket_.is_open()) Read();
    });
}

std::vector<std::string> FakeSocketcandPeer::Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

// Looks through the whole record, so a command that came before the call counts. A limit of zero
// or less returns false without looking.
bool FakeSocketcandPeer::WaitForCommand(const std::string& word, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& command : Commands())
            if (command.substr(0, command.find(' ')) == word) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace taverlin::tools
