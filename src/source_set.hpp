// Where the twelve sources of a run come from: a folder that holds the
// source files, a disc image whose root directory holds them, or (for the
// chip files) an NVRAM image, whose blocks are read back as they stand.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "disc_image.hpp"
#include "file_handle.hpp"
#include "nvram_layout.hpp"
#include "simm_readers.hpp"

namespace simmforge {

class source_set {
public:
    // Looks at the input the user gave: a folder, a disc image, or, where
    // `nvram_image_allowed`, an NVRAM image; see problem().
    static source_set open(const std::string& input, bool nvram_image_allowed);

    // Why the input cannot be used; none when it can.  An input that holds
    // none of the twelve sources cannot: a folder or a disc that holds at
    // least one is read with 0xFF for the others.
    input_problem problem() const { return problem_; }
    // The name the problem is about, where it names one: the track file a
    // cue sheet names, or the disc image a folder of no sources holds.
    const std::string& problem_detail() const { return problem_detail_; }

    // The input as the transcript echoes it: a folder (or what does not
    // exist, which was meant as one) with its separator, a file as given.
    const std::string& input_path() const { return input_path_; }

    // True when writing `output` would destroy a source: one of the
    // folder's files, or the disc image or track file itself.
    bool holds(const std::string& output) const;

    // Fills block `position` of the table from its source, and reports a
    // source that exists but could not be read, in whole or in part: 0xFF
    // then stands wherever nothing was read, and the result is false.
    bool fill_block(std::size_t position, block_view block, piece_view piece);

private:
    enum class kind { folder, disc, nvram_image };

    source_set(kind input_kind, std::string input_path)
        : kind_(input_kind), input_path_(std::move(input_path)) {}

    bool fill_from_folder(std::size_t position, block_view block, piece_view piece) const;
    bool fill_from_disc(std::size_t position, block_view block, piece_view piece);
    bool fill_from_image(std::size_t position, block_view block) const;
    bool holds_a_source() const;
    void refuse_if_no_source();

    kind kind_;
    std::string input_path_;
    input_problem problem_ = input_problem::none;
    std::string problem_detail_;
    std::unique_ptr<disc_image> disc_;  // for a disc
    file_handle image_;                 // for an NVRAM image
};

}  // namespace simmforge
