#include "simm_readers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "expected_block.hpp"
#include "file_handle.hpp"
#include "test_files.hpp"

namespace simmforge::testing {
namespace {

constexpr std::size_t mib = std::size_t{1024} * 1024;

// Runs the layout's reader over `source` (stored in a file, as the tool
// reads it) into a block that starts out full of 0x5A, so that a position
// the reader forgets to fill shows up.
bytes load(source_layout layout, const bytes& source) {
    scratch_folder folder;
    write_file(folder / "source", source);
    file_handle stream = open_file((folder / "source").string(), "rb");
    EXPECT_TRUE(stream);
    bytes block(block_size, 0x5A);
    if (!stream) return block;
    load_block(layout, stream.get(), block_view(block.data(), block_size));
    // End of file, however early, is no error for the caller to find.
    EXPECT_FALSE(std::ferror(stream.get()));
    return block;
}

// Index of the first position where the blocks differ, or -1, so that a
// failure names a place instead of dumping 8 MiB.
long first_difference(const bytes& actual, const bytes& expected) {
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
    return mismatch.first == actual.end() ? -1 : static_cast<long>(mismatch.first - actual.begin());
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
    EXPECT_EQ(first_difference(load(layout, source), expected_block(layout, source)), -1)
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

std::string case_name(const ::testing::TestParamInfo<reader_case>& info) {
    return std::string(info.param.layout == source_layout::four_way ? "four_way_" : "two_half_") +
           std::to_string(info.param.length);
}

INSTANTIATE_TEST_SUITE_P(all, reader_lengths, ::testing::ValuesIn(all_cases()), case_name);

std::uint8_t at(const bytes& block, std::size_t bank, std::size_t index) {
    return block[bank * bank_size + index];
}

TEST(load_simm_4way, deals_bytes_round_robin_to_the_four_banks) {
    const bytes block = load(source_layout::four_way, {0, 1, 2, 3, 4, 5, 6, 7});
    for (std::size_t bank = 0; bank < 4; ++bank) {
        EXPECT_EQ(at(block, bank, 0), bank);
        EXPECT_EQ(at(block, bank, 1), bank + 4);
        EXPECT_EQ(at(block, bank, 2), 0xFF);
    }
}

TEST(load_simm_4way, three_bytes_leave_bank_3_erased) {
    const bytes block = load(source_layout::four_way, {0x11, 0x22, 0x33});
    EXPECT_EQ(at(block, 0, 0), 0x11);
    EXPECT_EQ(at(block, 1, 0), 0x22);
    EXPECT_EQ(at(block, 2, 0), 0x33);
    EXPECT_EQ(at(block, 3, 0), 0xFF);
    EXPECT_EQ(std::count(block.begin(), block.end(), 0xFF), static_cast<long>(block_size - 3));
}

TEST(load_simm_4way, four_mib_fill_the_first_half_of_every_bank) {
    const bytes block = load(source_layout::four_way, bytes(4 * mib, 0x00));
    for (std::size_t bank = 0; bank < 4; ++bank) {
        EXPECT_EQ(at(block, bank, 0x0FFFFF), 0x00);
        EXPECT_EQ(at(block, bank, 0x100000), 0xFF);
    }
}

TEST(load_simm, deals_each_half_of_the_source_to_a_pair_of_banks) {
    bytes source(0x400002, 0x00);
    source[0] = 0x00;
    source[1] = 0x01;
    source[2] = 0x02;
    source[3] = 0x03;
    source[0x400000] = 0xAA;
    source[0x400001] = 0xBB;
    const bytes block = load(source_layout::two_half, source);
    EXPECT_EQ(at(block, 0, 0), 0x00);
    EXPECT_EQ(at(block, 0, 1), 0x02);
    EXPECT_EQ(at(block, 1, 0), 0x01);
    EXPECT_EQ(at(block, 1, 1), 0x03);
    EXPECT_EQ(at(block, 2, 0), 0xAA);
    EXPECT_EQ(at(block, 3, 0), 0xBB);
    EXPECT_EQ(at(block, 2, 1), 0xFF);
    EXPECT_EQ(at(block, 3, 1), 0xFF);
}

TEST(load_simm, four_mib_leave_banks_2_and_3_erased) {
    const bytes block = load(source_layout::two_half, bytes(4 * mib, 0x00));
    EXPECT_EQ(std::count(block.begin(), block.begin() + 2 * bank_size, 0x00),
              static_cast<long>(2 * bank_size));
    EXPECT_EQ(std::count(block.begin() + 2 * bank_size, block.end(), 0xFF),
              static_cast<long>(2 * bank_size));
}

TEST(readers, keep_nothing_from_the_previous_block) {
    // The same buffer serves every block: a short source after a long one
    // must not show the long one's bytes.
    scratch_folder folder;
    write_file(folder / "long", bytes(block_size, 0x00));
    write_file(folder / "short", {0x42});
    for (const auto layout : {source_layout::four_way, source_layout::two_half}) {
        bytes block(block_size);
        const block_view view(block.data(), block_size);
        load_block(layout, open_file((folder / "long").string(), "rb").get(), view);
        load_block(layout, open_file((folder / "short").string(), "rb").get(), view);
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
    bytes block(block_size, 0x5A);
    load_block(layout, stream.get(), block_view(block.data(), block_size));

    EXPECT_TRUE(std::ferror(stream.get()));
    const bytes read(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(good));
    EXPECT_EQ(first_difference(block, expected_block(layout, read)), -1);
#endif
}

// Failing at once, inside a piece, and in the second half of a two-half block.
INSTANTIATE_TEST_SUITE_P(points, reader_failure,
                         ::testing::Values(reader_case{source_layout::four_way, 0},
                                           reader_case{source_layout::four_way, 100'001},
                                           reader_case{source_layout::two_half, 4 * mib + 12'345}),
                         case_name);

}  // namespace
}  // namespace simmforge::testing
