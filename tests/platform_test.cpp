// The real executable among odd sources, odd standard streams and signals:
// it never reports a success it did not have, and never leaves an
// incomplete image behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "early_closing_pipe.hpp"
#include "tool_run.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace simmforge::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::size_t> every_block{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

struct unreadable_case {
    const char* name;
    std::string input_path;               // the first argument, separator included
    std::vector<std::size_t> unreadable;  // the blocks whose source is reported
    // Sets the case up in a folder that holds cd/10 and cd/71; false when
    // this platform or user cannot show it.
    bool (*prepare)(const scratch_folder&, tool_options&);
    const char* why_not;
};

void PrintTo(const unreadable_case& c, std::ostream* os) { *os << c.name; }

bool folder_in_the_place_of_30(const scratch_folder& folder, tool_options&) {
    fs::create_directory(folder / "cd" / "30");
    return true;
}
bool no_read_permission_on_41(const scratch_folder& folder, tool_options&) {
    write_file(folder / "cd" / "41", random_bytes(1000, 41));
    fs::permissions(folder / "cd" / "41", fs::perms::none);
    // Root reads it all the same, and Windows has no such permission.
    return !std::ifstream(folder / "cd" / "41");
}
bool posix_only(const scratch_folder&, tool_options&) { return can_shape_the_process(); }
bool four_open_files_at_most(const scratch_folder&, tool_options& options) {
    // The three standard streams and the image: no room for a source.
    options.open_file_limit = 4;
    // An emulator needs files of its own.
    return can_shape_the_process() && !tool_runs_under_an_emulator();
}

class unreadable_source : public ::testing::TestWithParam<unreadable_case> {};

TEST_P(unreadable_source, is_reported_and_the_whole_image_still_written) {
    const unreadable_case& param = GetParam();
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    std::array<bytes, 12> sources;
    sources[0] = random_bytes(3000, 10);
    sources[11] = random_bytes(3000, 71);
    write_file(folder / "cd" / "10", sources[0]);
    write_file(folder / "cd" / "71", sources[11]);
    tool_options options;
    if (!param.prepare(folder, options)) GTEST_SKIP() << param.why_not;

    const tool_result result = run_in(folder, {param.input_path, "image.nv"}, options);

    EXPECT_EQ(result.status, 251);
    EXPECT_EQ(result.standard_output,
              banner + echo(param.input_path, "image.nv") +
                  transcript_through_block(12, param.unreadable, param.input_path) +
                  "\nFinished.\n\n");
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    const bool sources_under_input = param.input_path == "cd/";
    for (std::size_t n = 0; n < 12; ++n) {
        const bool unread = std::find(param.unreadable.begin(), param.unreadable.end(), n) !=
                            param.unreadable.end();
        expect_block(image, n, sources_under_input && !unread ? sources[n] : bytes{});
    }
}

std::string unreadable_name(const ::testing::TestParamInfo<unreadable_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    causes, unreadable_source,
    ::testing::Values(
        unreadable_case{"folder_in_its_place", "cd/", {2}, folder_in_the_place_of_30, ""},
        unreadable_case{"no_read_permission",
                        "cd/",
                        {5},
                        no_read_permission_on_41,
                        "read permission is not enforced here (running as root, or Windows)"},
        unreadable_case{"name_longer_than_the_system_takes", "cd/" + std::string(300, 'n') + "/",
                        every_block, posix_only,
                        "Windows reports a name that is too long as not found"},
        unreadable_case{
            "too_many_open_files", "cd/", every_block, four_open_files_at_most,
            "no open file limit for the tool alone on this platform or under an emulator"}),
    unreadable_name);

TEST(named_pipe_source, without_a_writer_reads_as_empty_instead_of_hanging) {
    if (!can_shape_the_process()) GTEST_SKIP() << "no named pipes in the file system here";
#ifndef _WIN32
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    ASSERT_EQ(mkfifo((folder / "cd" / "10").c_str(), 0600), 0);
    const bytes twenty = random_bytes(5000, 20);
    write_file(folder / "cd" / "20", twenty);

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("cd/", "image.nv"));
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    expect_block(image, 0, {});
    expect_block(image, 1, twenty);
#endif
}

enum class transcript_sink { closed, full_device, pipe_whose_reader_left };

void PrintTo(transcript_sink sink, std::ostream* os) { *os << static_cast<int>(sink); }

class unwritable_transcript : public ::testing::TestWithParam<transcript_sink> {};

TEST_P(unwritable_transcript, changes_neither_the_image_nor_the_status) {
    if (!can_shape_the_process()) GTEST_SKIP() << "standard output is not shaped on this platform";
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    const bytes ten = random_bytes(2 * mib + 3, 10);
    write_file(folder / "cd" / "10", ten);
    tool_options options;
    std::unique_ptr<early_closing_pipe> pipe;
    switch (GetParam()) {
        case transcript_sink::closed:
            options.close_standard_output = true;
            break;
        case transcript_sink::full_device:
            if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
            options.standard_output = "/dev/full";
            break;
        case transcript_sink::pipe_whose_reader_left:
            pipe = std::make_unique<early_closing_pipe>(folder);
            options.standard_output = pipe->path();
            break;
    }

    // Long paths make the transcript longer than a stream buffer, which a
    // closed standard output once let flush into the image.
    const std::string output = std::string(200, 'o') + ".nv";
    const tool_result result = run_in(folder, {"cd", output}, options);

    EXPECT_EQ(result.status, 0);
    const bytes image = read_file(folder / output);
    ASSERT_EQ(image.size(), complete_image_size);
    EXPECT_TRUE(all_erased(image.begin(), image.begin() + 0x400));
    expect_block(image, 0, ten);
    expect_block(image, 11, {});
}

