#include "output_file.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "file_path.hpp"
#include "platform.hpp"

namespace simmforge {
namespace {

void remove_if_regular_file(const std::string& path) {
    std::error_code error;
    const std::filesystem::path output_path = to_filesystem_path(path);
    if (std::filesystem::symlink_status(output_path, error).type() ==
        std::filesystem::file_type::regular)
        std::filesystem::remove(output_path, error);
}

}  // namespace

output_file::output_file(std::string path) : path_(std::move(path)), stream_(open_output(path_)) {
    if (!stream_) return;
    std::setvbuf(stream_.get(), nullptr, _IONBF, 0);
    remove_on_interruption(path_);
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
    remove_if_regular_file(path_);
    keep_on_interruption();
}

}  // namespace simmforge
