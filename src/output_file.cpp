#include "output_file.hpp"

#include <cstdio>
#include <utility>

#include "file_path.hpp"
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

output_file::output_file(std::string path)
    : path_(std::move(path)), target_(final_target(to_filesystem_path(path_))) {
    const output_place place = place_of(target_);
    switch (place) {
        case output_place::other:
            way_ = way::in_place;
            open_in_place();
            return;
        case output_place::read_only_file:
            // Refused, as writing it in place would be: the user keeps it.
            return;
        case output_place::absent:
        case output_place::writable_file:
            break;
    }
    // The handler is armed before the file exists, so that no moment is
    // left in which an interruption would leave it behind.
    new_file_ = new_file_beside(target_);
    watched_[0] = new_file_.c_str();
    clean_up_on_interruption(watched_, interruption_cleanup::remove);
    bool not_permitted = false;
    stream_ = unbuffered(create_new_file(new_file_, target_, not_permitted));
    if (stream_) return;
    keep_on_interruption();
    // A writable image in a folder that takes no new file is still written.
    if (not_permitted && place == output_place::writable_file) {
        way_ = way::in_place_emptied_on_failure;
        watched_[0] = target_.c_str();
        clean_up_on_interruption(watched_, interruption_cleanup::empty);
        open_in_place();
        if (!stream_) keep_on_interruption();
    }
}

void output_file::open_in_place() { stream_ = unbuffered(open_output(path_)); }

output_file::~output_file() {
    if (stream_) discard();
}

bool output_file::write(std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) == bytes.size();
}

bool output_file::commit() {
    // A device or a pipe has no storage to flush to.
    const bool flushed = way_ == way::in_place || flush_to_storage(stream_.get());
    if (!flushed || std::fclose(stream_.release()) != 0) {
        discard();
        return false;
    }
    if (way_ == way::replace &&
        !(rename_over(new_file_, target_) && flush_folder(folder_of(target_)))) {
        discard();
        return false;
    }
    keep_on_interruption();
    return true;
}

// The file is dealt with before an interruption stops watching it, so
// that an interruption in between finds that done rather than leaving it.
void output_file::discard() {
    stream_.reset();
    switch (way_) {
        case way::replace:
            remove_if_regular_file(new_file_.c_str());
            break;
        case way::in_place:
            break;
        case way::in_place_emptied_on_failure:
            empty_if_regular_file(target_.c_str());
            break;
    }
    keep_on_interruption();
}

}  // namespace simmforge
