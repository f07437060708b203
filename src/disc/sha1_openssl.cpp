#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "sha1.hpp"

namespace simmforge {

// A context that could not be had, or a call that failed, leaves no digest.
// No configuration file is read: what OPENSSL_CONF or the system's file
// says cannot change or break the built-in SHA-1.
struct sha1::state {
    bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    EVP_MD_CTX* context = initialised ? EVP_MD_CTX_new() : nullptr;
    bool good = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1;
};

sha1::sha1() : state_(std::make_unique<state>()) {}

sha1::~sha1() { EVP_MD_CTX_free(state_->context); }

void sha1::update(std::span<const std::uint8_t> bytes) {
    state_->good =
        state_->good && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

std::optional<sha1_digest> sha1::finish() {
    sha1_digest digest{};
    if (!state_->good || EVP_DigestFinal_ex(state_->context, digest.data(), nullptr) != 1)
        return std::nullopt;
    return digest;
}

}  // namespace simmforge
