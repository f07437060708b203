// Disc images as the input, end to end: every kind gives the image of the
// same files in a folder, damaged sources are reported, and an input that
// cannot be used is refused before anything is written.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "byte_order.hpp"
#include "cd_sectors.hpp"
#include "disc_images.hpp"
#include "expected_run.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

namespace fs = std::filesystem;

// The short lengths lie on both sides of 8 bytes, where a sum taken in larger steps would change
// over to its tail. 2056 and 2064 are the spans that to_raw_sectors sums for Mode 2 and Mode 1.
TEST(edc, matches_the_bit_by_bit_crc_at_every_length) {
    const bytes data = random_bytes(2100, 5);
    for (std::size_t length : {0, 1, 7, 8, 9, 2056, 2064, 2100})
        EXPECT_EQ(edc(data.data(), length), bitwise_edc(data.data(), length)) << length;
}

// The sources of the disc: one of each kind of length, under name variants
// that mastering tools write.
disc_files some_files() {
    disc_files files;
    // The arrays go together by index, and blocks not listed keep an empty source. The tests below
    // rely on the order: entries[2] is 30, and its data follows 10's and 20's on the disc.
    const std::array<const char*, 5> identifiers{"10.;1", "20;1", "30.", "41", "71.;2"};
    const std::array<std::size_t, 5> blocks_of{0, 1, 2, 5, 11};
    // In sectors these are 4099, 1, 2049, 7 and 1024. The five records fit one root sector, so the
    // data starts at sector 19 and the disc has 7199 sectors. The sector numbers used for damage
    // further down depend on these lengths.
    const std::array<std::size_t, 5> lengths{8 * mib + 5000, 3, 4 * mib + 1, 12'345, 2 * mib};
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
        // A seed for each source, so that a block filled from the wrong file would not compare
        // equal.
        files.sources[blocks_of[i]] = random_bytes(lengths[i], static_cast<std::uint32_t>(i) + 50);
        files.entries.push_back({identifiers[i], files.sources[blocks_of[i]], 0, false, {}});
    }
    return files;
}

// One way to store the same volume. The functions below fill in `write`, so a new kind needs a
// function of that shape and a line in the list of cases.
struct kind_case {
    const char* name;
    // Writes the disc made of `iso` into the folder; returns the argument.
    std::string (*write)(const scratch_folder&, const bytes& iso);
};

// The plain volume, with no framing around its sectors; the other kinds wrap or place these same
// bytes differently.
std::string plain_iso(const scratch_folder& folder, const bytes& iso) {
    write_file(folder / "game.iso", iso);
    return "game.iso";
}
// Framed sectors with no cue sheet to describe them: the sector size and the mode have to be told
// from the bytes. The parity stays zero, which does no harm while each EDC matches.
std::string raw_mode_1(const scratch_folder& folder, const bytes& iso) {
    write_file(folder / "game.bin", to_raw_sectors(iso, 1, false));
    return "game.bin";
}
// In Mode 2 the data starts 24 bytes into a sector, after the subheader, and not 16 as in Mode 1.
std::string raw_mode_2(const scratch_folder& folder, const bytes& iso) {
    write_file(folder / "game.img", to_raw_sectors(iso, 2, false));
    return "game.img";
}
// Each sector takes 2448 bytes here, so a reader that steps by 2352 loses its place from sector 1
// on.
std::string raw_with_subchannel(const scratch_folder& folder, const bytes& iso) {
    write_file(folder / "game.img", to_raw_sectors(iso, 1, true));
    return "game.img";
}
// An ISO's system area may hold anything, the sync pattern too.
std::string iso_with_sync_in_its_system_area(const scratch_folder& folder, const bytes& iso) {
    // Sector 0 lies before the descriptors at 16 and 17, so the volume stays whole and only the
    // first bytes mislead. The input is const, hence the copy.
    bytes image = iso;
    std::copy(sector_sync.begin(), sector_sync.end(), image.begin());
    write_file(folder / "game.iso", image);
    return "game.iso";
}
// Sector 0's subchannel, 2352 bytes in, looks like the sync pattern.
std::string raw_with_subchannel_like_sync(const scratch_folder& folder, const bytes& iso) {
    // Offset 2352 is where sector 1 would start if sectors took 2352 bytes. Its true start is
    // 2448, so a check of that one place would settle on the wrong size.
    bytes image = to_raw_sectors(iso, 1, true);
    std::copy(sector_sync.begin(), sector_sync.end(), image.begin() + 2352);
    write_file(folder / "game.img", image);
    return "game.img";
}
std::string cue_mode1_2048(const scratch_folder& folder, const bytes& iso) {
    write_file(folder / "track.bin", iso);
    // The sheet has CRLF line ends and a REM line before its FILE, neither of which may disturb
    // the reading.
    const std::string cue =
        "REM made by hand\r\nFILE \"track.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n"
        "    INDEX 01 00:00:00\r\n";
    write_text(folder / "game.cue", cue);
    return "game.cue";
}
std::string cue_mode2_2352_at_an_index(const scratch_folder& folder, const bytes& iso) {
    // Five sectors of pregap before the track's start, at INDEX 01
    // 00:00:05: on the disc, the five before LBA 0.
    bytes bin = to_raw_sectors(bytes(std::size_t{5} * 2048, 0x33), 2, false, -5);
    const bytes track = to_raw_sectors(iso, 2, false);
    bin.insert(bin.end(), track.begin(), track.end());
    write_file(folder / "track 1.bin", bin);
    // Commands and modes are in small letters, and the file name has a space inside its quotes.
    // Track 02 starts at 10:00:00, sector 45,000, past the 7204 sectors of the file; an audio
    // track placed so must not stop the data track from being read.
    const std::string cue =
        "file \"track 1.bin\" binary\n track 01 mode2/2352\n  index 00 00:00:00\n"
        "  index 01 00:00:05\ntrack 02 audio\n  index 01 10:00:00\n";
    write_text(folder / "game.cue", cue);
    return "game.cue";
}

