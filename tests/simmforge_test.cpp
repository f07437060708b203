// The real executable, end to end: its transcript, its exit status and the
// image it leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "early_closing_pipe.hpp"
#include "expected_run.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

namespace fs = std::filesystem;

TEST(complete_run, prints_every_step_and_builds_each_block_from_its_source) {
    scratch_folder folder;
    make_cd(folder);
    // Every source a different length: longer than a block, a block, short,
    // odd, half a block, empty or missing.
    const std::array<std::ptrdiff_t, 12> lengths{8 * mib + 5, 3,      4 * mib,     -1, 0,  8 * mib,
                                                 4 * mib + 1, 12'345, 8 * mib - 1, 1,  -1, 2 * mib};
    std::array<bytes, 12> sources;
    for (std::size_t n = 0; n < 12; ++n) {
        if (lengths[n] < 0) continue;
        sources[n] = random_bytes(static_cast<std::size_t>(lengths[n]), static_cast<unsigned>(n));
        write_file(folder / "cd" / blocks[n].file_name, sources[n]);
    }

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("cd/", "image.nv"));
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    EXPECT_TRUE(all_erased(image.begin(), image.begin() + 0x400));
    for (std::size_t n = 0; n < 12; ++n) expect_block(image, n, sources[n]);
    // Spot checks by offset: SIMM3 side 2 is missing, bank 1 of SIMM1 starts
    // with the second byte of "10", SIMM4 side 2 starts with the first of "41".
    EXPECT_EQ(image[0x1800400], 0xFF);
    EXPECT_EQ(image[0x400 + 0x200000], sources[0][1]);
    EXPECT_EQ(image[0x2800400], sources[5][0]);
}

TEST(complete_run, from_an_empty_source_truncates_an_older_longer_output_to_an_erased_image) {
    scratch_folder folder;
    fs::create_directory(folder / "empty");
    write_file(folder / "empty" / "10", {});
    write_file(folder / "image.nv", bytes(complete_image_size + 12'345, 0x00));

    const tool_result result = run_in(folder, {"empty/", "image.nv"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("empty/", "image.nv"));
    const bytes image = read_file(folder / "image.nv");
    EXPECT_EQ(image.size(), complete_image_size);
    EXPECT_TRUE(all_erased(image.begin(), image.end()));
}

// An image an emulator has used holds the game's settings in its EEPROM
// area (the first 0x400 bytes): a new image over it keeps them, unless
// --blank-eeprom says not to.  Only a complete image's area is taken.
struct eeprom_case {
    const char* name;
    std::size_t older_size;  // 0: no older output
    bool settings_in_it;     // its first 0x400 bytes are not all 0xFF
    bool blank_option;
    bool kept;
};

class older_eeprom : public ::testing::TestWithParam<eeprom_case> {};

TEST_P(older_eeprom, is_kept_only_from_a_complete_image_with_settings) {
    const eeprom_case& param = GetParam();
    scratch_folder folder;
    make_cd(folder);
    const bytes ten = random_bytes(3000, 10);
    write_file(folder / "cd" / "10", ten);
    bytes older(param.older_size, 0xFF);
    const bytes settings = random_bytes(0x400, 77);
    if (param.settings_in_it) std::copy(settings.begin(), settings.end(), older.begin());
    if (param.older_size != 0) write_file(folder / "image.nv", older);
    std::vector<std::string> arguments{"cd", "image.nv"};
    if (param.blank_option) arguments.insert(arguments.begin(), "--blank-eeprom");

    const tool_result result = run_in(folder, arguments);

    EXPECT_EQ(result.status, 0);
    const std::string blank_line = "Writing blank EEPROM data...\n";
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", "image.nv") +
                  (param.kept ? "Writing the older image's EEPROM data (the game's settings are "
                                "kept)...\n"
                              : blank_line) +
                  transcript_through_block(12).substr(blank_line.size()) + "\nFinished.\n\n");
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    if (param.kept) {
        EXPECT_TRUE(std::equal(settings.begin(), settings.end(), image.begin()));
    } else {
        EXPECT_TRUE(all_erased(image.begin(), image.begin() + 0x400));
    }
    expect_block(image, 0, ten);
}

INSTANTIATE_TEST_SUITE_P(
    outputs, older_eeprom,
    ::testing::Values(eeprom_case{"used_image", complete_image_size, true, false, true},
                      eeprom_case{"used_image_blanked_on_request", complete_image_size, true, true,
                                  false},
                      eeprom_case{"unused_image", complete_image_size, false, false, false},
                      eeprom_case{"file_of_another_size", 5000, true, false, false},
                      eeprom_case{"no_older_output", 0, false, false, false}),
    case_name{});

std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }

TEST(complete_run, takes_paths_in_any_script) {
    scratch_folder folder;
    const std::u8string input = u8"入力データ";  // "input data" in Japanese
    const std::u8string output = u8"出力.nv";    // "output"
    fs::create_directory(folder.path() / fs::path(input));
    write_file(folder.path() / fs::path(input) / "10", {0x42});

    const tool_result result = run_in(folder, {utf8(input), utf8(output)});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript(utf8(input) + "/", utf8(output)));
    EXPECT_EQ(read_file(folder.path() / fs::path(output)).at(0x400), 0x42);
}

