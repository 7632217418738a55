#pragma once
// A small first-in first-out queue of readings in fixed storage, for drivers that decode
// several readings from one report and hand them out one per call without allocating.

#include <array>
#include <cstddef>
#include <optional>

#include "glimwick/glasses_event.hpp"

namespace glimwick {

template <std::size_t Capacity>
class EventQueue {
public:
    // False when full: the reading is not kept.
    bool push(const GlassesEvent& event) {
        if (size_ == Capacity) return false;
        slots_[(head_ + size_) % Capacity] = event;
        ++size_;
        return true;
    }

    std::optional<GlassesEvent> pop() {
        if (size_ == 0) return std::nullopt;
        GlassesEvent event = slots_[head_];
        head_ = (head_ + 1) % Capacity;
        --size_;
        return event;
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

private:
    std::array<GlassesEvent, Capacity> slots_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace glimwick
