// What an ISO 9660 volume is read from: the 2048 user bytes of each of its
// logical sectors.  A CD image's track (track_sectors) is one; another disc
// format is one more, and nothing above this learns which it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace simmforge {

inline constexpr std::size_t user_data_size = 2048;

class sector_source {
public:
    virtual ~sector_source() = default;

    // How many logical sectors there are.
    virtual std::uint64_t count() const = 0;

    // Reads the user data of logical sectors [sector, sector + wanted) into
    // `out` (wanted * 2048 bytes), up to the end; returns how many it read.
    // Fewer than both `wanted` and the sectors left is a failure: a sector
    // that could not be read or failed its checks, not the end.
    virtual std::size_t read(std::uint64_t sector, std::size_t wanted, std::uint8_t* out) = 0;

    // Says that sectors [sector, sector + wanted) are read next, in order,
    // after those said before: a source that decodes may start on them.
    virtual void will_read(std::uint64_t /*sector*/, std::uint64_t /*wanted*/) {}

    // How many of the logical sectors [first, end) read so far were set
    // right by their ECC.
    virtual std::uint64_t corrected_between(std::uint64_t /*first*/, std::uint64_t /*end*/) const {
        return 0;
    }

    // Once everything is read: false when a check of all the image's data,
    // read or not, has failed (a CHD's SHA-1).  A format without one passes.
    virtual bool passed_check_of_all_data() { return true; }
};

}  // namespace simmforge
