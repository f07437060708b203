/*
 * Hashes through CommonCrypto, whose calls return 1 on success: the first failure clears a flag
 * that stops later updates and leaves finish() without a digest.
 */
#include <CommonCrypto/CommonDigest.h>

#include <algorithm>
#include <limits>

#include "sha1.hpp"

namespace simmforge {

struct sha1::state {
    CC_SHA1_CTX context{};
    bool good = CC_SHA1_Init(&context) == 1;
};

sha1::sha1() : state_(std::make_unique<state>()) {}

sha1::~sha1() = default;

// CommonCrypto takes 32-bit lengths.
void sha1::update(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && state_->good) {
        // A span of 5 GiB goes in two calls, of 4294967295 and 1073741825 bytes.
        const std::size_t part =
            std::min<std::size_t>(bytes.size(), std::numeric_limits<CC_LONG>::max());
        state_->good =
            CC_SHA1_Update(&state_->context, bytes.data(), static_cast<CC_LONG>(part)) == 1;
        bytes = bytes.subspan(part);
    }
}

std::optional<sha1_digest> sha1::finish() {
    sha1_digest digest{};
    if (!state_->good || CC_SHA1_Final(digest.data(), &state_->context) != 1) return std::nullopt;
    return digest;
}

}  // namespace simmforge