struct count_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;  // before the usage text; none for no path at all
};

class wrong_argument_count : public ::testing::TestWithParam<count_case> {};

TEST_P(wrong_argument_count, says_what_is_wrong_prints_the_usage_and_touches_no_file) {
    scratch_folder folder;
    const tool_result result = run_in(folder, GetParam().arguments);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.standard_output,
              GetParam().error.empty()
                  ? banner + usage
                  : banner + GetParam().error + usage +
                        "See 'simmforge --help' for the other forms and the options.\n");
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

INSTANTIATE_TEST_SUITE_P(
    counts, wrong_argument_count,
    ::testing::Values(
        count_case{"no_path", {}, ""},
        // One path that names nothing to put the image beside.
        count_case{"current_folder",
                   {"."},
                   "Error:  Input '.' gives the image no name to go by: give the output NVRAM "
                   "file after it\n"},
        count_case{"parent_folder",
                   {".."},
                   "Error:  Input '..' gives the image no name to go by: give the output NVRAM "
                   "file after it\n"},
        count_case{"three_paths",
                   {"cd", "image.nv", "extra"},
                   "Error:  Path 'extra' is one too many: give the input, then the output\n"},
        count_case{"four_paths",
                   {"cd", "image.nv", "extra", "more"},
                   "Error:  Path 'extra' is one too many: give the input, then the output\n"}),
    case_name{});

struct separator_case {
    std::string argument;
    std::string echoed;
};

void PrintTo(const separator_case& c, std::ostream* os) { *os << '"' << c.argument << '"'; }

class separator_rule : public ::testing::TestWithParam<separator_case> {};

TEST_P(separator_rule, echoes_the_input_path_and_reads_the_sources_under_it) {
    const auto& [argument, echoed] = GetParam();
    scratch_folder folder;
    // Where the first source must be for the tool to find it: on a platform
    // where the backslash is no separator, it is part of the file's name.
    const fs::path source = folder.path() / fs::path(echoed + "10");
    fs::create_directories(source.parent_path());
    write_file(source, {0x42});

    const tool_result result = run_in(folder, {argument, "image.nv"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript(echoed, "image.nv"));
    EXPECT_EQ(read_file(folder / "image.nv").at(0x400), 0x42);
}

INSTANTIATE_TEST_SUITE_P(paths, separator_rule,
                         ::testing::Values(separator_case{"cd", "cd/"},
                                           separator_case{"cd/", "cd/"},
                                           separator_case{"cd\\", "cd\\"},
                                           separator_case{"a/b", "a/b/"},
                                           separator_case{"", "./"}));

TEST(separator_rule, works_for_paths_longer_than_255_characters) {
    scratch_folder folder;
    std::string deep = "cd";
    while (deep.size() < 300) deep += "/" + std::string(40, 'd');
    fs::create_directories(folder / deep);
    write_file(folder / deep / "71", {0x24});
    const std::string output = deep + "/" + std::string(100, 'o');

    const tool_result result = run_in(folder, {deep, output});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript(deep + "/", output));
    EXPECT_EQ(read_file(folder / output).at(0x5800400), 0x24);
}

struct write_failure_case {
    const char* name;
    std::uint64_t file_size_limit;
    std::size_t blocks_before_failure;  // progress pairs printed before the error
};

class failed_write : public ::testing::TestWithParam<write_failure_case> {};

