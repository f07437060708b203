// What a block must hold, worked out backwards from each block position to
// the source offset that the layout puts there.  The tool deals bytes
// forwards, from the source to the banks; this goes the other way, so the
// two agree only when both are right.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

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
    switch (layout) {
        case source_layout::four_way:
            return 4 * index + bank;
        case source_layout::two_half:
            return bank < 2 ? 2 * index + bank : 0x400000 + 2 * index + (bank - 2);
    }
    return 0;
}

static_assert(source_offset(source_layout::four_way, 0x200000) == 1);
static_assert(source_offset(source_layout::four_way, 1) == 4);
static_assert(source_offset(source_layout::two_half, 0x400000) == 0x400000);
static_assert(source_offset(source_layout::two_half, 0x600001) == 0x400003);

// The whole block built from `source` (only its first 0x800000 bytes count).
inline bytes expected_block(source_layout layout, const bytes& source) {
    bytes block(0x800000, 0xFF);
    std::uint8_t* const to = block.data();
    const std::uint8_t* const from = source.data();
    const std::size_t length = source.size();
    for (std::size_t position = 0; position < 0x800000; ++position) {
        const std::size_t offset = source_offset(layout, position);
        if (offset < length) to[position] = from[offset];
    }
    return block;
}

// Passes when the blocks are equal; otherwise names the first position
// where they differ, rather than printing 8 MiB.
inline ::testing::AssertionResult same_block(const bytes& actual, const bytes& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " bytes where " << expected.size() << " were expected";
    // memcmp first: byte by byte, the 100 MB of an image cost the
    // sanitizers' builds seconds.
    if (actual.empty() || std::memcmp(actual.data(), expected.data(), actual.size()) == 0)
        return ::testing::AssertionSuccess();
    const auto [differs, should_be] = std::mismatch(actual.begin(), actual.end(), expected.begin());
    const auto position = static_cast<std::size_t>(differs - actual.begin());
    return ::testing::AssertionFailure()
           << std::hex << std::showbase << "first difference at block offset " << position
           << " (bank " << position / 0x200000 << ", index " << position % 0x200000
           << "): " << int{*differs} << " where " << int{*should_be} << " was expected";
}

}  // namespace simmforge::testing
