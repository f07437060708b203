#include "command_line.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "file_path.hpp"

namespace simmforge {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

named_input kind_of(const std::string& path) {
    if (!path.empty() && is_separator(path.back())) return named_input::folder;
    std::error_code error;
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

}  // namespace

std::string image_beside(std::string input, named_input kind) {
    if (kind == named_input::device) return "";
    while (!input.empty() && is_separator(input.back())) input.pop_back();
    const std::size_t name_start = input.find_last_of("/\\") + 1;  // 0 when there is none
    std::string_view name = std::string_view(input).substr(name_start);
    if (name.empty() || name == "." || name == ".." || name.ends_with(':')) return "";
    // A leading dot starts a hidden name, not an extension.
    if (const std::size_t dot = name.rfind('.');
        kind == named_input::file && dot != std::string_view::npos && dot > 0)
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
        const named_input kind = kind_of(argv[next]);
        std::string output = image_beside(argv[next], kind);
        if (output.empty())
            return {run_mode::usage, argv[next], "", "", kind == named_input::device};
        return {run_mode::image, argv[next], std::move(output), ""};
    }
    if (argc - next != 2) return {};
    return {chips ? run_mode::chips : run_mode::image, argv[next], argv[next + 1], ""};
}

}  // namespace simmforge
