/*
 * Repairs a raw sector in place with its two interleaved sets of parity words, P and Q, each able
 * to correct one wrong byte per word. The P words cover the Q words' data and the Q words cover
 * the P parity, so a byte put right in one set can leave a word of the other with a single error.
 * The sets are therefore run in turn until a round finds every word sound or changes nothing.
 */
#include "sector_ecc.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "cd_sectors.hpp"

namespace simmforge {
namespace {

constexpr std::size_t header = 12, header_mode = 15;
constexpr std::size_t p_words = 86, p_length = 26, q_words = 52, q_length = 45;
constexpr std::size_t q_parity = 2248, q_span = 2236;

// Logarithms in GF(2^8), to divide one element by another.
constexpr std::array<int, 256> make_logarithms() {
    std::array<int, 256> log{};
    unsigned value = 1;
    // Stops before power 255, which is 1 again and would overwrite its logarithm 0. Zero has no
    // logarithm: its entry means nothing, so callers must exclude it.
    for (int power = 0; power < 255; ++power) {
        log[value] = power;
        value <<= 1;
        if (value & 0x100) value ^= 0x11D;
    }
    return log;
}
constexpr std::array<int, 256> logarithm = make_logarithms();

constexpr std::uint8_t times_alpha(std::uint8_t value) {
    return static_cast<std::uint8_t>(value << 1 ^ (value & 0x80 ? 0x1D : 0));
}

std::size_t p_offset(std::size_t word, std::size_t i) { return header + word + p_words * i; }

std::size_t q_offset(std::size_t word, std::size_t i) {
    if (i >= q_length - 2) return q_parity + word + q_words * (i - (q_length - 2));
    // Word 3, i = 1 gives 12 + 2 * (43 + 44) + 1 = 187; the remainder wraps the diagonal within
    // the bytes before the Q parity.
    return header + (2 * (43 * (word / 2) + 44 * i)) % q_span + word % 2;
}

enum class word_state { checks, corrected, beyond_repair };

// A word with one wrong byte v_j = c_j + e has the syndromes s0 = e and
// s1 = e alpha^(n-1-j): their quotient gives j.
word_state correct_word(std::uint8_t* sector, std::size_t word, std::size_t length,
                        std::size_t (*offset)(std::size_t, std::size_t)) {
    std::uint8_t s0 = 0, s1 = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t value = sector[offset(word, i)];
        s0 ^= value;
        s1 = times_alpha(s1) ^ value;
    }
    if (s0 == 0 && s1 == 0) return word_state::checks;
    // One wrong byte makes both syndromes nonzero.
    if (s0 == 0 || s1 == 0) return word_state::beyond_repair;
    // In a P word, an error of 1 at j = 20 gives s0 = 1, s1 = 32: power 5, and 26 - 1 - 5 = 20.
    const auto power = static_cast<std::size_t>((logarithm[s1] - logarithm[s0] + 255) % 255);
    if (power >= length) return word_state::beyond_repair;
    sector[offset(word, length - 1 - power)] ^= s0;
    return word_state::corrected;
}

}  // namespace

bool correct_by_ecc(std::uint8_t* sector) {
    // No parity word covers the sync.
    std::copy(sector_sync.begin(), sector_sync.end(), sector);
    // Mode 2 leaves its header out of the parity: zeros stand in for it.
    std::array<std::uint8_t, 4> kept_header{};
    const bool mode_2 = sector[header_mode] == 2;
    if (mode_2) {
        std::copy(sector + header, sector + header + 4, kept_header.begin());
        std::fill(sector + header, sector + header + 4, 0);
    }
    constexpr int most_rounds = 8;
    bool whole = false;
    for (int round = 0; round < most_rounds && !whole; ++round) {
        bool changed = false;
        whole = true;
        for (std::size_t word = 0; word < p_words; ++word) {
            const word_state state = correct_word(sector, word, p_length, p_offset);
            changed = changed || state == word_state::corrected;
            whole = whole && state == word_state::checks;
        }
        for (std::size_t word = 0; word < q_words; ++word) {
            const word_state state = correct_word(sector, word, q_length, q_offset);
            changed = changed || state == word_state::corrected;
            whole = whole && state == word_state::checks;
        }
        // Another round would only repeat this one.
        if (!changed) break;
    }
    if (mode_2) std::copy(kept_header.begin(), kept_header.end(), sector + header);
    // True only after a round with no correction; on false, the sector keeps whatever was changed.
    return whole;
}

}  // namespace simmforge
