// An ISO 9660 image of 2048-byte sectors: its root directory, then the
// bytes of each of the twelve sources found there.
#include <array>
#include <vector>

#include "iso9660.hpp"
#include "memory_image.hpp"
#include "nvram_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    memory_sectors sectors(data, size);
    simmforge::iso_root root;
    if (root.read(sectors) == simmforge::iso_root::outcome::read) {
        std::vector<std::uint8_t> piece(64 * 1024);
        for (const auto& entry : simmforge::block_table) {
            const simmforge::iso_file found = root.find(entry.source_file_name);
            if (found.state != simmforge::source_state::open) continue;
            simmforge::iso_file_source source(sectors, found);
            for (std::size_t total = 0; total < simmforge::block_size;) {
                const std::size_t got = source.read(piece.data(), 1000 + total % 3000);
                if (got == 0) break;
                total += got;
            }
            (void)source.failed();
        }
    }
    return 0;
}
