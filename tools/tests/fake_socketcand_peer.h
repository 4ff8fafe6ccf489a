// A socketcand server played by a test, on a loopback port: it greets each
// client, answers their commands from a table, records what it was sent, and
// writes what the test pushes (frames, an error, the end of the connection)
// when the test says so; given bus names, it serves them one a connection,
// as a server of several buses does. For the client's side of the protocol's extensions
// where the real server's support is not there to test against.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <map>
#include <memory>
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

    // The buses of a server of several: open is answered for them alone,
    // another name gets the error that names them, and the end of the
    // connection.
    struct Buses {
        std::vector<std::string> names;
    };
    FakeSocketcandPeer(std::map<std::string, std::string> answers, Buses buses);
    ~FakeSocketcandPeer();
    FakeSocketcandPeer(const FakeSocketcandPeer&) = delete;
    FakeSocketcandPeer& operator=(const FakeSocketcandPeer&) = delete;

    uint16_t port() const { return port_; }
    // "127.0.0.1:PORT" for --server.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Writes `text` to every client; with `then_close` the connections end
    // after it.
    void Push(const std::string& text, bool then_close = false);
    // Writes each text to the clients that opened its bus, all in one go;
    // with `then_close` their connections end after it.
    void PushTo(const std::map<std::string, std::string>& by_bus, bool then_close = false);

    // The commands the clients sent so far, their text between the brackets
    // trimmed.
    std::vector<std::string> Commands();
    // Those sent by the clients that opened `bus`, after their open.
    std::vector<std::string> CommandsOn(const std::string& bus);
    // Waits up to `limit_ms` for a command whose first word is `word`.
    bool WaitForCommand(const std::string& word, int limit_ms);

private:
    struct Client {
        explicit Client(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        char input[1024] = {};
        std::string pending;
        std::string bus;  // the bus it opened
    };

    void Accept();
    void Read(Client& client);
    void Answer(Client& client, const std::string& command);
    void Write(Client& client, const std::string& text, bool then_close);

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::map<std::string, std::string> answers_;
    std::vector<std::string> buses_;
    std::vector<std::unique_ptr<Client>> clients_;  // on the peer's thread only
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> commands_;
    std::map<std::string, std::vector<std::string>> commands_on_;  // by bus
    std::thread thread_;
};

}  // namespace taverlin::tools
