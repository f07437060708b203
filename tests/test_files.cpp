#include "test_files.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace simmforge::testing {

namespace {

// The build names the folder in memory (SIMMFORGE_MEMORY_FOLDER, /dev/shm on
// Linux), or none: not for Windows programs, which under Wine cannot remove
// all they make there (read-only files, long paths), and what they left
// would hold memory until the machine restarts.
std::filesystem::path scratch_base(scratch_folder::storage where) {
    std::filesystem::path memory = SIMMFORGE_MEMORY_FOLDER;
    std::error_code error;
    if (where == scratch_folder::storage::memory_if_any && !memory.empty() &&
        std::filesystem::is_directory(memory, error))
        return memory;
    return std::filesystem::temp_directory_path();
}

}  // namespace

scratch_folder::scratch_folder(storage where) {
    std::random_device entropy;
    const auto base = scratch_base(where);
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("simmforge-test-" + std::to_string(entropy()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const bytes& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    write_file(path, bytes(text.begin(), text.end()));
}

bytes read_file(const std::filesystem::path& path) {
    // In one read: images are 100 MB, and byte by byte is slow under the
    // sanitizers and the emulators.
    std::ifstream file(path, std::ios::binary);
    bytes content(file ? std::filesystem::file_size(path) : 0);
    if (!file || !file.read(reinterpret_cast<char*>(content.data()),
                            static_cast<std::streamsize>(content.size())))
        throw std::runtime_error("cannot read " + path.string());
    return content;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The build names the fixtures' folder here alone, so that the other test
// sources compile alike wherever the clone lies (a compiler cache then
// serves a clone in another folder).
bytes chd_fixture(const std::string& name) {
    return read_file(std::filesystem::path(SIMMFORGE_CHD_FIXTURES) / name);
}

std::filesystem::path project_path(const std::string& name) {
    return std::filesystem::path(SIMMFORGE_SOURCE_DIR) / name;
}

bytes project_file(const std::string& name) { return read_file(project_path(name)); }

bytes random_bytes(std::size_t length, std::uint32_t seed) {
    std::mt19937 generator(seed);
    bytes content(length);
    for (auto& byte : content) byte = static_cast<std::uint8_t>(generator() >> 24);
    return content;
}

}  // namespace simmforge::testing
