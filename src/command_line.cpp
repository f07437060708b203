#include "command_line.hpp"

#include <string_view>

namespace simmforge {

std::string image_beside(std::string input) {
    const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    while (!input.empty() && is_separator(input.back())) input.pop_back();
    const std::size_t name_start = input.find_last_of("/\\") + 1;  // 0 when there is none
    std::string_view name = std::string_view(input).substr(name_start);
    if (name.empty() || name == "." || name == ".." || name.ends_with(':')) return "";
    // A leading dot starts a hidden name, not an extension.
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return input.substr(0, name_start) + std::string(name) + ".nv";
}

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
            return {run_mode::usage, "", "", std::string(argument)};
    }
    if (help) return {run_mode::help, "", "", ""};
    if (version) return {run_mode::version, "", "", ""};
    if (argc - next == 1 && !chips) {
        std::string output = image_beside(argv[next]);
        if (output.empty()) return {};
        return {run_mode::image, argv[next], std::move(output), ""};
    }
    if (argc - next != 2) return {};
    return {chips ? run_mode::chips : run_mode::image, argv[next], argv[next + 1], ""};
}

}  // namespace simmforge
