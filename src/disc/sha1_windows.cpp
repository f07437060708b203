/*
 * Hashes through BCrypt: the provider and the hash are opened with the state, update() feeds the
 * hash in parts, and the first call that fails clears a flag that makes finish() return nothing.
 */
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "sha1.hpp"

namespace simmforge {

// The provider's own hash object; BCrypt's status is 0 on success.
struct sha1::state {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Runs after both handles are set to null, and creates the hash only once the provider is
    // open.
    bool good = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) == 0 &&
                BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
};

sha1::sha1() : state_(std::make_unique<state>()) {}

sha1::~sha1() {
    // The hash goes before the provider it was made from; a handle is null when set-up failed
    // before it.
    if (state_->hash) BCryptDestroyHash(state_->hash);
    if (state_->algorithm) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

// BCrypt takes 32-bit lengths, and bytes it may not change as its own.
void sha1::update(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && state_->good) {
        const std::size_t part =
            std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
        state_->good = BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()),
                                      static_cast<ULONG>(part), 0) == 0;
        bytes = bytes.subspan(part);
    }
}

std::optional<sha1_digest> sha1::finish() {
    sha1_digest digest{};
    if (!state_->good ||
        BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) != 0)
        return std::nullopt;
    return digest;
}

}  // namespace simmforge
