/*
 * Hands out the 2048-byte user data of stored sectors, checking raw ones by sync, address, mode
 * and EDC. For raw sectors with read-ahead, read() copies from a run that read_run() has checked,
 * and turns to read_stored() when that run is missing or bad. Both paths pass raw sectors through
 * user_data_of(), which tries an ECC repair before giving up. file_mutex_ guards the stream's
 * position, corrected_mutex_ the set of repaired sectors.
 */
#include "cd_sectors.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "byte_order.hpp"
#include "crc_tables.hpp"
#include "platform.hpp"
#include "sector_ecc.hpp"

namespace simmforge {
namespace {

// The EDC's polynomial, reflected.
constexpr auto tables = make_crc_tables<std::uint32_t, 0xD8018001U, true>();

// A raw sector's fields.
constexpr std::size_t header_minute = 12, header_second = 13, header_frame = 14, header_mode = 15,
                      mode_1_data = 16, mode_1_edc = 2064, subheader = 16, subheader_copy = 20,
                      subheader_submode = 18, form_1_data = 24, form_1_edc = 2072;
constexpr std::uint8_t submode_form_2 = 0x20;

// Two decimal digits, one to a nibble: 59 gives 0x59. This holds for values up to 99.
constexpr std::uint8_t bcd(std::uint64_t value) {
    return static_cast<std::uint8_t>((value / 10) << 4 | value % 10);
}

}  // namespace

std::uint32_t edc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0;
    for (; size >= 8; data += 8, size -= 8) {
        // The running CRC only affects the next four bytes, so it is folded into them; the
        // little-endian load puts the first byte in the low bits, where a reflected CRC takes it.
        crc ^= little_endian_32(data);
        crc = tables[7][crc & 0xFF] ^ tables[6][(crc >> 8) & 0xFF] ^ tables[5][(crc >> 16) & 0xFF] ^
              tables[4][crc >> 24] ^ tables[3][data[4]] ^ tables[2][data[5]] ^ tables[1][data[6]] ^
              tables[0][data[7]];
    }
    for (; size > 0; ++data, --size) crc = tables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return crc;
}

const std::uint8_t* raw_user_data(const std::uint8_t* sector, std::uint64_t lba) {
    // LBA 16 becomes frame 166, which is 00:02:16. The bound of 99 minutes is needed because bcd()
    // keeps a single byte: minute 160 would wrap to 0x00 and could match a header of minute 0.
    const std::uint64_t address = lba + 150;
    if (!std::equal(sector_sync.begin(), sector_sync.end(), sector) || address / 4500 > 99 ||
        sector[header_minute] != bcd(address / 4500) ||
        sector[header_second] != bcd(address / 75 % 60) ||
        sector[header_frame] != bcd(address % 75))
        return nullptr;
    switch (sector[header_mode]) {
        case 1:
            return edc(sector, mode_1_edc) == little_endian_32(sector + mode_1_edc)
                       ? sector + mode_1_data
                       : nullptr;
        case 2: {
            const bool form_1 =
                std::equal(sector + subheader, sector + subheader_copy, sector + subheader_copy) &&
                (sector[subheader_submode] & submode_form_2) == 0;
            return form_1 && edc(sector + subheader, form_1_edc - subheader) ==
                                 little_endian_32(sector + form_1_edc)
                       ? sector + form_1_data
                       : nullptr;
        }
        default:
            return nullptr;
    }
}

namespace {

// Raw sectors are checked ahead in runs of this many, each run's user data
// within a window of about 3 MiB.
constexpr std::size_t run_sectors = 128;
// 3145728 bytes over 128 * 2048 = 262144 to the run gives 12 runs.
constexpr std::size_t runs_ahead = std::size_t{3} * 1024 * 1024 / (run_sectors * user_data_size);

}  // namespace

track_sectors::track_sectors(std::FILE* file, sector_format format, std::uint64_t first_byte,
                             std::uint64_t first_lba, std::uint64_t file_size, std::size_t threads)
    : file_(file), format_(format), first_byte_(first_byte), first_lba_(first_lba) {
    // A partial sector at the end is not counted, and a track that starts at or past the file's
    // end has none.
    count_ = file_size > first_byte ? (file_size - first_byte) / stored_sector_size(format) : 0;
    if (format != sector_format::cooked && threads > 1)
        ahead_ = std::make_unique<read_ahead>(
            std::min<std::size_t>(threads, 16), runs_ahead, [this]() -> read_ahead::unit_maker {
                // Each call of the outer lambda makes a new buffer for raw sectors, which the
                // inner one reuses from run to run.
                return [this, stored = std::make_shared<std::vector<std::uint8_t>>()](
                           std::uint64_t run, std::vector<std::uint8_t>& out) {
                    return read_run(run, out, *stored);
                };
            });
}

void track_sectors::will_read(std::uint64_t sector, std::uint64_t wanted) {
    if (!ahead_ || sector >= count_ || wanted == 0) return;
    // Clamped first, so that the last sector below cannot overflow or pass the track's end.
    // Sectors 100 to 159 name runs 0 to 1.
    wanted = std::min(wanted, count_ - sector);
    // Once refused, the read-ahead is dropped for good and read() goes straight to the file.
    if (!ahead_->will_take(sector / run_sectors, (sector + wanted - 1) / run_sectors))
        ahead_.reset();
}