TEST_P(failed_write, is_reported_and_an_older_image_kept_as_it_was) {
    if (!can_limit_file_size()) GTEST_SKIP() << "no file size limit on this platform";
    scratch_folder folder;
    make_cd(folder);
    const bytes older_image = random_bytes(3000, 9);
    write_file(folder / "image.nv", older_image);
    tool_options options;
    options.file_size_limit = GetParam().file_size_limit;

    const tool_result result = run_in(folder, {"cd", "image.nv"}, options);

    const std::size_t pairs = GetParam().blocks_before_failure;
    std::string expected = banner + echo("cd/", "image.nv") + transcript_through_block(pairs);
    // The system's words for a write past the limit (EFBIG).
    expected += file_error("image.nv", "could not be written") + "Reason:  File too large\n";
    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.standard_output, expected);
    EXPECT_EQ(read_file(folder / "image.nv"), older_image);
}

TEST(failed_write, of_a_new_output_leaves_nothing) {
    if (!can_limit_file_size()) GTEST_SKIP() << "no file size limit on this platform";
    scratch_folder folder;
    make_cd(folder);
    tool_options options;
    options.file_size_limit = 0x400 + 100;
    EXPECT_EQ(run_in(folder, {"cd", "image.nv"}, options).status, 253);
    EXPECT_FALSE(fs::exists(folder / "image.nv"));
}

TEST(small_stack, is_enough_for_a_complete_run) {
    if (!can_shape_the_process() || tool_runs_under_an_emulator())
        GTEST_SKIP() << "no stack limit for the tool alone here";
    scratch_folder folder;
    make_cd(folder);
    const bytes thirty = random_bytes(5 * mib, 30);
    write_file(folder / "cd" / "30", thirty);
    tool_options options;
    options.stack_limit = 64 * 1024;
    const tool_result result = run_in(folder, {"cd", "image.nv"}, options);
    EXPECT_EQ(result.status, 0);
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    expect_block(image, 2, thirty);
}

INSTANTIATE_TEST_SUITE_P(limits, failed_write,
                         ::testing::Values(write_failure_case{"in_the_eeprom_area", 512, 0},
                                           write_failure_case{"in_the_first_block", 0x400 + 100, 1},
                                           write_failure_case{"in_the_last_block",
                                                              0x400 + 11 * 0x800000 + 1, 12}),
                         case_name{});

TEST(working_buffer, that_cannot_be_had_is_reported_and_an_older_image_kept) {
    if (!can_limit_address_space()) GTEST_SKIP() << "no address space limit for this build";
    // Below some limit the program cannot even be loaded (status 127 from the
    // child); just above it, it has too little left to start and says so
    // alone; the first limit above that, in steps well under the 8 MiB the
    // working buffer needs, leaves the tool running but without its buffer.
    // None of them is an abort.
    scratch_folder folder;
    make_cd(folder);
    const bytes older_image = random_bytes(5000, 3);
    write_file(folder / "image.nv", older_image);
    tool_options options;
    options.working_folder = folder.path();
    tool_result result;
    for (std::uint64_t limit = 2 * mib; limit < 256 * mib; limit += mib) {
        options.address_space_limit = limit;
        result = run_tool({"cd", "image.nv"}, options);
        const bool cannot_start =
            result.status == 252 && result.standard_output == "Error:  Not enough memory\n";
        if (result.status != 127 && !cannot_start) break;
    }
    EXPECT_EQ(result.status, 252);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", "image.nv") + "Error:  Not enough memory\n");
    EXPECT_EQ(read_file(folder / "image.nv"), older_image);
}

struct kept_output_case {
    const char* name;
    // Makes the output in the folder and returns the path to give the tool;
    // empty when this platform cannot show the case.
    std::string (*prepare)(const scratch_folder&, tool_options&,
                           std::unique_ptr<early_closing_pipe>&);
    // Whether the output the user named is still what it was.
    bool (*still_there)(const scratch_folder&, const early_closing_pipe*);
};

