#include "simm_readers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "expected_block.hpp"
#include "file_handle.hpp"
#include "stream_source.hpp"
#include "test_files.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

constexpr std::size_t mib = std::size_t{1024} * 1024;

// The reader's piece memory, as the tool gives it.
void load_into(source_layout layout, std::FILE* stream, bytes& block) {
    bytes piece(piece_size);
    stream_source source(stream);
    load_block(layout, source, block_view(block.data(), block_size),
               piece_view(piece.data(), piece_size));
}

// Runs the layout's reader over `source` (stored in a file, as the tool
// reads it) into a block that starts out full of 0xFE, so that a position
// the reader forgets to fill shows up.
bytes load(source_layout layout, const bytes& source) {
    scratch_folder folder;
    write_file(folder / "source", source);
    file_handle stream = open_file((folder / "source").string(), "rb");
    EXPECT_TRUE(stream);
    bytes block(block_size, 0xFE);
    if (!stream) return block;
    load_into(layout, stream.get(), block);
    // End of file, however early, is no error for the caller to find.
    EXPECT_FALSE(std::ferror(stream.get()));
    return block;
}

struct reader_case {
    source_layout layout;
    std::size_t length;
};

void PrintTo(const reader_case& c, std::ostream* os) { *os << c.length << " bytes"; }

class reader_lengths : public ::testing::TestWithParam<reader_case> {};

TEST_P(reader_lengths, match_the_layout_formula) {
    const auto [layout, length] = GetParam();
    const bytes source = random_bytes(length, static_cast<std::uint32_t>(length) + 7);
    EXPECT_TRUE(same_block(load(layout, source), expected_block(layout, source)))
        << "source of " << length << " bytes";
}

// Lengths around every boundary the layouts and the reading in pieces have:
// empty, odd, the half-way mark, a full block, longer than a block, and a
// few that fall inside a piece.
constexpr std::size_t lengths[] = {0,           1,           2,           3,           5,
                                   12'345,      65'536,      65'537,      4 * mib - 1, 4 * mib,
                                   4 * mib + 1, 4 * mib + 3, 8 * mib - 1, 8 * mib,     8 * mib + 1,
                                   9 * mib,     1'234'567,   6'543'211};

std::vector<reader_case> all_cases() {
    std::vector<reader_case> cases;
    for (const auto layout : {source_layout::four_way, source_layout::two_half})
        for (const std::size_t length : lengths) cases.push_back({layout, length});
    return cases;
}

std::string layout_name(source_layout layout) {
    switch (layout) {
        case source_layout::four_way:
            return "four_way";
        case source_layout::two_half:
            return "two_half";
    }
    return "";
}

std::string length_case_name(const ::testing::TestParamInfo<reader_case>& info) {
    return layout_name(info.param.layout) + "_" + std::to_string(info.param.length);
}

INSTANTIATE_TEST_SUITE_P(all, reader_lengths, ::testing::ValuesIn(all_cases()), length_case_name);

// A source of `length` bytes whose byte f is f mod 251: nearby offsets hold
// different values, and none is 0xFF or the 0xFE of an unfilled position.
bytes counting(std::size_t length) {
    bytes source(length);
    for (std::size_t f = 0; f < length; ++f) source[f] = static_cast<std::uint8_t>(f % 251);
    return source;
}

// A byte the block must hold, worked out by hand from the layout: for the
// counting sources, the value is the source offset mod 251.
struct spot {
    std::size_t bank;
    std::size_t index;
    std::uint8_t value;
};

struct worked_example {
    const char* name;
    source_layout layout;
    bytes source;
    std::vector<spot> spots;
};

class worked_examples : public ::testing::TestWithParam<worked_example> {};

TEST_P(worked_examples, put_each_byte_where_the_layout_says) {
    const worked_example& example = GetParam();
    const bytes block = load(example.layout, example.source);
    for (const auto& [bank, index, value] : example.spots)
        EXPECT_EQ(int{block[bank * bank_size + index]}, int{value})
            << "bank " << bank << ", index " << index;
    // No source here holds 0xFF, so every position it does not reach, and
    // only those, is erased.
    const std::size_t reached = std::min(example.source.size(), block_size);
    EXPECT_EQ(static_cast<std::size_t>(std::count(block.begin(), block.end(), 0xFF)),
              block_size - reached);
}

