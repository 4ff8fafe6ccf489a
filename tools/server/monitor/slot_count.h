// A bound on things in use at once (HTTP connections, feeds, downloads):
// each holds a Slot, which gives its place back when it goes. The count
// must outlive its slots.
#pragma once

#include <cstddef>
#include <utility>

namespace taverlin::server::monitor {

class SlotCount;

class Slot {
public:
    Slot() = default;
    Slot(Slot&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
    Slot& operator=(Slot&& other) noexcept {
        std::swap(count_, other.count_);
        return *this;
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    inline ~Slot();
    explicit operator bool() const { return count_ != nullptr; }

private:
    friend class SlotCount;
    explicit Slot(SlotCount* count) : count_(count) {}
    SlotCount* count_ = nullptr;
};

class SlotCount {
public:
    explicit SlotCount(size_t most) : most_(most) {}
    SlotCount(const SlotCount&) = delete;
    SlotCount& operator=(const SlotCount&) = delete;

    // An empty slot when `most` are in use.
    Slot Take() {
        if (used_ >= most_) return Slot();
        ++used_;
        return Slot(this);
    }
    size_t most() const { return most_; }

private:
    friend class Slot;
    size_t most_;
    size_t used_ = 0;
};

Slot::~Slot() {
    if (count_ != nullptr) --count_->used_;
}

}  // namespace taverlin::server::monitor
