// Raw sectors of 2352 bytes, then of 2448, each read and checked, and the
// volume in them looked for.
#include <vector>

#include "cd_sectors.hpp"
#include "iso9660.hpp"
#include "memory_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy;
    std::vector<std::uint8_t> user(simmforge::user_data_size * 40);
    for (const auto format :
         {simmforge::sector_format::raw, simmforge::sector_format::raw_with_subchannel}) {
        std::FILE* file = open_memory(data, size, copy);
        if (!file) return 0;
        simmforge::track_sectors sectors(file, format, size % 3, size % 3, size);
        for (std::uint64_t n = 0; n < sectors.count(); n += 40) sectors.read(n, 40, user.data());
        simmforge::iso_root root;
        (void)root.read(sectors);
        std::fclose(file);
    }
    return 0;
}
