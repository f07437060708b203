// The outputs that are refused with status -2 before anything is written:
// one that cannot be opened, one of the sources, and standard output's own
// file or pipe.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disc_images.hpp"
#include "early_closing_pipe.hpp"
#include "expected_run.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

namespace fs = std::filesystem;

struct unopenable_case {
    const char* name;
    std::string output;
    std::string reason;  // the line after the refusal, if any
};

class unopenable_output : public ::testing::TestWithParam<unopenable_case> {};

TEST_P(unopenable_output, is_refused_after_the_echo) {
    scratch_folder folder;
    make_cd(folder);
    const std::string output = GetParam().output;
    const tool_result result = run_in(folder, {"cd", output});
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output, banner + echo("cd/", output) +
                                          file_error(output, "cannout be opened for writing") +
                                          GetParam().reason);
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "cd"), {}), 1);  // its 10 alone
}

// A folder that does not exist, and a file in the place of the folder.  (A
// folder in the place of the file takes the image named after the input.)
INSTANTIATE_TEST_SUITE_P(
    paths, unopenable_output,
    ::testing::Values(unopenable_case{"missing_folder", "missing/image.nv",
                                      "Error:  Folder 'missing' does not exist\n"},
                      unopenable_case{"file_as_its_folder", "cd/10/image.nv", ""}),
    case_name{});

// A second disc image given as the output (two discs dropped on the tool
// at once), or an archive, is refused, byte for byte as it was.
struct disc_image_output_case {
    const char* name;
    const char* output;
    bytes content;
};

bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

bytes iso_with_a_source() {
    iso_entry ten;
    ten.identifier = "10.;1";
    ten.content = random_bytes(5000, 10);
    return make_iso({ten});
}

class disc_image_output : public ::testing::TestWithParam<disc_image_output_case> {};

