#include "dbc/database.h"

namespace taverlin::dbc {

const Signal* Message::Find(std::string_view signal_name) const {
    for (const Signal& signal : signals)
        if (signal.name == signal_name) return &signal;
    return nullptr;
}

const Message* Database::Find(uint32_t id, bool extended) const {
    const auto found = index_.find(Key(id, extended));
    return found == index_.end() ? nullptr : &messages_[found->second];
}

}  // namespace taverlin::dbc
