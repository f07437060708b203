// Writes the fuzzers' seed corpus: the kinds of small image the tests make.
//
//   make_seeds <folder>   makes <folder>/iso9660, cue_sheet and raw_sectors
#include <filesystem>
#include <string>

#include "disc_images.hpp"

using namespace simmforge::testing;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path seeds = argv[1];
    // Existing folders are accepted, so a second run over the same seeds gets past this step.
    for (const char* kind : {"iso9660", "cue_sheet", "raw_sectors"})
        std::filesystem::create_directories(seeds / kind);
    // The three names differ in form: dot and version, version alone, neither. No size is a
    // multiple of 2048, so each file ends inside a sector: 5000 bytes fill two and leave 904.
    const bytes iso = make_iso({{"10.;1", random_bytes(5000, 1), 0, false, {}},
                                {"30;1", random_bytes(3000, 3), 0, false, {}},
                                {"71", random_bytes(100, 7), 0x02, false, {}}});
    write_file(seeds / "iso9660" / "plain.iso", iso);
    write_file(seeds / "raw_sectors" / "mode1.bin", to_raw_sectors(iso, 1, false));
    write_file(seeds / "raw_sectors" / "mode2.bin", to_raw_sectors(iso, 2, true));
    // INDEX 01 lies two seconds after INDEX 00, which at 75 frames a second is a pregap of 150
    // sectors.
    const std::string cue =
        "REM seed\nFILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n"
        "    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n";
    write_text(seeds / "cue_sheet" / "game.cue", cue);
    return 0;
}
