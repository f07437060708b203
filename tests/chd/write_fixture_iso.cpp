// Writes the ISO that the CHD images beside this file were made from.
//
//   write_fixture_iso [--reversed] game.iso
//
// --reversed lays the files' data out in the reverse order of their names.
#include <cstdio>
#include <string_view>

#include "disc_images.hpp"

int main(int argc, char** argv) {
    const bool reversed = argc == 3 && std::string_view(argv[1]) == "--reversed";
    if (argc != 2 && !reversed) return 2;
    simmforge::testing::iso_options options;
    options.data_in_reverse_order = reversed;
    const simmforge::testing::bytes iso =
        simmforge::testing::make_iso(simmforge::testing::chd_fixture_files().entries, options);
    std::FILE* file = std::fopen(argv[argc - 1], "wb");
    return file && std::fwrite(iso.data(), 1, iso.size(), file) == iso.size() &&
                   std::fclose(file) == 0
               ? 0
               : 1;
}