// `bin`, then the sectors of `iso` raw in Mode 1 from `lba` on, written to
// `file`; and game.cue, of `sheet`.
std::string raw_track_after(const scratch_folder& folder, bytes bin, const bytes& iso,
                            std::int64_t lba, const std::string& file, const std::string& sheet) {
    // The LBA goes into the sector headers alone, while the sheet says where the track lies in the
    // file. The caller has to make the two agree, since the sectors are checked against their
    // addresses.
    const bytes track = to_raw_sectors(iso, 1, false, lba);
    bin.insert(bin.end(), track.begin(), track.end());
    write_file(folder / file, bin);
    write_text(folder / "game.cue", sheet);
    return "game.cue";
}
// The two seconds of track 1's pregap stored before its INDEX 01, from
// MSF 00:00:00 on.
std::string cue_mode1_2352_after_a_stored_pregap(const scratch_folder& folder, const bytes& iso) {
    // INDEX 01 at 00:02:00 is sector 150 of the file, yet LBA 0 of the disc. The stored pregap
    // runs from header 00:00:00 to 00:01:74, and the volume's first sector says 00:02:00.
    return raw_track_after(folder,
                           to_raw_sectors(bytes(std::size_t{150} * 2048, 0), 1, false, -150), iso,
                           0, "game.bin",
                           "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                           "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
}
// In one file after an audio track of 20 sectors and a pregap that the
// file does not store: at LBA 20 + 150.
std::string cue_mode1_2352_after_audio_and_a_gap(const scratch_folder& folder, const bytes& iso) {
    // INDEX 01 at 00:00:20 counts sectors of the file, and PREGAP adds 150 to the place on the
    // disc alone. The volume's first header therefore holds 170 + 150 = 320 frames, 00:04:20.
    return raw_track_after(folder, bytes(std::size_t{20} * 2352, 0x11), iso, 170, "game.bin",
                           "FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 MODE1/2352\n    PREGAP 00:02:00\n    INDEX 01 00:00:20\n");
}
// In one file after an audio track of 20 sectors, whose last 5 its INDEX 00
// marks as its own pregap: at LBA 20 still, where its INDEX 01 is.
std::string cue_mode1_2352_after_its_index_00(const scratch_folder& folder, const bytes& iso) {
    // INDEX 00 at sector 15 marks part of the file that is already stored, so unlike PREGAP it
    // adds nothing to the address. The first header holds 20 + 150 = 170 frames, 00:02:20.
    return raw_track_after(folder, bytes(std::size_t{20} * 2352, 0x11), iso, 20, "game.bin",
                           "FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 MODE1/2352\n    INDEX 00 00:00:15\n    INDEX 01 00:00:20\n");
}
// In a FILE of its own after a file of two audio tracks (2 seconds of
// stored pregap and 10 sectors, a postgap of 3, then 12 sectors): its own
// pregap of 4 sectors from LBA 10 + 3 + 12 = 25 on, its INDEX 01 at 29.
std::string cue_mode1_2352_in_a_file_of_its_own(const scratch_folder& folder, const bytes& iso) {
    // On the disc, track 1 has LBA 0 to 9, its postgap 10 to 12 and track 2 LBA 13 to 24. The file
    // holds no postgap, so track 2 starts at its sector 150 + 10 = 160, which the sheet writes as
    // 00:02:10.
    write_file(folder / "audio.bin", bytes(std::size_t{150 + 10 + 12} * 2352, 0x22));
    // Times start again from zero with each FILE: INDEX 01 at 00:00:04 is sector 4 of data.bin,
    // although the disc is at LBA 29 there.
    return raw_track_after(
        folder, to_raw_sectors(bytes(std::size_t{4} * 2048, 0), 1, false, 25), iso, 29, "data.bin",
        "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
        "    INDEX 01 00:02:00\n    POSTGAP 00:00:03\n  TRACK 02 AUDIO\n"
        "    INDEX 01 00:02:10\nFILE \"data.bin\" BINARY\n  TRACK 03 MODE1/2352\n"
        "    INDEX 00 00:00:00\n    INDEX 01 00:00:04\n");
}

// Cooked, in one file after an audio track of 300 sectors (00:04:00) of
// 2352 bytes each: at byte 300 * 2352 of the file, not 300 * 2048.
std::string cue_mode1_2048_after_audio_in_one_file(const scratch_folder& folder, const bytes& iso) {
    // The track starts at byte 705,600. Counting the 300 sectors at the data track's own 2048
    // bytes would give 614,400, still inside the audio.
    bytes bin(std::size_t{300} * 2352, 0x33);
    bin.insert(bin.end(), iso.begin(), iso.end());
    write_file(folder / "game.bin", bin);
    write_text(folder / "game.cue",
               "FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
               "  TRACK 02 MODE1/2048\n    INDEX 01 00:04:00\n");
    return "game.cue";
}

// Raw, with sector 16's sync damaged: told by sector 17, and sector 16 is
// set right by its ECC.
std::string raw_with_a_damaged_sector_16_sync(const scratch_folder& folder, const bytes& iso) {
    bytes raw = to_raw_sectors(iso, 1, false);
    // The parity has to be made from the good sector, so this comes before the damage.
    add_ecc(raw, false);
    // Byte 3 is one of the ten 0xFF bytes of the sync. Sector 16 holds the first volume
    // descriptor, so it is a natural place to look for the format, and this case needs another one
    // to be tried. The Mode 1 EDC covers the sync, so it no longer matches either.
    raw[16 * 2352 + 3] = 0x00;
    write_file(folder / "game.bin", raw);
    return "game.bin";
}

// As sheets made on Windows name it: "./" before it, and in capitals.
std::string cue_naming_its_file_in_capitals(const scratch_folder& folder, const bytes& iso) {
    // On a file system that tells case, the name in the sheet matches no file exactly and has to
    // be found by comparing without case. A later test covers two files that match in this way.
    write_file(folder / "game.iso", iso);
    write_text(folder / "game.cue",
               "FILE \"./GAME.ISO\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    return "game.cue";
}

// Holds no state: each case makes a scratch folder of its own in the test body.
class disc_kind : public ::testing::TestWithParam<kind_case> {};

TEST_P(disc_kind, gives_the_image_of_its_files_byte_for_byte) {
    scratch_folder folder;
    const disc_files files = some_files();
    // The same volume goes into every kind, so a failure in one kind alone points to how that
    // container is read.
    const std::string input = GetParam().write(folder, make_iso(files.entries));

    const tool_result result = run_in(folder, {input, "image.nv"});

    EXPECT_EQ(result.status, 0);
    // A disc image is echoed as it is given, with no separator.
    EXPECT_EQ(result.standard_output, complete_transcript(input, "image.nv"));
    // The whole image is compared, so blocks without a source are checked as well.
    expect_image_of(folder / "image.nv", files.sources);
}

// The first field of each case becomes part of the test's name, through case_name, so it must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    kinds, disc_kind,
    ::testing::Values(
        kind_case{"iso", plain_iso}, kind_case{"raw_mode_1", raw_mode_1},
        kind_case{"raw_mode_2_form_1", raw_mode_2},
        kind_case{"raw_with_subchannel", raw_with_subchannel},
        kind_case{"cue_mode1_2048", cue_mode1_2048},
        kind_case{"cue_mode2_2352_at_an_index", cue_mode2_2352_at_an_index},
        kind_case{"cue_mode1_2352_after_a_stored_pregap", cue_mode1_2352_after_a_stored_pregap},
        kind_case{"cue_mode1_2352_after_audio_and_a_gap", cue_mode1_2352_after_audio_and_a_gap},
        kind_case{"cue_mode1_2352_after_its_index_00", cue_mode1_2352_after_its_index_00},
        kind_case{"raw_with_a_damaged_sector_16_sync", raw_with_a_damaged_sector_16_sync},
        kind_case{"cue_mode1_2048_after_audio_in_one_file", cue_mode1_2048_after_audio_in_one_file},
        kind_case{"cue_mode1_2352_in_a_file_of_its_own", cue_mode1_2352_in_a_file_of_its_own},
        kind_case{"cue_naming_its_file_in_capitals", cue_naming_its_file_in_capitals},
        kind_case{"iso_with_sync_in_its_system_area", iso_with_sync_in_its_system_area},
        kind_case{"raw_with_subchannel_like_sync", raw_with_subchannel_like_sync}),
    case_name{});

// A record's extended attribute record takes the extent's first blocks, and
// the file's data follows it: here 10 records its extent one block early,
// at the root, with one block of attributes.
TEST(disc, skips_a_files_extended_attribute_record) {
    scratch_folder folder;
    iso_entry ten;
    ten.identifier = "10.;1";
    ten.content = random_bytes(5000, 10);
    bytes iso = make_iso({ten});
    // The root starts at sector 18, and its first two records take 34 bytes each, so the only
    // file's record is at offset 68 of that sector.
    const std::size_t record = 18 * 2048 + 34 + 34;  // after "." and ".."
    // Checks the offset worked out above before any byte is changed: if the layout of make_iso
    // moves, the test stops here instead of spoiling some other field.
    ASSERT_EQ(iso[record + 2], 19);                  // the extent as made
    // Byte 1 is the length of the attribute record in blocks. With the extent set to 18, the data
    // is at 18 + 1 = 19, where make_iso really put it; a reader that ignores this byte would take
    // the root's own sector as the start of the file.
    iso[record + 1] = 1;
    iso[record + 2] = 18;
    // The extent is stored both ways in bytes 2 to 9, so its low byte is at 2 and at 9.
    iso[record + 9] = 18;  // the big-endian copy
    write_file(folder / "game.iso", iso);

    ASSERT_EQ(run_in(folder, {"game.iso", "image.nv"}).status, 0);

    // The other eleven sources stay empty, as the disc holds 10 alone.
    std::array<bytes, 12> sources;
    sources[0] = ten.content;
    expect_image_of(folder / "image.nv", sources);
}

// The root's records as they come: 10 behind an associated file of its
// name, which is not 10, and 71 in the root's second sector, after 80 other
// names.
TEST(disc, reads_past_an_associated_file_and_the_roots_first_sector) {
    scratch_folder folder;
    // Both files named 10 have the same length but different seeds, so taking the associated one
    // would show in the image's bytes and not in any length.
    std::vector<iso_entry> entries(2);
    entries[0].identifier = "10.;1";
    entries[0].content = random_bytes(3000, 1);
    entries[0].flags = 0x04;  // associated
    entries[1].identifier = "10.;1";
    entries[1].content = random_bytes(3000, 10);
    // The records reach offset 144 after the two files, and 584 after NOTE0 to NOTE9 at 44 bytes
    // each. At 46 bytes each, NOTE10 to NOTE40 end at 2010, and NOTE41 does not fit. It goes to
    // 2048, and 38 zero bytes are left that a reader must step over without taking them for the
    // end.
    for (int i = 0; i < 80; ++i) {
        iso_entry other;
        other.identifier = "NOTE" + std::to_string(i) + ".TXT;1";
        entries.push_back(other);
    }
    iso_entry seventy_one;
    seventy_one.identifier = "71.;1";
    seventy_one.content = random_bytes(3000, 71);
    entries.push_back(seventy_one);
    const bytes iso = make_iso(entries);
    // Reads the root's length from the descriptor: sector 16, its root record at 156, the length
    // at 10 in that record. It makes sure that the names really fill more than one sector, without
    // which the test would prove nothing about the second.
    ASSERT_GT(little_endian_32(iso.data() + std::size_t{16} * 2048 + 156 + 10),
              2048U);  // the root's length
    write_file(folder / "game.iso", iso);

    ASSERT_EQ(run_in(folder, {"game.iso", "image.nv"}).status, 0);

    std::array<bytes, 12> sources;
    // The second entry is the one expected: the associated file comes first in the directory and
    // must be passed over.
    sources[0] = entries[1].content;
    sources[11] = seventy_one.content;
    expect_image_of(folder / "image.nv", sources);
}

// A Mode 2 sector of Form 2 holds no 2048 checked bytes: it is a hole in
// its source.  30's sector 10, as in the damaged discs below, says Form 2
// in both copies of its subheader, under a Form 1 EDC that matches.
TEST(disc, leaves_a_hole_for_a_mode_2_form_2_sector) {
    scratch_folder folder;
    const disc_files files = some_files();
    bytes raw = to_raw_sectors(make_iso(files.entries), 2, false);
    // 30's data starts at sector 4119, as worked out beside the damage functions below, so this is
    // sector 4129 of the disc.
    std::uint8_t* sector = raw.data() + std::size_t{4119 + 10} * 2352;
    // The subheader's two copies start at 16 and 20, and the submode is the third byte of each.
    // Setting the bit turns 0x08 into 0x28.
    for (const std::size_t submode : {18, 22}) sector[submode] |= 0x20;
    // Its EDC still matches, so that only the form tells.
    const std::uint32_t edc = bitwise_edc(sector + 16, 2056);
    for (std::size_t i = 0; i < 4; ++i)
        sector[2072 + i] = static_cast<std::uint8_t>(edc >> (8 * i));
    write_file(folder / "game.bin", raw);

    const tool_result result = run_in(folder, {"game.bin", "image.nv"});

    // 251 says that the image was written although a source could not be read in full. 250 is for
    // an input refused outright, with no image.
    EXPECT_EQ(result.status, 251);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.bin", "image.nv") +
                  transcript_through_block(12, {2}, "game.bin/") +
                  lost_lines({2}, "game.bin/", " (1 sector of 2048 bytes)") +
                  finished_with_unread_sources("image.nv"));
    std::array<bytes, 12> expected = files.sources;
    // The hole is bytes 20,480 to 22,527 of 30, filled with 0xFF; the data before and after it
    // stays in its place.
    std::fill_n(expected[2].begin() + std::ptrdiff_t{10} * 2048, 2048, 0xFF);
    expect_image_of(folder / "image.nv", expected);
}

