// The real executable among sources it cannot read and standard streams it
// cannot write: it never reports a success it did not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "early_closing_pipe.hpp"
#include "expected_run.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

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
    std::string reason;  // the system's words for each failure
};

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
bool five_open_files_at_most(const scratch_folder&, tool_options& options) {
    // The three standard streams, the image and its folder: no room for a
    // source.
    options.open_file_limit = 5;
    // An emulator needs files of its own.
    return can_shape_the_process() && !tool_runs_under_an_emulator();
}

class unreadable_source : public ::testing::TestWithParam<unreadable_case> {};

TEST_P(unreadable_source, is_reported_and_the_whole_image_still_written) {
    if (std::string_view(GetParam().name) == "folder_in_its_place")
        SKIP_ON_WASI(
            "a folder in a source's place gives another reason: Capabilities insufficient");
    const unreadable_case& param = GetParam();
    scratch_folder folder;
    make_cd(folder);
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
                  transcript_through_block(12, param.unreadable, param.input_path, param.reason) +
                  lost_lines(param.unreadable, param.input_path) +
                  finished_with_unread_sources("image.nv"));
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    const bool sources_under_input = param.input_path == "cd/";
    for (std::size_t n = 0; n < 12; ++n) {
        const bool unread = std::find(param.unreadable.begin(), param.unreadable.end(), n) !=
                            param.unreadable.end();
        expect_block(image, n, sources_under_input && !unread ? sources[n] : bytes{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    causes, unreadable_source,
    ::testing::Values(
        unreadable_case{
            "folder_in_its_place", "cd/", {2}, folder_in_the_place_of_30, "", folder_read_reason()},
        unreadable_case{"no_read_permission",
                        "cd/",
                        {5},
                        no_read_permission_on_41,
                        "read permission is not enforced here (running as root, or Windows)",
                        "Permission denied"}),
    case_name{});

// Over an older image, an image with a source that could not be read is
// not put in place: the older one stays byte for byte, and the closing
// lines name what the new one lost and that the older is kept.
TEST(unreadable_source, over_an_older_image_keeps_it) {
    SKIP_ON_WASI("a folder in a source's place gives another reason: Capabilities insufficient");
    scratch_folder folder;
    make_cd(folder);
    write_file(folder / "cd" / "10", random_bytes(3000, 10));
    fs::create_directory(folder / "cd" / "30");
    fs::create_directory(folder / "cd" / "61");
    const bytes older = random_bytes(5000, 98);
    write_file(folder / "image.nv", older);

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 251);
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", "image.nv") +
                  transcript_through_block(12, {2, 9}, "cd/", folder_read_reason()) +
                  "SIMM3, side 1: 0xFF where 'cd/30' could not be read\n"
                  "SIMM6, side 2: 0xFF where 'cd/61' could not be read\n"
                  "The new image was not put in place at 'image.nv': the older image is kept.\n");
    EXPECT_TRUE(read_file(folder / "image.nv") == older);
}

class no_readable_source : public ::testing::TestWithParam<unreadable_case> {};

// A run that could open none of the sources that are there would write an
// image of nothing but 0xFF: the input is unusable, and an older image is
// the better one to keep.
TEST_P(no_readable_source, leaves_the_older_image_as_it_was) {
    if (std::string_view(GetParam().name) == "name_longer_than_the_system_takes")
        SKIP_ON_WASI("a name too long gives another reason");
    const unreadable_case& param = GetParam();
    scratch_folder folder;
    make_cd(folder);
    write_file(folder / "cd" / "10", random_bytes(3000, 10));
    write_file(folder / "cd" / "71", random_bytes(3000, 71));
    const bytes older = random_bytes(5000, 99);
    write_file(folder / "image.nv", older);
    tool_options options;
    if (!param.prepare(folder, options)) GTEST_SKIP() << param.why_not;

    const tool_result result = run_in(folder, {param.input_path, "image.nv"}, options);

    EXPECT_EQ(result.status, 250);
    EXPECT_EQ(result.standard_output,
              banner + echo(param.input_path, "image.nv") +
                  transcript_through_block(12, param.unreadable, param.input_path, param.reason) +
                  "Error:  Input '" + param.input_path +
                  "' cannot be used: none of its source files could be read\n" +
                  "Reason:  " + param.reason + "\n");
    EXPECT_TRUE(read_file(folder / "image.nv") == older);
    EXPECT_EQ(new_files_left(folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    causes, no_readable_source,
    ::testing::Values(unreadable_case{"name_longer_than_the_system_takes",
                                      "cd/" + std::string(300, 'n') + "/", every_block, posix_only,
                                      "Windows reports a name that is too long as not found",
                                      "File name too long"},
                      unreadable_case{
                          "too_many_open_files", "cd/", every_block, five_open_files_at_most,
                          "no open file limit for the tool alone on this platform or under an "
                          "emulator",
                          "Too many open files"}),
    case_name{});

enum class transcript_sink { closed, full_device, pipe_whose_reader_left };

struct sink_case {
    const char* name;
    transcript_sink sink;
};

class unwritable_transcript : public ::testing::TestWithParam<sink_case> {};

TEST_P(unwritable_transcript, changes_neither_the_image_nor_the_status) {
    if (!can_shape_the_process()) GTEST_SKIP() << "standard output is not shaped on this platform";
    scratch_folder folder;
    make_cd(folder);
    const bytes ten = random_bytes(2 * mib + 3, 10);
    write_file(folder / "cd" / "10", ten);
    tool_options options;
    std::unique_ptr<early_closing_pipe> pipe;
    switch (GetParam().sink) {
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

INSTANTIATE_TEST_SUITE_P(sinks, unwritable_transcript,
                         ::testing::Values(sink_case{"closed", transcript_sink::closed},
                                           sink_case{"full_device", transcript_sink::full_device},
                                           sink_case{"pipe_whose_reader_left",
                                                     transcript_sink::pipe_whose_reader_left}),
                         case_name{});

}  // namespace
}  // namespace simmforge::testing
