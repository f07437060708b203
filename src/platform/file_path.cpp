#include "file_path.hpp"

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>

namespace simmforge {

std::filesystem::path final_target(std::filesystem::path path) {
    for (int links = 0; links < 40; ++links) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) return path;
        // A relative target is relative to the link's own folder.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

namespace {

// ".<name>.simmforge-", the new names' start for `target`: every system here
// takes names of 255 units, so a long target name is cut to leave room for
// the dot, this and the 16 hex digits.
std::filesystem::path::string_type new_name_start(const std::filesystem::path& target) {
    constexpr std::size_t longest_name = 255, room = longest_name - 1 - 11 - 16;
    std::filesystem::path start(".");
    start += target.filename().native().substr(0, room);
    start += ".simmforge-";
    return start.native();
}

}  // namespace

std::filesystem::path new_file_beside(const std::filesystem::path& target) {
    std::random_device entropy;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08x%08x", entropy(), entropy());
    std::filesystem::path name(new_name_start(target));
    name += digits;
    return target.has_parent_path() ? target.parent_path() / name : name;
}

bool is_new_file_name(const std::filesystem::path& name, const std::filesystem::path& target) {
    const auto start = new_name_start(target);
    const auto& text = name.native();
    return text.size() == start.size() + 16 && text.starts_with(start) &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start.size()), text.end(),
                       [](auto unit) {
                           return (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'f');
                       });
}

}  // namespace simmforge