// Where two names differ from the sheet's only in case, neither is taken.
TEST(disc, named_by_a_cue_sheet_in_other_case_is_refused_when_two_names_match) {
    scratch_folder folder;
    // Both files hold the same good volume, so the refusal can come from the names alone.
    write_file(folder / "game.iso", make_iso(some_files().entries));
    write_file(folder / "Game.iso", make_iso(some_files().entries));
    // Where case is not told apart, the second write replaced the first and one file is left. The
    // count comes before the sheet is written, which would add a file of its own.
    if (std::distance(fs::directory_iterator(folder.path()), {}) < 2)
        GTEST_SKIP() << "this file system does not tell case";
    write_text(folder / "game.cue",
               "FILE \"GAME.ISO\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");

    const tool_result result = run_in(folder, {"game.cue", "out.nv"});

    EXPECT_EQ(result.status, 250);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.cue", "out.nv") +
                  "Error:  Input 'game.cue' names the track file 'GAME.ISO', which is not beside "
                  "it\n");
}

// Runs --chips twice over the same sources, from the disc and from a folder, and compares the two
// results. It needs no expected chips of its own, but an error common to both ways would not show
// here.
TEST(disc, gives_the_same_chips_as_its_folder) {
    scratch_folder folder;
    const disc_files files = some_files();
    write_file(folder / "game.iso", make_iso(files.entries));
    make_cd(folder);
    for (std::size_t n = 0; n < 12; ++n)
        if (!files.sources[n].empty())
            write_file(folder / "cd" / blocks[n].file_name, files.sources[n]);

    ASSERT_EQ(run_in(folder, {"--chips", "game.iso", "from_disc"}).status, 0);
    ASSERT_EQ(run_in(folder, {"--chips", "cd", "from_folder"}).status, 0);

    // The loop goes through the folder's chips alone, so the count after it is needed to catch an
    // extra file made from the disc.
    for (const auto& entry : fs::directory_iterator(folder / "from_folder"))
        EXPECT_EQ(read_file(entry.path()),
                  read_file(folder / "from_disc" / entry.path().filename()))
            << entry.path().filename();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "from_disc"), {}),
              std::distance(fs::directory_iterator(folder / "from_folder"), {}));
}

