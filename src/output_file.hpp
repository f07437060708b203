// The image file, from its opening to its commit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "file_handle.hpp"

namespace simmforge {

// The one owner of the output.  Until commit() has succeeded the file is
// incomplete: when the owner goes away without it, or an interruption ends
// the run, the file is removed, but only if it is a regular file: a device,
// a pipe or a symbolic link that the user named is left alone.
class output_file {
public:
    // Opens `path` for writing, created or truncated to nothing; see is_open().
    // The stream is unbuffered: the tool only ever hands it whole areas, so a
    // buffer would add a copy, and a failed write shows at the step that made it.
    explicit output_file(std::string path);
    ~output_file();
    // Neither copied nor moved: while the file is incomplete the interruption
    // handler holds native_path_.c_str(), which a move would leave dangling.
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    output_file(output_file&&) = delete;
    output_file& operator=(output_file&&) = delete;

    bool is_open() const { return stream_ != nullptr; }
    const std::string& path() const { return path_; }

    // Writes all of `bytes`; false when the file took fewer.
    bool write(std::span<const std::uint8_t> bytes);

    // Closes the file and keeps it; false when closing reported an error,
    // which means data may not have reached the file: it is then removed.
    bool commit();

private:
    void discard();

    std::string path_;
    std::filesystem::path native_path_;  // path_ as the system's calls take it
    file_handle stream_;
};

}  // namespace simmforge
