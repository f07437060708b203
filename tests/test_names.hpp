// Names for the cases of parameterized tests: every case struct of the
// tests has a `name`, which names the test and is printed for the case.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace simmforge::testing {

template <typename test_case>
concept named_case = requires(const test_case& c) {
    std::string(c.name);
};

// For INSTANTIATE_TEST_SUITE_P: the case's own name.
struct case_name {
    template <named_case test_case>
    std::string operator()(const ::testing::TestParamInfo<test_case>& info) const {
        return info.param.name;
    }
};

// GoogleTest prints a failing case with this instead of its raw bytes.
template <named_case test_case>
void PrintTo(const test_case& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace simmforge::testing
