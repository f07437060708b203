// A CD's CHD image (version 5) as a sector source: the first data track's
// 2048-byte sectors, decoded from the file's hunks.
//
// The header (124 bytes, numbers big-endian):
//
//   0   "MComprHD"       8   header length     12  version
//   16  four codecs      32  logical bytes     40  map offset
//   48  first metadata   56  hunk bytes        60  unit bytes (2448: a frame)
//   64  the data's SHA-1 104 the parent's SHA-1, all zero for none
//
// The CD's tracks are metadata entries (CHT2, or the older CHTR), chained
// from the header: each 16 bytes of tag, flags, data length (3 bytes) and
// the next entry's offset, then text.  The tracks are stored one after the
// other, each padded to a multiple of 4 frames.
//
// The hunks that the sectors said to be read next (will_read) are decoded
// ahead on up to 16 threads, each with decoders of its own, within a
// window of a few megabytes (read_ahead.hpp), and with large hunks fewer
// threads; any other sector's hunk is decoded when read.
// Every hunk, read or not, is checked against the data's SHA-1 as well
// (chd_check.hpp), where the header records one: the threads hash the
// reader's hunks as they decode them, in the order they were said, and
// decode and hash among them the hunks that no read covers before the
// next one that is said; those left at the end are decoded and hashed
// when the reading is done.  Where the reads go forward through the file,
// as a disc's files lie in its directory's order, each hunk is decoded
// once for both.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chd_check.hpp"
#include "chd_hunk.hpp"
#include "chd_map.hpp"
#include "input_problem.hpp"
#include "read_ahead.hpp"
#include "sector_source.hpp"
#include "threads.hpp"

namespace simmforge {

// The track layout of a CD's metadata: where the first data track's sector
// 0 is, and how its 2048 bytes sit in each frame.
struct data_track {
    std::uint64_t first_frame = 0;  // the CHD's frame that holds sector 0
    std::uint64_t sectors = 0;
    bool raw = false;               // a whole raw sector, checked before use
    std::uint64_t raw_address = 0;  // sector 0's LBA on the disc
};

// The first data track of the CHT2 or CHTR texts, in the order of their
// entries; none when there is no data track, and `damaged` when a text
// cannot be parsed.
std::optional<data_track> first_data_track(const std::vector<std::string>& tracks, bool& damaged);

// How a CHD's hunks are decoded on `processors`: ahead of the reader on
// `threads` threads (none: each as it is read) within a window of `window`
// hunks.  All of it takes at most about 6 MiB whatever the hunk size.
struct decoding_plan {
    std::size_t threads = 0, window = 0;
};
decoding_plan plan_decoding(std::size_t processors, std::uint32_t hunk_bytes);

class chd_sectors final : public sector_source {
public:
    // Reads the header, the CD's metadata and the map of the CHD in `file`
    // (which the caller keeps open); empty, with `problem` (and `detail`)
    // set, when it cannot be used.  Decoding uses up to `threads` threads.
    static std::unique_ptr<chd_sectors> open(std::FILE* file, std::uint64_t file_size,
                                             std::size_t threads, input_problem& problem,
                                             std::string& detail);

    std::uint64_t count() const override { return track_.sectors; }
    std::size_t read(std::uint64_t sector, std::size_t wanted, std::uint8_t* out) override;
    void will_read(std::uint64_t sector, std::uint64_t wanted) override;
    // Every hunk good and the data's SHA-1 the header's, where it has one.
    bool passed_check_of_all_data() override;

private:
    chd_sectors() = default;

    // A thread's decoders and the bytes it read for them.
    struct decoding {
        hunk_decoder decoder;
        std::vector<std::uint8_t> compressed;
    };

    bool decode(decoding& with, std::uint64_t hunk, std::vector<std::uint8_t>& out);
    const std::uint8_t* hunk_bytes_of(std::uint64_t hunk);
    void check_up_to(std::uint64_t hunk);

    std::FILE* file_ = nullptr;
    std::uint64_t file_size_ = 0;
    threads::mutex file_mutex_;
    std::uint32_t hunk_bytes_ = 0;
    std::uint64_t frames_per_hunk_ = 0;
    std::array<std::optional<cd_codec>, 4> codecs_{};
    std::vector<hunk_entry> map_;
    data_track track_;

    // The hunk that reads come from now.
    std::optional<std::uint64_t> current_hunk_;
    bool current_good_ = false;
    std::vector<std::uint8_t> current_;
    decoding own_;

    // None where the header records no SHA-1.
    std::unique_ptr<chd_check> check_;
    std::uint64_t planned_end_ = 0;  // the hunk after the last one said

    // The hunks said to be read next, decoded ahead; none on one thread.
    // Last, so that its threads stop before what they use goes.
    std::unique_ptr<read_ahead> ahead_;
};

}  // namespace simmforge
