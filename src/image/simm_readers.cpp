#include "simm_readers.hpp"

#include <algorithm>
#include <array>

#include "deinterleave.hpp"

namespace simmforge {
namespace {

// How many consecutive banks a run deals its bytes to, round-robin.
enum class ways : std::size_t { two = 2, four = 4 };

// Both layouts are made of runs: a stretch of the source of ways * bank_size
// bytes that is dealt round-robin to `ways` consecutive banks, so that byte j
// of the run goes to bank first_bank + j mod ways at index j div ways.  The
// runs of a layout follow one another in the source and together cover the
// whole 0x800000-byte block.
struct interleaved_run {
    std::size_t first_bank;
    ways bank_ways;

    constexpr std::size_t way_count() const { return static_cast<std::size_t>(bank_ways); }
};

// Byte f -> bank f mod 4, index f div 4.
constexpr std::array four_way_runs{interleaved_run{0, ways::four}};
// Bytes 0..0x3FFFFF -> banks 0/1, bytes 0x400000..0x7FFFFF -> banks 2/3.
constexpr std::array two_half_runs{interleaved_run{0, ways::two}, interleaved_run{2, ways::two}};

// The piece size must be a multiple of every run's number of ways and
// divide every run's length, so that a full piece always ends on a whole
// index of its banks.

template <std::size_t run_count>
constexpr bool pieces_fit(const std::array<interleaved_run, run_count>& runs) {
    for (const interleaved_run& run : runs)
        if (piece_size % run.way_count() != 0 || (run.way_count() * bank_size) % piece_size != 0)
            return false;
    return true;
}
static_assert(pieces_fit(four_way_runs) && pieces_fit(two_half_runs));

void deal(ways bank_ways, const std::uint8_t* src, std::size_t count, std::uint8_t* dst) {
    switch (bank_ways) {
        case ways::two:
            deinterleave<2>(src, count, dst, bank_size);
            return;
        case ways::four:
            deinterleave<4>(src, count, dst, bank_size);
            return;
    }
}

// Erases indices [from, bank_size) of the run's banks.
void erase_tail(const interleaved_run& run, std::size_t from, block_view block) {
    for (std::size_t w = 0; w < run.way_count(); ++w) {
        std::uint8_t* bank = block.data() + (run.first_bank + w) * bank_size;
        std::fill(bank + from, bank + bank_size, erased_value);
    }
}

// Fills the run's banks from the source.  Returns false once the source has
// ended or failed: the rest of the run is then erased, and so must be every
// later run, since a one-byte-at-a-time reader would get nothing more.
bool load_run(const interleaved_run& run, byte_source& source, block_view block, piece_view piece) {
    std::uint8_t* const run_start = block.data() + run.first_bank * bank_size;
    for (std::size_t index = 0; index < bank_size;) {
        const std::size_t got = source.read(piece.data(), piece_size);
        const std::size_t whole_indices = got / run.way_count();
        deal(run.bank_ways, piece.data(), whole_indices, run_start + index);
        index += whole_indices;
        if (got == piece_size) continue;

        // A last, partial index: the banks the source did not reach keep 0xFF.
        if (const std::size_t left = got % run.way_count(); left != 0) {
            for (std::size_t w = 0; w < run.way_count(); ++w)
                run_start[w * bank_size + index] =
                    w < left ? piece[whole_indices * run.way_count() + w] : erased_value;
            ++index;
        }
        erase_tail(run, index, block);
        return false;
    }
    return true;
}

template <std::size_t run_count>
void load_runs(const std::array<interleaved_run, run_count>& runs, byte_source& source,
               block_view block, piece_view piece) {
    bool source_left = true;
    for (const interleaved_run& run : runs) {
        if (source_left)
            source_left = load_run(run, source, block, piece);
        else
            erase_tail(run, 0, block);
    }
}

// The two-half layout: the first 4 MiB of the source alternate between
// banks 0 and 1, the second 4 MiB between banks 2 and 3.
void load_simm(byte_source& source, block_view block, piece_view piece) {
    load_runs(two_half_runs, source, block, piece);
}

// The four-way layout: byte f of the source goes to bank f mod 4, index f div 4.
void load_simm_4way(byte_source& source, block_view block, piece_view piece) {
    load_runs(four_way_runs, source, block, piece);
}

}  // namespace

void load_block(source_layout layout, byte_source& source, block_view block, piece_view piece) {
    switch (layout) {
        case source_layout::four_way:
            load_simm_4way(source, block, piece);
            return;
        case source_layout::two_half:
            load_simm(source, block, piece);
            return;
    }
}

}  // namespace simmforge