std::string pipe_whose_reader_leaves(const scratch_folder& folder, tool_options&,
                                     std::unique_ptr<early_closing_pipe>& pipe) {
    pipe = std::make_unique<early_closing_pipe>(folder);
    return pipe->path();
}
bool pipe_still_there(const scratch_folder&, const early_closing_pipe* pipe) {
    return pipe->still_there();
}
std::string link_to_a_file_that_fills_up(const scratch_folder& folder, tool_options& options,
                                         std::unique_ptr<early_closing_pipe>&) {
    write_file(folder / "target.nv", random_bytes(100, 5));
    std::error_code error;
    fs::create_symlink("target.nv", folder / "link.nv", error);
    if (error || !can_limit_file_size()) return "";
    options.file_size_limit = 0x400 + 100;
    return "link.nv";
}
bool link_still_there(const scratch_folder& folder, const early_closing_pipe*) {
    return fs::is_symlink(folder / "link.nv") &&
           fs::read_symlink(folder / "link.nv") == "target.nv";
}

class failed_write_into : public ::testing::TestWithParam<kept_output_case> {};

TEST_P(failed_write_into, an_output_that_is_no_regular_file_leaves_it_in_place) {
    if (std::string_view(GetParam().name) == "pipe")
        SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    // The write fails, and the pipe or link, which the user made, must still
    // be there afterwards.
    scratch_folder folder;
    make_cd(folder);
    tool_options options;
    std::unique_ptr<early_closing_pipe> pipe;
    const std::string output = GetParam().prepare(folder, options, pipe);
    if (output.empty()) GTEST_SKIP() << "no symbolic links or no file size limit here";

    const tool_result result = run_in(folder, {"cd", output}, options);

    EXPECT_EQ(result.status, 253);
    EXPECT_NE(result.standard_output.find(file_error(output, "could not be written")),
              std::string::npos);
    EXPECT_TRUE(GetParam().still_there(folder, pipe.get()));
}

INSTANTIATE_TEST_SUITE_P(
    outputs, failed_write_into,
    ::testing::Values(kept_output_case{"pipe", pipe_whose_reader_leaves, pipe_still_there},
                      kept_output_case{"symbolic_link", link_to_a_file_that_fills_up,
                                       link_still_there}),
    case_name{});

