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
                     const sha1_digest& expected, const std::function<hunk_decoder()>& new_decoder,
                     std::size_t threads, std::size_t window)
    : logical_bytes_(logical_bytes),
      hunk_bytes_(hunk_bytes),
      hunks_(logical_bytes / hunk_bytes + (logical_bytes % hunk_bytes != 0)),
      expected_(expected),
      decode_(new_decoder()),
      ahead_(threads > 0 ? std::make_unique<read_ahead>(threads, window, new_decoder) : nullptr) {
    // Where no thread could start, each hunk is decoded as it is hashed.
    if (ahead_ && hunks_ > 0) ahead_->will_take(0, hunks_ - 1);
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
    if (ahead_ || !thread_.joinable()) return;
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
    if (!ahead_) hash_offers();
    hash_up_to(hunks_);
    const std::optional<sha1_digest> digest = failed_ ? std::nullopt : sha1_.finish();
    const std::lock_guard lock(mutex_);
    result_ = digest == expected_;
}

// The reader's hunks as it offers them, until it has read its last.
void chd_check::hash_offers() {
    std::unique_lock lock(mutex_);
    for (;;) {
        offered_.wait(lock, [&] { return !queue_.empty() || finishing_ || stopping_; });
        if (stopping_ || queue_.empty()) return;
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
}

// Decodes and hashes the hunks from the next up to `hunk`, unless the run
// is stopped meanwhile; on the threads where they decode ahead.
void chd_check::hash_up_to(std::uint64_t hunk) {
    while (next_ < hunk && !failed_) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) failed_ = true;
        }
        const std::optional<bool> ahead = ahead_ ? ahead_->take(next_, decoded_) : std::nullopt;
        failed_ = failed_ || !(ahead ? *ahead : decode_(next_, decoded_));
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
