// Units of an image (a CHD's hunks, a raw track's runs of sectors) made
// ready ahead of their reader on threads of their own: decoded, checked,
// in the order they were said, within a window of as many as its owner
// gives.  The reader takes each from the window; a unit it was not said to
// take is the reader's to make.
//
// A follower, where there is one, sees every unit made, once and in the
// order they were said, on whichever of the threads made the one it comes
// to, before the reader may take it: a CHD's check hashes its hunks there,
// so that the reader's hunks are decoded once for both, and the hunks that
// only the check needs (said with will_pass) are decoded on the same
// threads.
//
// The threads are woken for a batch of free places in the window at a
// time, the first one by whoever freed them and the others by each other,
// so that the reader's thread, which also deals and writes the blocks,
// spends little on waking them; and the reader for a batch of units ready.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "threads.hpp"

namespace simmforge {

class read_ahead {
public:
    // Makes `unit` into `out`; false when it fails its checks.
    using unit_maker = std::function<bool(std::uint64_t unit, std::vector<std::uint8_t>& out)>;
    // Sees a unit made, and whether it passed its checks.
    using unit_follower =
        std::function<void(std::uint64_t unit, bool good, const std::vector<std::uint8_t>& bytes)>;

    // Up to `threads` threads, started when the first units are said, each
    // with a maker of its own from `new_maker`; at most `window` units are
    // made ahead.
    read_ahead(std::size_t threads, std::size_t window, std::function<unit_maker()> new_maker,
               unit_follower follower = {});
    ~read_ahead();  // stops the threads, whatever they were making
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    // Units [first, last] are taken next, after those said before; false
    // when no thread could be started, so that nothing is made ahead.
    bool will_take(std::uint64_t first, std::uint64_t last);
    // Units [first, last] are made next for the follower alone.
    bool will_pass(std::uint64_t first, std::uint64_t last);
    // `unit` as made ahead, swapped into `out`, and whether it passed its
    // checks; nothing when it is not among the units said, nor after them.
    // What was said before it is not taken after all: the follower still
    // sees it, and without a follower what was not begun is not made.
    // Throws bad_alloc when memory ran out for it.
    std::optional<bool> take(std::uint64_t unit, std::vector<std::uint8_t>& out);
    // Nothing said is taken any more: waits until the follower has seen
    // every unit.  Throws bad_alloc when memory ran out for one of them.
    void finish();

private:
    // A unit on its way through the window.
    struct slot {
        enum class state { waiting, making, done, failed, out_of_memory, dropped };
        std::uint64_t unit = 0;
        bool for_reader = true;  // said to be taken, and not yet taken
        state progress = state::waiting;
        std::vector<std::uint8_t> bytes;
    };
    struct range {
        std::uint64_t first = 0, last = 0;
        bool for_reader = true;
    };

    bool plan(std::uint64_t first, std::uint64_t last, bool for_reader);
    void pass_before(std::size_t end);
    bool reader_planned(std::uint64_t unit) const;
    std::size_t readers_next() const;
    void follow(threads::unique_lock<threads::mutex>& lock);
    void wake_the_reader();
    void fill_window();
    void wake_for_work();
    void work();

    const std::size_t thread_count_, window_size_, wake_batch_;
    std::function<unit_maker()> new_maker_;
    const unit_follower follower_;

    threads::mutex mutex_;
    threads::condition_variable work_ready_, unit_ready_;
    std::deque<range> plan_;
    std::optional<std::uint64_t> last_planned_;
    // The slots: first those followed, then those made or being made, last
    // those waiting to be made.
    std::deque<slot> window_;
    std::size_t followed_ = 0, waiting_ = 0;
    std::vector<std::vector<std::uint8_t>> spare_;  // the buffers of slots gone
    std::size_t idle_ = 0;                          // threads waiting for work
    bool following_ = false, reader_waits_ = false, stopping_ = false, out_of_memory_ = false;
    std::vector<threads::thread> threads_;
};

}  // namespace simmforge
