/*
 * Turns one compressed CD hunk back into its frames of sector and subcode. The hunk is split into
 * two parts, which are decompressed into two scratch buffers, and only when both have come out at
 * their full size are they interleaved frame by frame into the caller's hunk. Frames flagged in
 * the ECC bitmap then have their sync and parity recomputed in place, from tables built at compile
 * time. The library contexts and scratch buffers live in one object that is reused from hunk to
 * hunk, so one decoder must not serve two calls at once.
 */
#include "chd_hunk.hpp"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_order.hpp"
#include "cd_sectors.hpp"

namespace simmforge {
namespace {

constexpr std::size_t frame_subcode_size = frame_size - frame_sector_size;

// ECC P and Q: ECMA-130's Reed-Solomon product code over GF(2^8), x^8 + x^4
// + x^3 + x^2 + 1.  `times_two[i]` is i * x; `inverse_of_times_three` undoes
// i -> i * (x + 1).
struct ecc_tables {
    std::array<std::uint8_t, 256> times_two{}, inverse_of_times_three{};
};
// Fills both tables in one pass. Multiplying by x + 1 is one-to-one in this field, so the 256
// values of `i ^ doubled` are distinct and no slot of the inverse stays unset.
constexpr ecc_tables make_ecc_tables() {
    ecc_tables tables;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The reduction clears bit 8, which keeps the index below 256. For i = 0x80, doubled is
        // 0x100 ^ 0x11D = 0x1D, and slot 0x80 ^ 0x1D = 0x9D of the inverse gets 0x80.
        const std::uint32_t doubled = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
        tables.times_two[i] = static_cast<std::uint8_t>(doubled);
        tables.inverse_of_times_three[i ^ doubled] = static_cast<std::uint8_t>(i);
    }
    return tables;
}
constexpr ecc_tables ecc = make_ecc_tables();

// A parity over the bytes from sector offset 12 seen as `major` x `minor`.
struct parity {
    std::size_t major, minor, major_step, minor_step, at;
};
// P covers 86 * 24 = 2064 bytes, from 12 up to its own place at 2076 (0x81C). Q covers 52 * 43 =
// 2236 bytes, up to 2248 (0x8C8), so the 172 bytes of P are among its input.
constexpr parity ecc_p{86, 24, 2, 86, 0x81C}, ecc_q{52, 43, 86, 88, 0x8C8};
constexpr std::size_t sector_header = 12, header_size = 4, header_mode = 15;

// Writes two parity bytes per vector, the second `major` bytes after the first. Even and odd bytes
// form separate vectors: for Q, m = 3 starts at 1 * 86 + 1 = 87 and goes on in steps of 88.
void compute_parity(std::uint8_t* sector, const parity& p) {
    const std::uint8_t* covered = sector + sector_header;
    const std::size_t size = p.major * p.minor;
    for (std::size_t m = 0; m < p.major; ++m) {
        std::size_t index = (m / 2) * p.major_step + (m % 2);
        std::uint8_t a = 0, b = 0;
        for (std::size_t t = 0; t < p.minor; ++t) {
            const std::uint8_t byte = covered[index];
            // Horner's rule: `a` gathers the bytes weighted by falling powers of x, while `b` is
            // their plain sum.
            a = ecc.times_two[a ^ byte];
            b ^= byte;
            index += p.minor_step;
            // One subtraction is enough, because a step is smaller than `size`. Q's diagonals
            // depend on this wrap.
            if (index >= size) index -= size;
        }
        // Solves for the pair that makes both the plain and the weighted sum of the whole vector
        // zero. If only the last byte is set, to 1, then a = 2 and b = 1; 4 ^ 1 = 5, which divided
        // by x + 1 gives 3, and the second byte is 3 ^ 1 = 2. Check: 1 ^ 3 ^ 2 = 0.
        a = ecc.inverse_of_times_three[ecc.times_two[a] ^ b];
        sector[p.at + m] = a;
        sector[p.at + m + p.major] = a ^ b;
    }
}

// A FLAC stream that libFLAC is handed: a made-up header, then the hunk's
// FLAC frames, whose samples go big-endian into `out`.
struct flac_stream {
    // 4 bytes of marker, 4 of block header and 34 of STREAMINFO.
    static constexpr std::size_t header_size = 42;
    std::array<std::uint8_t, header_size> header{};
    std::span<const std::uint8_t> data;
    std::size_t position = 0;  // in header and data together
    std::span<std::uint8_t> out;
    std::size_t written = 0;
    bool failed = false;  // the decoder met damaged data

