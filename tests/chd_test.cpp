// CHD images as the input, end to end, from the files in tests/chd that
// chdman made of one ISO (tests/chd/make_fixtures.sh): each gives the image
// of that ISO's files, a damaged hunk is reported like a bad sector, and a
// CHD that cannot be read is refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "chd_sectors.hpp"
#include "disc_images.hpp"
#include "expected_run.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

using simmforge::testing::PrintTo;
namespace fs = std::filesystem;

struct readable_case {
    const char* name;
    const char* file;
};

class readable_chd : public ::testing::TestWithParam<readable_case> {};

TEST_P(readable_chd, gives_the_image_of_its_files_byte_for_byte) {
    scratch_folder folder;
    write_file(folder / "game.chd", chd_fixture(GetParam().file));

    const tool_result result = run_in(folder, {"game.chd", "image.nv"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("game.chd", "image.nv"));
    expect_image_of(folder / "image.nv", chd_fixture_files().sources);
}

INSTANTIATE_TEST_SUITE_P(
    codecs_and_tracks, readable_chd,
    ::testing::Values(readable_case{"default_codecs", "default.chd"},
                      readable_case{"cdlz", "cdlz.chd"}, readable_case{"cdzl", "cdzl.chd"},
                      readable_case{"cdfl", "cdfl.chd"}, readable_case{"cdzs", "cdzs.chd"},
                      readable_case{"uncompressed", "none.chd"},
                      readable_case{"hunks_of_97920_bytes", "hunk_97920.chd"},
                      // Read ahead from one file to the next, whose data
                      // lie before it on this disc.
                      readable_case{"files_laid_out_backwards", "reversed_files.chd"},
                      readable_case{"mode1_raw", "mode1_raw.chd"},
                      readable_case{"mode2_raw", "mode2_raw.chd"},
                      // Raw sectors at their disc addresses: after a
                      // stored pregap, before audio tracks, and after
                      // one and a pregap that no file stores.
                      readable_case{"stored_pregap", "stored_pregap.chd"},
                      readable_case{"stored_pregap_of_5", "stored_pregap_5.chd"},
                      readable_case{"audio_after_data", "audio_after_data.chd"},
                      readable_case{"data_after_audio", "data_after_audio.chd"}),
    case_name{});

// Where the first data track lies, in the CHD (each track padded to 4
// frames) and on the disc (LBA 0 at track 1's INDEX 01; a V pregap type
// means the pregap is among the track's frames), worked out by hand.
struct track_case {
    const char* name;
    std::vector<std::string> texts;
    std::uint64_t first_frame, sectors, lba;
};

class chd_tracks : public ::testing::TestWithParam<track_case> {};

TEST_P(chd_tracks, place_the_data_track_as_on_its_disc) {
    bool damaged = true;
    const std::optional<data_track> track = first_data_track(GetParam().texts, damaged);
    ASSERT_FALSE(damaged);
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(track->first_frame, GetParam().first_frame);
    EXPECT_EQ(track->sectors, GetParam().sectors);
    EXPECT_TRUE(track->raw);
    EXPECT_EQ(track->raw_address, GetParam().lba);
}

INSTANTIATE_TEST_SUITE_P(
    layouts, chd_tracks,
    ::testing::Values(
        track_case{"first",
                   {"TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:85 PREGAP:0 PGTYPE:MODE1"},
                   0,
                   85,
                   0},
        track_case{"after_its_stored_pregap",
                   {"TRACK:1 TYPE:MODE1_RAW FRAMES:235 PREGAP:150 PGTYPE:VMODE1_RAW"},
                   150,
                   85,
                   0},
        // 30 frames (32 in the CHD) and a postgap of 2; a stored pregap of 3
        // and 6 frames more (12 in the CHD); a pregap of 150 not stored:
        // 30 + 2 + 9 + 150.
        track_case{"after_audio_tracks_and_their_gaps",
                   {"TRACK:1 TYPE:AUDIO FRAMES:30 PREGAP:0 PGTYPE:AUDIO POSTGAP:2",
                    "TRACK:2 TYPE:AUDIO FRAMES:9 PREGAP:3 PGTYPE:VAUDIO POSTGAP:0",
                    "TRACK:3 TYPE:MODE2_RAW FRAMES:85 PREGAP:150 PGTYPE:MODE2_RAW POSTGAP:0"},
                   44,
                   85,
                   191}),
    case_name{});

// The decoding's plan keeps to about 6 MiB of hunks whatever the hunk
// size and the processors: each thread three hunks of its own, the window
// at least two a thread.
TEST(decoding_plan, keeps_to_its_memory_whatever_the_hunks_and_processors) {
    constexpr std::uint64_t most_bytes = std::uint64_t{6} * 1024 * 1024;
    for (const std::size_t processors : {1, 2, 3, 4, 8, 11, 12, 15, 16, 17, 64})
        for (const std::uint32_t frames : {1, 2, 8, 40, 100, 107, 214, 400, 428, 1713}) {
            const std::uint32_t hunk_bytes = frames * 2448;
            const decoding_plan plan = plan_decoding(processors, hunk_bytes);
            SCOPED_TRACE(::testing::Message()
                         << processors << " processors, " << hunk_bytes << "-byte hunks");
            EXPECT_LE((3 * plan.threads + plan.window) * hunk_bytes, most_bytes);
            EXPECT_LE(plan.threads, std::min<std::size_t>(processors, 16));
            EXPECT_TRUE(plan.threads == 0 ||
                        (plan.threads >= 2 && plan.window >= 2 * plan.threads));
        }
}

struct plan_case {
    const char* name;
    std::size_t processors;
    std::uint32_t hunk_bytes;
    decoding_plan plan;
};

class plans : public ::testing::TestWithParam<plan_case> {};

TEST_P(plans, share_the_hunks_among_the_threads) {
    const decoding_plan plan = plan_decoding(GetParam().processors, GetParam().hunk_bytes);
    EXPECT_EQ(plan.threads, GetParam().plan.threads);
    EXPECT_EQ(plan.window, GetParam().plan.window);
}

// chdman's default CD hunk is 8 frames, 19,584 bytes: 321 of them in 6 MiB.
INSTANTIATE_TEST_SUITE_P(hunks, plans,
                         ::testing::Values(
                             // A thread for each processor, the window what is left: 321 - 3 * 15.
                             plan_case{"many_processors", 15, 19584, {15, 276}},
                             plan_case{"two_processors", 2, 19584, {2, 315}},
                             plan_case{"more_than_sixteen", 64, 19584, {16, 273}},
                             plan_case{"one_processor", 1, 19584, {0, 0}},
                             // 12 hunks of 523,872 bytes fit: two threads and a window of six.
                             plan_case{"large_hunks", 15, 523872, {2, 6}},
                             // 8 fit: no two threads would.
                             plan_case{"larger_hunks", 15, 783360, {0, 0}}),
                         case_name{});

// The sectors of the fixture read straight from a CHD opened for
// `threads` processors, and whether its check of all the data passed.
std::pair<bytes, bool> sectors_and_check(const fs::path& chd_file, std::size_t threads) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(chd_file.string().c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open " + chd_file.string());
    input_problem problem = input_problem::none;
    std::string detail;
    const std::unique_ptr<chd_sectors> chd =
        chd_sectors::open(file.get(), fs::file_size(chd_file), threads, problem, detail);
    if (!chd) throw std::runtime_error("cannot read " + chd_file.string());
    bytes sectors(static_cast<std::size_t>(chd->count()) * 2048);
    chd->will_read(0, chd->count());
    sectors.resize(chd->read(0, static_cast<std::size_t>(chd->count()), sectors.data()) * 2048);
    return {sectors, chd->passed_check_of_all_data()};
}

// However many threads decode, the CHD gives its ISO's sectors and checks
// all its data: on the reader's thread alone, and on threads ahead of it.
TEST(chd, gives_its_sectors_and_checks_its_data_on_every_plan) {
    const bytes iso = make_iso(chd_fixture_files().entries);
    scratch_folder folder;
    write_file(folder / "game.chd", chd_fixture("default.chd"));
    bytes other_sha1 = chd_fixture("default.chd");
    other_sha1.at(64) ^= 0x01;
    write_file(folder / "other_sha1.chd", other_sha1);
    for (const std::size_t threads : {1, 2, 9, 10, 16}) {
        SCOPED_TRACE(::testing::Message() << threads << " processors");
        const auto [sectors, checked] = sectors_and_check(folder / "game.chd", threads);
        EXPECT_TRUE(sectors.size() >= iso.size() &&
                    std::equal(iso.begin(), iso.end(), sectors.begin()));
        EXPECT_TRUE(checked);
        EXPECT_FALSE(sectors_and_check(folder / "other_sha1.chd", threads).second);
    }
}

TEST(chd, gives_the_same_chips_as_its_folder) {
    scratch_folder folder;
    write_file(folder / "game.chd", chd_fixture("default.chd"));
    make_cd(folder);
    const disc_files files = chd_fixture_files();
    for (std::size_t n = 0; n < 12; ++n)
        if (!files.sources[n].empty())
            write_file(folder / "cd" / blocks[n].file_name, files.sources[n]);

    ASSERT_EQ(run_in(folder, {"--chips", "game.chd", "from_chd"}).status, 0);
    ASSERT_EQ(run_in(folder, {"--chips", "cd", "from_folder"}).status, 0);

    std::size_t chips = 0;
    for (const auto& entry : fs::directory_iterator(folder / "from_folder")) {
        EXPECT_EQ(read_file(entry.path()), read_file(folder / "from_chd" / entry.path().filename()))
            << entry.path().filename();
        ++chips;
    }
    EXPECT_EQ(
        static_cast<std::size_t>(std::distance(fs::directory_iterator(folder / "from_chd"), {})),
        chips);
}

// Hunk 4 (frames 32 to 39) fails its check; 30 fills sectors 23 to 42, so
// its sectors 9 to 16 are lost, and those before and after them kept.
TEST(chd, reports_a_damaged_hunk_and_loses_only_its_sectors) {
    scratch_folder folder;
    write_file(folder / "game.chd", chd_fixture("damaged_hunk.chd"));

    const tool_result result = run_in(folder, {"game.chd", "image.nv"});

    EXPECT_EQ(result.status, 251);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.chd", "image.nv") +
                  transcript_through_block(12, {2}, "game.chd/") +
                  lost_lines({2}, "game.chd/", " (8 sectors of 2048 bytes each)") +
                  finished_with_unread_sources("image.nv"));
    std::array<bytes, 12> expected = chd_fixture_files().sources;
    ASSERT_GE(expected[2].size(), std::size_t{17} * 2048);
    std::fill_n(expected[2].begin() + std::ptrdiff_t{9} * 2048, 8 * 2048, 0xFF);
    expect_image_of(folder / "image.nv", expected);
}

