/*
 * Opens an image, a folder of chip files or one chip's file, and reads single chips out of it. A
 * directory is a folder; a regular file is told by its size alone. open() sets `problem` ahead of
 * each check, so that an early return already carries its reason, and clears it on success. An
 * image or one chip's file stays open in file_, whose position the reads share, so each seeks
 * first; a folder keeps only its path and opens a file for each read.
 */
#include "chip_target.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "chip_folder_input.hpp"
#include "file_path.hpp"
#include "platform.hpp"
#include "source_paths.hpp"

namespace simmforge {

std::optional<std::size_t> chip_named_in(std::string_view file_name) {
    std::string folded(file_name);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Chips are tried in order, so a name that holds several gives the lowest.
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        const std::string name = chip_name_of(chip);
        // "simm5.1" within "simm5.10" is no name of it.
        for (std::size_t at = folded.find(name); at != std::string::npos;
             at = folded.find(name, at + 1)) {
            // In "game-simm5.1.bin" the match ends at 12, before a '.', and counts; in "simm5.10"
            // it ends at 7, before a '0', and the search goes on.
            const std::size_t end = at + name.size();
            if (end == folded.size() || !std::isdigit(static_cast<unsigned char>(folded[end])))
                return chip;
        }
    }
    return std::nullopt;
}

std::optional<chip_target> chip_target::open(const std::string& path, input_problem& problem,
                                             std::string& detail) {
    const std::filesystem::path native = to_filesystem_path(path);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(native, error);
    problem = input_problem::does_not_exist;
    if (!std::filesystem::exists(status)) return std::nullopt;
    if (std::filesystem::is_directory(status)) {
        chip_target folder(kind::folder, with_trailing_separator(path));
        const chip_folder_input chips(folder.path_);
        problem = input_problem::no_chip_file;
        if (!chips.holds_a_source()) return std::nullopt;
        if (const std::optional<std::string> odd = chips.chip_of_another_size()) {
            problem = input_problem::chip_size;
            detail = *odd;
            return std::nullopt;
        }
        problem = input_problem::none;
        return folder;
    }
    // Anything but a regular file counts as size 0 and is refused below without being opened.
    const std::uintmax_t size =
        std::filesystem::is_regular_file(status) ? std::filesystem::file_size(native, error) : 0;
    problem = input_problem::chip_file_size;
    detail = std::to_string(size);
    if (error || (size != image_size && size != bank_size)) return std::nullopt;
    chip_target target(size == image_size ? kind::image : kind::one_chip, path);
    target.file_ = open_file(path, "rb");
    problem = input_problem::unreadable;
    if (!target.file_) return std::nullopt;
    if (target.kind_ == kind::one_chip)
        target.named_chip_ = chip_named_in(from_filesystem_path(native.filename()));
    problem = input_problem::none;
    return target;
}

std::string chip_target::chip_path(std::size_t chip) const { return path_ + chip_name_of(chip); }

chip_target::chip_read chip_target::read(std::size_t chip, chip_view out) const {
    // Keeps a folder's chip file open until the read is done; `file` only borrows the handle.
    file_handle own;
    std::FILE* file = file_.get();
    std::uint64_t offset = 0;
    switch (kind_) {
        case kind::image:
            // The quotient picks the block, the remainder the bank within it: with four banks to a
            // block, chip 5 lies one bank_size past the start of block 1.
            offset = block_offset(chip / bank_count) + chip % bank_count * bank_size;
            break;
        case kind::folder: {
            std::error_code error;
            // Checked before opening, because the comparison forgives an absent file where the
            // disc's chip is blank, but never an unreadable one.
            if (!std::filesystem::exists(to_filesystem_path(chip_path(chip)), error))
                return chip_read::absent;
            own = open_file(chip_path(chip), "rb");
            file = own.get();
            break;
        }
        case kind::one_chip:
            break;
    }
    // A short read counts as unreadable, though `out` may by then be partly overwritten.
    if (!file || !seek_to(file, offset) ||
        std::fread(out.data(), 1, out.size(), file) != out.size())
        return chip_read::unreadable;
    return chip_read::there;
}

// One byte that is not erased is enough. A target of another kind, or an area that cannot be read
// in full, gives false.
bool chip_target::eeprom_holds_settings() const {
    std::uint8_t area[eeprom_size];
    if (kind_ != kind::image || !seek_to(file_.get(), 0) ||
        std::fread(area, 1, sizeof area, file_.get()) != sizeof area)
        return false;
    return std::any_of(std::begin(area), std::end(area),
                       [](std::uint8_t byte) { return byte != erased_value; });
}

std::string chip_target::place_of(std::size_t chip) const {
    switch (kind_) {
        case kind::folder:
            return chip_path(chip);
        case kind::image:
        case kind::one_chip:
            break;
    }
    return path_;
}

}  // namespace simmforge
