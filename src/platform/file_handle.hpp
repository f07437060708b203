// An open C stream that closes itself when it goes out of scope.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace simmforge {

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Opens `path` with an fopen mode; an empty handle when it does not open.
inline file_handle open_file(const std::string& path, const char* mode) {
    return file_handle(std::fopen(path.c_str(), mode));
}

}  // namespace simmforge
