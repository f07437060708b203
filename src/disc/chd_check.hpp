// A CHD's check of all its data: the SHA-1 of every hunk, in order and cut
// to the logical size, against the one in its header.  It runs on a thread
// of its own beside the reading: the reader hands over each good hunk it
// decodes, in the order it reads them, and the hunks it skips (the volume's
// other files, the audio tracks) are decoded here, so that each hunk is
// decoded once for both where the reader goes forward through the file.
// Given threads to decode on, it decodes every hunk on them instead, in
// order, a window ahead of the hashing: hashing is slower than reading,
// and with processors to spare a hunk decoded twice costs less than a
// reader held to the hashing's pace.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "read_ahead.hpp"
#include "sha1.hpp"

namespace simmforge {

class chd_check {
public:
    // Decodes a hunk into `out`; false when it fails its checks.
    using hunk_decoder = read_ahead::unit_maker;

    // Each decoder from `new_decoder`; `threads` of them decode every hunk
    // ahead, at most `window` of them, none to take the reader's hunks
    // instead.
    chd_check(std::uint64_t logical_bytes, std::uint32_t hunk_bytes, const sha1_digest& expected,
              const std::function<hunk_decoder()>& new_decoder, std::size_t threads,
              std::size_t window);
    ~chd_check();  // stops the thread, whatever it has checked
    chd_check(const chd_check&) = delete;
    chd_check& operator=(const chd_check&) = delete;

    // A hunk that the reader decoded and found good; it waits while a few
    // megabytes of them are not yet hashed.  Not needed with threads.
    void offer(std::uint64_t hunk, const std::vector<std::uint8_t>& bytes);
    // Hashes the hunks after the last one offered and says whether all of
    // them were good and the SHA-1 is the header's; waits for that.
    bool passed();

private:
    void run();
    void hash_offers();
    void hash_up_to(std::uint64_t hunk);
    void hash(std::uint64_t hunk, const std::vector<std::uint8_t>& bytes);

    const std::uint64_t logical_bytes_;
    const std::uint32_t hunk_bytes_;
    const std::uint64_t hunks_;
    const sha1_digest expected_;
    hunk_decoder decode_;
    const std::unique_ptr<read_ahead> ahead_;

    // The hashing's own, on its thread (or on the caller's without one).
    sha1 sha1_;
    std::uint64_t next_ = 0;  // the first hunk not yet hashed
    bool failed_ = false;
    std::vector<std::uint8_t> decoded_;

    std::mutex mutex_;
    std::condition_variable offered_, taken_;
    std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>> queue_;
    std::size_t queued_bytes_ = 0;
    bool finishing_ = false, stopping_ = false;
    std::optional<bool> result_;
    std::thread thread_;
};

}  // namespace simmforge