// A case of damage to 30 with both of its hooks. They run at different times: one changes the
// directory entries before the volume is made, the other changes the raw bytes afterwards, when
// the entries no longer matter.
struct damage_case {
    const char* name;
    std::vector<std::size_t> reported;  // blocks whose source is reported
    // Damages the disc: the entries, or the raw image once made.
    void (*damage_entries)(std::vector<iso_entry>&);
    void (*damage_raw)(bytes&);
    // How much of 30 stands in the image: its bytes, then the zeros that
    // pad its last sector; or all of it but one sector, a hole of 0xFF.
    std::size_t kept_bytes_of_thirty;
    // When set, it is a sector number counted within 30, and the expected image then ignores
    // kept_bytes_of_thirty.
    std::optional<std::size_t> hole_in_thirty = std::nullopt;
    std::string reason = "";  // after the refusal of 30
};

// Both hooks are called for each case without a test for null, so a case that needs one of them
// gives a function that does nothing for the other.
void no_entry_damage(std::vector<iso_entry>&) {}
void no_raw_damage(bytes&) {}
// These three set one field of 30's record and leave its data on the disc, so the refusal comes
// from the directory alone and nothing of 30 is kept.
void thirty_is_a_folder(std::vector<iso_entry>& entries) { entries[2].flags = 0x02; }
void thirty_in_several_extents(std::vector<iso_entry>& entries) { entries[2].flags = 0x80; }
void thirty_interleaved(std::vector<iso_entry>& entries) { entries[2].interleaved = true; }
void thirty_past_the_end(std::vector<iso_entry>& entries) {
    // 30 comes last, so its recorded length runs past the image's end.
    std::rotate(entries.begin() + 2, entries.begin() + 3, entries.end());
    // The content is 4 MiB and 1 byte, which takes 2049 sectors, so 4 MiB + 2048 bytes can be read
    // before the image ends. The record claims 6 MiB.
    entries.back().recorded_length = 6 * mib;
}
// 30's data starts at sector 19 + 4099 (10's sectors) + 1 (20's) = 4119;
// its sector 10 is hit.
void broken_edc_in_thirty(bytes& raw) { raw[(4119 + 10) * 2352 + 500] ^= 0x01; }
// Byte 14 is the frame of the sector's address. Sector 4129 has 4279 frames, 00:57:04, and the
// flip makes it 00:57:05. The Mode 1 EDC covers the header, so it fails as well.
void wrong_address_in_thirty(bytes& raw) { raw[(4119 + 10) * 2352 + 14] ^= 0x01; }

// Holds no state; its cases are in the list after the test.
class damaged_disc : public ::testing::TestWithParam<damage_case> {};

TEST_P(damaged_disc, reports_the_source_and_keeps_what_could_be_read) {
    const damage_case& param = GetParam();
    scratch_folder folder;
    disc_files files = some_files();
    param.damage_entries(files.entries);
    // No add_ecc here, on purpose: with good parity a single damaged byte could be mended, and the
    // case would no longer report a loss.
    bytes raw = to_raw_sectors(make_iso(files.entries), 1, false);
    param.damage_raw(raw);
    write_file(folder / "game.bin", raw);

    const tool_result result = run_in(folder, {"game.bin", "image.nv"});

    EXPECT_EQ(result.status, 251);
    // The transcript goes on through all 12 blocks: damage to one source is reported at its block
    // and again at the end, and does not stop the work on the others.
    EXPECT_EQ(result.standard_output,
              banner + echo("game.bin", "image.nv") +
                  transcript_through_block(12, param.reported, "game.bin/", param.reason) +
                  lost_lines(param.reported, "game.bin/",
                             param.hole_in_thirty ? " (1 sector of 2048 bytes)" : "") +
                  finished_with_unread_sources("image.nv"));
    std::array<bytes, 12> expected = files.sources;
    // A hole keeps the source's length and spoils one sector: for sector 10, the 2048 bytes from
    // 20,480 on.
    if (param.hole_in_thirty)
        std::fill_n(expected[2].begin() +
                        static_cast<std::ptrdiff_t>(std::size_t{2048} * *param.hole_in_thirty),
                    2048, 0xFF);
    else
        expected[2].resize(param.kept_bytes_of_thirty, 0x00);
    expect_image_of(folder / "image.nv", expected);
}

// The number after the two hooks is what is kept of 30. The last two cases add the hole, sector
// 10, and past_the_end passes nullopt there so that it can reach the reason.
INSTANTIATE_TEST_SUITE_P(
    damage, damaged_disc,
    ::testing::Values(
        damage_case{"folder_in_its_place", {2}, thirty_is_a_folder, no_raw_damage, 0},
        damage_case{"several_extents", {2}, thirty_in_several_extents, no_raw_damage, 0},
        damage_case{"interleaved", {2}, thirty_interleaved, no_raw_damage, 0},
        damage_case{"past_the_end",
                    {2},
                    thirty_past_the_end,
                    no_raw_damage,
                    4 * mib + 2048,
                    std::nullopt,
                    "the disc image ends inside this file: it is cut short"},
        damage_case{"broken_edc", {2}, no_entry_damage, broken_edc_in_thirty, 0, 10},
        damage_case{"wrong_address", {2}, no_entry_damage, wrong_address_in_thirty, 0, 10}),
    case_name{});

