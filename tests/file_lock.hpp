// Whether a run could take a file's lock now, as another run's open of
// it would: a POSIX flock, or a Windows lock of the whole file.
#pragma once

#include <filesystem>

namespace simmforge::testing {

// Takes the whole file's lock without waiting and lets it go at once;
// false when another handle holds it (or the file does not open).
bool another_handle_may_lock(const std::filesystem::path& path);

}  // namespace simmforge::testing
