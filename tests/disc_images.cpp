/*
 * Builds test discs in memory in steps that callers chain: make_iso lays out a volume,
 * to_raw_sectors wraps its 2048-byte sectors in sync, header and EDC, and add_ecc fills in the
 * parity, which to_raw_sectors leaves zero. The parity covers the data and the EDC, so it goes on
 * last, and damage that it is to mend comes after it. The writers take absolute byte offsets into
 * a zeroed buffer already at its full size and check no bounds. The plain bitwise_edc is the
 * reference sum, from which the faster table is built.
 */
#include "disc_images.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace simmforge::testing {
namespace {

constexpr std::size_t sector = 2048;

// Needs both bytes to exist in the buffer; bits of v above the low 16 are dropped.
void put_le16(bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_be16(bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
// ISO 9660 writes most numbers both ways: little-endian, then big-endian.
void put_both_32(bytes& b, std::size_t at, std::uint32_t v) {
    // Byte i of the value goes to at + i and, mirrored, to at + 7 - i: 18 gives 12 00 00 00 00 00
    // 00 12 in hex, its low byte at both ends.
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        b[at + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A directory record's length: 33 bytes, the identifier, and a pad byte
// that makes it even.
std::size_t record_size(const std::string& identifier) {
    // An identifier of 5 bytes gives 38 with no pad, one of 4 bytes gives 33 + 4 + 1 = 38 too, and
    // the one-byte names of the root and its parent give 34.
    return 33 + identifier.size() + (identifier.size() % 2 == 0 ? 1 : 0);
}

// Where the next record of a directory goes: at `at`, unless it would cross
// the end of a sector, which no record does; then at the next sector.
std::size_t record_place(std::size_t at, const std::string& identifier) {
    // A record that ends exactly at the sector's end stays: 38 bytes at 2010 reach 2048 and fit,
    // but at 2011 they would reach 2049, so they go to 2048.
    return at % sector + record_size(identifier) > sector ? (at / sector + 1) * sector : at;
}

// A directory record at `at`; returns its length.
std::size_t put_record(bytes& b, std::size_t at, const std::string& identifier,
                       std::uint32_t extent, std::uint32_t length, std::uint8_t flags,
                       bool interleaved) {
    const std::size_t record = record_size(identifier);
    // The length is stored in one byte, so the identifier must keep the record at 255 bytes or
    // less.
    b[at] = static_cast<std::uint8_t>(record);
    put_both_32(b, at + 2, extent);
    put_both_32(b, at + 10, length);
    b[at + 25] = flags;
    b[at + 26] = interleaved ? 1 : 0;
    b[at + 27] = interleaved ? 1 : 0;
    b[at + 32] = static_cast<std::uint8_t>(identifier.size());
    std::memcpy(b.data() + at + 33, identifier.data(), identifier.size());
    return record;
}

// The EDC a byte at a time, from a table of each byte's bit-by-bit EDC:
// the same sums, and raw images of 100 MB made in a fraction of the time.
std::uint32_t sector_edc(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> made{};
        for (std::size_t byte = 0; byte < made.size(); ++byte) {
            const auto one = static_cast<std::uint8_t>(byte);
            made[byte] = bitwise_edc(&one, 1);
        }
        return made;
    }();
    std::uint32_t edc = 0;
    // Does eight shifts of bitwise_edc at once: the sum's low byte, mixed with the data byte,
    // picks the value those shifts would fold in.
    for (std::size_t i = 0; i < size; ++i) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
    return edc;
}

// Two decimal digits become two hex digits: 57 gives 0x57.
std::uint8_t bcd(std::uint64_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | v % 10); }

}  // namespace

std::uint32_t bitwise_edc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t edc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        edc ^= data[i];
        // The sum shifts right, low bit first, so the polynomial is written bit-reversed. It
        // starts at 0 and is not inverted at the end, so a run of zeros sums to 0.
        for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001U : 0);
    }
    return edc;
}