    flac_stream(std::span<const std::uint8_t> frames, std::span<std::uint8_t> samples)
        : data(frames), out(samples) {
        // "fLaC", the last metadata block, STREAMINFO, 34 bytes: block size
        // (as least and most), frame sizes unknown, 44,100 Hz, 2 channels,
        // 16 bits, length unknown, no MD5.
        std::size_t block = out.size() / 4;
        while (block > frame_sector_size) block /= 2;
        // These are the first 22 bytes; the 20 after them keep the array's zeros, which say that
        // length and MD5 are unknown. For 8 frames `out` is 18816 bytes, so the block size starts
        // at 4704 and is halved once to 2352.
        const std::uint8_t made[] = {
            'f', 'L', 'a', 'C', 0x80, 0, 0, 34, static_cast<std::uint8_t>(block >> 8),
            static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(block >> 8),
            static_cast<std::uint8_t>(block), 0, 0, 0, 0, 0, 0,
            // 20 bits of rate, 3 of channels - 1, 5 of bits - 1
            0x0A, 0xC4, 0x42, 0xF0};
        std::copy(std::begin(made), std::end(made), header.begin());
    }

    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                              std::size_t* bytes, void* client) {
        auto& stream = *static_cast<flac_stream*>(client);
        std::size_t done = 0;
        while (done < *bytes && stream.position < header_size + stream.data.size()) {
            buffer[done++] = stream.position < header_size
                                 ? stream.header[stream.position]
                                 : stream.data[stream.position - header_size];
            ++stream.position;
        }
        *bytes = done;
        // A short read still counts as data; the end is reported only when nothing at all was left
        // to give.
        return done > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                        : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    // libFLAC needs this callback to work out its decode position, from which flac_part learns
    // where the subcode part begins.
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                              void* client) {
        *offset = static_cast<flac_stream*>(client)->position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*,
                                                const FLAC__Frame* frame,
                                                const FLAC__int32* const samples[], void* client) {
        auto& stream = *static_cast<flac_stream*>(client);
        const std::size_t count = frame->header.blocksize;
        // Two channels are read below, so the frame's own header must say so, whatever the made-up
        // one claimed. `written` stays within `out.size()`, so the subtraction cannot wrap.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
            count * 4 > stream.out.size() - stream.written) {
            stream.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        std::uint8_t* to = stream.out.data() + stream.written;
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t channel = 0; channel < 2; ++channel) {
                // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FF
                // FE.
                const auto sample = static_cast<std::uint16_t>(samples[channel][i]);
                *to++ = static_cast<std::uint8_t>(sample >> 8);
                *to++ = static_cast<std::uint8_t>(sample);
            }
        stream.written += count * 4;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC may resynchronise and carry on after an error, so the flag is what makes flac_part
    // give up.
    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
        static_cast<flac_stream*>(client)->failed = true;
    }
};

}  // namespace

void regenerate_ecc(std::uint8_t* sector) {
    std::copy(sector_sync.begin(), sector_sync.end(), sector);
    std::uint8_t header[header_size];
    const bool mode_2 = sector[header_mode] == 2;
    std::memcpy(header, sector + sector_header, header_size);
    // Mode 2 parity is computed as if the header were zero, so the real one is set aside here and
    // put back after both parities.
    if (mode_2) std::memset(sector + sector_header, 0, header_size);
    // P has to come before Q, which covers P's bytes.
    compute_parity(sector, ecc_p);
    compute_parity(sector, ecc_q);
    if (mode_2) std::memcpy(sector + sector_header, header, header_size);
}

