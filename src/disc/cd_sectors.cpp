#include "cd_sectors.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "byte_order.hpp"
#include "crc_tables.hpp"
#include "platform.hpp"

namespace simmforge {
namespace {

// The EDC's polynomial, reflected.
constexpr auto tables = make_crc_tables<std::uint32_t, 0xD8018001U, true>();

// A raw sector's fields.
constexpr std::size_t header_minute = 12, header_second = 13, header_frame = 14, header_mode = 15,
                      mode_1_data = 16, mode_1_edc = 2064, subheader = 16, subheader_copy = 20,
                      subheader_submode = 18, form_1_data = 24, form_1_edc = 2072;
constexpr std::uint8_t submode_form_2 = 0x20;

constexpr std::uint8_t bcd(std::uint64_t value) {
    return static_cast<std::uint8_t>((value / 10) << 4 | value % 10);
}

}  // namespace

std::uint32_t edc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0;
    for (; size >= 8; data += 8, size -= 8) {
        crc ^= little_endian_32(data);
        crc = tables[7][crc & 0xFF] ^ tables[6][(crc >> 8) & 0xFF] ^ tables[5][(crc >> 16) & 0xFF] ^
              tables[4][crc >> 24] ^ tables[3][data[4]] ^ tables[2][data[5]] ^ tables[1][data[6]] ^
              tables[0][data[7]];
    }
    for (; size > 0; ++data, --size) crc = tables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return crc;
}

const std::uint8_t* raw_user_data(const std::uint8_t* sector, std::uint64_t lba) {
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

track_sectors::track_sectors(std::FILE* file, sector_format format, std::uint64_t first,
                             std::uint64_t first_lba, std::uint64_t file_size)
    : file_(file), format_(format), first_(first), first_lba_(first_lba) {
    const std::uint64_t stored = file_size / stored_sector_size(format);
    count_ = stored > first ? stored - first : 0;
}

std::size_t track_sectors::read(std::uint64_t sector, std::size_t wanted, std::uint8_t* out) {
    if (sector >= count_) return 0;
    wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, count_ - sector));
    const std::size_t stored_size = stored_sector_size(format_);
    const std::uint64_t offset = (first_ + sector) * stored_size;
    if (!seek_to(file_, offset)) return 0;
    if (format_ == sector_format::cooked) return std::fread(out, user_data_size, wanted, file_);

    // Raw sectors, a few at a time, each checked before its data is kept.
    constexpr std::size_t batch = 32;
    stored_.resize(batch * stored_size);
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t got =
            std::fread(stored_.data(), stored_size, std::min(batch, wanted - done), file_);
        for (std::size_t i = 0; i < got; ++i, ++done) {
            const std::uint8_t* data =
                raw_user_data(stored_.data() + i * stored_size, first_lba_ + sector + done);
            if (!data) return done;
            std::memcpy(out + done * user_data_size, data, user_data_size);
        }
        if (got == 0) break;
    }
    return done;
}

}  // namespace simmforge
