// The NVRAM image: a blank EEPROM area followed by twelve SIMM blocks.
//
// The image has no header and no gaps:
//
//   offset 0x000000                     EEPROM area, 0x400 bytes of 0xFF
//   offset 0x000400 + (n-1) * 0x800000  SIMM block n, n = 1..12, table order
//
// so a complete image is 0x400 + 12 * 0x800000 = 0x6000400 bytes.  A block
// is four banks of 0x200000 bytes laid end to end; bank k starts at
// k * 0x200000 within its block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace simmforge {

inline constexpr std::size_t eeprom_size = 0x400;
inline constexpr std::size_t bank_size = 0x200000;
inline constexpr std::size_t bank_count = 4;
inline constexpr std::size_t block_size = bank_count * bank_size;
inline constexpr std::uint8_t erased_value = 0xFF;

// The image of one SIMM block while it is being built.
using block_view = std::span<std::uint8_t, block_size>;

// How a source file's bytes are dealt out to the four banks of its block.
enum class source_layout {
    // Byte f goes to bank f mod 4, index f div 4.
    four_way,
    // The first 4 MiB alternate between banks 0 and 1, the second 4 MiB
    // between banks 2 and 3: byte f < 0x400000 goes to bank f mod 2, index
    // f div 2; byte f >= 0x400000 to bank 2 + (g mod 2), index g div 2, where
    // g = f - 0x400000.
    two_half,
};

struct block_entry {
    std::string_view source_file_name;  // in the input folder, or in the disc's root
    source_layout layout;
};

// The blocks in image order, which is also the order they are built in.
// The first digit of a file name is the SIMM number, the second the side.
inline constexpr std::array<block_entry, 12> block_table{{
    {"10", source_layout::four_way},
    {"20", source_layout::four_way},
    {"30", source_layout::two_half},
    {"31", source_layout::two_half},
    {"40", source_layout::two_half},
    {"41", source_layout::two_half},
    {"50", source_layout::two_half},
    {"51", source_layout::two_half},
    {"60", source_layout::two_half},
    {"61", source_layout::two_half},
    {"70", source_layout::two_half},
    {"71", source_layout::two_half},
}};

inline constexpr std::size_t image_size = eeprom_size + block_table.size() * block_size;
static_assert(image_size == 100'664'320);

// The flash chips: each bank of a block is one 2 MiB chip, named
// simm<N>.<K>, where N is the SIMM, the first digit of the block's source
// name, and K = 4 * side + bank, the side being the second digit (0 for
// SIMM1, SIMM2 and first sides): SIMM1 and SIMM2 have chips .0 to .3, the
// two-sided SIMMs .0 to .7, side 2's banks being .4 to .7.
inline constexpr std::size_t chip_count = block_table.size() * bank_count;

// The SIMM that block `position` is on, the first digit of its source.
constexpr std::size_t simm_number(std::size_t position) {
    return static_cast<std::size_t>(block_table[position].source_file_name[0] - '0');
}

inline std::string chip_name(std::size_t position, std::size_t bank) {
    const std::string_view source = block_table[position].source_file_name;
    const auto side = static_cast<std::size_t>(source[1] - '0');
    std::string name = "simm";
    name += source[0];
    name += '.';
    name += static_cast<char>('0' + 4 * side + bank);
    return name;
}

// Chip `chip` (0 to 47, in the chips' order) by its name.
inline std::string chip_name_of(std::size_t chip) {
    return chip_name(chip / bank_count, chip % bank_count);
}

// Offset of block n (0-based position in the table) within the image.
constexpr std::size_t block_offset(std::size_t position) {
    return eeprom_size + position * block_size;
}
static_assert(block_offset(3) == 0x1800400);

}  // namespace simmforge
