// The check of all of a CHD's data: whatever the reader hands over, and in
// whatever order, every hunk is hashed once, in order, cut to the logical
// size, against SHA-1 digests worked out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "chd_check.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

using simmforge::testing::PrintTo;

// SHA-1 of "abcde" (FIPS 180's "abc" test extended) and of "abc".
constexpr sha1_digest sha1_of_abcde = {0x03, 0xde, 0x6c, 0x57, 0x0b, 0xfe, 0x24, 0xbf, 0xc3, 0x28,
                                       0xcc, 0xd7, 0xca, 0x46, 0xb7, 0x6e, 0xad, 0xaf, 0x43, 0x34};
constexpr sha1_digest sha1_of_abc = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                     0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};

// Three hunks of two bytes, "ab", "cd" and "e" with one byte past the
// logical five; `failing` fails its decoding.
std::vector<std::uint8_t> hunk_bytes(std::uint64_t hunk) {
    const std::string all = "abcdeX";
    return {all.begin() + 2 * static_cast<long>(hunk),
            all.begin() + 2 * static_cast<long>(hunk) + 2};
}

struct check_case {
    const char* name;
    std::uint64_t logical_bytes;
    sha1_digest expected;
    std::vector<std::uint64_t> offered;  // in the reader's order
    int failing;                         // the hunk that fails, or -1
    bool passes;
    std::vector<int> decodes;  // of each hunk, by the check itself
};

class check : public ::testing::TestWithParam<check_case> {
protected:
    // Counts each hunk's decodings, on whatever thread.
    std::function<chd_check::hunk_decoder()> counting_decoder() {
        return [this] {
            return [this](std::uint64_t hunk, std::vector<std::uint8_t>& out) {
                const std::lock_guard lock(mutex_);
                ++decoded_.at(hunk);
                out = hunk_bytes(hunk);
                return static_cast<int>(hunk) != GetParam().failing;
            };
        };
    }

    std::mutex mutex_;
    std::vector<int> decoded_ = std::vector<int>(3, 0);
};

TEST_P(check, hashes_every_hunk_once_in_order) {
    chd_check data(GetParam().logical_bytes, 2, GetParam().expected, counting_decoder(), 0, 0);
    for (const std::uint64_t hunk : GetParam().offered) data.offer(hunk, hunk_bytes(hunk));

    EXPECT_EQ(data.passed(), GetParam().passes);
    EXPECT_EQ(decoded_, GetParam().decodes);
}

// With threads of its own, the check decodes every hunk it hashes once,
// whatever the reader offers; past a hunk that fails, one may be decoded
// ahead or not.
TEST_P(check, with_threads_decodes_every_hunk_itself_once) {
    {
        chd_check data(GetParam().logical_bytes, 2, GetParam().expected, counting_decoder(), 2, 4);
        for (const std::uint64_t hunk : GetParam().offered) data.offer(hunk, hunk_bytes(hunk));
        EXPECT_EQ(data.passed(), GetParam().passes);
    }
    const std::size_t needed = GetParam().failing >= 0
                                   ? static_cast<std::size_t>(GetParam().failing) + 1
                                   : (GetParam().logical_bytes + 1) / 2;
    for (std::size_t hunk = 0; hunk < decoded_.size(); ++hunk)
        EXPECT_TRUE(decoded_[hunk] == 1 || (hunk >= needed && decoded_[hunk] == 0)) << hunk;
}

INSTANTIATE_TEST_SUITE_P(
    hunks, check,
    ::testing::Values(
        check_case{"none_offered", 5, sha1_of_abcde, {}, -1, true, {1, 1, 1}},
        check_case{"all_offered", 5, sha1_of_abcde, {0, 1, 2}, -1, true, {0, 0, 0}},
        check_case{"the_middle_one_offered", 5, sha1_of_abcde, {1}, -1, true, {1, 0, 1}},
        // Those before the first offered are decoded for it.
        check_case{"offered_backwards", 5, sha1_of_abcde, {2, 1, 0}, -1, true, {1, 1, 0}},
        check_case{"cut_within_a_hunk", 3, sha1_of_abc, {}, -1, true, {1, 1, 0}},
        check_case{"another_digest", 3, sha1_of_abcde, {}, -1, false, {1, 1, 0}},
        check_case{"a_hunk_that_fails", 5, sha1_of_abcde, {0}, 2, false, {0, 1, 1}}),
    case_name{});

}  // namespace
}  // namespace simmforge::testing
