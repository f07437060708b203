// A folder of chip files as --chips writes them, simm<N>.<K>: a chip set
// read off a board, say.  Each block is its four chips end to end; an
// absent chip is blank, as the tool's own chip folders leave blank chips
// out.
#pragma once

#include <optional>
#include <string>

#include "input.hpp"

namespace simmforge {

class chip_folder_input final : public input {
public:
    // `folder` with its separator.
    explicit chip_folder_input(std::string folder) : folder_(std::move(folder)) {}

    block_fill fill_block(std::size_t position, block_view block, piece_view piece) override;
    bool would_destroy_a_source(const std::string& output) const override;
    bool holds_a_source() const override;

    // The first chip (by the chips' order) that is no regular file of a
    // chip's size, as the transcript names it; nothing when all are fine.
    std::optional<std::string> chip_of_another_size() const;

private:
    std::string chip_path(std::size_t chip) const;

    std::string folder_;
};

}  // namespace simmforge
