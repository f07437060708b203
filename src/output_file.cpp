#include "output_file.hpp"

#include <filesystem>
#include <system_error>

#include "file_path.hpp"

namespace simmforge {

file_handle create_output(const std::string& path) {
    file_handle output = open_file(path, "wb");
    if (output) std::setvbuf(output.get(), nullptr, _IONBF, 0);
    return output;
}

bool write_all(std::FILE* output, std::span<const std::uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
}

bool close_output(file_handle output) { return std::fclose(output.release()) == 0; }

void remove_if_regular_file(const std::string& path) {
    std::error_code error;
    const std::filesystem::path output_path = to_filesystem_path(path);
    if (std::filesystem::symlink_status(output_path, error).type() ==
        std::filesystem::file_type::regular)
        std::filesystem::remove(output_path, error);
}

}  // namespace simmforge
