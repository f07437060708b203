// Raw sectors made by hand, each checked as a raw image's sectors are.
#include "cd_sectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "disc_images.hpp"
#include "file_handle.hpp"
#include "test_files.hpp"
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

// A raw track read ahead on threads, 128 sectors at a time, as two files of
// it are: the first read ends at the very sector that fails, in the middle
// of a run, and the second, which starts right after that sector in the
// same run, reads all of its own.
TEST(raw_track, read_ahead_ends_a_read_at_the_sector_that_fails_and_no_sooner) {
    const bytes image = random_bytes(std::size_t{200} * 2048, 5);
    bytes raw = to_raw_sectors(image, 1, false, 10);
    raw[std::size_t{100} * 2352 + 500] ^= 0x01;  // sector 100's data, under its EDC
    scratch_folder folder;
    write_file(folder / "track.bin", raw);
    const file_handle file = open_file((folder / "track.bin").string(), "rb");
    ASSERT_TRUE(file);
    track_sectors sectors(file.get(), sector_format::raw, 0, 10, raw.size(), 4);
    sectors.will_read(0, 150);
    sectors.will_read(101, 99);

    bytes first(std::size_t{150} * 2048), second(std::size_t{99} * 2048);
    EXPECT_EQ(sectors.read(0, 150, first.data()), 100U);
    EXPECT_EQ(sectors.read(101, 99, second.data()), 99U);
    EXPECT_TRUE(
        std::equal(image.begin(), image.begin() + std::ptrdiff_t{100} * 2048, first.begin()));
    EXPECT_TRUE(
        std::equal(second.begin(), second.end(), image.begin() + std::ptrdiff_t{101} * 2048));
}

}  // namespace
}  // namespace simmforge::testing
