// A cue sheet, as far as the tool needs it: the first track of a data mode,
// and the FILE it stands in.
//
//   FILE "game.bin" BINARY
//     TRACK 01 MODE1/2352
//       INDEX 01 00:00:00
//
// Keywords are case-insensitive; a name is quoted, or unquoted without
// spaces.  INDEX 01 mm:ss:ff is where the track starts in its file, in
// sectors (75 to the second), and INDEX 00 where its pregap does; PREGAP
// and POSTGAP are gaps that no file stores.  A text that is not a cue sheet
// (binary bytes, overlong lines, unknown commands) is told apart from a cue
// sheet whose first track holds no data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cd_sectors.hpp"

namespace simmforge {

struct cue_track {
    std::string file_name;  // as written: a plain name in the cue sheet's folder
    sector_format format = sector_format::cooked;
    std::uint64_t first_sector = 0;  // INDEX 01
    std::size_t index_line = 0;      // the line of that INDEX 01
};

// A track up to the data track, as the sheet places it.
struct cue_place {
    std::size_t file = 0;         // in cue_sheet::files
    std::uint64_t start = 0;      // its first stored sector: its INDEX 01
    std::uint64_t index_01 = 0;   // (a file's first track starts at 0)
    std::uint64_t pregap = 0;     // PREGAP
    std::uint64_t postgap = 0;    // POSTGAP
    std::size_t sector_size = 0;  // that its type stores
};

struct cue_sheet {
    // faulty: a sheet of FILEs and TRACKs, but its data track cannot be
    // found (no INDEX 01, or a data mode the tool does not read).
    enum class outcome { data_track, no_data_track, faulty, not_a_cue_sheet };
    outcome result = outcome::not_a_cue_sheet;
    // Where reading stopped for faulty, or for not_a_cue_sheet where a
    // sheet was meant (a .cue file): the line (from 1) and what is wrong.
    std::size_t fault_line = 0;
    std::string fault;
    cue_track track;  // for data_track
    // The FILEs up to the data track's, which is the last, and the tracks
    // up to the data track, which is the last.
    std::vector<std::string> files;
    std::vector<cue_place> places;
    // Every FILE the sheet names, as written, the data track's and those
    // after it too: each is part of the disc.
    std::vector<std::string> all_files;
};

// Reads the text of a cue sheet (at most max_cue_sheet_size bytes).
cue_sheet parse_cue_sheet(std::string_view text);

// The data track's INDEX 01 on the disc, given the sizes of the files
// before its own.
std::uint64_t data_track_lba(const cue_sheet& sheet, const std::vector<std::uint64_t>& file_sizes);

// True when a FILE's name leads out of the sheet's folder ("../game.bin",
// "/games/game.bin", "bins\\game.bin"): a disc is read from the sheet's own
// folder alone, so that a sheet opens no file elsewhere.
bool names_another_folder(std::string_view file_name);

// Where the data track's INDEX 01 is stored in its file, in bytes: the
// earlier tracks of that file each take their own sector size (an audio
// track's 2352 before a MODE1/2048 track's 2048).
std::uint64_t data_track_first_byte(const cue_sheet& sheet);

// The data track's sectors, found beside the sheet: the file that holds
// them (its path), their format, and where the track starts in that file
// and on the disc.
struct cue_track_file {
    std::string path;
    sector_format format = sector_format::cooked;
    std::uint64_t first_byte = 0;
    std::uint64_t first_lba = 0;
    // Where every FILE of the sheet is, or would be: beside the sheet under
    // the name it is found by, else as written, from the sheet's folder.
    std::vector<std::string> named_files;
};

// The data track of `sheet`, read from the file at `sheet_path`, in the
// files beside it; none when a FILE it needs is not there, which `missing`
// then names.
std::optional<cue_track_file> find_track_file(const cue_sheet& sheet, const std::string& sheet_path,
                                              std::string& missing);

inline constexpr std::size_t max_cue_sheet_size = std::size_t{64} * 1024;

}  // namespace simmforge
