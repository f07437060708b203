// The fuzzers' input as a C stream, as the tool reads an image file, or as
// a volume's sectors in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sector_source.hpp"

// The input's whole 2048-byte sectors, read straight from it.
class memory_sectors final : public simmforge::sector_source {
public:
    memory_sectors(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t count() const override { return size_ / simmforge::user_data_size; }
    std::size_t read(std::uint64_t sector, std::size_t wanted, std::uint8_t* out) override {
        std::size_t done = 0;
        for (; done < wanted && sector + done < count(); ++done)
            std::memcpy(out + done * simmforge::user_data_size,
                        data_ + (sector + done) * simmforge::user_data_size,
                        simmforge::user_data_size);
        return done;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

inline std::FILE* open_memory(const std::uint8_t* data, std::size_t size,
                              std::vector<std::uint8_t>& copy) {
    copy.assign(data, data + size);
    copy.push_back(0);  // fmemopen takes no empty buffer
    return fmemopen(copy.data(), size == 0 ? 1 : size, "rb");
}