struct refused_case {
    const char* name;
    bytes image;
    std::string message;
    std::string hint = "";  // the line after it: the chdman command that mends it
};

const std::string cd_codecs_hint =
    "Make one that can be read with:  chdman copy -i \"game.chd\" -o \"game-cd.chd\" -c "
    "cdlz,cdzl,cdfl\n";

// The first bytes of a CHD's header: the magic, the header length and the
// version.
bytes header_of_version(std::uint8_t length, std::uint8_t version) {
    return {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0, 0, length, 0, 0, 0, version};
}

bytes first_bytes_of(const std::string& name, std::size_t count) {
    bytes image = chd_fixture(name);
    image.resize(count);
    return image;
}

// A big-endian number written over the bytes at `offset`.
bytes patched(bytes image, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        image.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    return image;
}
std::uint64_t number_at(const bytes& image, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | image.at(offset + i);
    return value;
}

// The header's logical size (at 32) claims far more than a CD holds.
bytes claiming_a_huge_disc() {
    return patched(chd_fixture("default.chd"), 32, std::uint64_t{1} << 50, 8);
}

// The first metadata entry (at the offset that 48 holds) names itself as
// the next one (its bytes 8 to 15).
bytes with_a_metadata_loop() {
    const bytes image = chd_fixture("default.chd");
    const auto first = static_cast<std::size_t>(number_at(image, 48, 8));
    return patched(image, first + 8, first, 8);
}

