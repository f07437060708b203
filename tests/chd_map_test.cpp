// The CHD map's pieces, from bit strings written out by hand: the Huffman
// table of hunk types, the map it codes, and the CRC-16 that checks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chd_map.hpp"

namespace simmforge {
namespace {

// "0101 1..." as bytes, most significant bit first, zeros after the end.
std::vector<std::uint8_t> bits_of(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::size_t count = 0;
    for (const char c : text) {
        if (c != '0' && c != '1') continue;
        if (count % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (count % 8));
        ++count;
    }
    return out;
}

TEST(crc16, is_the_ccitt_crc_starting_at_ffff) {
    // The check value of CRC-16/CCITT-FALSE.
    const std::string text = "123456789";
    EXPECT_EQ(crc16(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0x29B1);
    const std::vector<std::uint8_t> none;
    EXPECT_EQ(crc16(none.data(), 0), 0xFFFF);
}

struct table_case {
    const char* name;
    std::string table;         // the code lengths, run-length coded
    std::string codes;         // then symbols to decode
    std::vector<int> symbols;  // what they decode to; -1: no code matches
};

class huffman_table : public ::testing::TestWithParam<table_case> {};

TEST_P(huffman_table, assigns_the_lowest_codes_to_the_longest) {
    const std::vector<std::uint8_t> stream = bits_of(GetParam().table + GetParam().codes);
    bit_reader bits(stream);
    const std::optional<map_huffman> code = map_huffman::read(bits);
    if (GetParam().symbols.empty()) {
        EXPECT_FALSE(code);
        return;
    }
    ASSERT_TRUE(code);
    for (const int expected : GetParam().symbols) {
        const std::optional<std::uint8_t> symbol = code->decode(bits);
        if (expected < 0) {
            EXPECT_FALSE(symbol);
            return;
        }
        ASSERT_TRUE(symbol);
        EXPECT_EQ(*symbol, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    tables, huffman_table,
    ::testing::Values(
        // Symbols 2 and 7 of length 1 ("1 1" is a length of 1; "1 0 1" is
        // 0 four times; "1 0 5" 0 eight times): 2 is 0, 7 is 1.  As chdman
        // codes the map of a CD whose hunks are all of codec 0.
        table_case{"two_of_length_1",
                   "0000 0000 0001 0001 0001 0000 0001 0001 0001 0001 0000 0101",
                   "1 0 0 1",
                   {7, 2, 2, 7}},
        // Lengths 1, 2, 3 and 3 for symbols 0, 1, 3 and 4 (then 0 eleven
        // times): from the longest, 3 is 000, 4 is 001, 1 is 01, 0 is 1.
        table_case{"lengths_1_to_3",
                   "0001 0001 0010 0000 0011 0011 0001 0000 1000",
                   "000 001 01 1",
                   {3, 4, 1, 0}},
        // A repeat that runs past the 16th symbol.
        table_case{"repeat_past_the_end", "0001 0010 1111 0001 0010 0000", "", {}},
        // Three codes of length 1 do not fit.
        table_case{"three_of_length_1", "0001 0001 0001 0001 0001 0001 0001 0000 1010", "", {}},
        // Lengths over 8 bits.
        table_case{"length_9", "1001 1001 0001 0000 1011", "", {}},
        // One code of length 2 alone does not halve evenly.
        table_case{"incomplete", "0010 0001 0000 1100", "", {}},
        // No code at all: nothing matches.
        table_case{"no_codes", "0001 0000 1101", "0", {-1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The map header's fields for the maps below: 8 bits of length, 4 of a
// self-reference, 4 of a parent reference; the first hunk at 1000.
map_header header_with_crc(std::uint16_t crc) { return {1000, crc, 8, 4, 4}; }

// The 12-byte records the CRC covers, laid out by hand.
std::uint16_t crc_of(const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::uint8_t> all;
    for (const auto& record : records) all.insert(all.end(), record.begin(), record.end());
    return crc16(all.data(), all.size());
}

// Symbols 0 (codec 0), 4 (uncompressed), 5 (self-reference) and 7 (repeat)
// of length 2: 0 is 00, 4 is 01, 5 is 10, 7 is 11.
const std::string four_symbols = "0010 0001 0000 0000 0010 0010 0000 0010 0001 0000 0101";

TEST(map, decodes_types_fields_and_references) {
    // Types: 0, 4, 7 with the count 0 (the last type, 4, for this hunk and
    // 2 + 0 more), 5.  Then the fields: hunk 0 of 20
    // bytes, CRC 0x1234; hunks 1 to 4 uncompressed with their CRCs; hunk 5
    // the same as hunk 0.
    const std::string types = "00 01 11 00 10";
    const std::string fields =
        "00010100 0001001000110100"  // 20 bytes, 0x1234
        "0000000000000001 0000000000000010 0000000000000011 0000000000000100"
        "0000";  // the same as hunk 0
    const std::vector<std::uint8_t> stream = bits_of(four_symbols + types + fields);
    const std::uint16_t crc = crc_of({
        {0, 0, 0, 20, 0, 0, 0, 0, 0x03, 0xE8, 0x12, 0x34},
        {4, 0, 0x00, 0x40, 0, 0, 0, 0, 0x03, 0xFC, 0x00, 0x01},
        {4, 0, 0x00, 0x40, 0, 0, 0, 0, 0x04, 0x3C, 0x00, 0x02},
        {4, 0, 0x00, 0x40, 0, 0, 0, 0, 0x04, 0x7C, 0x00, 0x03},
        {4, 0, 0x00, 0x40, 0, 0, 0, 0, 0x04, 0xBC, 0x00, 0x04},
        {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    });

    const auto map = decode_map(stream, header_with_crc(crc), 6, 64, 16);

    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), 6U);
    EXPECT_EQ((*map)[0].kind, hunk_kind::codec_0);
    EXPECT_EQ((*map)[0].length, 20U);
    EXPECT_EQ((*map)[0].offset, 1000U);
    EXPECT_EQ((*map)[0].crc, 0x1234);
    for (std::size_t hunk = 1; hunk < 5; ++hunk) {
        EXPECT_EQ((*map)[hunk].kind, hunk_kind::uncompressed) << hunk;
        EXPECT_EQ((*map)[hunk].offset, 1020 + 64 * (hunk - 1)) << hunk;
        EXPECT_EQ((*map)[hunk].crc, hunk) << hunk;
    }
    EXPECT_EQ((*map)[5].kind, hunk_kind::same_as);
    EXPECT_EQ((*map)[5].offset, 0U);

    // The same stream under another CRC is damaged.
    EXPECT_FALSE(decode_map(stream, header_with_crc(crc ^ 1), 6, 64, 16));
    // And so is a stream that ends before its last field.
    const std::vector<std::uint8_t> cut(stream.begin(), stream.end() - 2);
    EXPECT_FALSE(decode_map(cut, header_with_crc(crc), 6, 64, 16));
}

TEST(map, refuses_a_self_reference_to_itself_or_later) {
    // Hunk 0 refers to hunk 0.
    const std::vector<std::uint8_t> stream = bits_of(four_symbols + "10" + "0000");
    const std::uint16_t crc = crc_of({{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_FALSE(decode_map(stream, header_with_crc(crc), 1, 64, 16));
}

}  // namespace
}  // namespace simmforge
