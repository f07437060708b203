// The sectors of a CD image: 2048 bytes of user data each, stored as they
// are (an .iso, a MODE1/2048 track) or inside raw 2352-byte sectors, with or
// without 96 bytes of subchannel after each.
//
// A raw sector is checked before its data is used:
//
//   bytes 0..11    sync: 00, ten FF, 00
//   bytes 12..14   address, minute:second:frame in BCD: the sector at LBA
//                  n on the disc (disc_layout.hpp) is at n + 150 frames,
//                  75 frames to the second
//   byte 15        mode: 1, or 2 for the XA form
//   Mode 1:        user data at 16; EDC of bytes 0..2063 at 2064
//   Mode 2 Form 1: subheader at 16..19, repeated at 20..23, whose byte 2 has
//                  bit 5 clear (Form 2 holds no such data); user data at
//                  24; EDC of bytes 16..2071 at 2072
//
// The EDC is a CRC-32 with the polynomial 0x8001801B, taken bit-reflected
// (0xD8018001), starting at 0 and with no final inversion.  A sector that
// fails any check is a read failure there: a damaged dump never passes for
// a good one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "read_ahead.hpp"
#include "sector_source.hpp"
#include "threads.hpp"

namespace simmforge {

// The 12 bytes that begin every raw sector.
inline constexpr std::array<std::uint8_t, 12> sector_sync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

enum class sector_format { cooked, raw, raw_with_subchannel };

constexpr std::size_t stored_sector_size(sector_format format) {
    switch (format) {
        case sector_format::cooked:
            return 2048;
        case sector_format::raw:
            return 2352;
        case sector_format::raw_with_subchannel:
            return 2448;
    }
    return 2048;
}

// The EDC of `size` bytes.
std::uint32_t edc(const std::uint8_t* data, std::size_t size);

// Where the 2048 bytes of user data of the raw sector `sector` (its first
// 2352 bytes), which is at `lba` on the disc, start, or nullptr when the
// sector fails a check.
const std::uint8_t* raw_user_data(const std::uint8_t* sector, std::uint64_t lba);

// The logical sectors of a track in a file or a block device, stored as
// they are or raw: sector 0 is the file's sector `first`, at `first_lba` on
// the disc.  Reads go through the C stream, which the caller keeps open.
// Raw sectors said to be read next (will_read) are read and checked ahead,
// 128 at a time, on up to `threads` threads (read_ahead.hpp).
class track_sectors final : public sector_source {
public:
    // The track's first sector is stored at byte `first_byte` of the file.
    track_sectors(std::FILE* file, sector_format format, std::uint64_t first_byte,
                  std::uint64_t first_lba, std::uint64_t file_size, std::size_t threads = 1);

    // The sectors the file holds from the track's start.
    std::uint64_t count() const override { return count_; }
    std::size_t read(std::uint64_t sector, std::size_t wanted, std::uint8_t* out) override;
    void will_read(std::uint64_t sector, std::uint64_t wanted) override;
    std::uint64_t corrected_between(std::uint64_t first, std::uint64_t end) const override;

private:
    std::size_t user_data_of(const std::uint8_t* stored, std::size_t count, std::uint64_t lba,
                             std::uint8_t* out) const;
    std::size_t read_stored(std::uint64_t sector, std::size_t wanted, std::uint8_t* out);
    bool read_run(std::uint64_t run, std::vector<std::uint8_t>& out,
                  std::vector<std::uint8_t>& stored);

    std::FILE* file_;
    sector_format format_;
    std::uint64_t first_byte_;
    std::uint64_t first_lba_;
    std::uint64_t count_;
    threads::mutex file_mutex_;
    std::vector<std::uint8_t> stored_;  // raw sectors on their way to `out`

    // The run of sectors that reads come from now, checked ahead.
    std::optional<std::uint64_t> current_run_;
    bool current_good_ = false;
    std::vector<std::uint8_t> current_;
    std::unique_ptr<read_ahead> ahead_;  // none for sectors stored as they are
    // The sectors that their ECC set right, from any thread that read them.
    mutable threads::mutex corrected_mutex_;
    mutable std::set<std::uint64_t> corrected_;
};

}  // namespace simmforge
