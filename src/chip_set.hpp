// The chip files, from the output folder's preparation to their commit.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "file_handle.hpp"
#include "nvram_layout.hpp"
#include "platform.hpp"

namespace simmforge {

// The one owner of the chip files, on the image's machinery: each chip is
// written to a new hidden file in the folder and flushed, and only once
// every chip of the run is on disk are they all renamed into place, and the
// chips of an older set that this run did not write removed.  Until
// commit() has succeeded, the new files are removed when the owner goes
// away and when an interruption ends the run, so the folder keeps what it
// held.  No file but the 48 chip names and the owner's own new files is
// ever touched.
class chip_set {
public:
    // Uses the folder, or makes it (not its parents); see is_usable().
    explicit chip_set(std::string folder);
    ~chip_set();
    // Neither copied nor moved: the interruption handler holds watched_.
    chip_set(const chip_set&) = delete;
    chip_set& operator=(const chip_set&) = delete;
    chip_set(chip_set&&) = delete;
    chip_set& operator=(chip_set&&) = delete;

    // False when the folder is no folder, cannot be made or takes no file.
    bool is_usable() const { return usable_; }

    const std::string& folder() const { return folder_; }
    // The chip's path as the user named the folder, for messages.
    std::string path_of(std::size_t chip) const;

    // Writes chip `chip` (block position * 4 + bank) to its new file, which
    // stays open; false when that failed.
    bool write(std::size_t chip, std::span<const std::uint8_t, bank_size> bytes);

    // Flushes every chip written to disk and closes it, then puts them all
    // in place and removes the other chip names; false when a step failed,
    // with `failed` the chip whose step it was, or chip_count when the
    // folder could not be flushed.  The flushes come together at the end,
    // where the file system can take them in one go, rather than one after
    // each chip.
    bool commit(std::size_t& failed);

private:
    std::filesystem::path final_path(std::size_t chip) const;
    void discard();

    std::string folder_;
    std::filesystem::path native_folder_;
    std::array<std::filesystem::path, chip_count> new_files_;
    std::array<const native_char*, chip_count> watched_{};  // for the interruption handler
    std::array<file_handle, chip_count> files_;             // the chips written, until commit()
    std::bitset<chip_count> written_;
    bool usable_ = false;
    bool made_folder_ = false;
    bool committed_ = false;
};

}  // namespace simmforge