// The fixture with its first `from` replaced by `to`, of the same length.
bytes replaced(const std::string& from, const std::string& to) {
    bytes image = chd_fixture("default.chd");
    const auto at = std::search(image.begin(), image.end(), from.begin(), from.end());
    if (at == image.end()) throw std::runtime_error(from + " is not in the fixture");
    std::copy(to.begin(), to.end(), at);
    return image;
}

// The data's SHA-1 that chdman records at 64 for the fixtures' ISO, in the
// compressed files; the uncompressed one records none (all zero), as
// chdman writes such files, and has nothing to check.
constexpr std::uint8_t data_sha1[20] = {0x96, 0x68, 0xb7, 0x53, 0x89, 0xd0, 0xa8, 0x92, 0xa1, 0x3e,
                                        0x23, 0x83, 0xbd, 0x9f, 0x20, 0x8a, 0xed, 0xe4, 0x96, 0x04};

bytes uncompressed_with_its_sha1() {
    bytes image = chd_fixture("none.chd");
    std::copy(std::begin(data_sha1), std::end(data_sha1), image.begin() + 64);
    return image;
}

// Its last hunk's last frame (87) lies after the volume's 85 sectors, where
// no source is read; the uncompressed map (at 40) gives each hunk's place
// in hunks of 19,584 bytes.
bytes damaged_after_the_volume() {
    bytes image = uncompressed_with_its_sha1();
    const auto map = static_cast<std::size_t>(number_at(image, 40, 8));
    const auto last_hunk =
        static_cast<std::size_t>(number_at(image, map + std::size_t{4} * 10, 4)) * 19584;
    image.at(last_hunk + std::size_t{7} * 2448 + 100) ^= 0x01;
    return image;
}

