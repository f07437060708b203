// The POSIX child: fork, point its standard streams at files, exec.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "test_files.hpp"
#include "tool_process.hpp"

#ifndef SIMMFORGE_EXECUTABLE
#error "SIMMFORGE_EXECUTABLE must name the tool under test"
#endif

namespace simmforge::testing {
namespace {

// In the child: tells the parent through `report` that it could not start
// the tool, and ends.
[[noreturn]] void fail_to_start(int report) {
    const int error = errno;
    [[maybe_unused]] const auto written = write(report, &error, sizeof error);
    _exit(127);
}

// In the child: an empty /dev for it alone.
void hide_the_null_device(int report) {
#ifdef __linux__
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("none", "/dev", "tmpfs", 0, nullptr) == 0)
        return;
#else
    errno = ENOSYS;
#endif
    fail_to_start(report);
}

void set_limit(int resource, std::uint64_t bytes, int report) {
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(resource, &limit) != 0) fail_to_start(report);
}

// The program that starts the tool: the tool itself, or the emulator that
// the build runs its programs under, followed by the tool.
std::vector<std::string> tool_command() {
    std::vector<std::string> command{SIMMFORGE_EMULATOR};
    command.emplace_back(SIMMFORGE_EXECUTABLE);
    return command;
}

constexpr bool sanitized_address_space() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

}  // namespace

std::string tool_executable() { return SIMMFORGE_EXECUTABLE; }

bool can_limit_file_size() { return true; }
bool can_shape_the_process() { return true; }
std::string folder_read_reason() { return "Is a directory"; }
bool tool_runs_under_an_emulator() { return tool_command().size() > 1; }

// An emulator, and a sanitizer's shadow memory, need far more address space
// than any limit that could still starve the tool of its working buffer.
bool can_limit_address_space() {
    return !tool_runs_under_an_emulator() && !sanitized_address_space();
}

tool_result run_tool(const std::vector<std::string>& arguments, const tool_options& options) {
    scratch_folder capture;
    const std::string out_path = (capture / "stdout").string();
    const std::string err_path = (capture / "stderr").string();

    std::vector<std::string> argv_strings = tool_command();
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(argv_strings.size() + 1);
    for (auto& argument : argv_strings) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Closed by a successful exec; what the child writes there says why it
    // could not start the tool.
    int report[2];
    if (pipe(report) != 0) throw std::runtime_error("pipe failed");
    for (const int end : report) fcntl(end, F_SETFD, FD_CLOEXEC);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        const int out = options.standard_output
                            ? open(options.standard_output->c_str(), O_WRONLY | O_CREAT, 0600)
                            : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0)
            fail_to_start(report[1]);
        // Nothing else this process has open goes to the tool, so that an
        // open file limit counts its standard streams alone.
        for (int descriptor = 3; descriptor < 1024; ++descriptor)
            if (descriptor != report[1]) close(descriptor);
        if (!options.working_folder.empty() && chdir(options.working_folder.c_str()) != 0)
            fail_to_start(report[1]);
        if (options.without_null_device) hide_the_null_device(report[1]);
        if (options.close_standard_output) close(1);
        if (options.file_size_limit) set_limit(RLIMIT_FSIZE, *options.file_size_limit, report[1]);
        if (options.address_space_limit)
            set_limit(RLIMIT_AS, *options.address_space_limit, report[1]);
        if (options.open_file_limit) set_limit(RLIMIT_NOFILE, *options.open_file_limit, report[1]);
        if (options.stack_limit) set_limit(RLIMIT_STACK, *options.stack_limit, report[1]);
        // The tool gets the signal dispositions a shell in the foreground
        // gives, whatever this test runner was started with.
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
            signal(signal_number, SIG_DFL);
        for (const int signal_number : options.ignored_signals) signal(signal_number, SIG_IGN);
        execv(argv[0], argv.data());
        fail_to_start(report[1]);
    }
    close(report[1]);
    int start_error = 0;
    ssize_t got = 0;
    while ((got = read(report[0], &start_error, sizeof start_error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got > 0) {
        waitpid(child, nullptr, 0);
        throw std::runtime_error("cannot start " + argv_strings[0] + ": " +
                                 std::strerror(start_error));
    }
    if (options.on_start) options.on_start(child);
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");

    tool_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // A device such as /dev/full is not read back.
    const std::filesystem::path shown = options.standard_output.value_or(out_path);
    if (std::filesystem::is_regular_file(shown)) result.standard_output = read_text(shown);
    result.standard_error = read_text(err_path);
    return result;
}

}  // namespace simmforge::testing
