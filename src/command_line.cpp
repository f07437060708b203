/*
 * Turns the argument list into a command_line that says which mode to run and on which paths.
 * Options are taken up to the first path or "--"; the flags and the number of paths left then
 * choose the mode. Nothing is printed here: a wrong command line comes back in usage mode with its
 * problem and, where there is one, the argument to blame. The file system is asked only what kind
 * of thing a path names, which decides how an image is named when the user gave no file name for
 * it.
 */
#include "command_line.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "file_path.hpp"
#include "source_paths.hpp"

namespace simmforge {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

named_input kind_of(const std::string& path) {
    // A trailing separator settles it without asking the disk, so "out/" is a folder even before
    // it exists.
    if (!path.empty() && is_separator(path.back())) return named_input::folder;
    std::error_code error;
    // status() follows links, so a link to a folder counts as a folder. With the error_code
    // overload a failed lookup gives a type rather than an exception, and ends up as a file below.
    switch (std::filesystem::status(to_filesystem_path(path), error).type()) {
        case std::filesystem::file_type::directory:
            return named_input::folder;
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character:
            return named_input::device;
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::regular:
        case std::filesystem::file_type::symlink:
        case std::filesystem::file_type::fifo:
        case std::filesystem::file_type::socket:
        case std::filesystem::file_type::unknown:
            break;
    }
    return named_input::file;
}

command_line run_of(run_mode mode, std::string input = {}, std::string output = {}) {
    command_line command;
    command.mode = mode;
    command.input_path = std::move(input);
    command.output_path = std::move(output);
    return command;
}

command_line wrong(usage_problem problem, std::string input, std::string argument = {}) {
    command_line command = run_of(run_mode::usage, std::move(input));
    command.problem = problem;
    command.argument = std::move(argument);
    return command;
}

// A folder as the output takes the image named after the input, as cp puts
// a file into a folder: "game.chd out/" gives "out/game.nv".
command_line image_into(const std::string& input, const std::string& output) {
    if (kind_of(output) != named_input::folder) return run_of(run_mode::image, input, output);
    const std::string beside = image_beside(input, kind_of(input));
    if (beside.empty()) return wrong(usage_problem::no_image_name, input);
    // Only the last component is kept: "isos/game.chd" gives "isos/game.nv" beside it, of which
    // "game.nv" goes into the output folder.
    const std::string name = beside.substr(beside.find_last_of("/\\") + 1);
    return run_of(run_mode::image, input, with_trailing_separator(output) + name);
}

}  // namespace

std::string image_beside(std::string input, named_input kind) {
    if (kind == named_input::device) return "";
    while (!input.empty() && is_separator(input.back())) input.pop_back();
    const std::size_t name_start = input.find_last_of("/\\") + 1;  // 0 when there is none
    // This view points into input, so input must stay unchanged until the result is built.
    std::string_view name = std::string_view(input).substr(name_start);
    // Stripping the separators leaves "/" empty and "C:\" as "C:", so both roots end here.
    if (name.empty() || name == "." || name == ".." || name.ends_with(':')) return "";
    // A leading dot starts a hidden name, not an extension.
    if (const std::size_t dot = name.rfind('.');
        kind == named_input::file && dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    // For the file "isos/game.chd", name_start is 5 and the dot is at 4 within the name, giving
    // "isos/" + "game" + ".nv".
    return input.substr(0, name_start) + std::string(name) + ".nv";
}

command_line parse_command_line(int argc, const char* const* argv) {
    bool chips = false, help = false, version = false, blank_eeprom = false, verify = false,
         options_ended = false;
    const auto is_option = [](std::string_view argument) {
        return argument == "--chips" || argument == "--help" || argument == "--version" ||
               argument == "--blank-eeprom" || argument == "--verify";
    };
    const auto with_options = [&blank_eeprom](command_line command) {
        command.blank_eeprom = blank_eeprom;
        return command;
    };
    int next = 1;
    for (; next < argc; ++next) {
        const std::string_view argument = argv[next];
        if (argument == "--") {
            options_ended = true;
            ++next;
            break;
        }
        if (!argument.starts_with('-')) break;
        // A lone "-" ends up here too. This return comes before help is looked at, so an unknown
        // option wins over --help.
        if (!is_option(argument)) return wrong(usage_problem::unknown_option, "", argv[next]);
        chips = chips || argument == "--chips";
        help = help || argument == "--help";
        version = version || argument == "--version";
        blank_eeprom = blank_eeprom || argument == "--blank-eeprom";
        verify = verify || argument == "--verify";
    }
    if (help) return run_of(run_mode::help);
    if (version) return run_of(run_mode::version);
    // Only exact option names are refused here; another argument with a leading "-" after the
    // first path is taken as a path.
    for (int later = next; later < argc && !options_ended; ++later)
        if (is_option(argv[later]))
            return wrong(usage_problem::option_after_paths, "", argv[later]);
    const int paths = argc - next;
    if (paths == 0) return {};
    if (paths > 2) return wrong(usage_problem::too_many_paths, "", argv[next + 2]);
    if (verify && (chips || blank_eeprom))
        return wrong(usage_problem::verify_with_option, "", chips ? "--chips" : "--blank-eeprom");
    // An empty output path stands for no target given.
    if (verify) return run_of(run_mode::verify, argv[next], paths == 2 ? argv[next + 1] : "");
    if (paths == 2 && chips)
        return with_options(run_of(run_mode::chips, argv[next], argv[next + 1]));
    if (paths == 2) return with_options(image_into(argv[next], argv[next + 1]));
    if (chips) return wrong(usage_problem::chips_need_folder, argv[next]);
    const named_input kind = kind_of(argv[next]);
    std::string output = image_beside(argv[next], kind);
    if (!output.empty())
        return with_options(run_of(run_mode::image, argv[next], std::move(output)));
    // An empty name has two causes, and the kind tells which one to report.
    return wrong(kind == named_input::device ? usage_problem::device_needs_output
                                             : usage_problem::no_image_name,
                 argv[next]);
}

}  // namespace simmforge