// A record whose extent (0xFFFFFFFF) plus its extended attribute block
// passes 2^32 leads past the disc's end, not back to its first sector.
TEST(disc, whose_extent_and_attribute_blocks_pass_four_gib_is_no_wrap) {
    scratch_folder folder;
    iso_entry ten;
    ten.identifier = "10.;1";
    ten.content = random_bytes(5000, 10);
    bytes iso = make_iso({ten});
    const std::string identifier = "10.;1";
    // The search starts at the root, so that an equal run of bytes earlier in the image cannot be
    // found first.
    const auto found = std::search(iso.begin() + std::ptrdiff_t{18} * 2048, iso.end(),
                                   identifier.begin(), identifier.end());
    ASSERT_NE(found, iso.end());
    // The identifier is 33 bytes into its record, so stepping back by 33 gives the record's first
    // byte.
    std::uint8_t* record = &*found - 33;  // the identifier stands at 33
    record[1] = 1;                        // one extended attribute block
    // Sets the little-endian copy of the extent, bytes 2 to 5; the big-endian copy in 6 to 9 keeps
    // the old number. In 32 bits, 0xFFFFFFFF + 1 is 0, so a sum that is not widened would read the
    // file from sector 0.
    for (std::size_t i = 2; i < 6; ++i) record[i] = 0xFF;
    write_file(folder / "game.iso", iso);

    const tool_result result = run_in(folder, {"game.iso", "image.nv"});

    EXPECT_EQ(result.status, 251);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.iso", "image.nv") +
                  transcript_through_block(12, {0}, "game.iso/",
                                           "the disc image ends inside this file: it is cut "
                                           "short") +
                  lost_lines({0}, "game.iso/") + finished_with_unread_sources("image.nv"));
    // The braces give twelve empty sources: nothing of 10 can be read, and sector 0 must not
    // appear in its place.
    expect_image_of(folder / "image.nv", {});
}

// Only a block's 8 MiB of a source are read: a source whose recorded
// length runs past the disc's end after them is read whole.
TEST(disc, whose_source_runs_past_the_end_only_beyond_its_block_is_exact) {
    scratch_folder folder;
    iso_entry ten;
    ten.identifier = "10.;1";
    // One sector more than the block takes, so the disc holds all that is needed and a little
    // beyond it. The record claims 10 MiB, nearly 2 MiB more than the image has.
    ten.content = random_bytes(8 * mib + 2048, 10);
    ten.recorded_length = 10 * mib;
    write_file(folder / "game.iso", make_iso({ten}));

    const tool_result result = run_in(folder, {"game.iso", "image.nv"});

    // Status 0 and a transcript with no complaint: a check of the recorded length against the
    // disc's end that ignores how much is needed would fail here.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("game.iso", "image.nv"));
    std::array<bytes, 12> expected;
    expected[0] = ten.content;
    expect_image_of(folder / "image.nv", expected);
}

// A sector whose own ECC sets it right is no failure: the image is exact,
// and the transcript says how many sectors of the source were set right.
TEST(disc, with_a_damaged_sector_its_ecc_sets_right_is_exact) {
    scratch_folder folder;
    const disc_files files = some_files();
    bytes raw = to_raw_sectors(make_iso(files.entries), 1, false);
    // Before the damage, so that the parity describes the good sectors. The same flip without this
    // call is the broken_edc case, which loses the sector.
    add_ecc(raw, false);
    raw[(4119 + 10) * 2352 + 500] ^= 0x01;  // in 30's sector 10
    // Inverts all eight bits of the first data byte. Both sectors have one wrong byte, so no
    // codeword has more than one error, which two parity bytes are enough to place and mend.
    raw[(4119 + 12) * 2352 + 16] ^= 0xFF;   // and in its sector 12
    write_file(folder / "game.bin", raw);

    const tool_result result = run_in(folder, {"game.bin", "image.nv"});

    EXPECT_EQ(result.status, 0);
    std::string expected = complete_transcript("game.bin", "image.nv");
    const std::string thirty = blocks[2].progress_message;
    // The note comes directly after block 2's progress line, and the rest of the transcript is
    // that of a clean run. It counts sectors, two here, and not the bytes mended.
    expected.insert(expected.find(thirty) + thirty.size(),
                    "Note:  File 'game.bin/30' had 2 damaged sectors, set right by their ECC\n");
    EXPECT_EQ(result.standard_output, expected);
    expect_image_of(folder / "image.nv", files.sources);
}

// One input that has to be refused. The message is the part after the quoted input, without its
// closing newline, and the order of the arguments matters because the test takes the last two as
// input and output.
struct input_error_case {
    const char* name;
    std::vector<std::string> arguments;  // ending in the input and the output
    std::string echoed;                  // the input as echoed
    std::string message;
    // Makes the input in the folder.
    void (*make)(const scratch_folder&);
};

