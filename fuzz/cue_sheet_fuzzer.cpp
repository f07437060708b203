// A cue sheet's text, and its data track's place on the disc, with files
// before it of the text's own length.
#include <string_view>
#include <vector>

#include "cue_sheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const simmforge::cue_sheet sheet =
        simmforge::parse_cue_sheet(std::string_view(reinterpret_cast<const char*>(data), size));
    if (sheet.result == simmforge::cue_sheet::outcome::data_track)
        (void)simmforge::data_track_lba(sheet,
                                        std::vector<std::uint64_t>(sheet.files.size(), size));
    return 0;
}
