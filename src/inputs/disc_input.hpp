// A disc image whose root directory holds the source files.  A source in it
// is named <image>/<file name> in the transcript.
#pragma once

#include <memory>
#include <string>

#include "disc_image.hpp"
#include "input.hpp"

namespace simmforge {

class disc_input final : public input {
public:
    disc_input(std::string path, std::unique_ptr<disc_image> disc)
        : path_(std::move(path)), disc_(std::move(disc)) {}

    block_fill fill_block(std::size_t position, block_view block, piece_view piece) override;
    // The image itself, or any file a cue sheet names (its place too).
    bool would_destroy_a_source(const std::string& output) const override;
    bool holds_a_source() const override;
    std::optional<std::string> failed_check_of_all() override;

private:
    std::string path_;
    std::unique_ptr<disc_image> disc_;
};

}  // namespace simmforge
