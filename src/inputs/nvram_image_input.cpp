/*
 * Copies each block straight from its offset in the one open image, with no source layout to undo,
 * so blocks may be filled in any order.
 */
#include "nvram_image_input.hpp"

#include <algorithm>
#include <cstdio>

#include "file_path.hpp"
#include "platform.hpp"

namespace simmforge {

// The image holds the block at its offset, its banks already dealt.
block_fill nvram_image_input::fill_block(std::size_t position, block_view block, piece_view) {
    std::size_t got = 0;
    if (image_ && seek_to(image_.get(), block_offset(position)))
        got = std::fread(block.data(), 1, block.size(), image_.get());
    // With no open image or a failed seek, got stays 0 and the whole block is erased; a short read
    // keeps its first bytes.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), erased_value);
    block_fill fill;
    fill.opened = image_ != nullptr;
    fill.source = path_;
    // Here even the end of the file inside a block is a failure.
    fill.failed = got != block.size();
    return fill;
}

bool nvram_image_input::would_destroy_a_source(const std::string& output) const {
    return is_same_file(to_filesystem_path(path_), to_filesystem_path(output));
}

}  // namespace simmforge
