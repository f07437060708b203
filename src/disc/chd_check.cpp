/*
 * Feeds hunks to one SHA-1 strictly in ascending order, passing over any that come out of turn,
 * and takes no more after the first bad one.
 */
#include "chd_check.hpp"

#include <algorithm>
#include <span>

namespace simmforge {

chd_check::chd_check(std::uint64_t logical_bytes, std::uint32_t hunk_bytes,
                     const sha1_digest& expected)
    : logical_bytes_(logical_bytes),
      hunk_bytes_(hunk_bytes),
      hunks_(logical_bytes / hunk_bytes + (logical_bytes % hunk_bytes != 0)),
      expected_(expected) {}

void chd_check::follow(std::uint64_t hunk, bool good, const std::vector<std::uint8_t>& bytes) {
    if (failed_ || hunk != next_) return;
    failed_ = !good;
    // The last hunk reaches past the logical bytes, and only those count.
    const std::uint64_t left = logical_bytes_ - hunk * hunk_bytes_;
    if (good)
        sha1_.update(std::span(bytes).first(
            static_cast<std::size_t>(std::min<std::uint64_t>({left, hunk_bytes_, bytes.size()}))));
    ++next_;
}

bool chd_check::passed() {
    // The verdict is kept from the first call, so asking before the last hunk is hashed settles it
    // as false for good.
    if (!passed_) passed_ = !failed_ && next_ == hunks_ && sha1_.finish() == expected_;
    return *passed_;
}

}  // namespace simmforge
