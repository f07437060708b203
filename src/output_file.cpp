#include "output_file.hpp"

#include <utility>

#include "file_path.hpp"
#include "platform.hpp"

namespace simmforge {

output_file::output_file(std::string path)
    : path_(std::move(path)), native_path_(to_filesystem_path(path_)), stream_(open_output(path_)) {
    if (!stream_) return;
    std::setvbuf(stream_.get(), nullptr, _IONBF, 0);
    remove_on_interruption(native_path_.c_str());
}

output_file::~output_file() {
    if (stream_) discard();
}

bool output_file::write(std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) == bytes.size();
}

bool output_file::commit() {
    if (std::fclose(stream_.release()) != 0) {
        discard();
        return false;
    }
    keep_on_interruption();
    return true;
}

// Removed before an interruption stops watching it, so that an interruption
// in between finds it gone rather than leaving it behind.
void output_file::discard() {
    stream_.reset();
    remove_if_regular_file(native_path_.c_str());
    keep_on_interruption();
}

}  // namespace simmforge
