#include "source_set.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "file_path.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "source_paths.hpp"

namespace simmforge {
namespace {

// Fills the block from a source found in `state`: read from `bytes` by
// the block's layout when it is open (an open source always has them),
// erased when it is missing or unreadable.  False when the source exists
// but could not be read.
bool fill_from(source_layout layout, source_state state, byte_source* bytes, block_view block,
               piece_view piece) {
    if (state == source_state::open && bytes) {
        load_block(layout, *bytes, block, piece);
        return !bytes->failed();  // the end is no failure
    }
    std::fill(block.begin(), block.end(), erased_value);
    switch (state) {
        case source_state::missing:
            return true;
        case source_state::open:
        case source_state::unreadable:
            return false;
    }
    return false;
}

bool same_file(const std::string& first, const std::string& second) {
    return is_same_file(to_filesystem_path(first), to_filesystem_path(second));
}

void report_unreadable(const std::string& source_name) {
    messages::print(messages::file_error(source_name, messages::could_not_be_read));
}

}  // namespace

source_set source_set::open(const std::string& input, bool nvram_image_allowed) {
    std::error_code error;
    const std::filesystem::path path = to_filesystem_path(input);
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    const bool ends_in_a_separator =
        !input.empty() && (input.back() == '/' || input.back() == '\\');
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status) ||
        ends_in_a_separator) {
        // A folder, or meant as one.  It is missing only when the folder
        // that its source paths name is: a path that cannot be looked at
        // (too long, say) is still tried source by source.
        source_set folder(kind::folder, with_trailing_separator(input));
        const std::filesystem::path sources_folder =
            folder_of(to_filesystem_path(source_path(folder.input_path_, "10")));
        const std::filesystem::file_status folder_status =
            std::filesystem::status(sources_folder, error);
        if (folder_status.type() == std::filesystem::file_type::not_found)
            folder.problem_ = input_problem::does_not_exist;
        else if (std::filesystem::exists(folder_status) &&
                 !std::filesystem::is_directory(folder_status))
            folder.problem_ = input_problem::not_a_disc_image;  // "game.iso/"
        folder.refuse_if_no_source();
        return folder;
    }
    source_set disc(kind::disc, input);
    disc.disc_ = disc_image::open(input, disc.problem_, disc.problem_detail_);
    disc.refuse_if_no_source();
    const bool nvram_image = disc.problem_ == input_problem::not_a_disc_image &&
                             std::filesystem::is_regular_file(status) &&
                             std::filesystem::file_size(path, error) == image_size;
    if (!nvram_image) return disc;
    if (!nvram_image_allowed) {
        disc.problem_ = input_problem::nvram_image;
        return disc;
    }
    source_set image(kind::nvram_image, input);
    image.image_ = open_file(input, "rb");
    return image;
}

// A folder or a disc must hold at least one source; otherwise the run
// would write nothing but 0xFF and call it done.
bool source_set::holds_a_source() const {
    for (const block_entry& entry : block_table) switch (kind_) {
            case kind::folder: {
                const std::string path = found_source_path(input_path_, entry.source_file_name);
                std::error_code error;
                if (std::filesystem::symlink_status(to_filesystem_path(path), error).type() !=
                    std::filesystem::file_type::not_found)
                    return true;
                break;
            }
            case kind::disc:
                if (disc_->holds(entry.source_file_name)) return true;
                break;
            case kind::nvram_image:
                return true;
        }
    return false;
}

// A folder that holds no source but a disc image is most likely where the
// user keeps the image: that file is named instead.
void source_set::refuse_if_no_source() {
    if (problem_ != input_problem::none || holds_a_source()) return;
    problem_ = input_problem::holds_no_source;
    if (kind_ != kind::folder) return;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(to_filesystem_path(input_path_), error), end;
         !error && entry != end; entry.increment(error))
        if (entry->is_regular_file(error)) files.push_back(entry->path());
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        input_problem problem = input_problem::none;
        std::string detail;
        disc_image::open(from_filesystem_path(file), problem, detail);
        if (problem == input_problem::none || problem == input_problem::chd_image) {
            problem_ = input_problem::holds_only_a_disc_image;
            problem_detail_ = from_filesystem_path(file.filename());
            return;
        }
    }
}

bool source_set::holds(const std::string& output) const {
    switch (kind_) {
        case kind::folder:
            return is_one_of_the_sources(input_path_, output);
        case kind::disc:
            // The cue sheet, or the file that holds the sectors.
            return same_file(input_path_, output) ||
                   (disc_ && same_file(disc_->sector_file(), output));
        case kind::nvram_image:
            return same_file(input_path_, output);
    }
    return false;
}

bool source_set::fill_block(std::size_t position, block_view block, piece_view piece) {
    switch (kind_) {
        case kind::folder:
            return fill_from_folder(position, block, piece);
        case kind::disc:
            return fill_from_disc(position, block, piece);
        case kind::nvram_image:
            return fill_from_image(position, block);
    }
    return false;
}

bool source_set::fill_from_folder(std::size_t position, block_view block, piece_view piece) const {
    const block_entry& entry = block_table[position];
    const std::string path = found_source_path(input_path_, entry.source_file_name);
    const source_stream source = open_source(path);
    // Made only for an open stream: the undefined-behaviour sanitizer's
    // check of a new object needs a spare descriptor, which a run at its
    // open file limit does not have.
    std::optional<stream_source> bytes;
    if (source.get()) bytes.emplace(source.get());
    const bool read =
        fill_from(entry.layout, source.state(), bytes ? &*bytes : nullptr, block, piece);
    if (!read) report_unreadable(path);
    return read;
}

// A source inside a disc image is named <input>/<file name>.
bool source_set::fill_from_disc(std::size_t position, block_view block, piece_view piece) {
    const block_entry& entry = block_table[position];
    source_state state = source_state::missing;
    const std::unique_ptr<byte_source> bytes = disc_->open_file(entry.source_file_name, state);
    const bool read = fill_from(entry.layout, state, bytes.get(), block, piece);
    if (!read) report_unreadable(input_path_ + "/" + std::string(entry.source_file_name));
    return read;
}

// The image holds the block at its offset, its banks already dealt.
bool source_set::fill_from_image(std::size_t position, block_view block) const {
    std::size_t got = 0;
    if (image_ && seek_to(image_.get(), block_offset(position)))
        got = std::fread(block.data(), 1, block.size(), image_.get());
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), erased_value);
    if (got == block.size()) return true;
    report_unreadable(input_path_);
    return false;
}

}  // namespace simmforge
