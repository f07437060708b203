// Units of an image (a CHD's hunks, a raw track's runs of sectors) made
// ready ahead of their reader on threads of their own: decoded, checked,
// in the order the reader said it will take them, within a window of as
// many as its owner gives.  The reader takes each from the window; a unit it was not
// said to take is the reader's to make.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace simmforge {

class read_ahead {
public:
    // Makes `unit` into `out`; false when it fails its checks.
    using unit_maker = std::function<bool(std::uint64_t unit, std::vector<std::uint8_t>& out)>;

    // Up to `threads` threads, started when the first units are said, each
    // with a maker of its own from `new_maker`; at most `window` units are
    // made ahead.
    read_ahead(std::size_t threads, std::size_t window, std::function<unit_maker()> new_maker);
    ~read_ahead();  // stops the threads, whatever they were making
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    // Units [first, last] are taken next, after those said before; false
    // when no thread could be started, so that nothing is made ahead.
    bool will_take(std::uint64_t first, std::uint64_t last);
    // `unit` as made ahead, swapped into `out`, and whether it passed its
    // checks; nothing when it is not among the units said, nor after them.
    // What was said before it is not taken after all.  Throws bad_alloc
    // when memory ran out for it.
    std::optional<bool> take(std::uint64_t unit, std::vector<std::uint8_t>& out);

private:
    // A unit on its way through the window.
    struct slot {
        enum class state { waiting, making, done, failed, out_of_memory };
        std::uint64_t unit = 0;
        state progress = state::waiting;
        std::vector<std::uint8_t> bytes;
    };

    void fill_window();
    void work();

    const std::size_t thread_count_, window_size_;
    std::function<unit_maker()> new_maker_;

    std::mutex mutex_;
    std::condition_variable work_ready_, unit_ready_;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> plan_;  // [first, last]
    std::optional<std::uint64_t> last_planned_;
    std::deque<slot> window_;
    std::vector<std::vector<std::uint8_t>> spare_;  // the buffers of slots gone
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace simmforge
