// The cue sheet parser on sheets written out by hand.
#include "cue_sheet.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

// One sheet and what parsing it should give. Rows that expect no data track leave the format and
// sector at their defaults, which the test then never reads.
struct sheet_case {
    const char* name;
    std::string text;
    cue_sheet::outcome result;
    std::string file_name;  // for a data track
    sector_format format = sector_format::raw;
    // Counted from the start of the track's own file, at 75 sectors a second: the track in the
    // second file, at 00:00:00, expects 0 whatever came before it.
    std::uint64_t first_sector = 0;
};

class cue_sheets : public ::testing::TestWithParam<sheet_case> {};

// A wrong outcome ends the test at once, and a right one other than data_track returns early, so
// the track's fields are compared only when the sheet has given a track.
TEST_P(cue_sheets, give_their_first_data_track) {
    const cue_sheet sheet = parse_cue_sheet(GetParam().text);
    ASSERT_EQ(sheet.result, GetParam().result);
    if (sheet.result != cue_sheet::outcome::data_track) return;
    EXPECT_EQ(sheet.track.file_name, GetParam().file_name);
    EXPECT_EQ(sheet.track.format, GetParam().format);
    EXPECT_EQ(sheet.track.first_sector, GetParam().first_sector);
}

// Three outcomes stand for failure. A line that can't be read, a time out of range (second 60,
// frame 75) or a track ahead of any file makes the text not_a_cue_sheet; a readable sheet with
// audio alone gives no_data_track; a data track that has only INDEX 00 is faulty. Keywords count
// in either case, quotes are optional, and lines may end in LF, CR LF or CR. The byte order mark
// is a literal of its own because a hex escape takes in every hex digit after it, and the "f" of
// "file" is one.
INSTANTIATE_TEST_SUITE_P(
    sheets, cue_sheets,
    ::testing::Values(
        sheet_case{"plain", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
                   cue_sheet::outcome::data_track, "a.bin", sector_format::raw, 0},
        // 00:02:05 is 2 * 75 + 5 sectors.
        sheet_case{"byte_order_mark_and_cr_lf",
                   "\xEF\xBB\xBF"
                   "file a.iso binary\r\n track 1 mode1/2048\r\n index 1 00:02:05\r\n",
                   cue_sheet::outcome::data_track, "a.iso", sector_format::cooked, 155},
        sheet_case{"cr_alone",
                   "FILE \"a.bin\" BINARY\r  TRACK 01 MODE2/2352\r    INDEX 01 00:00:01\r",
                   cue_sheet::outcome::data_track, "a.bin", sector_format::raw, 1},
        // A second holds 75 frames, 00 to 74: 74 is the last.
        sheet_case{"last_frame_of_a_second",
                   "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:74\n",
                   cue_sheet::outcome::data_track, "a.bin", sector_format::raw, 74},
        sheet_case{"frame_75", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:75\n",
                   cue_sheet::outcome::not_a_cue_sheet, ""},
        // INDEX 00 is the pregap; the track starts at INDEX 01.
        sheet_case{"pregap_index",
                   "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\n"
                   "INDEX 01 00:00:10\n",
                   cue_sheet::outcome::data_track, "a.bin", sector_format::raw, 10},
        sheet_case{"data_track_in_the_second_file",
                   "FILE \"intro.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                   "FILE \"game.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n",
                   cue_sheet::outcome::data_track, "game.bin", sector_format::raw, 0},
        sheet_case{"later_tracks_do_not_count",
                   "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                   "FILE b.bin BINARY\nTRACK 02 MODE1/2048\nINDEX 01 00:00:07\n",
                   cue_sheet::outcome::data_track, "a.bin", sector_format::raw, 0},
        sheet_case{"audio_only", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                   cue_sheet::outcome::no_data_track, ""},
        sheet_case{"data_track_without_index_01",
                   "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\n",
                   cue_sheet::outcome::faulty, ""},
        sheet_case{"track_before_any_file", "TRACK 01 MODE1/2352\nFILE a.bin BINARY\n",
                   cue_sheet::outcome::not_a_cue_sheet, ""},
        sheet_case{"unknown_command", "FILE a.bin BINARY\nPLAY 01\n",
                   cue_sheet::outcome::not_a_cue_sheet, ""},
        sheet_case{"bad_time", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n",
                   cue_sheet::outcome::not_a_cue_sheet, ""}),
    case_name{});

}  // namespace
}  // namespace simmforge::testing
