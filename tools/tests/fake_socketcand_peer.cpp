#include "fake_socketcand_peer.h"

#include <algorithm>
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
    : FakeSocketcandPeer(std::move(answers), Buses{}) {}

FakeSocketcandPeer::FakeSocketcandPeer(std::map<std::string, std::string> answers, Buses buses)
    : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      work_(asio::make_work_guard(io_)),
      answers_(std::move(answers)),
      buses_(std::move(buses.names)) {
    for (const char* word : {"open", "rawmode", "fdmode"}) answers_.emplace(word, "< ok >");
    answers_.emplace("echo", "< echo >");
    port_ = acceptor_.local_endpoint().port();
    Accept();
    thread_ = std::thread([this] { io_.run(); });
}

FakeSocketcandPeer::~FakeSocketcandPeer() {
    asio::post(io_, [this] {
        asio::error_code ignored;
        acceptor_.close(ignored);
        for (auto& client : clients_) client->socket.close(ignored);
        work_.reset();
    });
    thread_.join();
}

void FakeSocketcandPeer::Accept() {
    clients_.push_back(std::make_unique<Client>(io_));
    Client& client = *clients_.back();
    acceptor_.async_accept(client.socket, [this, &client](const asio::error_code& error) {
        if (error) return;
        Write(client, "< hi >", false);
        Read(client);
        Accept();
    });
}

void FakeSocketcandPeer::Push(const std::string& text, bool then_close) {
    asio::post(io_, [this, text, then_close] {
        for (auto& client : clients_)
            if (client->socket.is_open()) Write(*client, text, then_close);
    });
}

void FakeSocketcandPeer::PushTo(const std::map<std::string, std::string>& by_bus, bool then_close) {
    asio::post(io_, [this, by_bus, then_close] {
        for (auto& client : clients_) {
            const auto text = by_bus.find(client->bus);
            if (client->socket.is_open() && text != by_bus.end()) Write(*client, text->second, then_close);
        }
    });
}

void FakeSocketcandPeer::Write(Client& client, const std::string& text, bool then_close) {
    asio::error_code ignored;
    // Small messages on loopback: a blocking write from the peer's own thread
    // keeps their order without a queue.
    asio::write(client.socket, asio::buffer(text), ignored);
    if (then_close) {
        client.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        client.socket.close(ignored);
    }
}

void FakeSocketcandPeer::Read(Client& client) {
    client.socket.async_read_some(asio::buffer(client.input), [this, &client](const asio::error_code& error,
                                                                               size_t count) {
        if (error) return;
        client.pending.append(client.input, count);
        std::string& pending = client.pending;
        for (size_t end = pending.find('>'); end != std::string::npos; end = pending.find('>')) {
            const size_t start = pending.find('<');
            const std::string command = start < end ? Trimmed(pending.substr(start + 1, end - start - 1)) : "";
            pending.erase(0, end + 1);
            if (command.empty()) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                commands_.push_back(command);
                if (!client.bus.empty()) commands_on_[client.bus].push_back(command);
            }
            Answer(client, command);
        }
        if (client.socket.is_open()) Read(client);
    });
}

void FakeSocketcandPeer::Answer(Client& client, const std::string& command) {
    const std::string word = command.substr(0, command.find(' '));
    if (word == "open" && !buses_.empty()) {
        client.bus = command.substr(command.find(' ') + 1);
        if (std::find(buses_.begin(), buses_.end(), client.bus) != buses_.end()) {
            Write(client, "< ok >", false);
            return;
        }
        std::string offered;
        for (const std::string& bus : buses_) offered += (offered.empty() ? "" : ", ") + bus;
        Write(client, "< error unknown bus '" + client.bus + "': this server offers " + offered + " >", true);
        return;
    }
    const auto answer = answers_.find(word);
    const bool frame = word == "send" || word == "fdsend" || word == "sendrtr";
    if (answer == answers_.end() && !frame) Write(client, "< error unknown command " + word + " >", false);
    if (answer != answers_.end() && !answer->second.empty()) Write(client, answer->second, false);
}

std::vector<std::string> FakeSocketcandPeer::Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::string> FakeSocketcandPeer::CommandsOn(const std::string& bus) {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_on_[bus];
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
