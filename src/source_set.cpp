#include "source_set.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "file_path.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "source_paths.hpp"

namespace simmforge {
namespace {

// Fills the block from its source: read by the block's layout when the
// source is open, erased when it is missing or unreadable.  False when the
// source exists but could not be read.
bool fill_from(source_layout layout, const source_stream& source, block_view block,
               piece_view piece) {
    switch (source.state()) {
        case source_state::open: {
            stream_source bytes(source.get());
            load_block(layout, bytes, block, piece);
            return !bytes.failed();  // end of file is no error
        }
        case source_state::missing:
            std::fill(block.begin(), block.end(), erased_value);
            return true;
        case source_state::unreadable:
            std::fill(block.begin(), block.end(), erased_value);
            return false;
    }
    return false;
}

void report_unreadable(const std::string& source_name) {
    const std::string text = messages::file_error(source_name, messages::could_not_be_read);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

source_set source_set::folder(const std::string& input) {
    return source_set(with_trailing_separator(input));
}

source_set source_set::folder_or_image(const std::string& input) {
    std::error_code error;
    const std::filesystem::path path = to_filesystem_path(input);
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) != image_size)
        return folder(input);
    source_set image(input);
    image.is_image_ = true;
    image.image_ = open_file(input, "rb");
    return image;
}

bool source_set::fill_block(std::size_t position, block_view block, piece_view piece) const {
    return is_image_ ? fill_from_image(position, block) : fill_from_folder(position, block, piece);
}

bool source_set::fill_from_folder(std::size_t position, block_view block, piece_view piece) const {
    const block_entry& entry = block_table[position];
    const std::string path = source_path(input_path_, entry.source_file_name);
    const bool read = fill_from(entry.layout, open_source(path), block, piece);
    if (!read) report_unreadable(path);
    return read;
}

// The image holds the block at its offset, its banks already dealt.
bool source_set::fill_from_image(std::size_t position, block_view block) const {
    std::size_t got = 0;
    if (image_ &&
        std::fseek(image_.get(), static_cast<long>(block_offset(position)), SEEK_SET) == 0)
        got = std::fread(block.data(), 1, block.size(), image_.get());
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), erased_value);
    if (got == block.size()) return true;
    report_unreadable(input_path_);
    return false;
}

}  // namespace simmforge