struct hunk_decoder::decoders {
    z_stream deflate{};
    bool deflate_ready = false;
    lzma_stream lzma = LZMA_STREAM_INIT;
    ZSTD_DCtx* zstd = nullptr;
    FLAC__StreamDecoder* flac = nullptr;
    std::vector<std::uint8_t> sectors, subcodes;  // the two parts, decoded

    // inflateEnd is only for a stream that was initialised; the lzma and zstd calls accept
    // contexts that were not used.
    ~decoders() {
        if (deflate_ready) inflateEnd(&deflate);
        lzma_end(&lzma);
        ZSTD_freeDCtx(zstd);
        if (flac) FLAC__stream_decoder_delete(flac);
    }

    // Each part decodes to exactly `out`.
    bool inflate_raw(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
        if (!deflate_ready) {
            // Negative window bits mean raw deflate, with no zlib header or checksum, and a 32 KiB
            // window.
            if (inflateInit2(&deflate, -15) != Z_OK) return false;
            deflate_ready = true;
        } else if (inflateReset(&deflate) != Z_OK) {
            return false;
        }
        // zlib's lengths are 32-bit; a part is at most one hunk.
        deflate.next_in = const_cast<Bytef*>(in.data());
        deflate.avail_in = static_cast<uInt>(in.size());
        deflate.next_out = out.data();
        deflate.avail_out = static_cast<uInt>(out.size());
        // The whole input and output are present, so one call must finish. A stream that ends
        // early leaves `avail_out` above zero and is refused; input left over is not.
        return inflate(&deflate, Z_FINISH) == Z_STREAM_END && deflate.avail_out == 0;
    }

    bool lzma_raw(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
        // Raw LZMA1 of known size, no end marker needed: lc 3, lp 0, pb 2,
        // and a dictionary as large as what it decodes to.
        lzma_options_lzma options{};
        options.dict_size =
            std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<std::uint32_t>(out.size()));
        options.lc = 3;
        options.lp = 0;
        options.pb = 2;
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        // The high half of the size stays zero, as a hunk's part fits in 32 bits.
        options.ext_size_low = static_cast<std::uint32_t>(out.size());
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options},
                                       {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_decoder(&lzma, filters) != LZMA_OK) return false;
        lzma.next_in = in.data();
        lzma.avail_in = in.size();
        lzma.next_out = out.data();
        lzma.avail_out = out.size();
        return lzma_code(&lzma, LZMA_FINISH) == LZMA_STREAM_END && lzma.avail_out == 0;
    }

    bool zstd_frame(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
        if (!zstd && !(zstd = ZSTD_createDCtx())) return false;
        const std::size_t size =
            ZSTD_decompressDCtx(zstd, out.data(), out.size(), in.data(), in.size());
        // zstd returns errors in the same size_t as sizes, so the error test comes first.
        return !ZSTD_isError(size) && size == out.size();
    }

    // The FLAC part decodes to exactly `out`; `used` is how many bytes of
    // `in` it took.
    bool flac_part(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::size_t& used) {
        if (!flac && !(flac = FLAC__stream_decoder_new())) return false;
        flac_stream stream(in, out);
        if (FLAC__stream_decoder_init_stream(flac, flac_stream::read, nullptr, flac_stream::tell,
                                             nullptr, nullptr, flac_stream::write, nullptr,
                                             flac_stream::error,
                                             &stream) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        bool decoded = true;
        // The first step takes in the metadata, later ones a frame at a time. The loop must stop
        // as soon as `out` is full, because what follows the last frame is deflate data, not FLAC.
        while (decoded && stream.written < out.size() && !stream.failed)
            decoded = FLAC__stream_decoder_process_single(flac) &&
                      FLAC__stream_decoder_get_state(flac) < FLAC__STREAM_DECODER_END_OF_STREAM;
        FLAC__uint64 position = 0;
        decoded = decoded && stream.written == out.size() && !stream.failed &&
                  FLAC__stream_decoder_get_decode_position(flac, &position) &&
                  position >= flac_stream::header_size &&
                  position - flac_stream::header_size <= in.size();
        // The position counts the made-up header too: 1042 means 1000 bytes of `in`. On failure
        // this value is meaningless, so callers must look at the result first.
        used = static_cast<std::size_t>(position - flac_stream::header_size);
        // Returns the decoder to its uninitialised state, ready for the next hunk, before
        // `stream`, which it points to, goes out of scope.
        FLAC__stream_decoder_finish(flac);
        return decoded;
    }
};

