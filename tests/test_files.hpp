// Files and folders for the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace simmforge::testing {

using bytes = std::vector<std::uint8_t>;

// A fresh, empty folder, removed with everything in it when the object goes
// out of scope.  By default it is in memory where the machine has a folder
// for that (/dev/shm), since most tests write 100 MB images whose flush to
// a disk is only waiting; the tests about flushing, renaming and the file
// system itself ask for the system's temporary folder on disk.
class scratch_folder {
public:
    enum class storage { memory_if_any, disk };
    explicit scratch_folder(storage where = storage::memory_if_any);
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
inline constexpr auto on_disk = scratch_folder::storage::disk;

void write_file(const std::filesystem::path& path, const bytes& content);
void write_text(const std::filesystem::path& path, const std::string& text);
bytes read_file(const std::filesystem::path& path);
// What a file holds, as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// A CHD image that chdman made for the tests (tests/chd/make_fixtures.sh).
bytes chd_fixture(const std::string& name);
// A file of the project, by its path from the project's folder.
std::filesystem::path project_path(const std::string& name);
bytes project_file(const std::string& name);

// `length` bytes from a fixed-seed generator: every byte value occurs, 0xFF
// included, so an erased position cannot pass for data by chance for long.
bytes random_bytes(std::size_t length, std::uint32_t seed);

}  // namespace simmforge::testing

// Against the web build under node (SIMMFORGE_TOOL_ON_WASI), a test of what
// WASI has not skips, saying what that is.
#ifdef SIMMFORGE_TOOL_ON_WASI
#define SKIP_ON_WASI(what_wasi_lacks) GTEST_SKIP() << "WASI: " << (what_wasi_lacks)
#else
#define SKIP_ON_WASI(what_wasi_lacks) static_cast<void>(0)
#endif
