// The documents that list the exit statuses list each one the tool has,
// read from the tool's own definition of them: the README's table, the
// manual page's EXIT STATUS and the Windows notes.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "test_files.hpp"

namespace simmforge::testing {
namespace {

std::string text_of(const std::string& file) {
    const bytes content = project_file(file);
    return {content.begin(), content.end()};
}

// Each status of the driver's enum exit_status, by its name.
std::map<std::string, int> statuses() {
    const std::string driver = text_of("src/simmforge.cpp");
    const std::string::size_type start = driver.find("enum exit_status");
    const std::string body = driver.substr(start, driver.find("};", start) - start);
    std::map<std::string, int> found;
    const std::regex entry(R"((\w+) = (-?\d+),)");
    for (std::sregex_iterator at(body.begin(), body.end(), entry), end; at != end; ++at)
        found[(*at)[1]] = std::stoi((*at)[2]);
    return found;
}

TEST(documents, list_every_exit_status) {
    const std::map<std::string, int> all = statuses();
    ASSERT_GE(all.size(), 8U);
    const std::string readme = text_of("README.md"), manual = text_of("doc/simmforge.1"),
                      windows = text_of("packaging/README-windows.txt");
    for (const auto& [name, status] : all) {
        SCOPED_TRACE(name);
        const std::string low_bits = std::to_string(status & 0xFF);
        EXPECT_NE(readme.find("| " + std::to_string(status) + " | " + low_bits + " |"),
                  std::string::npos);
        EXPECT_NE(manual.find(status < 0 ? ".BR \\-" + std::to_string(-status) + " \"" + " (" +
                                               low_bits + ")\""
                                         : ".B " + std::to_string(status) + "\n"),
                  std::string::npos);
        // "-4 not enough memory", "1 with --verify": the number, then words.
        EXPECT_TRUE(std::regex_search(
            windows, std::regex("(^|[ ;(])" + std::to_string(status) + " [a-z(-]")));
    }
}

}  // namespace
}  // namespace simmforge::testing