TEST_P(disc_image_output, is_refused_and_kept) {
    scratch_folder folder;
    write_file(folder / "game.iso", iso_with_a_source());
    write_file(folder / GetParam().output, GetParam().content);

    const tool_result result = run_in(folder, {"game.iso", GetParam().output});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.iso", GetParam().output) +
                  file_error(GetParam().output,
                             "is a disc image or an archive: give the NVRAM image a name of "
                             "its own"));
    EXPECT_TRUE(read_file(folder / GetParam().output) == GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    outputs, disc_image_output,
    ::testing::Values(
        disc_image_output_case{"iso", "other.iso", iso_with_a_source()},
        disc_image_output_case{"chd", "other.chd", chd_fixture("default.chd")},
        disc_image_output_case{"cue_sheet_without_its_track", "other.cue",
                               text_bytes("FILE \"other.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                          "    INDEX 01 00:00:00\n")},
        disc_image_output_case{"zip", "other.zip", text_bytes("PK\x03\x04 an archive")}),
    case_name{});

struct same_file_case {
    const char* name;
    std::string output;
    // Makes `output` lead to a source, if the platform allows; false if not.
    bool (*prepare)(const scratch_folder&);
};

bool nothing_to_prepare(const scratch_folder&) { return true; }
bool symbolic_link(const scratch_folder& folder) {
    std::error_code error;
    fs::create_symlink(fs::path("cd") / "10", folder / "link", error);
    return !error;
}
bool dangling_link(const scratch_folder& folder) {
    std::error_code error;
    fs::create_symlink(fs::path("cd") / "61", folder / "dangling", error);
    return !error;
}
bool hard_link(const scratch_folder& folder) {
    std::error_code error;
    fs::create_hard_link(folder / "cd" / "40", folder / "hard", error);
    return !error;
}

class output_is_a_source : public ::testing::TestWithParam<same_file_case> {};

TEST_P(output_is_a_source, is_refused_and_the_source_kept) {
    scratch_folder folder;
    make_cd(folder);
    const bytes ten = random_bytes(1000, 10);
    const bytes forty = random_bytes(2000, 40);
    write_file(folder / "cd" / "10", ten);
    write_file(folder / "cd" / "40", forty);
    if (!GetParam().prepare(folder)) GTEST_SKIP() << "links cannot be made here";
    const std::string output = GetParam().output;

    const tool_result result = run_in(folder, {"cd", output});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", output) + file_error(output, "is one of the source files"));
    EXPECT_EQ(read_file(folder / "cd" / "10"), ten);
    EXPECT_EQ(read_file(folder / "cd" / "40"), forty);
    // A source that did not exist is not made either.
    EXPECT_FALSE(fs::exists(folder / "cd" / "60"));
    EXPECT_FALSE(fs::exists(folder / "cd" / "61"));
}

INSTANTIATE_TEST_SUITE_P(
    spellings, output_is_a_source,
    ::testing::Values(same_file_case{"same_path", "cd/10", nothing_to_prepare},
                      same_file_case{"doubled_slash", "cd//40", nothing_to_prepare},
                      same_file_case{"dot_segments", "./cd/../cd/10", nothing_to_prepare},
                      same_file_case{"symbolic_link", "link", symbolic_link},
                      same_file_case{"hard_link", "hard", hard_link},
                      // Sources that do not exist yet: a later run would read the
                      // image back as them.
                      same_file_case{"missing_source", "cd/60", nothing_to_prepare},
                      same_file_case{"missing_source_by_another_spelling", "./cd/../cd//60",
                                     nothing_to_prepare},
                      same_file_case{"link_to_a_missing_source", "dangling", dangling_link}),
    case_name{});

// Every file a cue sheet names is a source, whether its track is read or
// not: an audio track's file given as the output is refused by any name.
struct cue_track_file_case {
    const char* name;
    std::string audio_file_as_named;  // in the sheet; audio.bin on the disk
    std::string output;
};

class output_is_a_cue_sheets_file : public ::testing::TestWithParam<cue_track_file_case> {};

TEST_P(output_is_a_cue_sheets_file, is_refused_and_the_disc_kept) {
    scratch_folder folder;
    const bytes audio = random_bytes(std::size_t{20} * 2352, 1);
    const bytes data = to_raw_sectors(iso_with_a_source(), 1, false, 20);
    write_file(folder / "audio.bin", audio);
    write_file(folder / "data.bin", data);
    write_text(folder / "game.cue", "FILE \"" + GetParam().audio_file_as_named +
                                        "\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                        "FILE \"data.bin\" BINARY\n  TRACK 02 MODE1/2352\n"
                                        "    INDEX 01 00:00:00\n");
    fs::create_directory(folder / "x");
    std::error_code error;
    fs::create_hard_link(folder / "audio.bin", folder / "hard.bin", error);
    if (error) GTEST_SKIP() << "hard links cannot be made here";

    const tool_result result = run_in(folder, {"game.cue", GetParam().output});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.cue", GetParam().output) +
                  file_error(GetParam().output, "is one of the source files"));
    EXPECT_TRUE(read_file(folder / "audio.bin") == audio);
    EXPECT_TRUE(read_file(folder / "data.bin") == data);
}

INSTANTIATE_TEST_SUITE_P(
    names, output_is_a_cue_sheets_file,
    ::testing::Values(cue_track_file_case{"as_named", "audio.bin", "audio.bin"},
                      cue_track_file_case{"by_another_spelling", "audio.bin", "./x/../audio.bin"},
                      cue_track_file_case{"by_a_hard_link", "audio.bin", "hard.bin"},
                      cue_track_file_case{"named_in_capitals", "AUDIO.BIN", "audio.bin"}),
    case_name{});

struct standard_output_case {
    const char* name;
    std::string output;
    // Standard output goes to this file in the folder, or else, when
    // `through_pipe`, into a pipe, or else to the usual capture file.
    std::string standard_output_file;
    bool through_pipe;
};

class output_is_standard_output : public ::testing::TestWithParam<standard_output_case> {};

// Nothing goes to standard output, which is the output: what it held, a
// file appended to (`>> o.nv`) included, it still holds byte for byte.  The
// refusal is said on standard error.
TEST_P(output_is_standard_output, is_refused_before_anything_is_written) {
    if (std::string_view(GetParam().name) == "dev_stdout" ||
        std::string_view(GetParam().name) == "proc_self_fd_1" ||
        std::string_view(GetParam().name) == "dev_stdout_into_a_pipe")
        SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    const standard_output_case& param = GetParam();
    if (param.through_pipe && !can_shape_the_process())
        GTEST_SKIP() << "standard output cannot be a pipe here";
    if (param.output.starts_with("/") && !fs::exists(param.output))
        GTEST_SKIP() << "no " << param.output << " here";
    scratch_folder folder;
    make_cd(folder);
    write_file(folder / "cd" / "10", random_bytes(1000, 10));
    const bytes older = random_bytes(3000, 7);
    tool_options options;
    std::unique_ptr<early_closing_pipe> pipe;
    if (param.through_pipe) {
        pipe = std::make_unique<early_closing_pipe>(folder);
        options.standard_output = pipe->path();
    } else if (!param.standard_output_file.empty()) {
        write_file(folder / param.standard_output_file, older);
        options.standard_output = folder / param.standard_output_file;
    }

    options.working_folder = folder.path();
    const tool_result result = run_tool({"cd", param.output}, options);

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_error, banner + echo("cd/", param.output) +
                                         file_error(param.output, "is the standard output"));
    EXPECT_EQ(new_files_left(folder.path()), std::vector<std::string>{});
    if (!param.standard_output_file.empty()) {
        EXPECT_TRUE(read_file(folder / param.standard_output_file) == older);
    } else if (!param.through_pipe) {
        EXPECT_EQ(result.standard_output, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    spellings, output_is_standard_output,
    ::testing::Values(standard_output_case{"a_dash", "-", "", false},
                      standard_output_case{"dev_stdout", "/dev/stdout", "", false},
                      standard_output_case{"proc_self_fd_1", "/proc/self/fd/1", "", false},
                      standard_output_case{"the_same_file", "transcript.txt", "transcript.txt",
                                           false},
                      standard_output_case{"dev_stdout_into_a_pipe", "/dev/stdout", "", true}),
    case_name{});

TEST(output_is_standard_output, is_accepted_when_both_are_the_null_device) {
    SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    if (!can_shape_the_process()) GTEST_SKIP() << "standard output is not shaped on this platform";
    scratch_folder folder;
    make_cd(folder);
    tool_options options;
    options.standard_output = "/dev/null";
    EXPECT_EQ(run_in(folder, {"cd", "/dev/null"}, options).status, 0);
}

}  // namespace
}  // namespace simmforge::testing