// One path: the image goes beside the input, named after it, with the echo
// of the two-path form.
TEST(one_path, puts_the_image_beside_the_input_named_after_it) {
    scratch_folder folder;
    fs::create_directories(folder / "roms" / "cd");
    write_file(folder / "roms" / "cd" / "10", {0x42});

    const tool_result result = run_in(folder, {"roms/cd"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("roms/cd/", "roms/cd.nv"));
    EXPECT_EQ(read_file(folder / "roms" / "cd.nv").at(0x400), 0x42);
}

// A folder's name is kept whole, dots and all: ROM folders carry versions.
TEST(one_path, names_the_image_after_a_folders_whole_name) {
    scratch_folder folder;
    for (const char* name : {"game (Rev 1.1)", "game (Rev 1.2)"}) {
        fs::create_directory(folder / name);
        write_file(folder / name / "10", {static_cast<std::uint8_t>(name[12])});
        EXPECT_EQ(run_in(folder, {name}).status, 0);
    }
    EXPECT_EQ(read_file(folder / "game (Rev 1.1).nv").at(0x400), '1');
    EXPECT_EQ(read_file(folder / "game (Rev 1.2).nv").at(0x400), '2');
}

// A folder as the output takes the image named after the input, as cp
// puts a file into a folder.
TEST(output_folder, takes_the_image_named_after_the_input) {
    scratch_folder folder;
    fs::create_directories(folder / "roms" / "cd");
    write_file(folder / "roms" / "cd" / "10", {0x42});
    fs::create_directory(folder / "images");

    const tool_result result = run_in(folder, {"roms/cd", "images"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("roms/cd/", "images/cd.nv"));
    EXPECT_EQ(read_file(folder / "images" / "cd.nv").at(0x400), 0x42);
}

// A device stands in no folder the image could go beside.
TEST(one_path, that_is_a_device_asks_for_the_output) {
    SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null here";
    scratch_folder folder;
    const tool_result result = run_in(folder, {"/dev/null"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.standard_output,
              banner +
                  "Error:  Input '/dev/null' is a device, beside which no image can go: give the "
                  "output NVRAM file after it\n" +
                  usage + "See 'simmforge --help' for the other forms and the options.\n");
}

// Extraction tools leave a disc's names as they stand on it: 10. or 10;1
// or 10.;1 serve for 10 where 10 itself is not there (or is a folder), and
// a source is reported under the name it was found by.
TEST(source_names, as_extraction_tools_leave_them_are_taken) {
    SKIP_ON_WASI("a folder in a source's place gives another reason: Capabilities insufficient");
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    std::array<bytes, 12> sources;
    sources[1] = random_bytes(3000, 20);
    sources[2] = random_bytes(3000, 30);
    sources[4] = random_bytes(3000, 40);
    write_file(folder / "cd" / "20;1", sources[1]);
    write_file(folder / "cd" / "30.;1", sources[2]);
    write_file(folder / "cd" / "40", sources[4]);
    write_file(folder / "cd" / "40;1", random_bytes(3000, 41));  // 40 itself comes first
    fs::create_directory(folder / "cd" / "51;1");                // found, and unreadable
    // A folder under one name gives way to a file under another.
    sources[8] = random_bytes(3000, 60);
    fs::create_directory(folder / "cd" / "60");
    write_file(folder / "cd" / "60;1", sources[8]);
    // Windows drops a name's trailing dot, so 10. is 10 there.
    sources[0] = random_bytes(3000, 10);
    write_file(folder / "cd" / "10.", sources[0]);

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 251);
    std::string expected = banner + echo("cd/", "image.nv") + transcript_through_block(12) +
                           "SIMM5, side 2: 0xFF where 'cd/51;1' could not be read\n" +
                           finished_with_unread_sources("image.nv");
    const std::string fifty_one = blocks[7].progress_message;
    expected.insert(
        expected.find(fifty_one) + fifty_one.size(),
        file_error("cd/51;1", "could not be read") + "Reason:  " + folder_read_reason() + "\n");
    EXPECT_EQ(result.standard_output, expected);
    const bytes image = read_file(folder / "image.nv");
    for (const std::size_t n : {0, 1, 2, 4, 8}) expect_block(image, n, sources[n]);
}

// Files whose names come near a missing source's ("20.bin", "30.BIN") are
// named as not used, and the run goes on as without them: nothing is
// guessed, and the status stays.
TEST(source_names, near_a_missing_source_are_named_and_not_used) {
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    const bytes ten = random_bytes(3000, 10);
    write_file(folder / "cd" / "10", ten);
    write_file(folder / "cd" / "20.bin", random_bytes(3000, 20));
    write_file(folder / "cd" / "30.BIN", random_bytes(3000, 30));
    write_file(folder / "cd" / "30.txt", random_bytes(30, 31));
    write_file(folder / "cd" / "300", random_bytes(30, 32));  // another name, not near

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 0);
    std::string expected = complete_transcript("cd/", "image.nv");
    const auto note_after = [&expected](std::size_t block, const std::string& notes) {
        const std::string loading = blocks[block].progress_message;
        expected.insert(expected.find(loading) + loading.size(), notes);
    };
    note_after(1, "Note:  File 'cd/20.bin' was not used: the source is named '20'\n");
    note_after(2,
               "Note:  File 'cd/30.BIN' was not used: the source is named '30'\n"
               "Note:  File 'cd/30.txt' was not used: the source is named '30'\n");
    EXPECT_EQ(result.standard_output, expected);
    std::array<bytes, 12> sources;
    sources[0] = ten;
    expect_image_of(folder / "image.nv", sources);
}

// A folder that holds no source writes nothing: the older image and chips
// stay as they were.
TEST(no_source, leaves_an_older_image_and_older_chips_as_they_were) {
    scratch_folder folder;
    fs::create_directory(folder / "unmounted");
    write_file(folder / "image.nv", {1, 2, 3});
    fs::create_directory(folder / "chips");
    write_file(folder / "chips" / "simm1.0", {4, 5});

    const tool_result image = run_in(folder, {"unmounted", "image.nv"});
    const tool_result chips = run_in(folder, {"--chips", "unmounted", "chips"});

    const std::string error = "Error:  Input 'unmounted' holds none of the source files\n";
    EXPECT_EQ(image.status, 250);
    EXPECT_EQ(image.standard_output, banner + echo("unmounted/", "image.nv") + error);
    EXPECT_EQ(chips.status, 250);
    EXPECT_EQ(chips.standard_output, banner + echo("unmounted/", "chips") + error);
    EXPECT_EQ(read_file(folder / "image.nv"), (bytes{1, 2, 3}));
    EXPECT_EQ(read_file(folder / "chips" / "simm1.0"), (bytes{4, 5}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "chips"), {}), 1);
}

}  // namespace
}  // namespace simmforge::testing
