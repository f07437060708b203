/*
 * Builds a block from four files of one 2 MiB bank each, which are already split and so are read
 * straight into place without dealing. The path of a file follows from one number, chip = position
 * * 4 + bank. An absent file leaves its bank blank and is no failure. open_folder() asks for a
 * chip of another size beforehand, because the filling takes only the first 2 MiB of a longer
 * file.
 */
#include "chip_folder_input.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "file_path.hpp"
#include "platform.hpp"
#include "source_paths.hpp"

namespace simmforge {

std::string chip_folder_input::chip_path(std::size_t chip) const {
    return folder_ + chip_name_of(chip);
}

// The block is named by its first chip that failed to read, or else its
// first chip there.
block_fill chip_folder_input::fill_block(std::size_t position, block_view block, piece_view) {
    block_fill fill;
    std::string first_there, first_failed;
    for (std::size_t bank = 0; bank < bank_count; ++bank) {
        // Position 3 (source 31) and bank 2 make chip 14, which is simm3.6.
        const std::string path = chip_path(position * bank_count + bank);
        const std::span<std::uint8_t> chip = block.subspan(bank * bank_size, bank_size);
        const found_source source = open_source(path);
        std::size_t got = 0;
        bool failed = source.state() == source_state::unreadable;
        int error = source.error();
        if (byte_source* bytes = source.bytes()) {
            got = bytes->read(chip.data(), chip.size());
            // A file that ends early counts as failed even if the read reported no error, so a cut
            // chip is not taken for a good one.
            failed = bytes->failed() || got != chip.size();
            error = bytes->error();
            if (first_there.empty()) first_there = path;
        }
        // With no bytes read, `got` is still 0 and the whole bank is erased.
        std::fill(chip.begin() + static_cast<std::ptrdiff_t>(got), chip.end(), erased_value);
        // Only the first failure is kept, so that the name and the error belong to the same chip;
        // the banks after it are still read.
        if (failed && first_failed.empty()) {
            first_failed = path;
            fill.error = error;
        }
    }
    fill.opened = !first_there.empty();
    fill.failed = !first_failed.empty();
    fill.source = fill.failed            ? first_failed
                  : !first_there.empty() ? first_there
                                         : chip_path(position * bank_count);
    return fill;
}

bool chip_folder_input::would_destroy_a_source(const std::string& output) const {
    const std::filesystem::path target = to_filesystem_path(output);
    if (is_same_file(to_filesystem_path(folder_), target)) return true;
    for (std::size_t chip = 0; chip < chip_count; ++chip)
        if (output_would_replace(to_filesystem_path(chip_path(chip)), target)) return true;
    return false;
}

// By their names looked up, as the reads find them, so that a file system
// that folds case takes "SIMM1.0" for simm1.0 here too.
bool chip_folder_input::holds_a_source() const {
    std::error_code error;
    for (std::size_t chip = 0; chip < chip_count; ++chip)
        if (std::filesystem::exists(to_filesystem_path(chip_path(chip)), error)) return true;
    return false;
}

std::optional<std::string> chip_folder_input::chip_of_another_size() const {
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        const std::filesystem::path path = to_filesystem_path(chip_path(chip));
        std::error_code error;
        // An absent chip stands for a blank one, so it has no size to be wrong.
        if (!std::filesystem::exists(path, error)) continue;
        if (!std::filesystem::is_regular_file(path, error) ||
            std::filesystem::file_size(path, error) != bank_size || error)
            return chip_path(chip);
    }
    return std::nullopt;
}

}  // namespace simmforge
