/*
 * Builds the paths of a folder's sources by plain concatenation, which is why the folder must have
 * passed through with_trailing_separator() first, and tells whether an output would land on one of
 * them.
 */
#include "source_paths.hpp"

#include <filesystem>
#include <system_error>

#include "file_path.hpp"
#include "nvram_layout.hpp"

namespace simmforge {

std::string with_trailing_separator(std::string input_path) {
    // An empty path means the current folder; appending only '/' would turn it into the root.
    if (input_path.empty()) return "./";
    const char last = input_path.back();
    if (last != '/' && last != '\\') input_path += '/';
    return input_path;
}

std::string source_path(const std::string& input_path, std::string_view source_file_name) {
    std::string path = input_path;
    path += source_file_name;
    return path;
}

bool is_same_file(const std::string& first, const std::string& second) {
    // equivalent() reports an error, and so false here, when either is missing.
    std::error_code error;
    return std::filesystem::equivalent(to_filesystem_path(first), to_filesystem_path(second),
                                       error);
}

// Sources that do not exist never match, so a new output passes.
bool is_one_of_the_sources(const std::string& input_path, const std::string& output_path) {
    for (const block_entry& entry : block_table)
        if (is_same_file(source_path(input_path, entry.source_file_name), output_path)) return true;
    return false;
}

}  // namespace simmforge