bytes with_another_sha1() {
    bytes image = chd_fixture("default.chd");
    image.at(64 + 19) ^= 0x01;
    return image;
}

struct checked_case {
    const char* name;
    bytes image;
    bool damaged;
};

class checked_chd : public ::testing::TestWithParam<checked_case> {};

// Every hunk, read or not, is checked against the recorded SHA-1 once the
// blocks are written: a mismatch is the CHD's damage (-5), named once as a
// failed check, and the image of the files that read is written all the
// same where no older image stands.
TEST_P(checked_chd, is_named_once_the_blocks_are_written_when_its_sha1_fails) {
    scratch_folder folder;
    write_file(folder / "game.chd", GetParam().image);

    const tool_result result = run_in(folder, {"game.chd", "image.nv"});

    EXPECT_EQ(result.status, GetParam().damaged ? 251 : 0);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.chd", "image.nv") + transcript_through_block(12) +
                  (GetParam().damaged
                       ? file_error("game.chd",
                                    "was read, but its data does not match the SHA-1 it records") +
                             "The image is complete, but the disc's data does not match its "
                             "SHA-1: check the dump.\nOutput: image.nv\n"
                       : "") +
                  "\nFinished.\n\n");
    expect_image_of(folder / "image.nv", chd_fixture_files().sources);
}

INSTANTIATE_TEST_SUITE_P(data, checked_chd,
                         ::testing::Values(checked_case{"uncompressed_with_its_sha1",
                                                        uncompressed_with_its_sha1(), false},
                                           checked_case{"a_byte_after_the_volume",
                                                        damaged_after_the_volume(), true},
                                           checked_case{"another_sha1", with_another_sha1(), true}),
                         case_name{});

// Over an older image, an image of a damaged CHD is not put in place: the
// older one is the better, and stays byte for byte.
TEST(chd, whose_sha1_fails_keeps_an_older_image) {
    scratch_folder folder;
    write_file(folder / "game.chd", damaged_after_the_volume());
    const bytes older = random_bytes(4000, 3);
    write_file(folder / "image.nv", older);

    const tool_result result = run_in(folder, {"game.chd", "image.nv"});

    EXPECT_EQ(result.status, 251);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.chd", "image.nv") + transcript_through_block(12) +
                  file_error("game.chd",
                             "was read, but its data does not match the SHA-1 it "
                             "records") +
                  "The new image was not put in place at 'image.nv': the older image is kept.\n");
    EXPECT_TRUE(read_file(folder / "image.nv") == older);
}

TEST(chd, whose_sha1_fails_commits_no_chip) {
    scratch_folder folder;
    write_file(folder / "game.chd", damaged_after_the_volume());

    const tool_result result = run_in(folder, {"--chips", "game.chd", "chips"});

    EXPECT_EQ(result.status, 251);
    EXPECT_TRUE(result.standard_output.ends_with(
        file_error("game.chd", "was read, but its data does not match the SHA-1 it records") +
        no_chip_committed))
        << result.standard_output;
    EXPECT_TRUE(!fs::exists(folder / "chips") || fs::is_empty(folder / "chips"));
}

class refused_chd : public ::testing::TestWithParam<refused_case> {};

