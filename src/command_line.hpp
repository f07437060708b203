// The command line, options before the two paths.
//
//   simmforge [--chips] [--] <input> <output>
//   simmforge --help | --version
//
// "--" ends the options, so that a path may begin with "-"; any other
// argument that begins with "-" where an option may stand is a usage error,
// as is a count of paths other than two.
#pragma once

#include <string>

namespace simmforge {

enum class run_mode {
    image,    // the NVRAM image
    chips,    // one file for each flash chip, into a folder
    help,     // the usage text and the options
    version,  // the version alone
    usage,    // a wrong command line: the usage text
};

struct command_line {
    run_mode mode = run_mode::usage;
    std::string input_path;   // as given
    std::string output_path;  // as given
};

command_line parse_command_line(int argc, const char* const* argv);

}  // namespace simmforge
