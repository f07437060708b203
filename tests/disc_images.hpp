// Small disc images for the tests, made here from first principles: an
// ISO 9660 volume of 2048-byte sectors with the files in its root, and the
// same sectors stored raw (Mode 1 or Mode 2 Form 1, with or without
// subchannel), their EDC computed bit by bit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace simmforge::testing {

struct iso_entry {
    std::string identifier;  // as recorded, "10.;1"
    bytes content;
    std::uint8_t flags = 0;  // 0x02 a directory, 0x80 more extents follow
    bool interleaved = false;
    // A length to record instead of the content's (to run past the end).
    std::optional<std::uint32_t> recorded_length;
};

struct iso_options {
    std::uint16_t logical_block_size = 2048;
    // The root directory's length as recorded, instead of its own.
    std::optional<std::uint32_t> recorded_root_length;
    // Volume descriptors without a terminator or a primary one.
    bool no_primary_descriptor = false;
    // The files' data in the reverse order of their entries, the last
    // entry's first, as a disc may lay them out.
    bool data_in_reverse_order = false;
};

// The sources of a disc, by block, and the root's entries that hold them.
struct disc_files {
    std::array<bytes, 12> sources;
    std::vector<iso_entry> entries;
};

// The files of the CHD images in tests/chd: small and compressible, so that
// each image takes a few KiB, with 64 KiB of one byte value in 61, which
// covers two whole hunks of the same bytes (a self-reference).
disc_files chd_fixture_files();

// The image, in 2048-byte sectors: descriptors at 16 and 17, the root from
// 18 on (as many sectors as its records need, none crossing a sector's
// end), the files after it.
bytes make_iso(const std::vector<iso_entry>& entries, const iso_options& options = {});

// The sectors of `iso`, each stored raw (2352 bytes, or 2448 with
// subchannel), as Mode 1 or as Mode 2 Form 1, the first at `first_lba` on
// the disc: LBA 0 is track 1's INDEX 01, and a header holds LBA + 150
// frames as minute, second and frame.
bytes to_raw_sectors(const bytes& iso, int mode, bool subchannel, std::int64_t first_lba = 0);

// Gives each raw sector of `raw` (2352 bytes, or 2448 with subchannel) its
// P and Q parity, solved from the two checks each codeword must meet
// (sum v_i = 0, sum alpha^(n-1-i) v_i = 0), in GF(2^8) multiplied bit by bit.
void add_ecc(bytes& raw, bool subchannel);
void add_sector_ecc(std::uint8_t* sector);

// The EDC of raw sectors, bit by bit.
std::uint32_t bitwise_edc(const std::uint8_t* data, std::size_t size);

}  // namespace simmforge::testing
