// The ISO 9660 root on volumes made in memory, read through a sector
// source that can fail at a chosen sector.
#include "iso9660.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "disc_images.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

// The sectors of an image in memory; sector `broken` cannot be read.
class memory_sectors final : public sector_source {
public:
    explicit memory_sectors(bytes image, std::optional<std::uint64_t> broken = std::nullopt)
        : image_(std::move(image)), broken_(broken) {}
    // A partial sector at the end of the image is not counted, so read() never copies past the
    // image's last byte.
    std::uint64_t count() const override { return image_.size() / user_data_size; }
    // Copies sector by sector and stops early at the end of the image or at the broken sector,
    // returning how many whole sectors came before: asked for 3 from sector 19 with 21 broken, it
    // returns 2. An empty `broken_` equals no number, so it stops nothing.
    std::size_t read(std::uint64_t sector, std::size_t wanted, std::uint8_t* out) override {
        std::size_t done = 0;
        for (; done < wanted && sector + done < count() && sector + done != broken_; ++done)
            std::memcpy(out + done * user_data_size,
                        image_.data() + (sector + done) * user_data_size, user_data_size);
        return done;
    }

private:
    bytes image_;
    std::optional<std::uint64_t> broken_;
};

// The flag 0x02 marks a directory in ISO 9660; 0 makes a plain file.
iso_entry entry(const char* identifier, std::size_t length, std::uint8_t flags = 0) {
    iso_entry e;
    e.identifier = identifier;
    e.content = random_bytes(length, 7);
    e.flags = flags;
    return e;
}

// Reads a file of the root whole through its byte source.
bytes read_whole(memory_sectors& sectors, const iso_file& file, bool& failed) {
    iso_file_source source(sectors, file);
    // Ten bytes more than the file's length, so that a source that runs past the end of its file
    // gives a longer result and fails the comparison.
    bytes out(file.length + 10);
    out.resize(source.read(out.data(), out.size()));
    failed = source.failed();
    return out;
}

TEST(iso_root, finds_files_by_name_without_case_version_or_trailing_period) {
    // `10.;1` has both a trailing period and a version, and its 5000 bytes end 904 bytes into a
    // third sector, so the source must cut that sector short.
    const std::vector<iso_entry> entries{entry("10.;1", 5000), entry("sub", 0, 0x02),
                                         entry("30;2", 1)};
    memory_sectors sectors(make_iso(entries));
    iso_root root;
    ASSERT_EQ(root.read(sectors), iso_root::outcome::read);

    const iso_file ten = root.find("10");
    EXPECT_EQ(ten.state, source_state::open);
    bool failed = true;
    EXPECT_EQ(read_whole(sectors, ten, failed), entries[0].content);
    EXPECT_FALSE(failed);
    EXPECT_EQ(root.find("SUB").state, source_state::unreadable);  // a directory
    EXPECT_EQ(root.find("30").state, source_state::open);
    EXPECT_EQ(root.find("20").state, source_state::missing);
}

// A folder "40" before a file "40." (alike once compared): the file is the
// source, wherever the folder stands.
TEST(iso_root, takes_a_file_over_a_folder_of_the_same_name) {
    const std::vector<iso_entry> entries{entry("40", 0, 0x02), entry("40.;1", 3000)};
    memory_sectors sectors(make_iso(entries));
    iso_root root;
    ASSERT_EQ(root.read(sectors), iso_root::outcome::read);

    const iso_file forty = root.find("40");
    ASSERT_EQ(forty.state, source_state::open);
    bool failed = true;
    EXPECT_EQ(read_whole(sectors, forty, failed), entries[1].content);
    EXPECT_FALSE(failed);
}

// A file in two extents, the first of whole blocks: read as one where the
// second follows the first on the disc, unreadable where it does not.
class two_extent_file : public ::testing::TestWithParam<bool> {};

