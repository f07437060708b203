// Checked writing of the image file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "file_handle.hpp"

namespace simmforge {

// Opens the image for writing, created or truncated to nothing.  The stream
// is unbuffered: the tool only ever hands it whole areas, so a buffer would
// add a copy, and a failed write shows at the step that made it.
file_handle create_output(const std::string& path);

// Writes all of `bytes`; false when the stream took fewer.
bool write_all(std::FILE* output, std::span<const std::uint8_t> bytes);

// Closes the stream; false when closing reported an error, which for an
// output means data may not have reached the file.
bool close_output(file_handle output);

// Removes a half-written output, but only a regular file: a device, a pipe
// or a symbolic link that the user named is left alone.
void remove_if_regular_file(const std::string& path);

}  // namespace simmforge
