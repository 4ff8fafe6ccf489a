// A socketcand server played by a test, on a loopback port: it greets one
// client, answers its commands from a table, records what it was sent, and
// writes what the test pushes (frames, an error, the end of the connection)
// when the test says so. For the client's side of the protocol's extensions
// where the real server's support is not there to test against.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace taverlin::tools {

class FakeSocketcandPeer {
public:
    // `answers` maps a command's first word to the reply: open, rawmode and
    // fdmode get "< ok >" unless the table says otherwise; echo gets
    // "< echo >"; a frame (send, fdsend, sendrtr) gets nothing; a word the
    // table lacks gets an error, an empty answer none.
    explicit FakeSocketcandPeer(std::map<std::string, std::string> answers);
    ~FakeSocketcandPeer();
    FakeSocketcandPeer(const FakeSocketcandPeer&) = delete;
    FakeSocketcandPeer& operator=(const FakeSocketcandPeer&) = delete;

    uint16_t port() const { return port_; }
    // "127.0.0.1:PORT" for --server.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Writes `text` to the client; with `then_close` the connection ends
    // after it.
    void Push(const std::string& text, bool then_close = false);

    // The commands the client sent so far, their text between the brackets
    // trimmed.
    std::vector<std::string> Commands();
    // Waits up to `limit_ms` for a command whose first word is `word`.
    bool WaitForCommand(const std::string& word, int limit_ms);

private:
    void Read();
    void Write(const std::string& text, bool then_close);

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::map<std::string, std::string> answers_;
    char input_[1024] = {};
    std::string pending_;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

}  // namespace taverlin::tools
