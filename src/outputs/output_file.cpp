#include "output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "file_path.hpp"
#include "messages.hpp"
#include "platform.hpp"

namespace simmforge {
namespace {

// The tool only ever hands the file whole areas, so a buffer would add a
// copy, and without one a failed write shows at the step that made it.
file_handle unbuffered(file_handle stream) {
    if (stream) std::setvbuf(stream.get(), nullptr, _IONBF, 0);
    return stream;
}

}  // namespace

output_file::output_file(std::string path) : path_(std::move(path)) {
    // An empty path names no file, and beside it stands no folder.
    if (path_.empty()) return;
    const std::filesystem::path given = to_filesystem_path(path_);
    target_ = final_target(given);
    // A chain of links that the system would not follow to its end is no
    // way to an output: the link where the following stopped is not it.
    std::error_code error;
    (void)std::filesystem::status(given, error);
    if (error == std::errc::too_many_symbolic_link_levels ||
        std::filesystem::is_symlink(std::filesystem::symlink_status(target_, error))) {
        refusal_ = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return;
    }
    output_place place = place_of(target_);
    // A link whose text is no path, as a process's descriptors under /proc
    // have (a pipe, a deleted file), leads where only the system can follow.
    if (place == output_place::absent && place_of(given) != output_place::absent)
        place = output_place::other;
    switch (place) {
        case output_place::other:
            way_ = way::in_place;
            // Nothing is written while it waits for a reader or a lock.
            undo_.tell_after_interruption(messages::interrupted_output_kept);
            open_in_place();
            undo_.tell_after_interruption({});
            return;
        case output_place::read_only_file:
            // Refused, as writing it in place would be: the user keeps it.
            return;
        case output_place::unreplaceable_file:
            write_in_place_emptied_on_failure();
            return;
        case output_place::absent:
        case output_place::writable_file:
            break;
    }
    replaces_older_ = place == output_place::writable_file;
    new_file_ = new_file_beside(target_);
    undo_.tell_after_interruption(messages::interrupted_output_kept);
    folder_.emplace(folder_of(target_));
    undo_.add({undo_action::remove_file, &*folder_, new_file_.c_str()});
    // The leftovers of killed runs go first.  This run's new file is locked
    // as soon as it is made, so no other run takes it for one.
    const std::filesystem::path& target = target_;
    remove_leftovers(*folder_, folder_of(target_), [&target](const std::filesystem::path& name) {
        return is_new_file_name(name, target);
    });
    bool not_permitted = false;
    stream_ = unbuffered(create_new_file(&*folder_, new_file_, target_, not_permitted));
    if (stream_) keeper_.emplace(stream_.get());
    // A writable image in a folder that takes no new file is still written.
    if (!stream_ && not_permitted && place == output_place::writable_file)
        write_in_place_emptied_on_failure();
    folder_not_writable_ = !stream_ && not_permitted;
}

// The step is listed once the output is locked: a run interrupted while it
// waits for another's lock leaves that run's image alone.
void output_file::write_in_place_emptied_on_failure() {
    way_ = way::in_place_emptied_on_failure;
    undo_.tell_after_interruption(messages::interrupted_output_kept);
    open_in_place();
    undo_.tell_after_interruption({});
    if (!stream_) return;
    undo_.add({undo_action::empty_file, nullptr, nullptr, nullptr, stream_.get()});
    undo_.tell_after_interruption(messages::interrupted_output_emptied);
}

void output_file::open_in_place() {
    const std::string& path = path_;
    stream_ = unbuffered(open_output(
        path_, {[&path] { messages::print(messages::waiting_for_a_reader(path)); },
                [&path] { messages::print(messages::waiting_for_another_run(path)); }}));
}

output_file::~output_file() {
    if (stream_) discard();
}

// A flush that failed is never tried again: a second fsync may report
// success over the data the first one lost.
bool output_file::flush() {
    if (flush_ == flush_state::pending) {
        flush_ = flush_to_storage(stream_.get()) ? flush_state::done : flush_state::failed;
        if (flush_ == flush_state::failed) error_ = errno;
    }
    return flush_ == flush_state::done;
}

bool output_file::write(std::span<const std::uint8_t> bytes) {
    if (flush_ == flush_state::done) flush_ = flush_state::pending;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) != bytes.size()) {
        error_ = errno;
        return false;
    }
    start_writing_back(stream_.get());
    return true;
}

// Written in place, the image is complete once it is flushed; replacing,
// once it is renamed over the output.  From that step on, an interruption
// waits for the end of the run, so that a run whose image is complete ends
// as one.
output_file::commit_outcome output_file::commit() {
    if (way_ != way::replace) {
        hold_interruptions();
        if (!flush()) {
            discard();
            return commit_outcome::failed;
        }
        // The steps stand before the stream they would empty the output
        // through is closed.
        if (!undo_.let_steps_stand()) return commit_outcome::failed;
        if (close_stream(std::move(stream_))) return commit_outcome::committed;
        error_ = errno;
        return commit_outcome::failed;
    }
    bool renamed = flush() && close_stream(std::move(stream_));
    if (renamed) {
        hold_interruptions();
        renamed = rename_over(&*folder_, new_file_, target_);
    }
    if (!renamed && error_ == 0) error_ = errno;
    // Once renamed, the new image is the output, whether or not its entry
    // reaches the disk.
    const bool folder_flushed = renamed && flush_folder(*folder_);
    if (renamed && !folder_flushed) error_ = errno;
    keeper_.reset();
    if (!renamed) {
        discard();
        return commit_outcome::failed;
    }
    if (!undo_.let_steps_stand()) return commit_outcome::failed;
    return folder_flushed ? commit_outcome::committed : commit_outcome::in_place_folder_not_flushed;
}

// The steps are taken back: the new file closed and removed (Windows
// removes no open file), or the output written in place emptied through its
// stream, which holds its lock until it is closed after that.
void output_file::discard() {
    if (way_ == way::replace) stream_.reset();
    undo_.undo();
    stream_.reset();
}

}  // namespace simmforge
