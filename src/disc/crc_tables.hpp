// The look-up tables of a CRC for slicing by eight: tables[0] is the
// byte-at-a-time table, tables[k][i] the register after byte i and then k
// zero bytes, so that eight bytes are folded in with eight look-ups
// instead of eight dependent steps.  A reflected CRC (the CD's EDC) shifts
// right, from the lowest bit; the others (the CHD map's CRC-16) left.
#pragma once

#include <array>
#include <cstdint>

namespace simmforge {

template <typename crc>
using crc_tables = std::array<std::array<crc, 256>, 8>;

template <typename crc, std::uint32_t polynomial, bool reflected>
constexpr crc_tables<crc> make_crc_tables() {
    constexpr int width = 8 * sizeof(crc);
    crc_tables<crc> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = reflected ? i : i << (width - 8);
        for (int bit = 0; bit < 8; ++bit) {
            if constexpr (reflected)
                value = (value >> 1) ^ ((value & 1U) != 0 ? polynomial : 0);
            else
                value = (value << 1) ^ ((value >> (width - 1) & 1U) != 0 ? polynomial : 0);
        }
        tables[0][i] = static_cast<crc>(value);
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) {
            const crc previous = tables[k - 1][i];
            tables[k][i] =
                reflected ? static_cast<crc>(previous >> 8) ^ tables[0][previous & 0xFF]
                          : static_cast<crc>(previous << 8) ^ tables[0][previous >> (width - 8)];
        }
    return tables;
}

}  // namespace simmforge
