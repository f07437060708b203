// Runs the real simmforge executable in a child process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace simmforge::testing {

struct tool_result {
    // The exit status as a shell sees it: 0 to 255.
    int status = -1;
    std::string standard_output;
    std::string standard_error;
};

struct tool_options {
    // The child's working folder; the test's own when empty.
    std::filesystem::path working_folder;
    // Where supported, the largest file the child may write, in bytes; a
    // write beyond it fails as on a full disk.
    std::optional<std::uint64_t> file_size_limit;
    // Where supported, the most address space the child may map, in bytes.
    std::optional<std::uint64_t> address_space_limit;
};

// Runs the tool with these arguments (the program name is added).
tool_result run_tool(const std::vector<std::string>& arguments, const tool_options& options = {});

// Whether run_tool can apply a file size limit on this platform.
bool can_limit_file_size();
// Whether run_tool can apply an address space limit to the tool as built.
bool can_limit_address_space();

}  // namespace simmforge::testing