INSTANTIATE_TEST_SUITE_P(
    by_hand, worked_examples,
    ::testing::Values(
        worked_example{"four_way_eight_bytes",
                       source_layout::four_way,
                       {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7},
                       {{0, 0, 0xA0},
                        {0, 1, 0xA4},
                        {1, 0, 0xA1},
                        {1, 1, 0xA5},
                        {2, 0, 0xA2},
                        {2, 1, 0xA6},
                        {3, 0, 0xA3},
                        {3, 1, 0xA7},
                        {0, 2, 0xFF},
                        {3, 2, 0xFF}}},
        worked_example{"four_way_three_bytes",
                       source_layout::four_way,
                       {0x11, 0x22, 0x33},
                       {{0, 0, 0x11}, {1, 0, 0x22}, {2, 0, 0x33}, {3, 0, 0xFF}, {0, 1, 0xFF}}},
        // Offsets 0x3FFFFC and 0x3FFFFF are the last index of banks 0 and 3.
        worked_example{
            "four_way_four_mib",
            source_layout::four_way,
            counting(4 * mib),
            {{0, 0x0FFFFF, 0x5A}, {3, 0x0FFFFF, 0x5D}, {0, 0x100000, 0xFF}, {3, 0x1FFFFF, 0xFF}}},
        // Offsets 0 to 3, then 0x400000 and 0x400001, the first of the second half.
        worked_example{"two_half_both_halves",
                       source_layout::two_half,
                       counting(0x400002),
                       {{0, 0, 0x00},
                        {0, 1, 0x02},
                        {1, 0, 0x01},
                        {1, 1, 0x03},
                        {2, 0, 0x5E},
                        {3, 0, 0x5F},
                        {2, 1, 0xFF},
                        {3, 1, 0xFF}}},
        // Offsets 0x3FFFFE and 0x3FFFFF are the last index of banks 0 and 1.
        worked_example{
            "two_half_four_mib",
            source_layout::two_half,
            counting(4 * mib),
            {{0, 0x1FFFFF, 0x5C}, {1, 0x1FFFFF, 0x5D}, {2, 0, 0xFF}, {3, 0x1FFFFF, 0xFF}}},
        worked_example{"four_way_empty", source_layout::four_way, {}, {{0, 0, 0xFF}}},
        worked_example{"two_half_empty", source_layout::two_half, {}, {{2, 0, 0xFF}}}),
    case_name{});

TEST(readers, keep_nothing_from_the_previous_block) {
    // The same buffer serves every block: a short source after a long one
    // must not show the long one's bytes.
    scratch_folder folder;
    write_file(folder / "long", bytes(block_size, 0x00));
    write_file(folder / "short", {0x42});
    for (const auto layout : {source_layout::four_way, source_layout::two_half}) {
        bytes block(block_size);
        load_into(layout, open_file((folder / "long").string(), "rb").get(), block);
        load_into(layout, open_file((folder / "short").string(), "rb").get(), block);
        EXPECT_EQ(block[0], 0x42);
        EXPECT_EQ(std::count(block.begin(), block.end(), 0xFF), static_cast<long>(block_size - 1));
    }
}

#ifdef __GLIBC__
// A stream that hands out the first `good` bytes of `data`, then fails as a
// bad disk does.
struct failing_source {
    const bytes* data;
    std::size_t good;
    std::size_t at = 0;
};

ssize_t read_then_fail(void* cookie, char* buffer, std::size_t size) {
    failing_source& source = *static_cast<failing_source*>(cookie);
    if (source.at == source.good) {
        errno = EIO;
        return -1;
    }
    const std::size_t count = std::min(size, source.good - source.at);
    std::memcpy(buffer, source.data->data() + source.at, count);
    source.at += count;
    return static_cast<ssize_t>(count);
}
#endif

class reader_failure : public ::testing::TestWithParam<reader_case> {};

TEST_P(reader_failure, keeps_what_was_read_and_leaves_the_error_for_the_caller) {
#ifndef __GLIBC__
    GTEST_SKIP() << "no fopencookie, so no stream that fails part way, here";
#else
    const auto [layout, good] = GetParam();
    const bytes data = random_bytes(block_size, 99);
    failing_source state{&data, good};
    file_handle stream(fopencookie(&state, "rb", {read_then_fail, nullptr, nullptr, nullptr}));
    ASSERT_TRUE(stream);
    bytes block(block_size, 0xFE);
    load_into(layout, stream.get(), block);

    EXPECT_TRUE(std::ferror(stream.get()));
    const bytes read(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(good));
    EXPECT_TRUE(same_block(block, expected_block(layout, read)));
#endif
}

// Failing at once, inside a piece, and in the second half of a two-half block.
INSTANTIATE_TEST_SUITE_P(points, reader_failure,
                         ::testing::Values(reader_case{source_layout::four_way, 0},
                                           reader_case{source_layout::four_way, 100'001},
                                           reader_case{source_layout::two_half, 4 * mib + 12'345}),
                         length_case_name);

}  // namespace
}  // namespace simmforge::testing
