// Runs the real simmforge executable in a child process: fork and exec on
// POSIX (tool_process_posix.cpp), CreateProcessW on Windows
// (tool_process_windows.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // Where supported, the most stack the child may use, in bytes.
    std::optional<std::uint64_t> stack_limit;
    // Where supported, the most files the child may have open at once.
    std::optional<std::uint64_t> open_file_limit;
    // Standard output goes to this path, opened for writing (created if need
    // be, not truncated), instead of being captured; the result's
    // standard_output is then what that path holds afterwards, if it is a
    // regular file.  Anything but a regular file needs can_shape_the_process().
    std::optional<std::filesystem::path> standard_output;
    // Where supported, the child starts with its standard output closed.
    bool close_standard_output = false;
    // Where supported (Linux, as root), the child runs in a mount namespace
    // of its own in which /dev is empty, so that there is no null device.
    // run_tool throws when the system does not allow that.
    bool without_null_device = false;
    // Where supported (POSIX), signals the child starts with ignored, as
    // nohup starts a program; every other signal has its default action.
    std::vector<int> ignored_signals;
    // Called with the child's process id once it has started, before it is
    // waited for.
    std::function<void(long process_id)> on_start;
};

// Runs the tool with these arguments (the program name is added); throws
// when the tool cannot be started at all.
tool_result run_tool(const std::vector<std::string>& arguments, const tool_options& options = {});

// The path of the tool under test, for a test that starts it through a shell.
std::string tool_executable();

// Whether run_tool can apply a file size limit on this platform.
bool can_limit_file_size();
// Whether run_tool can apply an address space limit to the tool as built.
bool can_limit_address_space();
// Whether the tool runs under an emulator (qemu for a cross build).
bool tool_runs_under_an_emulator();
// Whether run_tool can apply the POSIX-only options: an open file limit,
// standard output closed or sent to a device or a pipe, ignored signals.
bool can_shape_the_process();

// The system's words for a folder read as a source: POSIX opens it and
// fails the read, Windows refuses to open it.
std::string folder_read_reason();

}  // namespace simmforge::testing
