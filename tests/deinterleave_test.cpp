#include "deinterleave.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "test_files.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

using kernel = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);

struct kernel_case {
    const char* name;
    std::size_t ways;
    kernel split;
};

class deinterleave_kernels : public ::testing::TestWithParam<kernel_case> {};

// Every count from none to a few wide steps past the 16 indices the wide
// form takes at once, into banks spaced `stride` apart in a buffer whose
// other bytes must stay untouched.
TEST_P(deinterleave_kernels, put_byte_j_times_ways_plus_w_at_index_j_of_bank_w) {
    const auto& [name, ways, split] = GetParam();
    constexpr std::size_t stride = 100;
    for (std::size_t count = 0; count <= 70; ++count) {
        const bytes source = random_bytes(count * ways, static_cast<std::uint32_t>(count));
        bytes banks(ways * stride, 0xA5);
        split(source.data(), count, banks.data(), stride);
        for (std::size_t w = 0; w < ways; ++w)
            for (std::size_t j = 0; j < stride; ++j)
                ASSERT_EQ(banks[w * stride + j], j < count ? source[j * ways + w] : 0xA5)
                    << name << ": count " << count << ", bank " << w << ", index " << j;
    }
}

std::vector<kernel_case> kernels() {
    std::vector<kernel_case> cases{{"portable_2", 2, deinterleave_portable<2>},
                                   {"portable_4", 4, deinterleave_portable<4>},
                                   {"chosen_2", 2, deinterleave<2>},
                                   {"chosen_4", 4, deinterleave<4>}};
#ifdef SIMMFORGE_HAVE_SSE2
    cases.push_back({"sse2_2", 2, deinterleave_sse2<2>});
    cases.push_back({"sse2_4", 4, deinterleave_sse2<4>});
#endif
#ifdef SIMMFORGE_HAVE_NEON
    cases.push_back({"neon_2", 2, deinterleave_neon<2>});
    cases.push_back({"neon_4", 4, deinterleave_neon<4>});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(all, deinterleave_kernels, ::testing::ValuesIn(kernels()), case_name{});

}  // namespace
}  // namespace simmforge::testing
