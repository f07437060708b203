// The root directory of an ISO 9660 volume, which is all the tool needs:
// the twelve sources sit there.
//
// Volume descriptors fill logical sectors 16 on, one a sector: byte 0 the
// type (1 the primary volume, 255 the end of the list), bytes 1..5 "CD001".
// The primary one gives the logical block size (LE16 at 128), which must be
// 2048, and the root directory's record (34 bytes at 156).  A directory
// record at offset r of a directory sector:
//
//   r+0       its length; 0 means no more records in this sector
//   r+1       the length of its extended attribute record, in blocks, which
//             come first in the extent: the data follows them
//   r+2..5    the extent's first logical block (LE32)
//   r+10..13  the data length in bytes (LE32)
//   r+25      flags: bit 1 a directory, bit 7 more extents follow
//   r+26, 27  file unit size and interleave gap: both 0 unless interleaved
//   r+32      the identifier's length, the identifier from r+33
//
// Records never cross a sector.  Every field is checked against what was
// read: a damaged or hostile image gives an error, never a read out of
// bounds or a walk without end.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.hpp"
#include "sector_source.hpp"

namespace simmforge {

struct iso_file {
    source_state state = source_state::missing;
    // The first logical sector of its data: the recorded extent and its
    // extended attribute blocks, summed in 64 bits so that no sum wraps.
    std::uint64_t extent = 0;
    std::uint64_t length = 0;  // bytes, over all its extents
};

class iso_root {
public:
    // damaged_root: a primary volume descriptor is there, but what it says
    // of the root (its block size, its length) or the root's records are
    // not sound.
    enum class outcome { read, not_iso9660, damaged_root, unreadable };

    // Reads the root directory of the volume in `sectors`.
    outcome read(sector_source& sectors);

    // The root's file of this name, compared without regard to case, after
    // dropping a version (";1") and one trailing period: open, missing, or
    // unreadable (a directory, interleaved, or in several extents that do
    // not follow one another).
    iso_file find(std::string_view name) const;

private:
    struct entry {
        std::string name;  // as compared
        iso_file file;
    };
    void add_part(std::string name, const iso_file& part, bool more_follow);

    std::vector<entry> entries_;
    std::optional<entry> pending_;  // a file whose further extents follow
};

// A readable file of the root, its bytes through the volume's sectors.  A
// sector that cannot be read is a hole in the file, not its end: 0xFF
// stands in its place and the file is read on after it, which counts as a
// failure.  A file whose extent runs past the end of the image gives the
// bytes that are there, and counts as failed once a read asks for bytes
// beyond them: what is never read (past a block's 8 MiB) is no failure.
class iso_file_source final : public byte_source {
public:
    iso_file_source(sector_source& sectors, const iso_file& file) : sectors_(sectors), file_(file) {
        const std::uint64_t sectors_there =
            file.extent < sectors.count() ? sectors.count() - file.extent : 0;
        available_ = std::min<std::uint64_t>(file.length, sectors_there * user_data_size);
    }

    std::size_t read(std::uint8_t* out, std::size_t count) override;

    bool failed() const override { return lost_sectors_ > 0 || past_the_end_; }
    std::uint64_t lost_sectors() const override { return lost_sectors_; }
    bool cut_short() const override { return past_the_end_; }
    std::uint64_t corrected_sectors() const override {
        return sectors_.corrected_between(
            file_.extent, file_.extent + (position_ + user_data_size - 1) / user_data_size);
    }

private:
    sector_source& sectors_;
    iso_file file_;
    std::uint64_t available_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t lost_sectors_ = 0;
    std::optional<std::uint64_t> last_lost_;  // counted once, though read in parts
    bool past_the_end_ = false;               // a read asked for bytes the image does not hold
    std::array<std::uint8_t, user_data_size> bounce_{};
};

// The name as ISO 9660 names are compared here: upper case, without a
// version and one trailing period.
std::string comparable_name(std::string_view identifier);

}  // namespace simmforge
