// What a block must hold, worked out backwards from each block position to
// the source offset that the layout puts there.  The tool deals bytes
// forwards, from the source to the banks; this goes the other way, so the
// two agree only when both are right.
#pragma once

#include <cstddef>

#include "nvram_layout.hpp"
#include "test_files.hpp"

namespace simmforge::testing {

// The source offset that lands at `position` of a block (0 <= position <
// 0x800000): bank b = position / 0x200000, index i = position % 0x200000.
//   four-way:  f = 4i + b
//   two-half:  f = 2i + b            for banks 0 and 1
//              f = 0x400000 + 2i + (b - 2)  for banks 2 and 3
constexpr std::size_t source_offset(source_layout layout, std::size_t position) {
    const std::size_t bank = position / 0x200000;
    const std::size_t index = position % 0x200000;
    if (layout == source_layout::four_way) return 4 * index + bank;
    return bank < 2 ? 2 * index + bank : 0x400000 + 2 * index + (bank - 2);
}

static_assert(source_offset(source_layout::four_way, 0x200000) == 1);
static_assert(source_offset(source_layout::four_way, 1) == 4);
static_assert(source_offset(source_layout::two_half, 0x400000) == 0x400000);
static_assert(source_offset(source_layout::two_half, 0x600001) == 0x400003);

// The whole block built from `source` (only its first 0x800000 bytes count).
inline bytes expected_block(source_layout layout, const bytes& source) {
    bytes block(0x800000);
    for (std::size_t position = 0; position < block.size(); ++position) {
        const std::size_t offset = source_offset(layout, position);
        block[position] = offset < source.size() ? source[offset] : 0xFF;
    }
    return block;
}

}  // namespace simmforge::testing
