// What --verify compares a disc's chips with: an NVRAM image, a folder of
// chip files (simm<N>.<K>), or one chip file, read off a board, say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "file_handle.hpp"
#include "input_problem.hpp"
#include "nvram_layout.hpp"

namespace simmforge {

using chip_view = std::span<std::uint8_t, bank_size>;

// The chip (0 to 47, in the chips' order) that a file name names: any
// name that holds simm<N>.<K> in any case ("game-SIMM5.1.bin"); nothing
// where it names none of the board's chips.
std::optional<std::size_t> chip_named_in(std::string_view file_name);

class chip_target {
public:
    enum class kind { image, folder, one_chip };
    enum class chip_read { there, absent, unreadable };

    // The target at `path`; nothing, with `problem` (and `detail`) set, when
    // it is none of the three, or missing.
    static std::optional<chip_target> open(const std::string& path, input_problem& problem,
                                           std::string& detail);

    kind what() const { return kind_; }
    // Reads the target's chip `chip`; one chip's file is read whichever
    // chip is asked.
    chip_read read(std::size_t chip, chip_view out) const;
    // An image's EEPROM area holds the game's settings where it is not
    // blank.
    bool eeprom_holds_settings() const;
    // One chip's file: the chip its name names.
    std::optional<std::size_t> named_chip() const { return named_chip_; }
    // How the transcript names chip `chip` of the target.
    std::string place_of(std::size_t chip) const;

private:
    chip_target(kind what, std::string path) : kind_(what), path_(std::move(path)) {}
    std::string chip_path(std::size_t chip) const;

    kind kind_;
    std::string path_;  // a folder's with its separator
    file_handle file_;  // an image's or one chip's
    std::optional<std::size_t> named_chip_;
};

}  // namespace simmforge
