#include "source_paths.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "file_path.hpp"
#include "nvram_layout.hpp"
#include "platform.hpp"

namespace simmforge {

std::string with_trailing_separator(std::string input_path) {
    if (input_path.empty()) return "./";
    const char last = input_path.back();
    if (last != '/' && last != '\\') input_path += separator_for(input_path);
    return input_path;
}

std::string source_path(const std::string& input_path, std::string_view source_file_name) {
    std::string path = input_path;
    path += source_file_name;
    return path;
}

std::array<std::string, 4> source_names(std::string_view source_file_name) {
    const std::string name(source_file_name);
    return {name, name + ".", name + ";1", name + ".;1"};
}

// A name that is there and no folder is the source; a folder under one of
// the names is taken only when no other name is there (it is reported as
// unreadable then).
std::optional<std::string> existing_source_path(const std::string& input_path,
                                                std::string_view source_file_name) {
    std::optional<std::string> folder;
    for (const std::string& name : source_names(source_file_name)) {
        std::string path = source_path(input_path, name);
        std::error_code error;
        const std::filesystem::path native = to_filesystem_path(path);
        if (std::filesystem::symlink_status(native, error).type() ==
            std::filesystem::file_type::not_found)
            continue;
        if (!std::filesystem::is_directory(native, error)) return path;
        if (!folder) folder = std::move(path);
    }
    return folder;
}

std::vector<std::string> near_source_paths(const std::string& input_path,
                                           std::string_view source_file_name) {
    const std::string start = std::string(source_file_name) + ".";
    const std::array<std::string, 4> taken = source_names(source_file_name);
    std::vector<std::string> near;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(to_filesystem_path(input_path), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = from_filesystem_path(entry->path().filename());
        if (name.starts_with(start) && std::find(taken.begin(), taken.end(), name) == taken.end())
            near.push_back(source_path(input_path, name));
    }
    std::sort(near.begin(), near.end());
    return near;
}

std::string found_source_path(const std::string& input_path, std::string_view source_file_name) {
    return existing_source_path(input_path, source_file_name)
        .value_or(source_path(input_path, source_file_name));
}

namespace {

// True when both paths name one entry of one folder, whether or not that
// entry, or its folder (a chip folder the run is to make), exists yet.
bool same_place(const std::filesystem::path& first, const std::filesystem::path& second) {
    if (first.filename() != second.filename()) return false;
    const std::filesystem::path first_folder = folder_of(first), second_folder = folder_of(second);
    if (is_same_file(first_folder, second_folder)) return true;
    // Where a folder is missing, the paths that lead there are compared.
    const auto place =
        [](const std::filesystem::path& folder) -> std::optional<std::filesystem::path> {
        std::error_code error;
        if (std::filesystem::exists(folder, error)) return std::nullopt;
        std::filesystem::path absolute = std::filesystem::absolute(folder, error);
        if (error) return std::nullopt;
        absolute = std::filesystem::weakly_canonical(absolute, error);
        if (error) return std::nullopt;
        return absolute;
    };
    const auto first_place = place(first_folder), second_place = place(second_folder);
    return first_place && second_place && *first_place == *second_place;
}

}  // namespace

bool output_would_replace(const std::filesystem::path& source,
                          const std::filesystem::path& output) {
    // A link is followed to where writing would create the file, and so is
    // a source that is a link, to where a later run would read it.
    const std::filesystem::path output_target = final_target(output);
    if (is_same_file(source, output) || same_place(source, output_target)) return true;
    const std::filesystem::path source_target = final_target(source);
    return source_target != source && same_place(source_target, output_target);
}

bool is_one_of_the_sources(const std::string& input_path, const std::string& output_path) {
    const std::filesystem::path output = to_filesystem_path(output_path);
    for (const block_entry& entry : block_table)
        for (const std::string& name : source_names(entry.source_file_name))
            if (output_would_replace(to_filesystem_path(source_path(input_path, name)), output))
                return true;
    return false;
}

}  // namespace simmforge