// Counts the repaired sectors in [first, end), numbered from the track's start. `first` must not
// exceed `end`, as the distance is walked forward through the set.
std::uint64_t track_sectors::corrected_between(std::uint64_t first, std::uint64_t end) const {
    const threads::lock_guard lock(corrected_mutex_);
    return static_cast<std::uint64_t>(
        std::distance(corrected_.lower_bound(first), corrected_.lower_bound(end)));
}

std::size_t track_sectors::read(std::uint64_t sector, std::size_t wanted, std::uint8_t* out) {
    if (sector >= count_) return 0;
    wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, count_ - sector));
    if (!ahead_) return read_stored(sector, wanted, out);
    std::size_t done = 0;
    while (done < wanted) {
        const std::uint64_t at = sector + done;
        const std::uint64_t run = at / run_sectors;
        if (current_run_ != run) {
            // No value leaves current_run_ empty, so the next pass asks again; false keeps the run
            // but marks it bad, so its sectors come from read_stored() without another take().
            const std::optional<bool> taken = ahead_->take(run, current_);
            current_good_ = taken.value_or(false);
            current_run_ = taken ? std::optional(run) : std::nullopt;
        }
        // Sector 300 is place 44 of run 2, with at most 84 sectors to copy before the next run.
        const auto in_run = static_cast<std::size_t>(at - run * run_sectors);
        const std::size_t part = std::min(wanted - done, run_sectors - in_run);
        // A run that was not read ahead, or has a sector that failed, is
        // read here, so that a read ends at the very sector that fails.
        if (!current_good_) {
            const std::size_t got = read_stored(at, part, out + done * user_data_size);
            done += got;
            if (got < part) break;
            continue;
        }
        std::memcpy(out + done * user_data_size, current_.data() + in_run * user_data_size,
                    part * user_data_size);
        done += part;
    }
    return done;
}

// Checks `count` raw sectors in `stored`, the first at `lba`, and copies
// their user data to `out`, up to the first that fails; how many it copied.
std::size_t track_sectors::user_data_of(const std::uint8_t* stored, std::size_t count,
                                        std::uint64_t lba, std::uint8_t* out) const {
    const std::size_t stored_size = stored_sector_size(format_);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* data = raw_user_data(stored + i * stored_size, lba + i);
        // A sector that fails its checks may be set right by its own ECC.
        std::array<std::uint8_t, 2352> repaired;  // where `data` then points
        if (!data) {
            // The repair needs a writable copy, without any subchannel, and its result must pass
            // every check again, address included, before it counts.
            std::memcpy(repaired.data(), stored + i * stored_size, repaired.size());
            if (correct_by_ecc(repaired.data())) data = raw_user_data(repaired.data(), lba + i);
            if (!data) return i;
            // The reader and the read-ahead can both get here. A sector repaired again on a later
            // read stays a single entry in the set.
            const threads::lock_guard lock(corrected_mutex_);
            corrected_.insert(lba + i - first_lba_);
        }
        std::memcpy(out + i * user_data_size, data, user_data_size);
    }
    return count;
}

std::size_t track_sectors::read_stored(std::uint64_t sector, std::size_t wanted,
                                       std::uint8_t* out) {
    const std::size_t stored_size = stored_sector_size(format_);
    // Held until the return: it keeps the seek and the reads together, and also guards stored_,
    // which only this method uses.
    const threads::lock_guard lock(file_mutex_);
    if (!seek_to(file_, first_byte_ + sector * stored_size)) return 0;
    if (format_ == sector_format::cooked) return std::fread(out, user_data_size, wanted, file_);

    // Raw sectors, a few at a time, each checked before its data is kept.
    constexpr std::size_t batch = 32;
    stored_.resize(batch * stored_size);
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t got =
            std::fread(stored_.data(), stored_size, std::min(batch, wanted - done), file_);
        const std::size_t good = user_data_of(stored_.data(), got, first_lba_ + sector + done,
                                              out + done * user_data_size);
        done += good;
        // A bad sector ends the read; so must an empty fread (end of file or an error), or the
        // loop would never finish.
        if (good < got || got == 0) break;
    }
    return done;
}

// The user data of run `run`'s sectors, all of them read and checked; the
// stream is another thread's while the sectors are checked.
bool track_sectors::read_run(std::uint64_t run, std::vector<std::uint8_t>& out,
                             std::vector<std::uint8_t>& stored) {
    const std::uint64_t first = run * run_sectors;
    // The last run can be short: of 300 sectors, run 2 starts at 256 and has 44. A run past the
    // end has none.
    const auto sectors = static_cast<std::size_t>(
        std::min<std::uint64_t>(run_sectors, first < count_ ? count_ - first : 0));
    const std::size_t stored_size = stored_sector_size(format_);
    stored.resize(sectors * stored_size);
    {
        const threads::lock_guard lock(file_mutex_);
        if (!seek_to(file_, first_byte_ + first * stored_size) ||
            std::fread(stored.data(), stored_size, sectors, file_) != sectors)
            return false;
    }
    out.resize(sectors * user_data_size);
    // One bad sector fails the whole run; read() then goes through read_stored() to deliver the
    // sectors before it.
    return user_data_of(stored.data(), sectors, first_lba_ + first, out.data()) == sectors;
}

}  // namespace simmforge
