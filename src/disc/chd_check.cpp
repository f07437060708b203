#include "chd_check.hpp"

#include <algorithm>
#include <span>
#include <system_error>

#include "platform.hpp"

namespace simmforge {
namespace {

// The hunks offered and not yet hashed take at most about this much.
constexpr std::size_t most_queued_bytes = std::size_t{2} * 1024 * 1024;

}  // namespace

chd_check::chd_check(std::uint64_t logical_bytes, std::uint32_t hunk_bytes,
                     const sha1_digest& expected, hunk_decoder decode)
    : logical_bytes_(logical_bytes),
      hunk_bytes_(hunk_bytes),
      hunks_(logical_bytes / hunk_bytes + (logical_bytes % hunk_bytes != 0)),
      expected_(expected),
      decode_(std::move(decode)) {
    try {
        thread_ = start_thread([this] { run(); });
    } catch (const std::system_error&) {
        // Without a thread, passed() hashes every hunk on the caller's.
    }
}

chd_check::~chd_check() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    offered_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void chd_check::offer(std::uint64_t hunk, const std::vector<std::uint8_t>& bytes) {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    taken_.wait(lock, [&] { return queued_bytes_ < most_queued_bytes || stopping_; });
    queue_.emplace_back(hunk, bytes);
    queued_bytes_ += bytes.size();
    offered_.notify_one();
}

bool chd_check::passed() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    offered_.notify_one();
    if (thread_.joinable())
        thread_.join();
    else if (!result_)
        run();
    return result_.value_or(false);
}

void chd_check::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        offered_.wait(lock, [&] { return !queue_.empty() || finishing_ || stopping_; });
        if (stopping_) return;
        if (queue_.empty()) break;
        auto [hunk, bytes] = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= bytes.size();
        taken_.notify_one();
        lock.unlock();
        // A hunk before the next has been hashed already.
        if (hunk >= next_) {
            hash_up_to(hunk);
            if (!failed_) hash(hunk, bytes);
        }
        lock.lock();
    }
    lock.unlock();
    hash_up_to(hunks_);
    const std::optional<sha1_digest> digest = failed_ ? std::nullopt : sha1_.finish();
    lock.lock();
    result_ = digest == expected_;
}

// Decodes and hashes the hunks from the next up to `hunk`, unless the run
// is stopped meanwhile.
void chd_check::hash_up_to(std::uint64_t hunk) {
    while (next_ < hunk && !failed_) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) failed_ = true;
        }
        failed_ = failed_ || !decode_(next_, decoded_);
        if (!failed_) hash(next_, decoded_);
    }
}

// The last hunk reaches past the logical bytes, and only those count.
void chd_check::hash(std::uint64_t hunk, const std::vector<std::uint8_t>& bytes) {
    const std::uint64_t left = logical_bytes_ - hunk * hunk_bytes_;
    sha1_.update(std::span(bytes).first(
        static_cast<std::size_t>(std::min<std::uint64_t>({left, hunk_bytes_, bytes.size()}))));
    next_ = hunk + 1;
}

}  // namespace simmforge
