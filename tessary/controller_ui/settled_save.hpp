#pragma once
// Saving a settings record once its value has settled.
//
// A slider or a window drag changes a record in every frame of the movement, and a hand
// that drags in steps leaves a few frames without a change between two steps. Each save is
// a whole-file, synced write on the engine thread with a line in the log, so saving per
// frame, or per step, would stall the frames shown in the glasses and flood the log.
// Instead the menu notes the change, keeps a copy of the record as it stands at the end of
// that frame, and writes it once the value has not changed for `settle_time` of engine time:
//
//   if (ui.slider(...)) saves.input_controller.changed();
//   ...                                                        // the rest of the frame's widgets
//   saves.input_controller.end_frame(&input_controller, now);  // once per frame, after them all
//
// The copy makes the value safe when the live record goes away before it settled (the
// glasses' record is removed when they are unplugged): the copy is written then, at once.
// What is still pending when the program ends is written by `flush`, or at the latest when
// the saver itself is destroyed with the world.

#include <chrono>
#include <memory>
#include <utility>

#include "pendrel/persistent.hpp"

namespace tessary::controller_ui {

// Longer than the pause between two steps of a drag, short enough that a value is on disk
// by the time the user looks elsewhere.
inline constexpr std::chrono::nanoseconds settle_time = std::chrono::milliseconds(300);

template <class T>
class SettledSave {
public:
    SettledSave() = default;
    SettledSave(SettledSave&&) noexcept = default;
    SettledSave& operator=(SettledSave&& other) noexcept {
        if (this != &other) {
            write_pending(nullptr);
            pending_ = std::move(other.pending_);
            last_change_ = other.last_change_;
            changed_this_frame_ = std::exchange(other.changed_this_frame_, false);
        }
        return *this;
    }
    ~SettledSave() { write_pending(nullptr); }

    // The record was changed in this frame; it is written once the changes stop.
    void changed() { changed_this_frame_ = true; }

    // Once per frame, after every change of the frame. `live` is the record in the world, or
    // null when it no longer exists; `now` is the engine's time.
    void end_frame(pendrel::Persistent<T>* live, std::chrono::nanoseconds now) {
        // Nothing changes the copy's record any more once it is gone or another file's record
        // took its place (other glasses plugged in): what the user left is written now.
        if (pending_ && (live == nullptr || live->name() != pending_->name())) write_pending(live);
        if (std::exchange(changed_this_frame_, false) && live != nullptr) {
            pending_ = std::make_unique<pendrel::Persistent<T>>(*live);
            last_change_ = now;
            return;
        }
        if (pending_ && now - last_change_ >= settle_time) write_pending(live);
    }

    // Writes a pending change now (the program is ending).
    void flush(pendrel::Persistent<T>* live) {
        if (changed_this_frame_) {
            changed_this_frame_ = false;
            if (live != nullptr) pending_ = std::make_unique<pendrel::Persistent<T>>(*live);
        }
        write_pending(live);
    }

    // Writes the record now, also settling anything pending for it (a click, not a drag).
    void save_now(pendrel::Persistent<T>& live) {
        drop();
        (void)live.persist();  // the wrapper logs a failure; the value stays in memory
    }

    // Forgets a pending change: the record was just written whole by someone else.
    void drop() {
        pending_.reset();
        changed_this_frame_ = false;
    }

    bool pending() const { return pending_ != nullptr || changed_this_frame_; }

private:
    // The live record holds the newest value, unless it is gone or now belongs to another
    // file: then the copy is what the user left.
    void write_pending(pendrel::Persistent<T>* live) {
        if (!pending_) return;
        auto copy = std::move(pending_);
        if (live != nullptr && live->name() == copy->name()) {
            (void)live->persist();
        } else {
            (void)copy->persist();
        }
    }

    std::unique_ptr<pendrel::Persistent<T>> pending_;
    std::chrono::nanoseconds last_change_{0};
    bool changed_this_frame_ = false;
};

}  // namespace tessary::controller_ui