hunk_decoder::hunk_decoder() : decoders_(std::make_unique<decoders>()) {}
// Defined here because unique_ptr needs the complete `decoders` type to destroy it.
hunk_decoder::~hunk_decoder() = default;

bool hunk_decoder::decode(cd_codec codec, std::span<const std::uint8_t> compressed,
                          std::span<std::uint8_t> hunk) {
    decoders& d = *decoders_;
    const std::size_t frames = hunk.size() / frame_size;
    d.sectors.resize(frames * frame_sector_size);
    d.subcodes.resize(frames * frame_subcode_size);

    // `ecc_bits` stays empty for FLAC, which has no bitmap, and so turns off the ECC step at the
    // end.
    std::span<const std::uint8_t> ecc_bits, subcode_part;
    bool decoded = false;
    switch (codec) {
        case cd_codec::flac: {
            std::size_t used = 0;
            // The order matters: `used` is set, and known to lie within `compressed`, only once
            // flac_part has succeeded.
            decoded = d.flac_part(compressed, d.sectors, used) &&
                      d.inflate_raw(compressed.subspan(used), d.subcodes);
            break;
        }
        case cd_codec::lzma:
        case cd_codec::deflate:
        case cd_codec::zstd: {
            // Rounded up to whole bytes: 8 frames take 1 byte, 9 take 2. The length field grows to
            // 3 bytes from 27 frames (66096 bytes) on.
            const std::size_t bitmap_size = (frames + 7) / 8;
            const std::size_t length_size = hunk.size() >= 65536 ? 3 : 2;
            if (compressed.size() < bitmap_size + length_size) return false;
            const auto sector_part_size =
                static_cast<std::size_t>(big_endian(compressed.data() + bitmap_size, length_size));
            const std::size_t start = bitmap_size + length_size;
            // Compared with what remains rather than by adding to `start`; the check above ensures
            // that the subtraction cannot wrap.
            if (sector_part_size > compressed.size() - start) return false;
            ecc_bits = compressed.first(bitmap_size);
            const auto sector_part = compressed.subspan(start, sector_part_size);
            subcode_part = compressed.subspan(start + sector_part_size);
            decoded = codec == cd_codec::lzma      ? d.lzma_raw(sector_part, d.sectors)
                      : codec == cd_codec::deflate ? d.inflate_raw(sector_part, d.sectors)
                                                   : d.zstd_frame(sector_part, d.sectors);
            // LZMA hunks have their subcode in deflate too; only zstd uses its own codec for both
            // parts.
            decoded =
                decoded && (codec == cd_codec::zstd ? d.zstd_frame(subcode_part, d.subcodes)
                                                    : d.inflate_raw(subcode_part, d.subcodes));
            break;
        }
    }
    if (!decoded) return false;

    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::uint8_t* to = hunk.data() + frame * frame_size;
        std::memcpy(to, d.sectors.data() + frame * frame_sector_size, frame_sector_size);
        std::memcpy(to + frame_sector_size, d.subcodes.data() + frame * frame_subcode_size,
                    frame_subcode_size);
        // Bits count from the least significant: frame 10 is bit 2 of byte 1. The sector must
        // already be copied, since the parity is computed from it in place.
        if (!ecc_bits.empty() && (ecc_bits[frame / 8] >> (frame % 8) & 1)) regenerate_ecc(to);
    }
    return true;
}

}  // namespace simmforge
