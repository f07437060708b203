// Raw sectors made by hand, each checked as a raw image's sectors are.
#include "cd_sectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "disc_images.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

struct raw_case {
    const char* name;
    int mode;
    void (*damage)(bytes& sector);
    bool accepted;
};

void nothing(bytes&) {}
void bad_sync(bytes& s) { s[5] = 0xFE; }
void other_address(bytes& s) { s[14] ^= 0x01; }
void mode_3(bytes& s) { s[15] = 3; }
void flipped_data_bit(bytes& s) { s[1000] ^= 0x10; }
void subheaders_differ(bytes& s) { s[20] ^= 0x01; }
// Form 2 in both subheader copies, under a Form 1 EDC that still matches.
void form_2(bytes& s) {
    s[18] |= 0x20;
    s[22] |= 0x20;
    const std::uint32_t edc = bitwise_edc(s.data() + 16, 2056);
    for (std::size_t i = 0; i < 4; ++i) s[2072 + i] = static_cast<std::uint8_t>(edc >> (8 * i));
}

class raw_sector : public ::testing::TestWithParam<raw_case> {};

// Sector 7 of a file, its address 7 + 150 frames.
TEST_P(raw_sector, gives_its_user_data_only_when_every_check_passes) {
    const bytes data = random_bytes(2048, 3);
    bytes image(std::size_t{8} * 2048, 0);
    std::copy(data.begin(), data.end(), image.begin() + std::ptrdiff_t{7} * 2048);
    const bytes raw = to_raw_sectors(image, GetParam().mode, false);
    bytes sector(raw.begin() + std::ptrdiff_t{7} * 2352, raw.end());
    GetParam().damage(sector);

    const std::uint8_t* user_data = raw_user_data(sector.data(), 7);

    ASSERT_EQ(user_data != nullptr, GetParam().accepted);
    if (user_data) {
        EXPECT_EQ(bytes(user_data, user_data + 2048), data);
    }
    EXPECT_EQ(raw_user_data(sector.data(), 8), nullptr);  // at another place, never
}

INSTANTIATE_TEST_SUITE_P(
    sectors, raw_sector,
    ::testing::Values(raw_case{"mode_1", 1, nothing, true},
                      raw_case{"mode_2_form_1", 2, nothing, true},
                      raw_case{"bad_sync", 1, bad_sync, false},
                      raw_case{"other_address", 1, other_address, false},
                      raw_case{"mode_3", 1, mode_3, false},
                      raw_case{"mode_1_flipped_bit", 1, flipped_data_bit, false},
                      raw_case{"mode_2_flipped_bit", 2, flipped_data_bit, false},
                      raw_case{"subheaders_differ", 2, subheaders_differ, false},
                      raw_case{"mode_2_form_2", 2, form_2, false}),
    case_name{});

}  // namespace
}  // namespace simmforge::testing
