// The chips a set of sources gives, formed by hand from the layout, and
// their CRC-32 as ROM lists give it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "expected_run.hpp"

namespace simmforge::testing {

// The CRC-32 of ROM lists, bit by bit: reflected polynomial 0xEDB88320,
// starting from all ones and inverted at the end.
constexpr std::uint32_t eight_bits(std::uint32_t crc) {
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    return crc;
}
constexpr std::uint32_t bitwise_crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) crc = eight_bits(crc ^ data[i]);
    return ~crc;
}
// The same a byte at a time from a table of eight_bits(), for 48 chips of
// 2 MiB in a fraction of the time.
inline std::uint32_t crc32_of(const bytes& data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::uint32_t byte = 0; byte < made.size(); ++byte) made[byte] = eight_bits(byte);
        return made;
    }();
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : data) crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF];
    return ~crc;
}
inline constexpr std::uint8_t check_input[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(bitwise_crc32(check_input, sizeof check_input) == 0xCBF43926);  // the check value

// The chips a set of sources gives, by name: bank k of block n is chip
// simm<first digit>.<4 * second digit + k>, unless it is all 0xFF.
using chip_files = std::map<std::string, bytes>;

inline chip_files expected_chips(const std::array<bytes, 12>& sources) {
    chip_files chips;
    for (std::size_t n = 0; n < 12; ++n) {
        const bytes block = expected_block(blocks[n].layout, sources[n]);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto start = block.begin() + static_cast<std::ptrdiff_t>(k * 0x200000);
            bytes chip(start, start + 0x200000);
            if (all_erased(chip.begin(), chip.end())) continue;
            const char* name = blocks[n].file_name;
            chips[std::string("simm") + name[0] + "." +
                  std::to_string(4 * (name[1] - '0') + static_cast<int>(k))] = std::move(chip);
        }
    }
    return chips;
}

}  // namespace simmforge::testing
