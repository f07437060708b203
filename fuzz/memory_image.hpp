// The fuzzers' input as a C stream, as the tool reads an image file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

inline std::FILE* open_memory(const std::uint8_t* data, std::size_t size,
                              std::vector<std::uint8_t>& copy) {
    copy.assign(data, data + size);
    copy.push_back(0);  // fmemopen takes no empty buffer
    return fmemopen(copy.data(), size == 0 ? 1 : size, "rb");
}