// For inputs that do not exist: the folder is left empty.
void nothing(const scratch_folder&) {}
// A CHD's header as version 4 begins it: magic, header length 108, version.
const std::string version_4_chd("MComprHD\0\0\0\x6c\0\0\0\x04", 16);
// The header alone is enough, since the version is refused before any later part of the file is
// needed. The string is built with its length, 8 + 4 + 4 = 16, because it holds zero bytes.
void chd(const scratch_folder& f) { write_text(f / "game.chd", version_4_chd); }
// A file of 50,000 bytes with neither the length of an NVRAM image nor the contents of a disc. It
// also serves the case that gives a file's name with a slash after it.
void random_file(const scratch_folder& f) { write_file(f / "notes.txt", random_bytes(50'000, 1)); }
void nvram_sized_file(const scratch_folder& f) {
    // The right length with every byte 0xFF: there is no content to tell it by, so its size has to
    // be enough.
    write_file(f / "old.nv", bytes(complete_image_size, 0xFF));
}
// The folder exists but holds nothing, which must read differently from a folder that does not
// exist.
void empty_cd(const scratch_folder& f) { fs::create_directory(f / "cd"); }
void chd_in_a_folder(const scratch_folder& f) {
    fs::create_directory(f / "games");
    // A file that is no disc image stands beside the CHD; the message must name game.chd and not
    // this one.
    write_text(f / "games" / "notes.txt", "not a disc");
    write_text(f / "games" / "game.chd", version_4_chd);
}
void cue_sheet_in_a_folder(const scratch_folder& f) {
    fs::create_directory(f / "games");
    // A good disc on both counts. The refusal is for giving the folder and not the file in it, and
    // it must offer the cue sheet and not the track file that the sheet names.
    write_file(f / "games" / "game.bin", to_raw_sectors(make_iso(some_files().entries), 1, false));
    write_text(f / "games" / "game.cue",
               "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
}
// Three images: the cue sheet and its track file are one.
void several_disc_images_in_a_folder(const scratch_folder& f) {
    // Leaves four files in the folder. The message names game.cue and counts 2 more, sf3.iso and
    // x.chd, so game.bin must not be counted by itself.
    cue_sheet_in_a_folder(f);
    write_file(f / "games" / "sf3.iso", make_iso(some_files().entries));
    write_text(f / "games" / "x.chd", version_4_chd);
}
void iso_in_a_folder(const scratch_folder& f) {
    fs::create_directory(f / "games");
    // This name sorts before sf3.iso, so taking the first file of the folder would give the wrong
    // one.
    write_text(f / "games" / "a note.txt", "not a disc");
    write_file(f / "games" / "sf3.iso", make_iso(some_files().entries));
}
void disc_with_its_files_in_a_subfolder(const scratch_folder& f) {
    iso_entry sub;
    // A directory entry with no content: the volume ends where its extent starts. The root is
    // sound but has no source in it, so the refusal is the one for missing files and not the one
    // for a damaged root.
    sub.identifier = "SF3";
    sub.flags = 0x02;
    write_file(f / "game.iso", make_iso({sub}));
}
// Each archive by its first bytes, the rest of no matter.
template <int kind>
void archive(const scratch_folder& f) {
    // Strings with a zero byte are given their length, or they would end there. The xz start is
    // split after \xfd because a hex escape takes every hex digit that follows, and the 7 would
    // become part of it.
    const std::string starts[] = {std::string("PK\x03\x04", 4), "\x1f\x8b\x08",
                                  std::string("\xfd"
                                              "7zXZ\0",
                                              6),
                                  "7z\xbc\xaf\x27\x1c", "Rar!\x1a\x07\x01"};
    // All kinds use the same name, so game.zip holds a gzip or xz start as well and the contents
    // have to decide, not the extension.
    write_text(f / "game.zip", starts[kind] + std::string(3000, 'a'));
}
// What a rescue tool leaves for a sector it could not read.
void root_of_zeros(const scratch_folder& f) {
    bytes iso = make_iso(some_files().entries);
    // Clears the root's single sector and leaves both descriptors good. The image is still known
    // as ISO 9660, but the root's first record now has length 0.
    std::fill_n(iso.begin() + std::ptrdiff_t{18} * 2048, 2048, 0);
    write_file(f / "game.iso", iso);
}
void block_size_4096(const scratch_folder& f) {
    iso_options options;
    // Changes the number in the descriptor alone; the extents still count sectors of 2048 bytes.
    // Taken in blocks of 4096, extent 18 would mean byte 73,728, while the root is at 36,864.
    options.logical_block_size = 4096;
    write_file(f / "game.iso", make_iso(some_files().entries, options));
}
void audio_cue(const scratch_folder& f) {
    // Ten sectors, with a sheet that is correct in itself: the only thing wrong is that no track
    // holds data.
    write_file(f / "a.bin", bytes(std::size_t{2352} * 10, 0));
    write_text(f / "game.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
}
void cue_without_its_bin(const scratch_folder& f) {
    // The sheet is sound and its track file is never made, so the message has to name gone.bin and
    // not blame the sheet.
    write_text(f / "game.cue",
               "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
}
void cue_naming_another_folder(const scratch_folder& f) {
    fs::create_directory(f / "elsewhere");
    // The named file exists and is a good volume, so what is refused is the folder in its name and
    // not a missing file.
    write_file(f / "elsewhere" / "a.iso", make_iso(some_files().entries));
    write_text(f / "game.cue",
               "FILE \"elsewhere/a.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
}
void cue_naming_an_absolute_path(const scratch_folder& f) {
    // No such file is made. The message must still be the one about the folder in the name, so the
    // name is judged before the file is looked for.
    write_text(f / "game.cue",
               "FILE \"/games/a.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
}
void cooked_track_over_raw_sectors(const scratch_folder& f) {
    // The volume is good, and only the sheet's mode is wrong: it says 2048 bytes a sector where
    // the file has 2352. The file's own contents must show this, so that the message can give the
    // right mode.
    write_file(f / "game.bin", to_raw_sectors(make_iso(some_files().entries), 1, false));
    write_text(f / "game.cue",
               "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
}
void nvram_image_cut_short(const scratch_folder& f) {
    // Far too short for an image, but made of 0xFF alone and named .nv, which is enough for the
    // message to compare it with the full length.
    write_file(f / "old.nv", bytes(5'000'000, 0xFF));
}
void nvram_image_and_a_cd(const scratch_folder& f) {
    // The CD folder holds one source, 10, so that it can be told as the CD. The test of swapped
    // paths uses this; it is not in the list of cases.
    nvram_sized_file(f);
    fs::create_directory(f / "cd");
    write_file(f / "cd" / "10", random_bytes(100, 10));
}
void archive_in_a_folder(const scratch_folder& f) {
    fs::create_directory(f / "games");
    write_text(f / "games" / "notes.txt", "not a disc");
    // The first four bytes mark the archive, and the text after them is never unpacked. The notes
    // beside it must not be the file that is named.
    write_text(f / "games" / "sf3.zip", std::string("PK\x03\x04 an archive"));
}
void sources_one_folder_down(const scratch_folder& f) {
    // Makes both levels at once. The source is one folder below the one given, and the message
    // must name that inner folder by its path from where the tool runs.
    fs::create_directories(f / "games" / "cd");
    write_file(f / "games" / "cd" / "10", random_bytes(100, 10));
}
void tar_archive(const scratch_folder& f) {
    // A tar file has no mark at its start, only the name of its first member; the word ustar is at
    // offset 257. A check of the first few bytes alone would miss it.
    std::string tar(1024, '\0');
    tar.replace(0, 5, "notes");
    tar.replace(257, 6, std::string("ustar\0", 6));
    write_text(f / "game.tar", tar);
}
// Cue sheets with one fault each, which the refusal names with its line.
template <int kind>
void faulty_cue(const scratch_folder& f) {
    // The track file is good, so the fault can only be in the sheet.
    write_file(f / "a.bin", to_raw_sectors(make_iso(some_files().entries), 1, false));
    const std::string sheets[] = {
        "FILE \"a.bin\" BINARY\r\n  TRAK 01 MODE1/2352\r\n",
        "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:60:00\n",
        "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 70:00:00\n",
        "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n",
        "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n",
    };
    write_text(f / "game.cue", sheets[kind]);
}
void utf16_cue(const scratch_folder& f) {
    const std::string text = "FILE \"a.bin\" BINARY\n";
    // The two bytes mark little-endian UTF-16, which is why each character is followed by its zero
    // byte.
    std::string utf16 = "\xFF\xFE";
    // The braces matter: they make a string of two characters, where parentheses would make one of
    // c zeros.
    for (const char c : text) utf16 += std::string{c, '\0'};
    write_text(f / "game.cue", utf16);
}
void cue_with_binary_bytes(const scratch_folder& f) {
    // The length is given as 20 bytes for the first line and 9 for the second. No a.bin is made,
    // so the bytes must be refused before the track file is looked for.
    write_text(f / "game.cue", std::string("FILE \"a.bin\" BINARY\n\x01\x02 TRACK\n", 29));
}
void cue_with_an_overlong_line(const scratch_folder& f) {
    // The line is a remark of 5004 characters, which would mean nothing to the disc. It is refused
    // for its length all the same, and before the good line after it.
    write_text(f / "game.cue", "REM " + std::string(5000, 'x') + "\nFILE \"a.bin\" BINARY\n");
}
void identifier_past_its_record(const scratch_folder& f) {
    bytes iso = make_iso(some_files().entries);
    // Byte 32 of a record is the length of its identifier. The record has 38 bytes, and 33 + 200 =
    // 233 would run on into the records after it.
    iso[18 * 2048 + 34 + 34 + 32] = 200;  // the first file's, after "." and ".."
    write_file(f / "game.iso", iso);
}
void absurd_root(const scratch_folder& f) {
    iso_options options;
    // Changes the length in the descriptor alone: the root itself is whole. The number is close to
    // 4 GiB, so it has to be checked against the disc before room is made for it or anything is
    // read.
    options.recorded_root_length = 0xFFFFFFF0;
    write_file(f / "game.iso", make_iso(some_files().entries, options));
}
void no_primary_descriptor(const scratch_folder& f) {
    iso_options options;
    options.no_primary_descriptor = true;
    bytes iso = make_iso(some_files().entries, options);
    // With the two that make_iso wrote, sectors 16 to 99 all look like descriptors, none primary
    // and none a terminator. A search for the primary one has to give up by a limit of its own.
    for (std::size_t n = 18; n < 100; ++n) {  // descriptors of another kind, and no end
        // Keeps the writes below in range if the volume should be shorter than 100 sectors; this
        // one has 7199, so nothing changes.
        iso.resize(std::max(iso.size(), (n + 1) * 2048));
        iso[n * 2048] = 2;
        std::copy_n("CD001", 5, iso.begin() + static_cast<std::ptrdiff_t>(n * 2048 + 1));
    }
    write_file(f / "game.iso", iso);
}

// An older CHD's refusal, and the line after it that says how to mend it.
const std::string version_4_refusal =
    "is a CHD image of version 4: bring it to version 5 with chdman copy first\n"
    "Make one that can be read with:  chdman copy -i \"game.chd\" -o \"game-cd.chd\" -c "
    "cdlz,cdzl,cdfl";

// Holds no state; the `make` function of each case prepares the folder.
class unusable_input : public ::testing::TestWithParam<input_error_case> {};

TEST_P(unusable_input, is_reported_and_nothing_is_written) {
    const input_error_case& param = GetParam();
    scratch_folder folder;
    param.make(folder);

    const tool_result result = run_in(folder, param.arguments);

    EXPECT_EQ(result.status, 250);
    // The last argument is the output and the one before it the input, with or without --chips in
    // front.
    const std::string& input = param.arguments[param.arguments.size() - 2];
    // The error quotes the input as it was typed, while the echo may differ from it: a folder
    // given as games is echoed as games/.
    EXPECT_EQ(result.standard_output, banner + echo(param.echoed, param.arguments.back()) +
                                          "Error:  Input '" + input + "' " + param.message + "\n");
    // The cases write to one of these two names, so both are checked each time. A new case with
    // another output name would need a check of its own.
    EXPECT_FALSE(fs::exists(folder / "out.nv"));
    EXPECT_FALSE(fs::exists(folder / "chips"));
}

// The paths swapped: the CD folder as the output takes the image's name
// after it, and the refusal names the CD.
TEST(unusable_input, that_is_an_nvram_image_before_the_cd_says_so) {
    scratch_folder folder;
    nvram_image_and_a_cd(folder);

    // The output is an existing folder, so the tool would put old.nv into it. The last check makes
    // sure that it does not write there before the refusal.
    const tool_result result = run_in(folder, {"old.nv", "cd"});

    EXPECT_EQ(result.status, 250);
    EXPECT_EQ(result.standard_output,
              banner + echo("old.nv", "cd/old.nv") +
                  "Error:  Input 'old.nv' is an NVRAM image, and 'cd' holds the CD's files: give "
                  "the CD first, then the image\n");
    EXPECT_FALSE(fs::exists(folder / "cd" / "old.nv"));
}

// The fields are the test's name, the arguments, the input as echoed, the message and the function
// that makes the input. Several share one message on purpose: different damage to the root must
// lead to the same advice. A misspelt folder is echoed with a slash, but a misspelt name like that
// of a file without one.
INSTANTIATE_TEST_SUITE_P(
    inputs, unusable_input,
    ::testing::Values(
        input_error_case{"misspelt_folder", {"tpyo", "out.nv"}, "tpyo/", "does not exist", nothing},
        input_error_case{"file_named_as_a_folder",
                         {"notes.txt/", "out.nv"},
                         "notes.txt/",
                         "is not a folder or a disc image",
                         random_file},
        input_error_case{"chd", {"game.chd", "out.nv"}, "game.chd", version_4_refusal, chd},
        input_error_case{"some_other_file",
                         {"notes.txt", "out.nv"},
                         "notes.txt",
                         "is not a folder or a disc image",
                         random_file},
        input_error_case{"nvram_image_without_chips",
                         {"old.nv", "out.nv"},
                         "old.nv",
                         "is an NVRAM image: add --chips to cut it into chip files",
                         nvram_sized_file},
        input_error_case{"block_size_4096",
                         {"game.iso", "out.nv"},
                         "game.iso",
                         "is an ISO 9660 image whose root directory is damaged: check the dump",
                         block_size_4096},
        input_error_case{"audio_first_track",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "holds no data track: it is a CD of audio alone, not a CPS-3 CD",
                         audio_cue},
        input_error_case{"cue_without_its_bin",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "names the track file 'gone.bin', which is not beside it",
                         cue_without_its_bin},
        input_error_case{"cue_naming_another_folder",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "names the track file 'elsewhere/a.iso' with a folder: put the file "
                         "beside the cue sheet, and name it alone",
                         cue_naming_another_folder},
        input_error_case{"cue_naming_an_absolute_path",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "names the track file '/games/a.iso' with a folder: put the file "
                         "beside the cue sheet, and name it alone",
                         cue_naming_an_absolute_path},
        input_error_case{"cooked_track_over_raw_sectors",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "says MODE1/2048, but 'game.bin' holds raw sectors of 2352 bytes: make "
                         "the track MODE1/2352",
                         cooked_track_over_raw_sectors},
        input_error_case{"nvram_image_cut_short",
                         {"old.nv", "out.nv"},
                         "old.nv",
                         "is 5,000,000 bytes long, not the 100,664,320 of an NVRAM image: it is "
                         "cut short, or no image",
                         nvram_image_cut_short},
        input_error_case{"folder_of_an_archive",
                         {"games", "out.nv"},
                         "games/",
                         "holds none of the source files, but holds the archive 'sf3.zip': "
                         "unpack it first",
                         archive_in_a_folder},
        input_error_case{"sources_one_folder_down",
                         {"games", "out.nv"},
                         "games/",
                         "holds none of the source files, but its folder 'games/cd' does: give "
                         "that folder",
                         sources_one_folder_down},
        input_error_case{"root_of_zeros",
                         {"game.iso", "out.nv"},
                         "game.iso",
                         "is an ISO 9660 image whose root directory is damaged: check the dump",
                         root_of_zeros},
        input_error_case{
            "empty_folder", {"cd", "out.nv"}, "cd/", "holds none of the source files", empty_cd},
        input_error_case{"folder_of_a_chd",
                         {"--chips", "games", "chips"},
                         "games/",
                         "holds none of the source files, but holds the disc image 'game.chd': "
                         "give that file",
                         chd_in_a_folder},
        input_error_case{"folder_of_an_iso",
                         {"games/", "out.nv"},
                         "games/",
                         "holds none of the source files, but holds the disc image 'sf3.iso': "
                         "give that file",
                         iso_in_a_folder},
        input_error_case{"folder_of_a_cue_sheet_and_its_track",
                         {"games", "out.nv"},
                         "games/",
                         "holds none of the source files, but holds the disc image 'game.cue': "
                         "give that file",
                         cue_sheet_in_a_folder},
        input_error_case{"folder_of_several_disc_images",
                         {"games", "out.nv"},
                         "games/",
                         "holds none of the source files, but holds the disc image 'game.cue' "
                         "and 2 more: give one of them",
                         several_disc_images_in_a_folder},
        input_error_case{"misspelt_disc_image",
                         {"game.chd.zip", "out.nv"},
                         "game.chd.zip",
                         "does not exist",
                         nothing},
        input_error_case{"disc_in_a_subfolder",
                         {"game.iso", "out.nv"},
                         "game.iso",
                         "holds none of the source files",
                         disc_with_its_files_in_a_subfolder},
        input_error_case{"zip",
                         {"game.zip", "out.nv"},
                         "game.zip",
                         "is a compressed archive: unpack it first",
                         archive<0>},
        input_error_case{"gzip",
                         {"game.zip", "out.nv"},
                         "game.zip",
                         "is a compressed archive: unpack it first",
                         archive<1>},
        input_error_case{"xz",
                         {"game.zip", "out.nv"},
                         "game.zip",
                         "is a compressed archive: unpack it first",
                         archive<2>},
        input_error_case{"seven_zip",
                         {"game.zip", "out.nv"},
                         "game.zip",
                         "is a compressed archive: unpack it first",
                         archive<3>},
        input_error_case{"rar",
                         {"game.zip", "out.nv"},
                         "game.zip",
                         "is a compressed archive: unpack it first",
                         archive<4>},
        input_error_case{"cue_with_an_unknown_command",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "is a cue sheet, but its line 2 has the unknown command 'TRAK'",
                         faulty_cue<0>},
        input_error_case{"cue_with_a_time_of_60_seconds",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "is a cue sheet, but its line 3 has the time '00:60:00', which is no "
                         "mm:ss:ff (seconds below 60, frames below 75)",
                         faulty_cue<1>},
        input_error_case{"cue_with_index_01_past_its_file",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "is a cue sheet, but its line 3 has an INDEX 01 past the end of 'a.bin'",
                         faulty_cue<2>},
        input_error_case{"cue_without_index_01",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "is a cue sheet, but its line 2 has a data TRACK without its INDEX 01",
                         faulty_cue<3>},
        input_error_case{"cue_of_a_mode_2_2336_track",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "is a cue sheet, but its line 2 has a MODE2/2336 track: only "
                         "MODE1/2048, MODE1/2352 and MODE2/2352 data tracks can be read",
                         faulty_cue<4>},
        input_error_case{"cue_in_utf_16",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "is a cue sheet, but its line 1 is in UTF-16: save the sheet as plain "
                         "text (UTF-8)",
                         utf16_cue},
        input_error_case{"tar",
                         {"game.tar", "out.nv"},
                         "game.tar",
                         "is a compressed archive: unpack it first",
                         tar_archive},
        input_error_case{"cue_with_binary_bytes",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "is a cue sheet, but its line 2 holds bytes that are no text",
                         cue_with_binary_bytes},
        input_error_case{"cue_with_an_overlong_line",
                         {"game.cue", "out.nv"},
                         "game.cue",
                         "is a cue sheet, but its line 1 is longer than a sheet's line",
                         cue_with_an_overlong_line},
        input_error_case{"identifier_past_its_record",
                         {"game.iso", "out.nv"},
                         "game.iso",
                         "is an ISO 9660 image whose root directory is damaged: check the dump",
                         identifier_past_its_record},
        input_error_case{"absurd_root",
                         {"game.iso", "out.nv"},
                         "game.iso",
                         "is an ISO 9660 image whose root directory is damaged: check the dump",
                         absurd_root},
        input_error_case{"no_primary_descriptor",
                         {"game.iso", "out.nv"},
                         "game.iso",
                         "is not a folder or a disc image",
                         no_primary_descriptor},
        input_error_case{"chips_from_a_chd",
                         {"--chips", "game.chd", "chips"},
                         "game.chd",
                         version_4_refusal,
                         chd}),
    case_name{});

// An input and an output that are, or lead to, the same file on the disc's side.
struct own_image_case {
    const char* name;
    std::string input;
    std::string output;
};

// Holds no state; both of its cases use the files made in the test body.
class output_is_the_disc : public ::testing::TestWithParam<own_image_case> {};

TEST_P(output_is_the_disc, is_refused_and_the_disc_kept) {
    scratch_folder folder;
    const bytes iso = make_iso(some_files().entries);
    // The image and the track file are both made for each case, so that the checks at the end hold
    // whichever one the output names.
    write_file(folder / "game.iso", iso);
    write_file(folder / "track.bin", iso);
    write_text(folder / "game.cue",
               "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");

    const tool_result result = run_in(folder, {GetParam().input, GetParam().output});

    // 254 is the status for trouble with the output, unlike the 250 for an input that cannot be
    // used.
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo(GetParam().input, GetParam().output) +
                  file_error(GetParam().output, "is one of the source files"));
    // Reading the files back shows that the refusal came before the output was opened for writing,
    // which would have emptied the disc.
    EXPECT_EQ(read_file(folder / "game.iso"), iso);
    EXPECT_EQ(read_file(folder / "track.bin"), iso);
}

// In the second case the output is not the input itself but the file that the sheet names, so the
// comparison must take in the track files as well as the argument.
INSTANTIATE_TEST_SUITE_P(outputs, output_is_the_disc,
                         ::testing::Values(own_image_case{"the_image", "game.iso", "game.iso"},
                                           own_image_case{"the_track_file", "game.cue",
                                                          "track.bin"}),
                         case_name{});

}  // namespace
}  // namespace simmforge::testing
