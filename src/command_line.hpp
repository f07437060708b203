// The command line, options before the two paths.
//
//   simmforge [--chips] [--blank-eeprom] [--] <input> <output>
//   simmforge [--blank-eeprom] [--] <input>
//   simmforge --verify [--] <input> [<image, chip folder or chip file>]
//   simmforge --help | --version
//
// "--" ends the options, so that a path may begin with "-"; any other
// argument that begins with "-" where an option may stand is an unknown
// option, a known option after the paths is one out of place, and a count
// of paths other than two (or one, for the image) is a usage error.  With one path the image goes
// beside the input, named after it: what dropping a disc image or a folder on the tool gives.
#pragma once

#include <string>

namespace simmforge {

enum class run_mode {
    image,    // the NVRAM image
    chips,    // one file for each flash chip, into a folder
    verify,   // the chips compared with a target's, or listed: nothing written
    help,     // the usage text and the options
    version,  // the version alone
    usage,    // a wrong command line: the usage text
};

// Why a command line is wrong, for the usage mode.
enum class usage_problem {
    none,                 // no path at all: the usage text says it all
    unknown_option,       // `argument` is no option the tool knows
    option_after_paths,   // `argument`, an option, stands after the paths
    too_many_paths,       // `argument` is the first path after the output
    no_image_name,        // the one path gives the image nothing to be named after
    device_needs_output,  // the one path is a device, beside which no image can go
    chips_need_folder,    // --chips with the input alone
    verify_with_option,   // --verify with `argument`, an option that writes
};

struct command_line {
    run_mode mode = run_mode::usage;
    std::string input_path;   // as given
    std::string output_path;  // as given, or made beside the input; --verify's target
    usage_problem problem = usage_problem::none;
    std::string argument;  // the option or path that the problem names
    // --blank-eeprom: the image's EEPROM area is blank even where an older
    // image at the output holds the game's settings there.
    bool blank_eeprom = false;
};

// What the one path names, as far as the image's name goes.
enum class named_input { file, folder, device };

// The image beside `input`, named after it: a file's with ".nv" for its
// extension ("game.chd" gives "game.nv"), a folder's whole name with ".nv"
// added ("cd" or "cd/" gives "cd.nv", "game (Rev 1.1)" "game (Rev 1.1).nv").
// Empty for a device, which has no folder to stand beside, and when the
// input's last component names nothing to go by ("", ".", "..", a root).
std::string image_beside(std::string input, named_input kind);

command_line parse_command_line(int argc, const char* const* argv);

}  // namespace simmforge
