// The ECC of raw sectors made here, their parity solved from the checks
// each codeword must meet: damage the parity can cover is set right byte
// for byte, and damage beyond it is told as such.
#include "sector_ecc.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "cd_sectors.hpp"
#include "disc_images.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

// One sector of random data at LBA 0, raw in `mode`, with its EDC and ECC.
bytes good_sector(int mode) {
    bytes raw = to_raw_sectors(random_bytes(2048, 9), mode, false);
    add_ecc(raw, false);
    return raw;
}

struct damage_case {
    const char* name;
    int mode;
    std::vector<std::size_t> bytes_hit;  // each has its value changed
    bool set_right;
};

class damaged_sector : public ::testing::TestWithParam<damage_case> {};

TEST_P(damaged_sector, is_set_right_where_its_parity_can) {
    const damage_case& param = GetParam();
    const bytes good = good_sector(param.mode);
    ASSERT_NE(raw_user_data(good.data(), 0), nullptr);
    bytes sector = good;
    for (const std::size_t at : param.bytes_hit) sector[at] ^= 0x5A;
    ASSERT_EQ(raw_user_data(sector.data(), 0), nullptr);

    const bool whole = correct_by_ecc(sector.data());

    if (param.set_right) {
        EXPECT_TRUE(whole);
        EXPECT_EQ(sector, good);
    } else {
        EXPECT_TRUE(!whole || raw_user_data(sector.data(), 0) == nullptr);
    }
}

// Byte 16 + k of the data is in P codeword (4 + k) mod 86 and its row
// (4 + k) / 86; bytes 16 and 102 share P codeword 4, and lie in two Q
// codewords, which set them right.
INSTANTIATE_TEST_SUITE_P(
    damage, damaged_sector,
    ::testing::Values(damage_case{"one_data_byte", 1, {500}, true},
                      damage_case{"the_header_s_address", 1, {13}, true},
                      damage_case{"the_sync", 1, {3}, true},
                      damage_case{"the_edc", 1, {2065}, true},
                      damage_case{"a_data_byte_and_a_p_parity_byte", 1, {500, 2100}, true},
                      damage_case{"a_data_byte_and_a_q_parity_byte", 1, {500, 2300}, true},
                      damage_case{
                          "one_byte_in_each_of_many_codewords", 1, {20, 700, 1500, 2000}, true},
                      damage_case{"two_bytes_of_one_p_codeword", 1, {16, 102}, true},
                      damage_case{"mode_2_form_1_data", 2, {800}, true},
                      damage_case{"a_burst_of_300_bytes", 1,
                                  [] {
                                      std::vector<std::size_t> burst;
                                      for (std::size_t at = 400; at < 700; ++at)
                                          burst.push_back(at);
                                      return burst;
                                  }(),
                                  false}),
    case_name{});

}  // namespace
}  // namespace simmforge::testing
