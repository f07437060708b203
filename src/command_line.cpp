#include "command_line.hpp"

#include <string_view>

namespace simmforge {

command_line parse_command_line(int argc, const char* const* argv) {
    bool chips = false, help = false, version = false;
    int next = 1;
    for (; next < argc; ++next) {
        const std::string_view argument = argv[next];
        if (argument == "--") {
            ++next;
            break;
        }
        if (!argument.starts_with('-')) break;
        if (argument == "--chips")
            chips = true;
        else if (argument == "--help")
            help = true;
        else if (argument == "--version")
            version = true;
        else
            return {};
    }
    if (help) return {run_mode::help, "", ""};
    if (version) return {run_mode::version, "", ""};
    if (argc - next != 2) return {};
    return {chips ? run_mode::chips : run_mode::image, argv[next], argv[next + 1]};
}

}  // namespace simmforge
