#include "source_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

struct separator_case {
    const char* name;
    std::string input_path;
    std::string with_separator;
};

class trailing_separator : public ::testing::TestWithParam<separator_case> {};

TEST_P(trailing_separator, is_added_only_where_none_ends_the_path) {
    EXPECT_EQ(with_trailing_separator(GetParam().input_path), GetParam().with_separator);
}

// After \\?\ Windows takes no slash for a separator, so a backslash is added;
// on Windows a path in backslashes alone gets one too, where on POSIX a
// backslash is part of a name.
constexpr bool windows = std::filesystem::path::preferred_separator == '\\';

INSTANTIATE_TEST_SUITE_P(
    paths, trailing_separator,
    ::testing::Values(
        separator_case{"plain", "cd", "cd/"}, separator_case{"empty", "", "./"},
        separator_case{"long_path_prefix", "\\\\?\\C:\\games\\cd", "\\\\?\\C:\\games\\cd\\"},
        separator_case{"long_path_prefix_with_backslash", "\\\\?\\C:\\cd\\", "\\\\?\\C:\\cd\\"},
        separator_case{"long_path_prefix_with_slash", "\\\\?\\C:\\cd/", "\\\\?\\C:\\cd/"},
        separator_case{"mixed", "C:\\games/cd", "C:\\games/cd/"},
        separator_case{"backslashes_alone", "C:\\games\\cd",
                       windows ? "C:\\games\\cd\\" : "C:\\games\\cd/"},
        separator_case{"prefix_elsewhere_in_the_path", "cd\\\\?\\x",
                       windows ? "cd\\\\?\\x\\" : "cd\\\\?\\x/"}),
    case_name{});

}  // namespace
}  // namespace simmforge::testing