bytes make_iso(const std::vector<iso_entry>& entries, const iso_options& options) {
    const std::uint32_t root_extent = 18;
    // The root takes as many sectors as its records need.
    std::size_t root_bytes = 2 * record_size(std::string(1, '\0'));
    // A dry run of the record loop below, from offset 0. Both give the same places because the
    // root starts on a sector boundary; a change to one loop must be made in the other.
    for (const iso_entry& entry : entries)
        root_bytes = record_place(root_bytes, entry.identifier) + record_size(entry.identifier);
    const auto root_length =
        static_cast<std::uint32_t>((root_bytes + sector - 1) / sector * sector);
    std::uint32_t next = root_extent + root_length / sector;
    std::vector<std::uint32_t> extents(entries.size());
    for (std::size_t n = 0; n < entries.size(); ++n) {
        // n counts places on the disc and i is the entry put there: of 3 entries in reverse, n = 0
        // places entry 2. An empty file takes no sector, so it shares its extent with the next one
        // placed.
        const std::size_t i = options.data_in_reverse_order ? entries.size() - 1 - n : n;
        extents[i] = next;
        next += static_cast<std::uint32_t>((entries[i].content.size() + sector - 1) / sector);
    }
    bytes image(std::size_t{next} * sector, 0);

    bytes& b = image;
    const std::size_t pvd = 16 * sector;
    b[pvd] = options.no_primary_descriptor ? 2 : 1;
    std::memcpy(b.data() + pvd + 1, "CD001", 5);
    b[pvd + 6] = 1;
    put_both_32(b, pvd + 80, next);
    put_le16(b, pvd + 128, options.logical_block_size);
    put_be16(b, pvd + 130, options.logical_block_size);
    // This record alone takes the root length from the options; the root's own two records below
    // keep the true one, and the layout stays the same.
    put_record(b, pvd + 156, std::string(1, '\0'), root_extent,
               options.recorded_root_length.value_or(root_length), 0x02, false);
    const std::size_t terminator = 17 * sector;
    b[terminator] = options.no_primary_descriptor ? 2 : 255;
    std::memcpy(b.data() + terminator + 1, "CD001", 5);
    b[terminator + 6] = 1;

    std::size_t at = root_extent * sector;
    at += put_record(b, at, std::string(1, '\0'), root_extent, root_length, 0x02, false);
    at += put_record(b, at, std::string(1, '\1'), root_extent, root_length, 0x02, false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const iso_entry& entry = entries[i];
        at = record_place(at, entry.identifier);
        // A recorded length changes this field alone: the sectors set aside above come from the
        // content's size.
        at += put_record(
            b, at, entry.identifier, extents[i],
            entry.recorded_length.value_or(static_cast<std::uint32_t>(entry.content.size())),
            entry.flags, entry.interleaved);
        std::copy(entry.content.begin(), entry.content.end(),
                  b.begin() + static_cast<std::ptrdiff_t>(extents[i] * sector));
    }
    return image;
}

