// One hunk of a CD's CHD: frames of 2448 bytes, 2352 of sector and 96 of
// subcode, compressed by one of the CD codecs:
//
//   cdlz, cdzl, cdzs   ECC bitmap ((frames + 7) / 8 bytes), the sector
//                      part's compressed length (2 bytes, 3 for hunks of
//                      64 KiB or more), the sector part (every frame's
//                      2352 bytes back to back: LZMA, deflate or zstd),
//                      then the subcode part (deflate, deflate or zstd)
//   cdfl               the sector part as FLAC (stereo, 16-bit samples
//                      stored big-endian), then the subcode part, deflate
//
// A frame whose ECC bit is set had its sync and its ECC P and Q left out;
// decoding puts them back, so that the hunk's CRC-16 can be checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace simmforge {

inline constexpr std::size_t frame_size = 2448, frame_sector_size = 2352;

enum class cd_codec { lzma, deflate, flac, zstd };

// A four-character code from a CHD header, as a number.
constexpr std::uint32_t codec_code(const char (&text)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(text[3])};
}

// Puts back the sync and ECC P and Q of the raw sector `sector` (2352
// bytes) from its header and data; a Mode 2 header counts as zeros.
void regenerate_ecc(std::uint8_t* sector);

// One thread's decoders, each made when first needed and kept for the
// next hunk.
class hunk_decoder {
public:
    hunk_decoder();
    ~hunk_decoder();
    hunk_decoder(const hunk_decoder&) = delete;
    hunk_decoder& operator=(const hunk_decoder&) = delete;

    // Decodes `compressed` into `hunk` (a whole number of frames); false
    // when the data does not decode to exactly that.
    bool decode(cd_codec codec, std::span<const std::uint8_t> compressed,
                std::span<std::uint8_t> hunk);

private:
    struct decoders;
    std::unique_ptr<decoders> decoders_;
};

}  // namespace simmforge
