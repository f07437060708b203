// A CHD image in memory: its header, metadata and map read, then its first
// sectors decoded, ahead on two threads, and the volume in them looked for.
#include <algorithm>
#include <string>
#include <vector>

#include "chd_sectors.hpp"
#include "iso9660.hpp"
#include "memory_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy;
    std::FILE* file = open_memory(data, size, copy);
    if (!file) return 0;
    simmforge::input_problem problem{};
    std::string detail;
    if (auto sectors = simmforge::chd_sectors::open(file, size, 2, problem, detail)) {
        std::vector<std::uint8_t> user(simmforge::user_data_size * 16);
        const std::uint64_t wanted = std::min<std::uint64_t>(sectors->count(), 64);
        sectors->will_read(0, wanted);
        for (std::uint64_t n = 0; n < wanted; n += 16) sectors->read(n, 16, user.data());
        simmforge::iso_root root;
        (void)root.read(*sectors);
    }
    std::fclose(file);
    return 0;
}
