// The check of all of a CHD's data: whatever order the hunks come in,
// each is hashed once, in order, cut to the logical size, against SHA-1
// digests worked out by hand.
#include <gtest/gtest.h>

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
// logical five.
std::vector<std::uint8_t> hunk_bytes(std::uint64_t hunk) {
    const std::string all = "abcdeX";
    return {all.begin() + 2 * static_cast<long>(hunk),
            all.begin() + 2 * static_cast<long>(hunk) + 2};
}

struct check_case {
    const char* name;
    std::uint64_t logical_bytes;
    sha1_digest expected;
    std::vector<std::uint64_t> followed;  // in the decoders' order
    int failing;                          // the hunk that fails, or -1
    std::uint64_t next;                   // the first hunk left to hand over
    bool passes;
};

class check : public ::testing::TestWithParam<check_case> {};

// Only the next hunk is hashed; whoever drives the check hands over the
// rest from next() on, as a CHD's reading does at its end.
TEST_P(check, hashes_each_hunk_in_its_turn_and_leaves_the_rest) {
    chd_check data(GetParam().logical_bytes, 2, GetParam().expected);
    const auto follow = [&](std::uint64_t hunk) {
        data.follow(hunk, static_cast<int>(hunk) != GetParam().failing, hunk_bytes(hunk));
    };
    for (const std::uint64_t hunk : GetParam().followed) follow(hunk);
    EXPECT_EQ(data.next(), GetParam().next);
    while (data.next() < data.hunks()) follow(data.next());
    EXPECT_EQ(data.passed(), GetParam().passes);
    EXPECT_EQ(data.passed(), GetParam().passes);  // and says so again
}

INSTANTIATE_TEST_SUITE_P(
    hunks, check,
    ::testing::Values(check_case{"none_followed", 5, sha1_of_abcde, {}, -1, 0, true},
                      check_case{"all_in_order", 5, sha1_of_abcde, {0, 1, 2}, -1, 3, true},
                      check_case{"one_twice", 5, sha1_of_abcde, {0, 0, 1}, -1, 2, true},
                      // Those before their turn are left for the end.
                      check_case{"the_middle_one_first", 5, sha1_of_abcde, {1, 0}, -1, 1, true},
                      check_case{"backwards", 5, sha1_of_abcde, {2, 1, 0}, -1, 1, true},
                      check_case{"cut_within_a_hunk", 3, sha1_of_abc, {0, 1}, -1, 2, true},
                      check_case{"another_digest", 3, sha1_of_abcde, {0, 1}, -1, 2, false},
                      // A hunk that fails ends the hashing: nothing is left to hand over.
                      check_case{"a_hunk_that_fails", 5, sha1_of_abcde, {0, 1}, 1, 3, false},
                      check_case{
                          "a_hunk_that_fails_out_of_turn", 5, sha1_of_abcde, {2}, 2, 0, false}),
    case_name{});

}  // namespace
}  // namespace simmforge::testing
