#include "chd_map.hpp"

#include "crc_tables.hpp"

namespace simmforge {
namespace {

// CRC-16-CCITT, sliced by eight, so that a hunk's CRC takes one look-up a
// byte with no chain of dependent steps.
constexpr auto crc16_tables_made = make_crc_tables<std::uint16_t, 0x1021, false>();

// The symbols of a hunk's type in the map's stream.
enum : std::uint8_t {
    type_uncompressed = 4,
    type_self = 5,
    type_parent = 6,
    type_repeat_small = 7,
    type_repeat_large = 8,
    type_self_same = 9,
    type_self_next = 10,
    type_parent_own_unit = 11,
    type_parent_same = 12,
    type_parent_next = 13,
    type_count = 14,
};

void put_big_endian(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

}  // namespace

std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
    const crc_tables<std::uint16_t>& t = crc16_tables_made;
    std::uint16_t crc = 0xFFFF;
    for (; size >= 8; data += 8, size -= 8)
        crc = t[7][(crc >> 8) ^ data[0]] ^ t[6][(crc & 0xFF) ^ data[1]] ^ t[5][data[2]] ^
              t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    for (; size > 0; ++data, --size)
        crc = static_cast<std::uint16_t>(crc << 8) ^ t[0][(crc >> 8) ^ *data];
    return crc;
}

std::uint32_t bit_reader::peek(int bits) const {
    std::uint64_t value = 0;
    // The bytes that hold bits [position, position + bits), zeros past the end.
    const std::size_t first = position_ / 8;
    for (std::size_t i = 0; i < 5; ++i)
        value = value << 8 | (first + i < bytes_.size() ? bytes_[first + i] : 0);
    const int shift = 40 - static_cast<int>(position_ % 8) - bits;
    return static_cast<std::uint32_t>((value >> shift) & ((std::uint64_t{1} << bits) - 1));
}

std::optional<map_huffman> map_huffman::read(bit_reader& bits) {
    constexpr std::size_t symbols = 16;
    std::array<int, symbols> lengths{};
    for (std::size_t symbol = 0; symbol < symbols;) {
        const int field = static_cast<int>(bits.read(4));
        if (field != 1) {
            lengths[symbol++] = field;
            continue;
        }
        const int length = static_cast<int>(bits.read(4));
        if (length == 1) {
            lengths[symbol++] = 1;
            continue;
        }
        const std::size_t repeats = bits.read(4) + 3;
        if (symbol + repeats > symbols) return std::nullopt;
        for (std::size_t i = 0; i < repeats; ++i) lengths[symbol++] = length;
    }
    if (bits.overran()) return std::nullopt;

    // Canonical codes, longest first: the first code of each length is the
    // running start, halved on the way to the next shorter length.
    std::array<std::uint32_t, max_bits + 1> next_code{};
    for (const int length : lengths)
        if (length > max_bits) return std::nullopt;
    std::uint32_t start = 0;
    for (int length = max_bits; length > 0; --length) {
        std::uint32_t count = 0;
        for (const int l : lengths) count += l == length ? 1 : 0;
        if (length != 1 && (start + count) % 2 != 0) return std::nullopt;
        next_code[static_cast<std::size_t>(length)] = start;
        start = (start + count) / 2;
    }
    map_huffman code;
    for (std::size_t symbol = 0; symbol < symbols; ++symbol) {
        const int length = lengths[symbol];
        if (length == 0) continue;
        const std::uint32_t value = next_code[static_cast<std::size_t>(length)]++;
        const int shift = max_bits - length;
        if (value >= (1U << length)) return std::nullopt;
        for (std::uint32_t low = 0; low < (1U << shift); ++low)
            code.lookup_[(value << shift) | low] = {static_cast<std::uint8_t>(symbol),
                                                    static_cast<std::uint8_t>(length)};
    }
    return code;
}

std::optional<std::uint8_t> map_huffman::decode(bit_reader& bits) const {
    const entry found = lookup_[bits.peek(max_bits)];
    if (found.bits == 0) return std::nullopt;
    bits.skip(found.bits);
    if (bits.overran()) return std::nullopt;
    return found.symbol;
}

std::optional<std::vector<hunk_entry>> decode_map(std::span<const std::uint8_t> stream,
                                                  const map_header& header, std::uint64_t hunks,
                                                  std::uint32_t hunk_bytes,
                                                  std::uint32_t unit_bytes) {
    bit_reader bits(stream);
    const std::optional<map_huffman> code = map_huffman::read(bits);
    if (!code || unit_bytes == 0) return std::nullopt;

    // The types, one per hunk; a repeat stands for the last type once more
    // than its count says.  A map can hold no more types than this many
    // per bit (the longest repeat in the fewest bits), so a damaged count
    // cannot make it allocate more than its stream justifies.
    constexpr std::uint64_t most_hunks_per_bit = 2 + 16 + 16 * 15 + 15 + 1;
    if (hunks > stream.size() * 8 * most_hunks_per_bit) return std::nullopt;
    std::vector<std::uint8_t> types;
    types.reserve(static_cast<std::size_t>(hunks));
    std::uint8_t last = 0;
    while (types.size() < hunks) {
        const std::optional<std::uint8_t> symbol = code->decode(bits);
        if (!symbol || *symbol >= type_count) return std::nullopt;
        std::uint64_t repeats = 1;  // this hunk, and for a repeat, the ones it adds
        if (*symbol == type_repeat_small || *symbol == type_repeat_large) {
            const std::optional<std::uint8_t> count = code->decode(bits);
            if (!count) return std::nullopt;
            if (*symbol == type_repeat_small) {
                repeats += 2 + *count;
            } else {
                const std::optional<std::uint8_t> low = code->decode(bits);
                if (!low) return std::nullopt;
                repeats += 2 + 16 + 16 * std::uint64_t{*count} + *low;
            }
        } else {
            last = *symbol;
        }
        for (; repeats > 0 && types.size() < hunks; --repeats) types.push_back(last);
    }

    // The fields, hunk by hunk, and the records the CRC covers.
    std::vector<hunk_entry> map(types.size());
    std::vector<std::uint8_t> records(map.size() * 12);
    std::uint64_t offset = header.first_offset;
    std::uint64_t last_self = 0, last_parent = 0;
    const std::uint64_t units_per_hunk = hunk_bytes / unit_bytes;
    for (std::size_t hunk = 0; hunk < map.size(); ++hunk) {
        hunk_entry& entry = map[hunk];
        switch (types[hunk]) {
            case type_uncompressed:
            case 0:
            case 1:
            case 2:
            case 3:
                entry.kind = static_cast<hunk_kind>(types[hunk]);
                entry.length =
                    types[hunk] == type_uncompressed ? hunk_bytes : bits.read(header.length_bits);
                entry.offset = offset;
                entry.crc = static_cast<std::uint16_t>(bits.read(16));
                offset += entry.length;
                break;
            case type_self:
                last_self = bits.read(header.self_bits);
                entry = {hunk_kind::same_as, 0, last_self, 0};
                break;
            case type_self_next:
                entry = {hunk_kind::same_as, 0, ++last_self, 0};
                break;
            case type_self_same:
                entry = {hunk_kind::same_as, 0, last_self, 0};
                break;
            case type_parent:
                last_parent = bits.read(header.parent_bits);
                entry = {hunk_kind::in_parent, 0, last_parent, 0};
                break;
            case type_parent_own_unit:
                last_parent = hunk * units_per_hunk;
                entry = {hunk_kind::in_parent, 0, last_parent, 0};
                break;
            case type_parent_next:
                last_parent += units_per_hunk;
                entry = {hunk_kind::in_parent, 0, last_parent, 0};
                break;
            case type_parent_same:
                entry = {hunk_kind::in_parent, 0, last_parent, 0};
                break;
            default:
                return std::nullopt;
        }
        // A reference is recorded as the plain self or parent type.
        std::uint8_t* record = &records[hunk * 12];
        record[0] = types[hunk];
        if (entry.kind == hunk_kind::same_as) record[0] = type_self;
        if (entry.kind == hunk_kind::in_parent) record[0] = type_parent;
        put_big_endian(record + 1, entry.length, 3);
        put_big_endian(record + 4, entry.offset, 6);
        put_big_endian(record + 10, entry.crc, 2);
    }
    if (bits.overran() || crc16(records.data(), records.size()) != header.crc) return std::nullopt;

    // A self-reference names an earlier hunk; where that is one too, the
    // bytes are where it leads.
    for (std::size_t hunk = 0; hunk < map.size(); ++hunk) {
        hunk_entry& entry = map[hunk];
        if (entry.kind != hunk_kind::same_as) continue;
        if (entry.offset >= hunk) return std::nullopt;
        if (map[entry.offset].kind == hunk_kind::same_as) entry.offset = map[entry.offset].offset;
    }
    return map;
}

}  // namespace simmforge
