// Writes the ISO that the CHD images beside this file were made from.
//
//   write_fixture_iso game.iso
#include <cstdio>

#include "disc_images.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const simmforge::testing::bytes iso =
        simmforge::testing::make_iso(simmforge::testing::chd_fixture_files().entries);
    std::FILE* file = std::fopen(argv[1], "wb");
    return file && std::fwrite(iso.data(), 1, iso.size(), file) == iso.size() &&
                   std::fclose(file) == 0
               ? 0
               : 1;
}