std::string sink_name(const ::testing::TestParamInfo<transcript_sink>& info) {
    constexpr std::array names{"closed", "full_device", "pipe_whose_reader_left"};
    return names.at(static_cast<std::size_t>(info.param));
}

INSTANTIATE_TEST_SUITE_P(sinks, unwritable_transcript,
                         ::testing::Values(transcript_sink::closed, transcript_sink::full_device,
                                           transcript_sink::pipe_whose_reader_left),
                         sink_name);

struct standard_output_case {
    const char* name;
    std::string output;
    // Standard output goes to this file in the folder, or else, when
    // `through_pipe`, into a pipe, or else to the usual capture file.
    std::string standard_output_file;
    bool through_pipe;
};

void PrintTo(const standard_output_case& c, std::ostream* os) { *os << c.name; }

class output_is_standard_output : public ::testing::TestWithParam<standard_output_case> {};

TEST_P(output_is_standard_output, is_refused_before_anything_is_written) {
    const standard_output_case& param = GetParam();
    if (param.through_pipe && !can_shape_the_process())
        GTEST_SKIP() << "standard output cannot be a pipe here";
    if (param.output.starts_with("/") && !fs::exists(param.output))
        GTEST_SKIP() << "no " << param.output << " here";
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    write_file(folder / "cd" / "10", random_bytes(1000, 10));
    tool_options options;
    std::unique_ptr<early_closing_pipe> pipe;
    if (param.through_pipe) {
        pipe = std::make_unique<early_closing_pipe>(folder);
        options.standard_output = pipe->path();
    } else if (!param.standard_output_file.empty()) {
        options.standard_output = folder / param.standard_output_file;
    }

    const tool_result result = run_in(folder, {"cd", param.output}, options);

    EXPECT_EQ(result.status, 254);
    if (!param.through_pipe) {
        EXPECT_EQ(result.standard_output, banner + echo("cd/", param.output) + "Error:  File '" +
                                              param.output + "' is the standard output\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    spellings, output_is_standard_output,
    ::testing::Values(standard_output_case{"dev_stdout", "/dev/stdout", "", false},
                      standard_output_case{"proc_self_fd_1", "/proc/self/fd/1", "", false},
                      standard_output_case{"the_same_file", "transcript.txt", "transcript.txt",
                                           false},
                      standard_output_case{"dev_stdout_into_a_pipe", "/dev/stdout", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(output_is_standard_output, is_accepted_when_both_are_the_null_device) {
    if (!can_shape_the_process()) GTEST_SKIP() << "standard output is not shaped on this platform";
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    tool_options options;
    options.standard_output = "/dev/null";
    EXPECT_EQ(run_in(folder, {"cd", "/dev/null"}, options).status, 0);
}

struct interruption_case {
    const char* name;
    int signal_number;
    int status;  // as a shell shows it: 128 plus the signal's number
};

void PrintTo(const interruption_case& c, std::ostream* os) { *os << c.name; }

class interruption : public ::testing::TestWithParam<interruption_case> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(interruption);

TEST_P(interruption, removes_the_incomplete_image_and_ends_as_the_signal_does) {
    if (!can_shape_the_process()) GTEST_SKIP() << "no POSIX signals on this platform";
#ifndef _WIN32
    // Source 30 is a named pipe whose writer never writes, so the run waits
    // in block 3, with two blocks of the image written.  The writer waits in
    // open() until the tool opens the pipe, so it is there before the tool
    // reads.
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    const std::string pipe = (folder / "cd" / "30").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::promise<int> writer_opened;
    std::future<int> writer = writer_opened.get_future();
    std::thread writing_end([&] { writer_opened.set_value(open(pipe.c_str(), O_WRONLY)); });
    tool_options options;
    options.on_start = [&](long process_id) {
        if (writer.wait_for(std::chrono::minutes(1)) == std::future_status::ready)
            kill(static_cast<pid_t>(process_id), GetParam().signal_number);
    };

    const tool_result result = run_in(folder, {"cd", "image.nv"}, options);
    // A writer still waiting for a reader is let go.
    const int release = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    writing_end.join();
    if (release >= 0) close(release);
    const int writer_descriptor = writer.get();
    if (writer_descriptor >= 0) close(writer_descriptor);

    EXPECT_GE(writer_descriptor, 0) << "the tool never opened the pipe";
    EXPECT_EQ(result.status, GetParam().status);
    // Everything printed up to the interruption is kept.
    EXPECT_EQ(result.standard_output, banner + echo("cd/", "image.nv") +
                                          transcript_through_block(2) + blocks[2].progress_message);
    EXPECT_FALSE(fs::exists(folder / "image.nv"));
#endif
}

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(signals, interruption,
                         ::testing::Values(interruption_case{"SIGINT", SIGINT, 130},
                                           interruption_case{"SIGTERM", SIGTERM, 143},
                                           interruption_case{"SIGHUP", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace simmforge::testing