TEST_P(two_extent_file, is_read_whole_where_its_extents_follow_one_another) {
    const bool in_order = GetParam();
    std::vector<iso_entry> entries{entry("50;1", std::size_t{3} * 2048, 0x80), entry("50;1", 1000)};
    entries[1].content = random_bytes(1000, 8);
    iso_options options;
    options.data_in_reverse_order = !in_order;
    memory_sectors sectors(make_iso(entries, options));
    iso_root root;
    ASSERT_EQ(root.read(sectors), iso_root::outcome::read);

    const iso_file fifty = root.find("50");
    if (!in_order) {
        EXPECT_EQ(fifty.state, source_state::unreadable);
        return;
    }
    ASSERT_EQ(fifty.state, source_state::open);
    bool failed = true;
    bytes expected = entries[0].content;
    expected.insert(expected.end(), entries[1].content.begin(), entries[1].content.end());
    EXPECT_EQ(read_whole(sectors, fifty, failed), expected);
    EXPECT_FALSE(failed);
}

INSTANTIATE_TEST_SUITE_P(extents, two_extent_file, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "one_after_the_other" : "out_of_order";
                         });

// A sector that cannot be read is a hole of 0xFF, and the file is read on
// after it: whole sectors at once, or a byte at a time across the hole.
class unreadable_sector : public ::testing::TestWithParam<std::size_t> {};

TEST_P(unreadable_sector, is_a_hole_and_the_file_is_read_on) {
    const std::size_t piece = GetParam();
    const std::vector<iso_entry> entries{entry("10", std::size_t{4} * 2048 - 5)};
    memory_sectors sectors(make_iso(entries), 19 + 2);  // the file's third sector
    iso_root root;
    ASSERT_EQ(root.read(sectors), iso_root::outcome::read);

    iso_file_source source(sectors, root.find("10"));
    bytes got(entries[0].content.size() + 10);
    std::size_t done = 0;
    for (std::size_t n; (n = source.read(got.data() + done, piece)) > 0;) done += n;
    got.resize(done);

    bytes expected = entries[0].content;
    std::fill_n(expected.begin() + std::ptrdiff_t{2} * 2048, 2048, 0xFF);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(source.failed());
    EXPECT_EQ(source.lost_sectors(), 1U);
}

INSTANTIATE_TEST_SUITE_P(pieces, unreadable_sector, ::testing::Values(1000, 3 * 2048),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "reads_of_" + std::to_string(info.param) + "_bytes";
                         });

// `damage` changes bytes that can still be read, while `broken_sector` makes the read itself fail;
// the two lead to different outcomes.
struct volume_case {
    const char* name;
    void (*damage)(bytes& image);
    std::optional<std::uint64_t> broken_sector;
    iso_root::outcome outcome;
};

void nothing(bytes&) {}
void zeroed_root(bytes& image) { std::fill_n(image.begin() + std::ptrdiff_t{18} * 2048, 2048, 0); }
// The volume descriptor's block size, little-endian at offset 128: 0x00, 0x02 is 0x0200, or 512.
void block_size_512(bytes& image) { image[16 * 2048 + 128] = 0x00, image[16 * 2048 + 129] = 0x02; }
void no_identifier(bytes& image) { image[16 * 2048 + 1] = 'X'; }
// The records of the folder itself and its parent take 34 bytes each, so 68 starts the first
// entry's record, whose byte 32 is the identifier's length.
void identifier_past_its_record(bytes& image) { image[18 * 2048 + 68 + 32] = 200; }

class volumes : public ::testing::TestWithParam<volume_case> {};

TEST_P(volumes, are_read_or_told_apart) {
    bytes image = make_iso({entry("10", 100)});
    GetParam().damage(image);
    memory_sectors sectors(image, GetParam().broken_sector);
    iso_root root;
    EXPECT_EQ(root.read(sectors), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    cases, volumes,
    ::testing::Values(
        volume_case{"whole", nothing, std::nullopt, iso_root::outcome::read},
        volume_case{"root_of_zeros", zeroed_root, std::nullopt, iso_root::outcome::damaged_root},
        volume_case{"block_size_512", block_size_512, std::nullopt,
                    iso_root::outcome::damaged_root},
        volume_case{"no_cd001", no_identifier, std::nullopt, iso_root::outcome::not_iso9660},
        volume_case{"identifier_past_its_record", identifier_past_its_record, std::nullopt,
                    iso_root::outcome::damaged_root},
        volume_case{"unreadable_descriptor", nothing, 16, iso_root::outcome::unreadable},
        volume_case{"unreadable_root", nothing, 18, iso_root::outcome::unreadable}),
    case_name{});

}  // namespace
}  // namespace simmforge::testing
