// The image file, from its creation to its commit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "file_handle.hpp"
#include "file_path.hpp"
#include "interruption.hpp"
#include "platform.hpp"

namespace simmforge {

// The one owner of the output.  The image is written to a new hidden file
// beside the output's final target (a symbolic link is followed, and kept)
// and renamed over it only once it is complete and on disk, so that the
// output holds either what it held before or the whole new image.  Until
// commit() has succeeded, the new file is removed when the owner goes away
// and when an interruption ends the run.
//
// Two outputs are written in place instead: one that is no regular file
// (a device, a pipe), which is never removed, and a regular file in a
// folder that takes no new file, which is emptied after a failure because
// it cannot be removed.
class output_file {
public:
    // Creates the new file (or opens the output in place); see is_open().
    // An existing output that this process may not write is refused, as
    // writing it in place would refuse it, and so is an empty path.
    explicit output_file(std::string path);
    ~output_file();
    // Neither copied nor moved: while the file is incomplete the interruption
    // handler holds its paths.
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    output_file(output_file&&) = delete;
    output_file& operator=(output_file&&) = delete;

    bool is_open() const { return stream_ != nullptr; }
    // Why it is not open, where the reason is the path itself: a chain of
    // symbolic links too long to follow.
    std::error_code refusal() const { return refusal_; }
    // Not open because its folder may not be written, so no new file is made.
    bool folder_not_writable() const { return folder_not_writable_; }
    const std::string& path() const { return path_; }

    // Writes all of `bytes`; false when the file took fewer.
    bool write(std::span<const std::uint8_t> bytes);
    // True when the image goes to a new file that would replace an older
    // output: a failed run can leave that output as it is.
    bool replaces_an_older_image() const { return way_ == way::replace && replaces_older_; }
    // Flushes what is written to disk ahead of the commit, which then has
    // only its own steps left; false when the flush failed, and then the
    // commit fails too.
    bool flush();
    // After a write, flush or commit that failed: the system's reason, as an
    // errno; 0 where it gave none.
    int error() const { return error_; }
    // The folder the new file goes in, where the image is not written in
    // place.
    std::optional<std::filesystem::path> folder_of_new_file() const {
        if (way_ != way::replace) return std::nullopt;
        return folder_of(target_);
    }

    // Flushes the file to disk, closes it and puts it in place.  Failed: the
    // output is as a failure leaves it.  In place, folder not flushed: the
    // new image is the output, but the folder's flush after the rename
    // failed, so a power cut may yet bring back the older one.
    enum class commit_outcome { committed, failed, in_place_folder_not_flushed };
    commit_outcome commit();

private:
    enum class way { replace, in_place, in_place_emptied_on_failure };

    void open_in_place();
    void write_in_place_emptied_on_failure();
    void discard();

    std::string path_;
    std::filesystem::path target_;    // where the image must end up
    std::filesystem::path new_file_;  // the hidden file it is written to first
    way way_ = way::replace;
    std::optional<folder_handle> folder_;  // that holds the new file
    undo_list undo_;                       // what a failure or an interruption takes back
    file_handle stream_;
    std::optional<file_keeper> keeper_;  // the new file's lock, from its creation to its rename
    bool folder_not_writable_ = false;
    bool replaces_older_ = false;
    int error_ = 0;
    enum class flush_state { pending, done, failed };
    flush_state flush_ = flush_state::pending;
    std::error_code refusal_;
};

}  // namespace simmforge
