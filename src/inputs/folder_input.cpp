/*
 * Finds each block's source file in a folder, under its own name or a variant of it, and lets
 * fill_from() read it.
 */
#include "folder_input.hpp"

#include <optional>

#include "platform.hpp"
#include "source_paths.hpp"

namespace simmforge {

block_fill folder_input::fill_block(std::size_t position, block_view block, piece_view piece) {
    const block_entry& entry = block_table[position];
    const std::optional<std::string> existing =
        existing_source_path(input_path_, entry.source_file_name);
    // When no file is found, the plain path is still opened, so that the result carries a name and
    // the state that opening it gave.
    const std::string path = existing.value_or(source_path(input_path_, entry.source_file_name));
    block_fill fill = fill_from(entry.layout, open_source(path), path, block, piece);
    // Names that come near are looked up only for a source that was not found, to go with its
    // report.
    if (!existing) fill.near_names = near_source_paths(input_path_, entry.source_file_name);
    return fill;
}

bool folder_input::would_destroy_a_source(const std::string& output) const {
    return is_one_of_the_sources(input_path_, output);
}

bool folder_input::holds_a_source() const {
    for (const block_entry& entry : block_table)
        if (existing_source_path(input_path_, entry.source_file_name)) return true;
    return false;
}

}  // namespace simmforge
