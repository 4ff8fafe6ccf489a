// Who may connect: addresses with a prefix length, IPv4 or IPv6.
//   "192.168.1.0/24" allows 192.168.1.7, not 192.168.2.7
//   "::1/128" allows ::1; "10.0.0.1" (no prefix) is "10.0.0.1/32"
//   an IPv4 client seen on an IPv6 socket (::ffff:10.0.0.1) counts as 10.0.0.1
//   an empty list allows everyone
#pragma once

#include <asio.hpp>
#include <string>
#include <vector>

namespace taverlin::server {

class AllowList {
public:
    // False with a message in `error` for a malformed entry.
    bool Add(const std::string& text, std::string& error);
    bool Allows(const asio::ip::address& address) const;
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        asio::ip::address network;
        unsigned prefix = 0;
    };
    std::vector<Entry> entries_;
};

}  // namespace taverlin::server