bytes to_raw_sectors(const bytes& iso, int mode, bool subchannel, std::int64_t first_lba) {
    const std::size_t stored = subchannel ? 2448 : 2352;
    bytes raw(iso.size() / sector * stored, 0);
    for (std::size_t n = 0; n < iso.size() / sector; ++n) {
        std::uint8_t* s = raw.data() + n * stored;
        s[0] = 0x00;
        std::fill(s + 1, s + 11, 0xFF);
        s[11] = 0x00;
        // The 150 frames are the two seconds before LBA 0, so first_lba must be at least -150 or
        // the cast wraps. LBA 29 gives 179, which is 00:02:29.
        const auto address =
            static_cast<std::uint64_t>(first_lba + static_cast<std::int64_t>(n) + 150);
        s[12] = bcd(address / 4500);
        s[13] = bcd(address / 75 % 60);
        s[14] = bcd(address % 75);
        s[15] = static_cast<std::uint8_t>(mode);
        const std::uint8_t* data = iso.data() + n * sector;
        std::uint32_t edc = 0;
        std::size_t edc_at = 0;
        if (mode == 1) {
            std::copy(data, data + sector, s + 16);
            // Mode 1 sums from the sync on: 12 + 4 + 2048 = 2064 bytes, so damage to the sync or
            // the header breaks the EDC too.
            edc = sector_edc(s, 2064);
            edc_at = 2064;
        } else {
            const std::uint8_t subheader[4] = {0, 0, 0x08, 0};  // data, Form 1
            std::copy(subheader, subheader + 4, s + 16);
            std::copy(subheader, subheader + 4, s + 20);
            std::copy(data, data + sector, s + 24);
            // Mode 2 sums from the subheader on, 8 + 2048 = 2056 bytes, and leaves the sync and
            // the header out.
            edc = sector_edc(s + 16, 2056);
            edc_at = 2072;
        }
        for (int i = 0; i < 4; ++i)
            s[edc_at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(edc >> (8 * i));
        if (subchannel) std::fill(s + 2352, s + 2448, 0x5A);
    }
    return raw;
}

namespace {

// GF(2^8) under x^8 + x^4 + x^3 + x^2 + 1, by shifts and adds.
std::uint8_t gf_times(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0, x = a;
    for (unsigned bits = b; bits != 0; bits >>= 1) {
        if (bits & 1) product ^= x;
        x <<= 1;
        // Bit 8 means the value has left the field; 0x11D is the polynomial above, which brings it
        // back below 256.
        if (x & 0x100) x ^= 0x11D;
    }
    return static_cast<std::uint8_t>(product);
}
std::uint8_t gf_inverse(std::uint8_t a) {
    // Tries each nonzero value in turn; zero has no inverse and gives 0.
    for (unsigned b = 1; b < 256; ++b)
        if (gf_times(a, static_cast<std::uint8_t>(b)) == 1) return static_cast<std::uint8_t>(b);
    return 0;
}

// The two parity bytes at positions n-2 and n-1 of the codeword whose
// first n-2 bytes stand at `at(i)` in the sector: x + y = sum v_i and
// alpha x + y = sum alpha^(n-1-i) v_i.
template <typename position>
void solve_parity(std::uint8_t* sector, std::size_t n, position at) {
    std::uint8_t sum = 0, weighted = 0;
    for (std::size_t i = 0; i + 2 < n; ++i) {
        std::uint8_t weight = 1;
        for (std::size_t k = 0; k < n - 1 - i; ++k) weight = gf_times(weight, 2);
        sum ^= sector[at(i)];
        weighted ^= gf_times(weight, sector[at(i)]);
    }
    // Adding the two equations cancels y and leaves (alpha + 1) x. In this field alpha + 1 is 2 ^
    // 1 = 3, whose inverse is 0xF4.
    const std::uint8_t x = gf_times(static_cast<std::uint8_t>(sum ^ weighted), gf_inverse(3));
    sector[at(n - 2)] = x;
    sector[at(n - 1)] = static_cast<std::uint8_t>(sum ^ x);
}

}  // namespace

void add_sector_ecc(std::uint8_t* sector) {
    // Mode 2 leaves its header out: zeros stand in for it.
    std::uint8_t header[4];
    std::copy(sector + 12, sector + 16, header);
    if (sector[15] == 2) std::fill(sector + 12, sector + 16, 0);
    // Each P codeword is a column of 24 bytes between 12 and 2075; the parity fills 2076 to 2247.
    for (std::size_t p = 0; p < 86; ++p)
        solve_parity(sector, 26, [p](std::size_t i) { return 12 + p + 86 * i; });
    // Q runs diagonally over bytes 12 to 2247, which include the P parity just written, so P must
    // come first. Its own parity fills 2248 to 2351.
    for (std::size_t q = 0; q < 52; ++q)
        solve_parity(sector, 45, [q](std::size_t i) {
            return i < 43 ? 12 + 2 * ((43 * (q / 2) + 44 * i) % 1118) + q % 2
                          : 2248 + q + 52 * (i - 43);
        });
    std::copy(header, header + 4, sector + 12);
}

void add_ecc(bytes& raw, bool subchannel) {
    const std::size_t stored = subchannel ? 2448 : 2352;
    // Bytes after the last whole sector are left as they are.
    for (std::size_t at = 0; at + stored <= raw.size(); at += stored)
        add_sector_ecc(raw.data() + at);
}

disc_files chd_fixture_files() {
    disc_files files;
    const std::array<const char*, 6> identifiers{"10.;1", "20.;1", "30.;1",
                                                 "41.;1", "61.;1", "71.;1"};
    // The three arrays go together by index: the third file is 30.;1, held in block 2, with 40,000
    // bytes.
    const std::array<std::size_t, 6> blocks_of{0, 1, 2, 5, 9, 11};
    const std::array<std::size_t, 6> lengths{5000, 3, 40'000, 12'345, 65'536, 6000};
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
        bytes& source = files.sources[blocks_of[i]];
        source.resize(lengths[i]);
        // Runs of 64 bytes, each of a value of its own, with a ripple.
        for (std::size_t at = 0; at < source.size(); ++at)
            source[at] = blocks_of[i] == 9
                             ? std::uint8_t{0x61}
                             : static_cast<std::uint8_t>(at / 64 * 31 + i * 17 + at % 7);
        files.entries.push_back({identifiers[i], source, 0, false, {}});
    }
    return files;
}

}  // namespace simmforge::testing
