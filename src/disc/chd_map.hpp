// A CHD file's map: where each hunk's bytes are and how they are stored.
//
// The compressed map is a bit stream, most significant bit first: a Huffman
// table of 16 symbols (code lengths run-length coded in 4-bit fields, codes
// at most 8 bits), then one symbol per hunk for its type (with run-length
// and reference shorthands), then, hunk by hunk, the fields its type has.
// The decoded map is checked against its CRC-16, taken over every hunk laid
// out as type (1 byte), length (3), offset (6) and CRC (2).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace simmforge {

// CRC-16/CCITT: polynomial 0x1021, starting at 0xFFFF, not reflected.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size);

// Reads a bit stream most significant bit first; past its end it reads
// zeros and remembers that it overran.
class bit_reader {
public:
    explicit bit_reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint32_t peek(int bits) const;
    void skip(int bits) { position_ += static_cast<std::size_t>(bits); }
    std::uint32_t read(int bits) {
        const std::uint32_t value = peek(bits);
        skip(bits);
        return value;
    }
    bool overran() const { return position_ > bytes_.size() * 8; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The map's Huffman code: 16 symbols, codes of at most 8 bits.
class map_huffman {
public:
    // Reads the code lengths and assigns the codes: of each length the
    // longest codes get the lowest values.  Empty when the lengths are
    // inconsistent or run past 16 symbols.
    static std::optional<map_huffman> read(bit_reader& bits);

    // The next symbol, or none where no code matches.
    std::optional<std::uint8_t> decode(bit_reader& bits) const;

    static constexpr int max_bits = 8;

private:
    struct entry {
        std::uint8_t symbol = 0;
        std::uint8_t bits = 0;  // 0: no code starts so
    };
    std::array<entry, 1 << max_bits> lookup_{};
};

// How a hunk is stored.
enum class hunk_kind : std::uint8_t {
    codec_0,
    codec_1,
    codec_2,
    codec_3,
    uncompressed,
    same_as,    // the same bytes as the earlier hunk `offset`
    in_parent,  // in the parent file, at unit `offset`
    zeros,      // an uncompressed file's hunk that is not stored
};

struct hunk_entry {
    hunk_kind kind = hunk_kind::zeros;
    std::uint32_t length = 0;  // bytes in the file
    std::uint64_t offset = 0;  // file offset, or the hunk or unit referred to
    std::uint16_t crc = 0;     // of the decoded hunk, where the map has one
};

// What the compressed map's header gives.
struct map_header {
    std::uint64_t first_offset = 0;  // of the first stored hunk's bytes
    std::uint16_t crc = 0;
    int length_bits = 0, self_bits = 0, parent_bits = 0;
};

// Decodes the compressed map of `hunks` hunks of `hunk_bytes` each, `unit_bytes`
// to the unit.  A self-reference names the hunk that holds the bytes, never
// another reference.  Empty when the stream is damaged: it overruns, a code
// or reference is invalid, or the CRC differs.
std::optional<std::vector<hunk_entry>> decode_map(std::span<const std::uint8_t> stream,
                                                  const map_header& header, std::uint64_t hunks,
                                                  std::uint32_t hunk_bytes,
                                                  std::uint32_t unit_bytes);

}  // namespace simmforge
