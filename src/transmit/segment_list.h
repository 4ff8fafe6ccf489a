// The pending segments of one Modbus message being transmitted: whole copies
// of the records in the order they were accepted. A channel keeps one list
// for classic and one for CAN FD frames; a first segment starts it anew, a
// last one empties it, and a close or reset lets go of it.
#pragma once

#include <cstddef>
#include <vector>

namespace taverlin {

template <typename Record>
class SegmentList {
public:
    using const_iterator = typename std::vector<Record>::const_iterator;

    void Clear() { records_.clear(); }
    // Empties the list and gives its memory back.
    void Release() { std::vector<Record>().swap(records_); }
    void Append(const Record& record) { records_.push_back(record); }

    bool empty() const { return records_.empty(); }
    size_t size() const { return records_.size(); }
    // The most recently accepted segment; the list must not be empty.
    const Record& back() const { return records_.back(); }

    const_iterator begin() const { return records_.begin(); }
    const_iterator end() const { return records_.end(); }

private:
    std::vector<Record> records_;
};

}  // namespace taverlin
