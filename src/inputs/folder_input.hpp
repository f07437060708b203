// A folder that holds the source files, under their names or as extraction
// tools leave them (source_paths.hpp).
#pragma once

#include <string>

#include "input.hpp"

namespace simmforge {

class folder_input final : public input {
public:
    // `input_path` with its separator, as source_path() takes it.
    explicit folder_input(std::string input_path) : input_path_(std::move(input_path)) {}

    block_fill fill_block(std::size_t position, block_view block, piece_view piece) override;
    bool would_destroy_a_source(const std::string& output) const override;
    bool holds_a_source() const override;

private:
    std::string input_path_;
};

}  // namespace simmforge