TEST_P(refused_chd, is_reported_and_the_older_image_kept) {
    scratch_folder folder;
    write_file(folder / "game.chd", GetParam().image);
    write_text(folder / "out.nv", "an older image");

    const tool_result result = run_in(folder, {"game.chd", "out.nv"});

    EXPECT_EQ(result.status, 250);
    EXPECT_EQ(result.standard_output, banner + echo("game.chd", "out.nv") +
                                          "Error:  Input 'game.chd' " + GetParam().message + "\n" +
                                          GetParam().hint);
    EXPECT_EQ(read_text(folder / "out.nv"), "an older image");
}

INSTANTIATE_TEST_SUITE_P(
    refusals, refused_chd,
    ::testing::Values(
        refused_case{"child", chd_fixture("child.chd"),
                     "needs its parent CHD image: make it whole with chdman copy first",
                     "Make one that can be read with:  chdman copy -i \"game.chd\" -o "
                     "\"game-whole.chd\" -ip \"parent.chd\"\n"},
        refused_case{"version_4", header_of_version(108, 4),
                     "is a CHD image of version 4: bring it to version 5 with chdman copy first",
                     cd_codecs_hint},
        refused_case{"version_3", header_of_version(120, 3),
                     "is a CHD image of version 3: bring it to version 5 with chdman copy first",
                     cd_codecs_hint},
        refused_case{"huff", chd_fixture("huff.chd"),
                     "is a CHD image compressed with 'huff', which cannot be read", cd_codecs_hint},
        refused_case{"hard_disk", chd_fixture("hard_disk.chd"),
                     "is a CHD image of a hard disk, not of a CD"},
        refused_case{"damaged_map", chd_fixture("damaged_map.chd"), "could not be read"},
        refused_case{"truncated_header", first_bytes_of("default.chd", 100), "could not be read"},
        refused_case{"truncated_map", first_bytes_of("default.chd", 4700), "could not be read"},
        refused_case{"claiming_a_huge_disc", claiming_a_huge_disc(), "could not be read"},
        refused_case{"with_a_metadata_loop", with_a_metadata_loop(), "could not be read"},
        // One bit flipped in what says it is a CD, or no metadata at all.
        refused_case{"with_a_damaged_track_tag", replaced("CHT2", "CHT3"), "could not be read"},
        refused_case{"with_a_damaged_track_type", replaced("TYPE:MODE1", "TYPE:MODE0"),
                     "could not be read"},
        refused_case{"of_audio_alone", replaced("TYPE:MODE1", "TYPE:AUDIO"),
                     "holds no data track: it is a CD of audio alone, not a CPS-3 CD"},
        // Codec bytes that are no four letters or digits: the header is
        // damaged, and no chdman command mends that.
        refused_case{"with_codec_bytes_that_name_no_codec",
                     patched(chd_fixture("default.chd"), 16, 0x00010203, 4), "could not be read"},
        // As chdman createraw makes one.
        refused_case{"without_metadata", patched(chd_fixture("default.chd"), 48, 0, 8),
                     "is a CHD image of raw data, not of a CD"},
        // The map's offset (at 40) at the file's end, or where an offset
        // and a length added would pass 2^64.
        refused_case{"with_its_map_at_the_end",
                     patched(chd_fixture("none.chd"), 40, chd_fixture("none.chd").size(), 8),
                     "could not be read"},
        refused_case{"with_its_map_past_any_file",
                     patched(chd_fixture("default.chd"), 40, ~std::uint64_t{0} - 8, 8),
                     "could not be read"},
        // Version 4 in a header of version 5's length.
        refused_case{"with_a_damaged_version", patched(chd_fixture("default.chd"), 12, 4, 4),
                     "could not be read"}),
    case_name{});

// A sparse file of 256 MiB whose header claims a disc far larger than a CD,
// and whose map (at the offset that 40 holds) claims the rest of the file:
// refused before anything is allocated for either.
TEST(chd, that_claims_more_than_a_cd_holds_is_refused_before_it_is_read) {
    scratch_folder folder;
    const std::uint64_t file_size = 256 * mib;
    bytes image = claiming_a_huge_disc();
    const auto map = static_cast<std::size_t>(number_at(image, 40, 8));
    write_file(folder / "game.chd", patched(image, map, file_size - map - 16, 4));
    fs::resize_file(folder / "game.chd", file_size);

    const tool_result result = run_in(folder, {"game.chd", "out.nv"});

    EXPECT_EQ(result.status, 250);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.chd", "out.nv") + "Error:  Input 'game.chd' could not be read\n");
}

}  // namespace
}  // namespace simmforge::testing
