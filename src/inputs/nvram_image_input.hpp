// An NVRAM image made before, for the chip files: a regular file of exactly
// the image's size, whose blocks stand in it with their banks dealt.
#pragma once

#include <string>

#include "file_handle.hpp"
#include "input.hpp"

namespace simmforge {

class nvram_image_input final : public input {
public:
    explicit nvram_image_input(std::string path)
        : path_(std::move(path)), image_(open_file(path_, "rb")) {}

    block_fill fill_block(std::size_t position, block_view block, piece_view piece) override;
    bool would_destroy_a_source(const std::string& output) const override;
    bool holds_a_source() const override { return true; }

private:
    std::string path_;
    file_handle image_;
};

}  // namespace simmforge
