// A CHD's check of all its data: the SHA-1 of every hunk, in order and cut
// to the logical size, against the one in its header.  It is handed the
// hunks as they are decoded, by the threads that decode ahead of the
// reader (read_ahead.hpp, one at a time) or by the reader itself: each is
// hashed where it is the next one, and any other is left, for the one who
// drives the check to hand over again from next() on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sha1.hpp"

namespace simmforge {

class chd_check {
public:
    chd_check(std::uint64_t logical_bytes, std::uint32_t hunk_bytes, const sha1_digest& expected);

    // A hunk decoded, and whether it passed its checks.
    void follow(std::uint64_t hunk, bool good, const std::vector<std::uint8_t>& bytes);
    // The first hunk not yet hashed; hunks() once every one is, or one
    // failed.
    std::uint64_t next() const { return failed_ ? hunks_ : next_; }
    std::uint64_t hunks() const { return hunks_; }
    // Every hunk hashed and good, and the SHA-1 the header's; the hashing
    // ends at the first call.
    bool passed();

private:
    const std::uint64_t logical_bytes_;
    const std::uint32_t hunk_bytes_;
    const std::uint64_t hunks_;
    const sha1_digest expected_;
    sha1 sha1_;
    std::uint64_t next_ = 0;
    bool failed_ = false;
    std::optional<bool> passed_;
};

}  // namespace simmforge
