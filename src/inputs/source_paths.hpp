// Where the source files of a run are, and whether the output is one of them.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simmforge {

// The input folder with a directory separator at its end: a path that ends
// in a slash or a backslash is kept as it is, any other gets the separator
// that separator_for() picks (a slash, or a backslash on Windows for a path
// in backslashes and after the \\?\ prefix).  An empty path means the
// current folder, "./".
std::string with_trailing_separator(std::string input_path);

// The input path (separator included) followed directly by a file name.
std::string source_path(const std::string& input_path, std::string_view source_file_name);

// The names a source may stand under in a folder, in the order they are
// looked for: its own ("10"), then as extraction tools leave a disc's
// names ("10.", "10;1", "10.;1").
std::array<std::string, 4> source_names(std::string_view source_file_name);

// The path of a source in the folder under the first of its names that is
// there; nothing when none is.
std::optional<std::string> existing_source_path(const std::string& input_path,
                                                std::string_view source_file_name);

// The path of a source in the folder: under the first of its names that
// is there, else under its own.
std::string found_source_path(const std::string& input_path, std::string_view source_file_name);

// For a source that is not there: the paths of the files in the input
// folder whose names come near its own, with an extension after it
// ("20.bin", "30.BIN"), which are not taken for it: nothing is guessed.
std::vector<std::string> near_source_paths(const std::string& input_path,
                                           std::string_view source_file_name);

// True when writing `output` would destroy the file at `source`, or take
// its place where it does not exist yet, so that a later run would read
// the output back as that source: the same file by any spelling, link or
// loop device, or the very place the output, or the source if it is a
// symbolic link, leads to, even when that place does not exist.
bool output_would_replace(const std::filesystem::path& source, const std::filesystem::path& output);

// True when the output is one of the block table's sources, which writing
// it would destroy: the same file by any spelling or link, or, where that
// source does not exist yet, its very place, since a later run would read
// the image back as that source.  A symbolic link as the output counts as
// the place it leads to, even when that place does not exist.  Every name a
// source may stand under counts.
bool is_one_of_the_sources(const std::string& input_path, const std::string& output_path);

}  // namespace simmforge
