// SHA-1 from the system's own library, for a CHD's check of its data: one
// implementation per platform (sha1_openssl.cpp on Linux, sha1_windows.cpp,
// sha1_macos.cpp), chosen by the build.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace simmforge {

using sha1_digest = std::array<std::uint8_t, 20>;

class sha1 {
public:
    sha1();
    ~sha1();
    sha1(const sha1&) = delete;
    sha1& operator=(const sha1&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of all bytes given; nothing when the library failed.
    std::optional<sha1_digest> finish();

private:
    struct state;
    std::unique_ptr<state> state_;
};

}  // namespace simmforge
