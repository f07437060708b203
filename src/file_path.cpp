#include "file_path.hpp"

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

std::filesystem::path new_file_beside(const std::filesystem::path& target) {
    std::random_device entropy;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".simmforge-%08x%08x", entropy(), entropy());
    // Every system here takes names of 255 units, so a longer target name is
    // cut to leave room for the dot and the suffix.
    constexpr std::size_t longest_name = 255;
    const std::size_t room = longest_name - 1 - std::char_traits<char>::length(suffix);
    std::filesystem::path name(".");
    name += target.filename().native().substr(0, room);
    name += suffix;
    return target.has_parent_path() ? target.parent_path() / name : name;
}

}  // namespace simmforge
