// --verify's way through the blocks: each of the disc's chips, as the block
// in memory holds it, compared with the target's (chip_target.hpp), a line
// for each that does not match; or, without a target, each chip listed
// with its CRC32 and SHA-1, for the lists that collections are kept by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chip_target.hpp"

namespace simmforge {

class chip_comparison {
public:
    // Lists the chips where there is no `target`.
    explicit chip_comparison(const chip_target* target);

    // The disc's chip `chip` (0 to 47, in the chips' order); prints its
    // line where it has one.
    void take(std::size_t chip, std::span<const std::uint8_t, bank_size> disc_chip);
    // Once every chip is taken: the last line, and whether all matched.
    std::string last_line() const;
    bool all_match() const;

private:
    void compare(std::size_t chip, std::span<const std::uint8_t, bank_size> disc_chip);

    const chip_target* target_;
    std::vector<std::uint8_t> found_;                 // the target's chip
    std::optional<chip_target::chip_read> one_chip_;  // one chip's file, read once
    std::vector<std::string> not_matching_;
    std::size_t blank_ = 0;
    std::optional<std::size_t> by_content_;  // the chip one unnamed chip's file is
};

}  // namespace simmforge
