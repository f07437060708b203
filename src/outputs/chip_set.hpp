// The chip files, from the output folder's preparation to their commit.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "interruption.hpp"
#include "nvram_layout.hpp"
#include "platform.hpp"

namespace simmforge {

// The chip's path as the user named the folder, for messages.
std::string chip_path(const std::string& folder, std::size_t chip);

// True when the bank holds nothing but the erased value: such a chip is
// not written.
bool is_erased(std::span<const std::uint8_t, bank_size> bank);

// The chip's CRC-32, the one ROM lists give (zlib's).
std::uint32_t chip_crc32(std::span<const std::uint8_t, bank_size> bank);

// The one owner of the chip files.  Each chip is written to a new hidden
// file in the folder and closed, so that the run holds one descriptor at a
// time.  The commit is reversible until it is complete: the new files are
// flushed, a journal of the commit is written and flushed, every chip name
// this run replaces or removes is moved aside under a hidden name of its
// own (".simm1.0.simmforge-older"), the new chips are renamed into place
// and the folder is flushed; only then are the moved-aside files removed,
// and then the journal.  A run killed on the way leaves the journal, by
// which the next run in the folder finishes or undoes that commit before
// anything else.  A failure, an
// interruption or the owner's end before that puts every moved file back
// and removes every new one (and the folder, if the run made it), so the
// folder holds its older set byte for byte.  No name but the 48 chip names
// and the owner's own hidden files is ever touched, and a symbolic link
// under a chip name is moved as a link: its target is never touched.
class chip_set {
public:
    // Uses the folder, or makes it (not its parents); see problem().
    explicit chip_set(std::string folder);
    ~chip_set();
    // Neither copied nor moved: the interruption handler holds its paths.
    chip_set(const chip_set&) = delete;
    chip_set& operator=(const chip_set&) = delete;

    enum class problem {
        none,
        folder_unusable,      // no folder, cannot be made, or takes no file
        folder_not_writable,  // the folder may not be written: no file is made there
        name_taken,           // a chip name is taken by a folder, a device or a pipe
    };
    problem problem_found() const { return problem_; }
    // The chip whose name is taken, for name_taken.
    std::size_t taken_chip() const { return taken_chip_; }

    const std::string& folder() const { return folder_; }

    // Writes chip `chip` (block position * 4 + bank) to its new file and
    // closes it; false when that failed.
    bool write(std::size_t chip, std::span<const std::uint8_t, bank_size> bytes);

    // Flushes the chips written so far to disk, ahead of the commit, which
    // flushes again only those that failed here: a run whose commit waits
    // for its input's check flushes them meanwhile.
    void flush_written();

    // Puts the chips written in place and removes the other chip names, as
    // one; the path whose step failed (a chip's, or the folder's when it
    // could not be flushed) when one did, and the folder then holds what it
    // held before.  From the folder's flush on, an interruption waits for
    // the end of the run.
    std::optional<std::string> commit();
    // After a write() or commit() that failed: the system's reason, as an
    // errno; 0 where it gave none.
    int error() const { return error_; }

    // After commit(): true when the chip was of the older set only, and is
    // gone.
    bool removed(std::size_t chip) const { return !asides_[chip].empty() && !written_[chip]; }

private:
    std::filesystem::path final_path(std::size_t chip) const;
    std::filesystem::path aside_path(std::size_t chip) const;
    bool finish_killed_commit();
    bool flushed(std::size_t chip);
    bool plan_asides(std::size_t& failed);
    bool write_journal();
    bool commit_or_undo(std::size_t& failed);
    bool undone();
    bool move_aside_and_put_in_place(std::size_t& failed);

    std::string folder_;
    std::filesystem::path native_folder_;
    std::array<std::filesystem::path, chip_count> new_files_;
    std::array<std::filesystem::path, chip_count> finals_;
    std::array<std::filesystem::path, chip_count> asides_;  // empty where nothing was moved aside
    std::filesystem::path journal_;                         // the commit's record, in the folder
    std::bitset<chip_count> written_, flushed_;
    problem problem_ = problem::none;
    std::size_t taken_chip_ = chip_count;
    bool committed_ = false;
    int error_ = 0;
    // Opened and locked once the folder is there, for the rest of the run.
    std::optional<folder_handle> open_folder_;
    // The parent of a folder this run made: flushed after it, else a
    // power cut could take the new folder, chips and all.
    std::optional<folder_handle> parent_of_made_folder_;
    // The folder, the file that tests it, the journal, each new file, each
    // move aside and each chip put in place.
    static_assert(3 + 3 * chip_count <= undo_list::capacity);
    undo_list undo_;
};

}  // namespace simmforge
