/*
 * Fills blocks from files in a disc image's root directory, handing each opened file to
 * fill_from(), which deals it out by its layout. The disc is told of all the files when block 0 is
 * filled, so the blocks are best filled from position 0 upwards, in table order.
 */
#include "disc_input.hpp"

#include <algorithm>
#include <array>

#include "file_path.hpp"
#include "platform.hpp"
#include "source_paths.hpp"

namespace simmforge {

block_fill disc_input::fill_block(std::size_t position, block_view block, piece_view piece) {
    const block_entry& entry = block_table[position];
    if (position == 0) {
        // The array ends with this branch, but the views in it point at the table's own strings,
        // which last as long as the program.
        std::array<std::string_view, block_table.size()> names{};
        for (std::size_t i = 0; i < names.size(); ++i) names[i] = block_table[i].source_file_name;
        disc_->will_open(names, block.size());
    }
    // A source gives at most its block.
    return fill_from(entry.layout, disc_->open_file(entry.source_file_name),
                     path_ + separator_for(path_) + std::string(entry.source_file_name), block,
                     piece);
}

std::optional<std::string> disc_input::failed_check_of_all() {
    if (disc_->passed_check_of_all_data()) return std::nullopt;
    return path_;
}

bool disc_input::would_destroy_a_source(const std::string& output) const {
    const std::filesystem::path target = to_filesystem_path(output);
    // The image and the file that its sectors come from can be two files, as with a cue sheet and
    // its track, and writing over either would lose the sources.
    if (is_same_file(to_filesystem_path(path_), target) ||
        is_same_file(to_filesystem_path(disc_->sector_file()), target))
        return true;
    return std::any_of(disc_->named_files().begin(), disc_->named_files().end(),
                       [&target](const std::string& file) {
                           return output_would_replace(to_filesystem_path(file), target);
                       });
}

bool disc_input::holds_a_source() const {
    for (const block_entry& entry : block_table)
        if (disc_->has_file(entry.source_file_name)) return true;
    return false;
}

}  // namespace simmforge
