// Numbers as disc formats store them: ISO 9660 and raw sectors little-endian
// (ISO 9660 also big-endian beside it, which the reader ignores), CHD
// big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace simmforge {

constexpr std::uint32_t little_endian_16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
constexpr std::uint32_t little_endian_32(const std::uint8_t* p) {
    return little_endian_16(p) | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Of 1 to 8 bytes.
constexpr std::uint64_t big_endian(const std::uint8_t* p, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

}  // namespace simmforge
