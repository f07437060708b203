// Where the twelve sources of a run come from: a folder that holds the
// source files, or (for the chip files) an NVRAM image, whose blocks are
// read back as they stand, with no dealing.
#pragma once

#include <cstddef>
#include <string>

#include "file_handle.hpp"
#include "nvram_layout.hpp"
#include "simm_readers.hpp"

namespace simmforge {

class source_set {
public:
    // The folder `input` (as the user gave it), its separator added.
    static source_set folder(const std::string& input);
    // An NVRAM image when `input` is a regular file of exactly an image's
    // size; a folder otherwise.
    static source_set folder_or_image(const std::string& input);

    // The input as the transcript echoes it.
    const std::string& input_path() const { return input_path_; }

    // Fills block `position` of the table from its source, and reports a
    // source that exists but could not be read, in whole or in part: 0xFF
    // then stands wherever nothing was read, and the result is false.
    bool fill_block(std::size_t position, block_view block, piece_view piece) const;

private:
    explicit source_set(std::string input_path) : input_path_(std::move(input_path)) {}

    bool fill_from_folder(std::size_t position, block_view block, piece_view piece) const;
    bool fill_from_image(std::size_t position, block_view block) const;

    std::string input_path_;
    file_handle image_;  // open when the sources are an NVRAM image's blocks
    bool is_image_ = false;
};

}  // namespace simmforge
