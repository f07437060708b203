#include "read_ahead.hpp"

#include <algorithm>
#include <new>

#include "platform.hpp"

namespace simmforge {

// A quarter of the window freed wakes the threads: the units ahead of the
// reader stay at three quarters of the window or more, and a thread is
// woken about once for every few units it makes, whatever their number.
read_ahead::read_ahead(std::size_t threads, std::size_t window,
                       std::function<unit_maker()> new_maker, unit_follower follower)
    : thread_count_(std::min(threads, window)),
      window_size_(window),
      wake_batch_(std::max<std::size_t>(1, window / 4)),
      new_maker_(std::move(new_maker)),
      follower_(std::move(follower)) {}

read_ahead::~read_ahead() {
    {
        const threads::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (threads::thread& thread : threads_) thread.join();
}

bool read_ahead::will_take(std::uint64_t first, std::uint64_t last) {
    return plan(first, last, true);
}

bool read_ahead::will_pass(std::uint64_t first, std::uint64_t last) {
    return plan(first, last, false);
}

bool read_ahead::plan(std::uint64_t first, std::uint64_t last, bool for_reader) {
    if (threads_.empty()) {
        threads_.reserve(thread_count_);
        // As many as the system gives; with none, nothing is made ahead.
        for (std::size_t i = 0; i < thread_count_; ++i) {
            threads::thread thread = start_thread([this] { work(); });
            if (!thread.joinable()) break;
            threads_.push_back(std::move(thread));
        }
        if (threads_.empty()) return false;
    }
    const threads::lock_guard lock(mutex_);
    // A unit shared with the range before is taken once.
    if (for_reader && last_planned_ == first && first++ == last) return true;
    plan_.push_back({first, last, for_reader});
    last_planned_ = last;
    fill_window();
    return true;
}

std::optional<bool> read_ahead::take(std::uint64_t unit, std::vector<std::uint8_t>& out) {
    if (threads_.empty()) return std::nullopt;
    threads::unique_lock lock(mutex_);
    const auto in_window = std::find_if(window_.begin(), window_.end(), [&](const slot& s) {
        return s.for_reader && s.unit == unit;
    });
    if (in_window != window_.end()) {
        pass_before(static_cast<std::size_t>(in_window - window_.begin()));
    } else {
        if (!reader_planned(unit)) return std::nullopt;
        pass_before(window_.size());
        auto in_plan = plan_.begin();
        while (!(in_plan->for_reader && in_plan->first <= unit && unit <= in_plan->last))
            (in_plan++)->for_reader = false;
        if (!follower_) in_plan = plan_.erase(plan_.begin(), in_plan);
        if (in_plan->first < unit && follower_)
            in_plan = std::next(plan_.insert(in_plan, range{in_plan->first, unit - 1, false}));
        in_plan->first = unit;
    }
    follow(lock);
    reader_waits_ = true;
    wake_for_work();
    unit_ready_.wait(lock, [&] { return readers_next() < followed_; });
    reader_waits_ = false;
    slot& taken = window_[readers_next()];
    taken.for_reader = false;
    const slot::state progress = taken.progress;
    if (progress != slot::state::out_of_memory) std::swap(out, taken.bytes);
    fill_window();
    if (progress == slot::state::out_of_memory) throw std::bad_alloc();
    return progress == slot::state::done;
}

void read_ahead::finish() {
    if (threads_.empty()) return;
    threads::unique_lock lock(mutex_);
    for (slot& s : window_) s.for_reader = false;
    for (range& r : plan_) r.for_reader = false;
    fill_window();
    reader_waits_ = true;
    wake_for_work();
    unit_ready_.wait(lock, [&] { return window_.empty() && plan_.empty(); });
    reader_waits_ = false;
    if (out_of_memory_) throw std::bad_alloc();
}

// The window's slots before `end` are no longer the reader's; without a
// follower, those not yet begun are not made at all.
void read_ahead::pass_before(std::size_t end) {
    for (std::size_t i = 0; i < end; ++i) {
        slot& s = window_[i];
        s.for_reader = false;
        if (!follower_ && s.progress == slot::state::waiting) {
            s.progress = slot::state::dropped;
            --waiting_;
        }
    }
}

bool read_ahead::reader_planned(std::uint64_t unit) const {
    return std::any_of(plan_.begin(), plan_.end(), [&](const range& r) {
        return r.for_reader && r.first <= unit && unit <= r.last;
    });
}

// Where in the window the slot is that the reader takes next; its size
// when that slot has not joined it yet.
std::size_t read_ahead::readers_next() const {
    return static_cast<std::size_t>(
        std::find_if(window_.begin(), window_.end(), [](const slot& s) { return s.for_reader; }) -
        window_.begin());
}

// Hands the units made to the follower, in order, as far as they are made,
// a batch at a time; one thread at a time does, the others leave their
// units to it.  The slots being followed stay put while the lock is let
// go: only slots followed leave the window, and only new ones join it.
void read_ahead::follow(threads::unique_lock<threads::mutex>& lock) {
    if (following_) return;
    following_ = true;
    while (!stopping_) {
        std::size_t count = 0;
        for (; followed_ + count < window_.size() && count < wake_batch_; ++count) {
            const slot& next = window_[followed_ + count];
            if (next.progress == slot::state::waiting || next.progress == slot::state::making)
                break;
            out_of_memory_ = out_of_memory_ || next.progress == slot::state::out_of_memory;
        }
        if (count == 0) break;
        if (follower_) {
            std::vector<const slot*> batch;
            for (std::size_t i = 0; i < count; ++i) batch.push_back(&window_[followed_ + i]);
            lock.unlock();
            for (const slot* next : batch)
                if (next->progress == slot::state::done || next->progress == slot::state::failed)
                    follower_(next->unit, next->progress == slot::state::done, next->bytes);
            lock.lock();
        }
        followed_ += count;
        wake_the_reader();
    }
    following_ = false;
    fill_window();
}

// The reader waiting for its next unit is woken once that unit and a batch
// after it are followed, or all of the window is: it then takes them one
// after the other without waiting, and the follower, whose pace may be the
// run's, wakes it seldom.
void read_ahead::wake_the_reader() {
    if (!reader_waits_) return;
    const std::size_t next = readers_next();
    if (next < followed_ && (followed_ - next >= wake_batch_ || followed_ == window_.size()))
        unit_ready_.notify_one();
}

// Lets the slots go that are followed and not the reader's, then fills the
// window from the plan.
void read_ahead::fill_window() {
    for (; followed_ > 0 && !window_.front().for_reader; --followed_) {
        spare_.push_back(std::move(window_.front().bytes));
        window_.pop_front();
    }
    for (; window_.size() < window_size_ && !plan_.empty(); ++waiting_) {
        range& next = plan_.front();
        slot s;
        s.unit = next.first;
        s.for_reader = next.for_reader;
        if (next.first++ == next.last) plan_.pop_front();
        if (!spare_.empty()) {
            s.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        window_.push_back(std::move(s));
    }
    if (window_.empty() && plan_.empty() && reader_waits_) unit_ready_.notify_one();
    wake_for_work();
}

// One idle thread is woken; it wakes the next while work is left.
void read_ahead::wake_for_work() {
    if (idle_ > 0 && waiting_ > 0 && (waiting_ >= wake_batch_ || reader_waits_))
        work_ready_.notify_one();
}

void read_ahead::work() {
    unit_maker make;
    threads::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        work_ready_.wait(lock, [&] { return stopping_ || waiting_ > 0; });
        --idle_;
        if (stopping_) return;
        slot& next = window_[window_.size() - waiting_];
        --waiting_;
        next.progress = slot::state::making;
        // Another thread only for a batch more: each thread makes several
        // units in a row, rather than all of them one each.
        wake_for_work();
        lock.unlock();
        // Memory that runs out here is the reader's to report.
        slot::state outcome = slot::state::out_of_memory;
        try {
            if (!make) make = new_maker_();
            outcome = make(next.unit, next.bytes) ? slot::state::done : slot::state::failed;
        } catch (const std::bad_alloc&) {
        }
        lock.lock();
        next.progress = outcome;
        follow(lock);
    }
}

}  // namespace simmforge
