/*
 * Parses address entries with prefix lengths and matches client addresses against them. Add
 * reduces each address with Plain and stores it; Allows does the same to the client's address,
 * then compares leading bits with entries of the same family until one matches.
 */
#include "server/allow_list.h"

namespace taverlin::server {
namespace {

template <typename Bytes>
bool SamePrefix(const Bytes& a, const Bytes& b, unsigned prefix) {
    for (size_t i = 0; i < a.size() && prefix > 0; ++i) {
        const unsigned bits = prefix >= 8 ? 8 : prefix;
        // Keeps the top bits of the byte: prefix 20 gives the masks 0xFF, 0xFF and 0xF0, then the
        // loop ends.
        const unsigned mask = (0xFF00u >> bits) & 0xFFu;
        if ((a[i] & mask) != (b[i] & mask)) return false;
        prefix -= bits;
    }
    return true;
}

asio::ip::address Plain(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

}  // namespace

bool AllowList::Add(const std::string& text, std::string& error) {
    const size_t slash = text.find('/');
    asio::error_code failed;
    const asio::ip::address address = asio::ip::make_address(text.substr(0, slash), failed);
    const unsigned width = !failed && address.is_v4() ? 32 : 128;
    unsigned prefix = width;
    if (!failed && slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        // At most three digits keep std::stoul within range; a malformed prefix becomes width + 1,
        // which the check below turns down.
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            prefix = width + 1;
        else
            prefix = static_cast<unsigned>(std::stoul(digits));
    }
    if (failed || prefix > width) {
        error = "--allow needs ADDRESS/PREFIX, e.g. 192.168.1.0/24 or ::1/128, not '" + text + "'";
        return false;
    }
    entries_.push_back({Plain(address), prefix});
    return true;
}

bool AllowList::Allows(const asio::ip::address& address) const {
    if (entries_.empty()) return true;
    const asio::ip::address plain = Plain(address);
    for (const Entry& entry : entries_) {
        if (entry.network.is_v4() && plain.is_v4() &&
            SamePrefix(entry.network.to_v4().to_bytes(), plain.to_v4().to_bytes(), entry.prefix))
            return true;
        if (entry.network.is_v6() && plain.is_v6() &&
            SamePrefix(entry.network.to_v6().to_bytes(), plain.to_v6().to_bytes(), entry.prefix))
            return true;
    }
    return false;
}

}  // namespace taverlin::server
