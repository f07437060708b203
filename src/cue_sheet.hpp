// A cue sheet, as far as the tool needs it: the first track of a data mode,
// and the FILE it stands in.
//
//   FILE "game.bin" BINARY
//     TRACK 01 MODE1/2352
//       INDEX 01 00:00:00
//
// Keywords are case-insensitive; a name is quoted, or unquoted without
// spaces.  INDEX 01 mm:ss:ff is where the track starts in its file, in
// sectors (75 to the second).  A text that is not a cue sheet (binary
// bytes, overlong lines, unknown commands) is told apart from a cue sheet
// whose first track holds no data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cd_sectors.hpp"

namespace simmforge {

struct cue_track {
    std::string file_name;  // as written: a plain name in the cue sheet's folder
    sector_format format = sector_format::cooked;
    std::uint64_t first_sector = 0;  // INDEX 01
};

struct cue_sheet {
    enum class outcome { data_track, no_data_track, not_a_cue_sheet };
    outcome result = outcome::not_a_cue_sheet;
    cue_track track;  // for data_track
};

// Reads the text of a cue sheet (at most max_cue_sheet_size bytes).
cue_sheet parse_cue_sheet(std::string_view text);

inline constexpr std::size_t max_cue_sheet_size = std::size_t{64} * 1024;

}  // namespace simmforge
