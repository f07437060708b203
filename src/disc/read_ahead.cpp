/*
 * Turns the ranges a reader announces into finished units. will_take() queues a range in plan_,
 * fill_window() cuts it into slots, work() fills the slots on each thread, and take() hands them
 * back in order. mutex_ guards plan_, window_, spare_ and stopping_; a worker gives it up while it
 * makes a unit or waits. threads_ is read without it, so will_take() and take() belong to one
 * reader thread.
 */
#include "read_ahead.hpp"

#include <algorithm>
#include <new>
#include <system_error>

#include "platform.hpp"

namespace simmforge {

read_ahead::read_ahead(std::size_t threads, std::size_t window,
                       std::function<unit_maker()> new_maker)
    : thread_count_(std::min(threads, window)),
      window_size_(window),
      new_maker_(std::move(new_maker)) {}

read_ahead::~read_ahead() {
    {
        // Set under the lock, so that a worker between its test and its sleep cannot miss the
        // wake-up.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool read_ahead::will_take(std::uint64_t first, std::uint64_t last) {
    if (threads_.empty()) {
        threads_.reserve(thread_count_);
        try {
            for (std::size_t i = 0; i < thread_count_; ++i)
                threads_.push_back(start_thread([this] { work(); }));
        } catch (const std::system_error&) {
            // As many as the system gives; with none, nothing is made ahead.
        }
        if (threads_.empty()) return false;
    }
    // After a range that ends at 5, [5, 8] is queued as [6, 8] and [5, 5] adds nothing.
    const std::lock_guard lock(mutex_);
    // A unit shared with the range before is taken once.
    if (last_planned_ == first && first++ == last) return true;
    plan_.emplace_back(first, last);
    last_planned_ = last;
    fill_window();
    return true;
}

std::optional<bool> read_ahead::take(std::uint64_t unit, std::vector<std::uint8_t>& out) {
    if (threads_.empty()) return std::nullopt;
    std::unique_lock lock(mutex_);
    const auto in_window = [&] {
        return std::any_of(window_.begin(), window_.end(),
                           [&](const slot& s) { return s.unit == unit; });
    };
    const auto in_plan = [&] {
        return std::any_of(plan_.begin(), plan_.end(), [&](const auto& range) {
            return range.first <= unit && unit <= range.second;
        });
    };
    const auto drop_front = [&] {
        // A worker writes to its slot with the lock released, so the slot must not go while it is
        // being made.
        unit_ready_.wait(lock, [&] { return window_.front().progress != slot::state::making; });
        spare_.push_back(std::move(window_.front().bytes));
        window_.pop_front();
    };
    if (!in_window()) {
        if (!in_plan()) return std::nullopt;
        // What the plan holds before the unit is not taken after all.
        while (!window_.empty()) drop_front();
        while (!(plan_.front().first <= unit && unit <= plan_.front().second)) plan_.pop_front();
        // With [10, 20] and [40, 50] planned, asking for 45 drops the first range and leaves [45,
        // 50].
        plan_.front().first = unit;
        fill_window();
    }
    while (window_.front().unit != unit) drop_front();
    fill_window();
    unit_ready_.wait(lock, [&] {
        return window_.front().progress != slot::state::waiting &&
               window_.front().progress != slot::state::making;
    });
    if (window_.front().progress == slot::state::out_of_memory) throw std::bad_alloc();
    // The reader's old buffer goes to the slot and from there to spare_, to be filled again for a
    // later unit.
    std::swap(out, window_.front().bytes);
    const bool good = window_.front().progress == slot::state::done;
    drop_front();
    fill_window();
    return good;
}

void read_ahead::fill_window() {
    for (; window_.size() < window_size_ && !plan_.empty(); work_ready_.notify_one()) {
        auto& [first, last] = plan_.front();
        slot next;
        next.unit = first;
        if (first++ == last) plan_.pop_front();
        if (!spare_.empty()) {
            next.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        window_.push_back(std::move(next));
    }
}

void read_ahead::work() {
    unit_maker make;
    std::unique_lock lock(mutex_);
    for (;;) {
        slot* next = nullptr;
        work_ready_.wait(lock, [&] {
            for (slot& s : window_)
                if (s.progress == slot::state::waiting) {
                    next = &s;
                    break;
                }
            return stopping_ || next;
        });
        if (stopping_) return;
        // Marked before the lock is released, so that no other worker picks the slot and
        // drop_front() waits for it. The pointer stays good because a deque can grow and shrink at
        // its ends without moving its other elements.
        next->progress = slot::state::making;
        lock.unlock();
        // Memory that runs out here is the reader's to report.
        slot::state outcome = slot::state::out_of_memory;
        try {
            // Made at this thread's first unit, outside the lock: new_maker_ may be called by
            // several threads at once.
            if (!make) make = new_maker_();
            outcome = make(next->unit, next->bytes) ? slot::state::done : slot::state::failed;
        } catch (const std::bad_alloc&) {
        }
        lock.lock();
        next->progress = outcome;
        unit_ready_.notify_all();
    }
}

}  // namespace simmforge
