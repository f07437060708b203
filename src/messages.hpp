// Every text the tool prints.
//
// These texts are the tool's interface: scripts and users parse the
// transcript, so keep each one byte for byte as it stands.  That includes
// the two spaces after "Usage:" and "Error:" and the spelling "cannout",
// which are deliberate.  A new message about a file takes the form
// file_error() gives: "Error:  File '<path>' <problem>\n".
#pragma once

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "input_problem.hpp"

namespace simmforge::messages {

inline constexpr std::string_view usage =
    "Usage:  simmforge <path to extracted CD files> <output NVRAM file>\n\n";
// --help: the usage line as above, the chip form, the disc image and
// one-path forms, the check, and the options.
inline constexpr std::string_view help =
    "Usage:  simmforge <path to extracted CD files> <output NVRAM file>\n"
    "        simmforge --chips <path to extracted CD files, disc image, NVRAM file or chip "
    "folder> <output folder>\n"
    "        simmforge <disc image: .chd, .cue with its .bin, .iso or raw> <output NVRAM file>\n"
    "        simmforge <path to extracted CD files or disc image>\n"
    "        simmforge --verify <any of those inputs> [<NVRAM file, chip folder or chip file>]\n"
    "  With one path, the NVRAM image goes beside it, named after it.\n"
    "  --chips    write each 2 MiB flash chip as a file of its own, into the folder\n"
    "  --verify   compare the chips the input gives with those of the NVRAM file, chip\n"
    "             folder or chip file, writing nothing; with the input alone, list each\n"
    "             chip's CRC32 and SHA-1\n"
    "  --blank-eeprom\n"
    "             write a blank EEPROM area even where the older image at the output\n"
    "             holds the game's settings, which are kept otherwise\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "  --         end the options, so that a path may begin with '-'\n"
    "\n";
inline constexpr std::string_view see_help =
    "See 'simmforge --help' for the other forms and the options.\n";
inline constexpr std::string_view press_enter = "\nPress Enter to close this window.\n";
inline constexpr std::string_view drop_an_input =
    "Drop a disc image (.chd, .cue, .iso) or the folder of the CD's files on simmforge.exe:\n"
    "its NVRAM image appears beside it.\n\n";
inline constexpr std::string_view writing_eeprom = "Writing blank EEPROM data...\n";
// Instead of it, over an older image whose EEPROM area holds settings.
inline constexpr std::string_view keeping_eeprom =
    "Writing the older image's EEPROM data (the game's settings are kept)...\n";
inline constexpr std::string_view writing_block = "Writing to NVRAM file...\n";
inline constexpr std::string_view finished = "\nFinished.\n\n";
// Before "Finished." when a source failed, and for chips instead of it.
inline constexpr std::string_view erased_where_not_read =
    "The image is complete, with 0xFF where a source above could not be read.\n";
// After an interruption, once the run's steps are taken back.
inline constexpr std::string_view interrupted_output_kept =
    "\nInterrupted: the output holds what it held before.\n";
inline constexpr std::string_view interrupted_output_emptied =
    "\nInterrupted: the output, written in place, is emptied.\n";
inline constexpr std::string_view interrupted_chips_kept =
    "\nInterrupted: the folder holds the chips it held before.\n";
inline constexpr std::string_view no_chip_committed =
    "No chip was put in place: the folder holds the chips it held before.\n";
inline constexpr std::string_view not_enough_memory = "Error:  Not enough memory\n";

// One progress message for each block, in block-table order.
inline constexpr std::array<std::string_view, 12> loading_block{
    "Loading SIMM1...\n",         "Loading SIMM2...\n",         "Loading SIMM3, side 1...\n",
    "Loading SIMM3, side 2...\n", "Loading SIMM4, side 1...\n", "Loading SIMM4, side 2...\n",
    "Loading SIMM5, side 1...\n", "Loading SIMM5, side 2...\n", "Loading SIMM6, side 1...\n",
    "Loading SIMM6, side 2...\n", "Loading SIMM7, side 1...\n", "Loading SIMM7, side 2...\n",
};
// The block as its progress message names it: "SIMM3, side 1".
constexpr std::string_view block_name(std::size_t position) {
    constexpr std::size_t before = std::string_view("Loading ").size(), after = 4;  // "...\n"
    return loading_block[position].substr(before, loading_block[position].size() - before - after);
}

// What can be wrong with a file, each for file_error().
inline constexpr std::string_view cannot_open_for_writing = "cannout be opened for writing";
inline constexpr std::string_view is_a_source = "is one of the source files";
inline constexpr std::string_view is_standard_output = "is the standard output";
inline constexpr std::string_view could_not_be_written = "could not be written";
inline constexpr std::string_view could_not_be_read = "could not be read";
// Why a disc's file could not be read whole, where the system has no word
// for it: the image is cut short.
inline constexpr std::string_view image_ends_inside_the_file =
    "the disc image ends inside this file: it is cut short";
// A pipe or a device in a source's place that gave no byte.
inline constexpr std::string_view gave_no_data = "is no regular file, and gave no data";
// A disc whose data was read whole but differs from the SHA-1 it records.
inline constexpr std::string_view does_not_match_its_sha1 =
    "was read, but its data does not match the SHA-1 it records";
inline constexpr std::string_view is_a_disc_image =
    "is a disc image or an archive: give the NVRAM image a name of its own";

// Every text leaves through here, to standard output, which start-up has
// made unbuffered.
inline void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
// Where standard output is the output itself, which no text may touch.
inline void print_to_standard_error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

inline std::string joined(std::string_view start, std::string_view text, std::string_view end) {
    std::string whole(start);
    whole += text;
    whole += end;
    return whole;
}

// "100664320" as "100,664,320".
inline std::string with_digit_groups(std::string_view digits) {
    std::string grouped;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

inline std::string banner(std::string_view version) {
    return joined("CPS-3 SIMMFORGE ", version, "\n\n");
}
inline std::string version(std::string_view version) { return joined("simmforge ", version, "\n"); }
inline std::string input_path_echo(std::string_view path) {
    return joined("Input path: ", path, "\n");
}
inline std::string output_echo(std::string_view path) { return joined("Output: ", path, "\n"); }

inline std::string file_error(std::string_view path, std::string_view problem) {
    return joined("Error:  File '", path, joined("' ", problem, "\n"));
}

// What can be wrong with an input that is no folder, each for input_error()
// (could_not_be_read serves there too).
inline constexpr std::string_view does_not_exist = "does not exist";
inline constexpr std::string_view chd_needs_parent =
    "needs its parent CHD image: make it whole with chdman copy first";
inline constexpr std::string_view is_not_an_input = "is not a folder or a disc image";
inline constexpr std::string_view holds_no_source = "holds none of the source files";
inline constexpr std::string_view has_a_damaged_root =
    "is an ISO 9660 image whose root directory is damaged: check the dump";
inline constexpr std::string_view holds_no_data_track =
    "holds no data track: it is a CD of audio alone, not a CPS-3 CD";
inline constexpr std::string_view is_a_raw_data_chd = "is a CHD image of raw data, not of a CD";
inline constexpr std::string_view is_a_compressed_archive =
    "is a compressed archive: unpack it first";
inline constexpr std::string_view is_an_nvram_image =
    "is an NVRAM image: add --chips to cut it into chip files";
inline constexpr std::string_view is_a_device =
    "is a device, beside which no image can go: give the output NVRAM file after it";
inline constexpr std::string_view gives_no_image_name =
    "gives the image no name to go by: give the output NVRAM file after it";
inline constexpr std::string_view needs_chip_folder =
    "needs the output folder for the chip files after it";

inline std::string holds_a_disc_image(std::string_view name) {
    return joined("holds none of the source files, but holds the disc image '", name,
                  "': give that file");
}
inline std::string holds_disc_images(std::string_view first, std::size_t others) {
    return joined("holds none of the source files, but holds the disc image '", first,
                  joined("' and ", std::to_string(others), " more: give one of them"));
}
inline std::string chd_version(std::string_view version) {
    return joined("is a CHD image of version ", version,
                  ": bring it to version 5 with chdman copy first");
}
inline constexpr std::string_view is_a_hard_disk_chd = "is a CHD image of a hard disk, not of a CD";
// The line after a CHD's refusal that makes one the tool reads: `copy` the
// whole of the chdman command after "-i <input> -o <output>".
inline std::string chd_copy_hint(std::string_view input, std::string_view output,
                                 std::string_view options) {
    return joined(joined("Make one that can be read with:  chdman copy -i \"", input, "\" -o \""),
                  output, joined("\"", options, "\n"));
}
inline std::string chd_codec(std::string_view code) {
    return joined("is a CHD image compressed with '", code, "', which cannot be read");
}
inline std::string track_file_not_beside(std::string_view name) {
    return joined("names the track file '", name, "', which is not beside it");
}
inline std::string holds_an_archive(std::string_view name) {
    return joined("holds none of the source files, but holds the archive '", name,
                  "': unpack it first");
}
inline std::string holds_sources_below(std::string_view folder) {
    return joined("holds none of the source files, but its folder '", folder,
                  "' does: give that folder");
}
inline std::string track_file_elsewhere(std::string_view name) {
    return joined("names the track file '", name,
                  "' with a folder: put the file beside the cue sheet, and name it alone");
}
inline std::string cooked_track_of_raw_sectors(std::string_view name) {
    return joined("says MODE1/2048, but '", name,
                  "' holds raw sectors of 2352 bytes: make the track MODE1/2352");
}
inline std::string nvram_image_size(std::string_view size) {
    return joined("is ", with_digit_groups(size),
                  " bytes long, not the 100,664,320 of an NVRAM image: it is cut short, or no "
                  "image");
}
inline std::string chip_size(std::string_view chip) {
    return joined("holds the chip file '", chip, "', which is no file of a chip's 2,097,152 bytes");
}
inline constexpr std::string_view holds_chips_and_sources =
    "holds both chip files and the CD's source files: give a folder of the one or the other";
inline constexpr std::string_view holds_no_chip_file =
    "holds no chip file, simm1.0 to simm7.7, to compare with";
inline std::string chip_file_size(std::string_view size) {
    return joined("is ", with_digit_groups(size),
                  " bytes long, not the 2,097,152 of a chip, nor an NVRAM image or a folder");
}
inline std::string nvram_image_before_a_cd(std::string_view cd) {
    return joined("is an NVRAM image, and '", cd,
                  "' holds the CD's files: give the CD first, then the image");
}

// The words of input_error() for each problem (none has none); `detail`
// and `other_images` as the problem's comment in input_problem.hpp says.
inline std::string input_problem_text(input_problem problem, std::string_view detail,
                                      std::size_t other_images) {
    switch (problem) {
        case input_problem::none:
            return "";
        case input_problem::does_not_exist:
            return std::string(does_not_exist);
        case input_problem::unreadable:
            return std::string(could_not_be_read);
        case input_problem::chd_needs_parent:
            return std::string(chd_needs_parent);
        case input_problem::chd_version:
            return chd_version(detail);
        case input_problem::chd_codec:
            return chd_codec(detail);
        case input_problem::chd_hard_disk:
            return std::string(is_a_hard_disk_chd);
        case input_problem::compressed_archive:
            return std::string(is_a_compressed_archive);
        case input_problem::not_an_input:
            return std::string(is_not_an_input);
        case input_problem::nvram_image:
            return std::string(is_an_nvram_image);
        case input_problem::track_file_not_beside:
            return track_file_not_beside(detail);
        case input_problem::holds_no_source:
            return std::string(holds_no_source);
        case input_problem::holds_only_disc_images:
            return other_images == 0 ? holds_a_disc_image(detail)
                                     : holds_disc_images(detail, other_images);
        case input_problem::holds_an_archive:
            return holds_an_archive(detail);
        case input_problem::holds_sources_below:
            return holds_sources_below(detail);
        case input_problem::track_file_elsewhere:
            return track_file_elsewhere(detail);
        case input_problem::cooked_track_of_raw_sectors:
            return cooked_track_of_raw_sectors(detail);
        case input_problem::nvram_image_size:
            return nvram_image_size(detail);
        case input_problem::nvram_image_before_a_cd:
            return nvram_image_before_a_cd(detail);
        case input_problem::damaged_root:
            return std::string(has_a_damaged_root);
        case input_problem::no_data_track:
            return std::string(holds_no_data_track);
        case input_problem::chd_raw_data:
            return std::string(is_a_raw_data_chd);
        case input_problem::cue_sheet_fault:
            return joined("is a cue sheet, but its line ", detail, "");
        case input_problem::chip_size:
            return chip_size(detail);
        case input_problem::chips_and_sources:
            return std::string(holds_chips_and_sources);
        case input_problem::chip_file_size:
            return chip_file_size(detail);
        case input_problem::no_chip_file:
            return std::string(holds_no_chip_file);
    }
    return "";
}

inline std::string input_error(std::string_view input, std::string_view problem) {
    return joined("Error:  Input '", input, joined("' ", problem, "\n"));
}

inline std::string chip_folder_error(std::string_view folder) {
    return joined("Error:  Folder '", folder, "' cannot be used for the chip files\n");
}
// After a chip folder that is a file: most likely an image, meant without
// --chips.
inline std::string file_in_place_of_chip_folder(std::string_view path) {
    return joined("Error:  File '", path,
                  "' is a file, not a folder: leave out --chips to write an NVRAM image\n");
}
// After an output that cannot be made: the folder it would go in, missing.
inline std::string missing_folder(std::string_view folder) {
    return joined("Error:  Folder '", folder, "' does not exist\n");
}
// Or the folder is there, but it may not be written.
inline std::string folder_not_writable(std::string_view folder) {
    return joined("Error:  Folder '", folder, "' may not be written\n");
}

inline std::string unknown_option(std::string_view option) {
    return joined("Error:  Unknown option '", option, "'\n");
}
inline std::string option_after_paths(std::string_view option) {
    return joined("Error:  Option '", option, "' goes before the paths\n");
}
inline std::string verify_with_option(std::string_view option) {
    return joined("Error:  Option '", option, "' writes, and --verify writes nothing\n");
}
inline std::string one_path_too_many(std::string_view path) {
    return joined("Error:  Path '", path, "' is one too many: give the input, then the output\n");
}

// Why a step failed, on a line of its own after the message that names
// the file: the system's own words, or the tool's where the system has none.
inline std::string reason(std::string_view system_says) {
    return joined("Reason:  ", system_says, "\n");
}

// An input whose every source that is there failed to open.
inline constexpr std::string_view no_source_could_be_read =
    "cannot be used: none of its source files could be read";

// The image was renamed over the output, but that rename may not be on the
// disk yet.
inline constexpr std::string_view in_place_but_folder_not_flushed =
    "holds the new image, but its folder could not be flushed: after a power cut it may "
    "hold the older one";

// A file near a missing source's name, which is not taken for it.
inline std::string not_used(std::string_view path, std::string_view source) {
    return joined("Note:  File '", path,
                  joined("' was not used: the source is named '", source, "'\n"));
}

// A source of a disc's sectors that had damaged ones, all of which their
// own ECC set right: nothing is lost.
inline std::string set_right_by_ecc(std::string_view source, std::uint64_t sectors) {
    return joined("Note:  File '", source,
                  joined("' had ", std::to_string(sectors),
                         sectors == 1 ? " damaged sector, set right by its ECC\n"
                                      : " damaged sectors, set right by their ECC\n"));
}

// The closing lines of a run whose input was not read whole, which never
// read as a success: before them, each block that lost bytes.
// A source of a disc's sectors says how many of them it lost.
inline std::string lost_block(std::string_view block, std::string_view source,
                              std::uint64_t lost_sectors) {
    const std::string count = lost_sectors == 0   ? std::string()
                              : lost_sectors == 1 ? std::string(" (1 sector of 2048 bytes)")
                                                  : joined(" (", std::to_string(lost_sectors),
                                                           " sectors of 2048 bytes each)");
    return joined(block, ": 0xFF where '", joined(source, "' could not be read", count + "\n"));
}
// The new image is not put in place over an older one, which is the better.
inline std::string older_image_kept(std::string_view output) {
    return joined("The new image was not put in place at '", output,
                  "': the older image is kept.\n");
}
// Before "Finished." when the disc's check of all its data failed.
inline constexpr std::string_view complete_but_not_as_recorded =
    "The image is complete, but the disc's data does not match its SHA-1: check the dump.\n";

// After "No space left on device": what the new files take, and where;
// beside the older output until they replace it.
inline std::string image_needs_room(std::string_view folder, std::uint64_t size,
                                    bool beside_older) {
    return joined(
        "The new image needs ", with_digit_groups(std::to_string(size)),
        joined(" bytes free in '", folder,
               beside_older ? "', beside the older image until it replaces it\n" : "'\n"));
}
inline std::string chips_need_room(std::string_view folder, std::uint64_t size) {
    return joined(
        "The new chips need up to ", with_digit_groups(std::to_string(size)),
        joined(" bytes free in '", folder, "', beside the older ones until they replace them\n"));
}

// Said once a wait has lasted about a second, for an output written in place.
inline std::string waiting_for_a_reader(std::string_view path) {
    return joined("Waiting for a reader of '", path, "'\n");
}
inline std::string waiting_for_another_run(std::string_view path) {
    return joined("Waiting for the run that writes '", path, "'\n");
}

// A chip of an older set that this run did not write.
inline std::string removing_chip(std::string_view chip_name) {
    return joined("Removing ", chip_name, "\n");
}

// Names as a sentence lists them: "a", "a and b", "a, b and c".
inline std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The SIMMs (by number, in order) whose chips are all blank, for a board
// that is fitted by hand: "SIMM6 and SIMM7 hold no data: ...".
inline std::string simms_without_data(const std::vector<int>& simms) {
    std::vector<std::string> names;
    names.reserve(simms.size());
    for (const int simm : simms) names.push_back("SIMM" + std::to_string(simm));
    return joined(listed(names), simms.size() == 1 ? " holds" : " hold",
                  " no data: a board needs no chips there.\n");
}
// --verify's lines: the target echoed after the input, then each chip
// that does not match, or each chip listed, and the last line.
inline std::string target_echo(std::string_view path) {
    return joined("Compared with: ", path, "\n");
}
inline std::string eeprom_holds_settings(std::string_view image) {
    return joined("Note:  File '", image,
                  "' holds the game's settings in its EEPROM area, which is no difference\n");
}
inline std::string hex_of(std::uint64_t value, int digits) {
    char text[17];
    std::snprintf(text, sizeof text, "%0*" PRIx64, digits, value);
    return text;
}
inline std::string chip_differs(std::string_view chip, std::uint32_t should_be, std::uint32_t is,
                                std::uint64_t differing, std::uint64_t first) {
    return joined(joined(chip, " differs: its CRC32 should be ", hex_of(should_be, 8)),
                  joined(" and is ", hex_of(is, 8), "; "),
                  joined(with_digit_groups(std::to_string(differing)),
                         differing == 1 ? " byte differs, at offset 0x"
                                        : " bytes differ, the first at offset 0x",
                         hex_of(first, 6) + "\n"));
}
inline std::string chip_missing(std::string_view chip, std::string_view place,
                                std::uint32_t should_be) {
    return joined(joined(chip, " is missing: '", place), "' should hold it, CRC32 ",
                  hex_of(should_be, 8) + "\n");
}
inline std::string chip_unreadable(std::string_view chip, std::string_view place) {
    return joined(chip, " could not be compared: '", joined(place, "' could not be read", "\n"));
}
inline std::string chip_listed(std::string_view chip, std::uint32_t crc32, std::string_view sha1,
                               bool blank) {
    return joined(joined(chip, "  CRC32 ", hex_of(crc32, 8)), joined("  SHA-1 ", sha1, ""),
                  blank ? "  blank\n" : "\n");
}
inline std::string chips_listed(std::size_t blank) {
    return joined("48 chips, ", std::to_string(blank), " of them blank.\n");
}
inline constexpr std::string_view all_chips_match = "All 48 chips match.\n";
inline std::string chips_do_not_match(const std::vector<std::string>& chips) {
    return joined(
        std::to_string(chips.size()),
        chips.size() == 1 ? " of 48 chips does not match: " : " of 48 chips do not match: ",
        listed(chips) + ".\n");
}
inline std::string one_chip_matches(std::string_view chip, bool matches) {
    return joined(chip, matches ? " matches." : " does not match.", "\n");
}
inline std::string chip_found_by_content(std::string_view file, std::string_view chip) {
    return joined(joined("'", file, "' names no chip; by its bytes it is "), chip, ".\n");
}
inline std::string chip_not_found_by_content(std::string_view file) {
    return joined("'", file, "' names no chip, and its bytes are none of the disc's chips.\n");
}
inline constexpr std::string_view chips_not_all_compared =
    "Not every chip could be compared: a source above could not be read.\n";

// The chip's CRC-32 as 8 lower-case hex digits.
inline std::string writing_chip(std::string_view chip_name, std::uint32_t crc32) {
    return joined("Writing ", chip_name, joined(", CRC32 ", hex_of(crc32, 8), "\n"));
}

}  // namespace simmforge::messages
