// The chip files, end to end: --chips from a folder and from an NVRAM
// image, the options, the folder errors, and an older set kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "expected_chips.hpp"
#include "expected_run.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

namespace fs = std::filesystem;

// The transcript of a complete --chips run that writes `chips` and removes
// the older chips `removed`, in chip order; without its end where the run
// is not `committed`.
std::string chips_transcript(const std::string& input_echo, const std::string& output,
                             const chip_files& chips, const std::vector<std::string>& removed = {},
                             bool committed = true) {
    std::string text = banner + echo(input_echo, output);
    for (std::size_t n = 0; n < 12; ++n) {
        text += blocks[n].progress_message;
        for (int k = 0; k < 4; ++k) {
            const std::string name = std::string("simm") + blocks[n].file_name[0] + "." +
                                     std::to_string(4 * (blocks[n].file_name[1] - '0') + k);
            const auto chip = chips.find(name);
            if (chip == chips.end()) continue;
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x", crc32_of(chip->second));
            text += "Writing " + name + ", CRC32 " + crc + "\n";
        }
    }
    if (!committed) return text;
    for (const std::string& name : removed) text += "Removing " + name + "\n";
    // The SIMMs 1 to 7 of which no chip is written, named by hand.
    std::vector<std::string> blank;
    for (char simm = '1'; simm <= '7'; ++simm)
        if (std::none_of(chips.begin(), chips.end(), [simm](const auto& chip) {
                return chip.first.rfind(std::string("simm") + simm + ".", 0) == 0;
            }))
            blank.push_back(std::string("SIMM") + simm);
    for (std::size_t i = 0; i < blank.size(); ++i)
        text += (i == 0 ? "" : i + 1 == blank.size() ? " and " : ", ") + blank[i];
    if (!blank.empty())
        text += blank.size() == 1 ? " holds no data: a board needs no chips there.\n"
                                  : " hold no data: a board needs no chips there.\n";
    return text + "\nFinished.\n\n";
}

// What a folder holds, a folder in it as no bytes.
chip_files chips_in(const fs::path& folder) {
    chip_files chips;
    for (const auto& entry : fs::directory_iterator(folder))
        chips[entry.path().filename().string()] =
            entry.is_directory() ? bytes{} : read_file(entry.path());
    return chips;
}

// Sources of every kind of length: the four-way ones long and short, 30
// and 50 half a block (their banks 2 and 3 stay erased), 41 a single byte,
// 60 empty and the rest missing.
std::array<bytes, 12> some_sources(const fs::path& cd) {
    std::array<bytes, 12> sources;
    const std::map<std::size_t, std::size_t> lengths{{0, 8 * mib + 3}, {1, 12'345},  {2, 4 * mib},
                                                     {5, 1},           {6, 4 * mib}, {8, 0}};
    fs::create_directories(cd);
    for (const auto& [n, length] : lengths) {
        sources[n] = random_bytes(length, static_cast<std::uint32_t>(n) + 100);
        write_file(cd / blocks[n].file_name, sources[n]);
    }
    return sources;
}

TEST(chips, from_a_folder_are_the_banks_of_the_image_and_erased_ones_are_left_out) {
    scratch_folder folder;
    const auto sources = some_sources(folder / "cd");

    const tool_result result = run_in(folder, {"--chips", "cd", "chips"});

    const chip_files expected = expected_chips(sources);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, chips_transcript("cd/", "chips", expected));
    const chip_files written = chips_in(folder / "chips");
    ASSERT_EQ(written.size(), expected.size());
    for (const auto& [name, chip] : expected) {
        ASSERT_TRUE(written.count(name)) << name;
        EXPECT_TRUE(written.at(name) == chip) << name;
    }
    // 50 of 4 MiB gives simm5.0 and simm5.1 only; the missing 31 gives none.
    EXPECT_TRUE(written.count("simm5.1") && !written.count("simm5.2"));
    EXPECT_FALSE(written.count("simm3.4"));
}

// Under an address space limit that leaves room for the working buffer but
// not for a thread's stack, the CRCs are computed on the main thread: from
// the lowest limit the tool loads at, in 1 MiB steps, every run ends as
// out of memory or as a whole set, never by an abort.
TEST(chips, without_a_thread_to_be_had_are_written_all_the_same) {
    if (!can_limit_address_space()) GTEST_SKIP() << "no address space limit for this build";
    scratch_folder folder;
    const auto sources = some_sources(folder / "cd");
    tool_options options;
    options.working_folder = folder.path();
    tool_result result;
    for (std::uint64_t limit = 2 * mib; limit < 256 * mib; limit += mib) {
        options.address_space_limit = limit;
        result = run_tool({"--chips", "cd", "chips"}, options);
        if (result.status != 127 && result.status != 252) break;
    }
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(result.standard_output, chips_transcript("cd/", "chips", expected_chips(sources)));
    EXPECT_TRUE(chips_in(folder / "chips") == expected_chips(sources));
}

TEST(chips, from_an_nvram_image_are_those_from_its_folder) {
    scratch_folder folder;
    some_sources(folder / "cd");
    ASSERT_EQ(run_in(folder, {"cd", "image.nv"}).status, 0);

    const tool_result from_image = run_in(folder, {"--chips", "image.nv", "from_image"});
    const tool_result from_folder = run_in(folder, {"--chips", "cd", "from_folder"});

    EXPECT_EQ(from_image.status, 0);
    EXPECT_EQ(from_folder.status, 0);
    // The image is echoed as it is, with no separator.
    EXPECT_TRUE(from_image.standard_output.starts_with(banner + echo("image.nv", "from_image")));
    EXPECT_EQ(chips_in(folder / "from_image"), chips_in(folder / "from_folder"));
}

// A chip set read off a board, the chips written by hand from the layout:
// the image made of it is the image of its sources, and --chips gives the
// same chips back; the blank ones, absent, stay blank.
TEST(chip_folder, is_an_input_for_the_image_and_the_chips) {
    scratch_folder folder;
    const auto sources = some_sources(folder / "cd");
    const chip_files chips = expected_chips(sources);
    fs::create_directory(folder / "board");
    for (const auto& [name, chip] : chips) write_file(folder / "board" / name, chip);

    const tool_result image = run_in(folder, {"board", "game.nv"});
    const tool_result copied = run_in(folder, {"--chips", "board", "copy"});

    EXPECT_EQ(image.status, 0);
    EXPECT_EQ(image.standard_output, complete_transcript("board/", "game.nv"));
    expect_image_of(folder / "game.nv", sources);
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(chips_in(folder / "copy"), chips);
}

struct wrong_chip_folder_case {
    const char* name;
    const char* file;  // written into a folder of good chips
    std::size_t size;
    std::string problem;
};

class wrong_chip_folder : public ::testing::TestWithParam<wrong_chip_folder_case> {};

TEST_P(wrong_chip_folder, is_named_and_nothing_is_written) {
    scratch_folder folder;
    fs::create_directory(folder / "board");
    write_file(folder / "board" / "simm1.0", bytes(0x200000, 0x12));
    write_file(folder / "board" / GetParam().file, bytes(GetParam().size, 0x34));

    const tool_result result = run_in(folder, {"board", "game.nv"});

    EXPECT_EQ(result.status, 250);
    EXPECT_EQ(result.standard_output, banner + echo("board/", "game.nv") +
                                          "Error:  Input 'board' " + GetParam().problem + "\n");
    EXPECT_FALSE(fs::exists(folder / "game.nv"));
}

INSTANTIATE_TEST_SUITE_P(
    folders, wrong_chip_folder,
    ::testing::Values(
        wrong_chip_folder_case{"a_chip_cut_short", "simm5.1", 0x1FFFFF,
                               "holds the chip file 'board/simm5.1', which is no file of a "
                               "chip's 2,097,152 bytes"},
        wrong_chip_folder_case{"a_chip_too_long", "simm7.7", 0x200001,
                               "holds the chip file 'board/simm7.7', which is no file of a "
                               "chip's 2,097,152 bytes"},
        wrong_chip_folder_case{"chips_and_a_source", "30", 10,
                               "holds both chip files and the CD's source files: give a folder "
                               "of the one or the other"}),
    case_name{});

TEST(chips, of_an_older_set_that_this_run_does_not_write_go_and_other_files_stay) {
    scratch_folder folder;
    const auto sources = some_sources(folder / "cd");
    fs::create_directory(folder / "chips");
    write_file(folder / "chips" / "simm7.5", {1, 2, 3});  // from another game
    write_file(folder / "chips" / "simm3.6", {1, 2, 3});  // from another game
    write_file(folder / "chips" / "simm1.0", {4, 5, 6});  // replaced
    write_file(folder / "chips" / "notes.txt", {7, 8});
    write_file(folder / "chips" / "simm1.0.bak", {9});
    // An older chip that a finished commit could not remove goes.
    write_file(folder / "chips" / ".simm4.1.simmforge-older", {10});

    const tool_result result = run_in(folder, {"--chips", "cd", "chips"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output,
              chips_transcript("cd/", "chips", expected_chips(sources), {"simm3.6", "simm7.5"}));
    chip_files expected = expected_chips(sources);
    expected["notes.txt"] = {7, 8};
    expected["simm1.0.bak"] = {9};
    EXPECT_EQ(chips_in(folder / "chips"), expected);
}

TEST(chips, after_a_failed_write_leave_the_older_set_as_it_was) {
    if (!can_limit_file_size()) GTEST_SKIP() << "no file size limit on this platform";
    scratch_folder folder;
    some_sources(folder / "cd");
    fs::create_directory(folder / "chips");
    write_file(folder / "chips" / "simm1.0", {4, 5, 6});
    write_file(folder / "chips" / "simm7.5", {1, 2, 3});
    const chip_files older = chips_in(folder / "chips");
    tool_options options;
    options.file_size_limit = 100'000;

    const tool_result result = run_in(folder, {"--chips", "cd", "chips"}, options);

    EXPECT_EQ(result.status, 253);
    EXPECT_EQ(result.standard_output, banner + echo("cd/", "chips") + blocks[0].progress_message +
                                          file_error("chips/simm1.0", "could not be written") +
                                          "Reason:  File too large\n");
    EXPECT_EQ(chips_in(folder / "chips"), older);
}

// An older set of two chips, an unrelated file beside them, and what the
// folder holds then.
chip_files make_older_set(const fs::path& chips) {
    fs::create_directories(chips);
    write_file(chips / "simm1.0", {4, 5, 6});
    write_file(chips / "simm7.5", {1, 2, 3});
    write_file(chips / "notes.txt", {7, 8});
    return chips_in(chips);
}

TEST(chips, with_a_source_that_fails_to_read_commit_nothing) {
    SKIP_ON_WASI("a folder in a source's place gives another reason: Capabilities insufficient");
    scratch_folder folder;
    const auto sources = some_sources(folder / "cd");
    fs::create_directory(folder / "cd" / "51");  // a folder in the place of a source
    const chip_files older = make_older_set(folder / "chips");

    const tool_result result = run_in(folder, {"--chips", "cd", "chips"});

    EXPECT_EQ(result.status, 251);
    std::string expected = chips_transcript("cd/", "chips", expected_chips(sources), {}, false) +
                           lost_lines({7}, "cd/") + no_chip_committed;
    expected.insert(
        expected.find(blocks[8].progress_message),
        file_error("cd/51", "could not be read") + "Reason:  " + folder_read_reason() + "\n");
    EXPECT_EQ(result.standard_output, expected);
    EXPECT_EQ(chips_in(folder / "chips"), older);
}

// A chip commit killed half way leaves its journal, older chips moved
// aside and new chips in place or still hidden; the next run into the
// folder, even one that commits nothing, first puts the older set back
// whole, or finishes the newer one when every new chip is in place.  Made
// by hand, so that this runs wherever the tool runs, under Wine too.
// The SIMMs a game leaves blank, named before "Finished."; a source of one
// zero byte gives its block a chip with data.
struct blank_simm_case {
    const char* name;
    std::vector<std::size_t> sources;  // the blocks that have one
    std::string line;
};

class blank_simms : public ::testing::TestWithParam<blank_simm_case> {};

TEST_P(blank_simms, are_named_in_one_line_at_the_end) {
    scratch_folder folder;
    fs::create_directories(folder / "cd");
    for (const std::size_t n : GetParam().sources)
        write_file(folder / "cd" / blocks[n].file_name, bytes{0x00});

    const tool_result result = run_in(folder, {"--chips", "cd", "chips"});

    EXPECT_EQ(result.status, 0);
    const std::string& out = result.standard_output;
    EXPECT_TRUE(out.ends_with(GetParam().line + "\nFinished.\n\n")) << out;
    EXPECT_EQ(out.find("no data") == std::string::npos, GetParam().line.empty()) << out;
}

INSTANTIATE_TEST_SUITE_P(
    simms, blank_simms,
    ::testing::Values(
        blank_simm_case{"none", {0, 1, 2, 4, 6, 8, 10}, ""},
        // One side of a SIMM is enough for it to hold data.
        blank_simm_case{
            "the_last", {0, 1, 3, 5, 7, 9}, "SIMM7 holds no data: a board needs no chips there.\n"},
        blank_simm_case{"two",
                        {0, 1, 2, 4, 6},
                        "SIMM6 and SIMM7 hold no data: a board needs no chips there.\n"},
        blank_simm_case{"three",
                        {0, 3, 5, 7},
                        "SIMM2, SIMM6 and SIMM7 hold no data: a board needs no chips there.\n"}),
    case_name{});

struct killed_commit_case {
    const char* name;
    bool new_chip_hidden;  // simm1.0's new file not yet renamed into place
    chip_files after;      // what the folder holds after the next run
};

class killed_chip_commit_left : public ::testing::TestWithParam<killed_commit_case> {};

TEST_P(killed_chip_commit_left, is_put_right_by_the_next_run) {
    scratch_folder folder;
    some_sources(folder / "cd");
    fs::create_directory(folder / "cd" / "51");  // so this run commits nothing
    const fs::path chips = folder / "chips";
    fs::create_directories(chips);
    const std::string new_simm1_0 = ".simm1.0.simmforge-0123456789abcdef";
    write_text(chips / ".simmforge-chips-journal",
               "simmforge chip commit\n0 1 " + new_simm1_0 +
                   "\n1 1 .simm1.1.simmforge-fedcba9876543210\n"
                   "2 0 .simm1.2.simmforge-00000000000000aa\nend\n");
    write_file(chips / ".simm1.0.simmforge-older", {1});  // the older simm1.0, moved aside
    write_file(chips / ".simm1.1.simmforge-older", {2});
    write_file(chips / "simm1.1", {12});  // the newer simm1.1, in place
    write_file(chips / "simm1.2", {13});  // a new chip where there was none
    write_file(chips / (GetParam().new_chip_hidden ? new_simm1_0 : "simm1.0"), {11});
    write_file(chips / "notes.txt", {7});

    EXPECT_EQ(run_in(folder, {"--chips", "cd", "chips"}).status, 251);
    EXPECT_EQ(chips_in(chips), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    states, killed_chip_commit_left,
    ::testing::Values(
        killed_commit_case{"before_its_last_rename",
                           true,
                           {{"simm1.0", {1}}, {"simm1.1", {2}}, {"notes.txt", {7}}}},
        killed_commit_case{
            "after_its_last_rename",
            false,
            {{"simm1.0", {11}}, {"simm1.1", {12}}, {"simm1.2", {13}}, {"notes.txt", {7}}}}),
    case_name{});

TEST(chips, and_the_image_need_only_a_few_open_files) {
    if (!can_shape_the_process() || tool_runs_under_an_emulator())
        GTEST_SKIP() << "no open file limit for the tool alone here";
    scratch_folder folder;
    const auto sources = some_sources(folder / "cd");
    tool_options options;
    options.open_file_limit = 16;

    EXPECT_EQ(run_in(folder, {"--chips", "cd", "chips"}, options).status, 0);
    EXPECT_EQ(run_in(folder, {"cd", "image.nv"}, options).status, 0);

    EXPECT_EQ(chips_in(folder / "chips"), expected_chips(sources));
    EXPECT_EQ(fs::file_size(folder / "image.nv"), complete_image_size);
}

// Refused before anything is written, the older set kept.
struct refused_case {
    const char* name;
    std::vector<std::string> arguments;
    void (*prepare)(const scratch_folder&);
    std::string error;
};

void chip_name_taken_by_a_folder(const scratch_folder& folder) {
    fs::create_directory(folder / "chips" / "simm2.3");
}
void nvram_image_under_a_chip_name(const scratch_folder& folder) {
    ASSERT_EQ(run_in(folder, {"cd", "chips/simm6.4"}).status, 0);
}
void nothing_more(const scratch_folder&) {}

class refused_chip_folder : public ::testing::TestWithParam<refused_case> {};

TEST_P(refused_chip_folder, is_refused_and_the_older_set_kept) {
    scratch_folder folder;
    some_sources(folder / "cd");
    make_older_set(folder / "chips");
    GetParam().prepare(folder);
    const chip_files older = chips_in(folder / "chips");

    const tool_result result = run_in(folder, GetParam().arguments);

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner +
                  echo(GetParam().arguments[1] == "cd" ? "cd/" : GetParam().arguments[1],
                       GetParam().arguments[2]) +
                  GetParam().error);
    EXPECT_EQ(chips_in(folder / "chips"), older);
    EXPECT_FALSE(fs::exists(folder / "cd" / "61"));
}

INSTANTIATE_TEST_SUITE_P(
    folders, refused_chip_folder,
    ::testing::Values(refused_case{"chip_name_taken_by_a_folder",
                                   {"--chips", "cd", "chips"},
                                   chip_name_taken_by_a_folder,
                                   file_error("chips/simm2.3", "cannout be opened for writing")},
                      refused_case{"input_under_a_chip_name",
                                   {"--chips", "chips/simm6.4", "chips"},
                                   nvram_image_under_a_chip_name,
                                   file_error("chips/simm6.4", "is one of the source files")},
                      refused_case{"folder_in_the_place_of_a_missing_source",
                                   {"--chips", "cd", "cd/61"},
                                   nothing_more,
                                   file_error("cd/61", "is one of the source files")}),
    case_name{});

TEST(chips, replace_and_remove_a_link_under_a_chip_name_as_a_link) {
    scratch_folder folder;
    const auto sources = some_sources(folder / "cd");
    fs::create_directory(folder / "chips");
    write_file(folder / "target", {1, 2});
    std::error_code error;
    fs::create_symlink("../target", folder / "chips" / "simm1.0", error);  // replaced
    if (error) GTEST_SKIP() << "links cannot be made here";
    fs::create_symlink("../target", folder / "chips" / "simm7.7");  // removed

    ASSERT_EQ(run_in(folder, {"--chips", "cd", "chips"}).status, 0);

    EXPECT_EQ(read_file(folder / "target"), (bytes{1, 2}));
    EXPECT_FALSE(fs::is_symlink(folder / "chips" / "simm1.0"));
    EXPECT_EQ(chips_in(folder / "chips"), expected_chips(sources));
}

struct folder_case {
    const char* name;
    std::string output;
    std::string reason;  // the line after the refusal, if any
};

class unusable_chip_folder : public ::testing::TestWithParam<folder_case> {};

TEST_P(unusable_chip_folder, is_refused_before_anything_is_written) {
    scratch_folder folder;
    some_sources(folder / "cd");
    write_file(folder / "a_file", {1});

    const tool_result result = run_in(folder, {"--chips", "cd", GetParam().output});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", GetParam().output) + "Error:  Folder '" + GetParam().output +
                  "' cannot be used for the chip files\n" + GetParam().reason);
    EXPECT_EQ(read_file(folder / "a_file"), bytes{1});
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

INSTANTIATE_TEST_SUITE_P(folders, unusable_chip_folder,
                         ::testing::Values(folder_case{"a_file", "a_file",
                                                       "Error:  File 'a_file' is a file, not a "
                                                       "folder: leave out --chips to write an "
                                                       "NVRAM image\n"},
                                           folder_case{"parent_missing", "missing/chips",
                                                       "Error:  Folder 'missing' does not exist\n"},
                                           folder_case{
                                               "parent_missing_with_a_separator", "missing/chips/",
                                               "Error:  Folder 'missing' does not exist\n"}),
                         case_name{});

struct option_case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string output;  // the whole transcript
};

const std::string help_text =
    "Usage:  simmforge <path to extracted CD files> <output NVRAM file>\n"
    "        simmforge --chips <path to extracted CD files, disc image, NVRAM file or chip "
    "folder> <output folder>\n"
    "        simmforge <disc image: .chd, .cue with its .bin, .iso or raw> <output NVRAM file>\n"
    "        simmforge <path to extracted CD files or disc image>\n"
    "        simmforge --verify <any of those inputs> [<NVRAM file, chip folder or chip file>]\n"
    "  With one path, the NVRAM image goes beside it, named after it.\n"
    "  --chips    write each 2 MiB flash chip as a file of its own, into the folder\n"
    "  --verify   compare the chips the input gives with those of the NVRAM file, chip\n"
    "             folder or chip file, writing nothing; with the input alone, list each\n"
    "             chip's CRC32 and SHA-1\n"
    "  --blank-eeprom\n"
    "             write a blank EEPROM area even where the older image at the output\n"
    "             holds the game's settings, which are kept otherwise\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "  --         end the options, so that a path may begin with '-'\n"
    "\n";

// What is wrong is said between the banner and the usage text, and the
// pointer to --help follows.
std::string wrong_command(const std::string& error) {
    return banner + error + usage + "See 'simmforge --help' for the other forms and the options.\n";
}
std::string unknown_option(const std::string& option) {
    return wrong_command("Error:  Unknown option '" + option + "'\n");
}

class options : public ::testing::TestWithParam<option_case> {};

TEST_P(options, come_before_the_paths_and_touch_no_file_when_wrong) {
    scratch_folder folder;
    make_cd(folder);

    const tool_result result = run_in(folder, GetParam().arguments);

    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.standard_output, GetParam().output);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder.path()), {}),
              std::vector<fs::path>{folder / "cd"});
}

INSTANTIATE_TEST_SUITE_P(
    forms, options,
    ::testing::Values(
        option_case{"help", {"--help"}, 0, banner + help_text},
        option_case{"help_before_paths", {"--help", "cd", "out.nv"}, 0, banner + help_text},
        option_case{
            "version", {"--version"}, 0, std::string("simmforge ") + SIMMFORGE_VERSION + "\n"},
        option_case{"unknown_option", {"-x", "cd", "out.nv"}, 255, unknown_option("-x")},
        option_case{"misspelt_option", {"--chip", "cd", "out"}, 255, unknown_option("--chip")},
        option_case{"lone_dash", {"-", "cd", "out.nv"}, 255, unknown_option("-")},
        option_case{"chips_with_one_path",
                    {"--chips", "cd"},
                    255,
                    wrong_command("Error:  Input 'cd' needs the output folder for the chip "
                                  "files after it\n")},
        option_case{"chips_with_three_paths",
                    {"--chips", "cd", "a", "b"},
                    255,
                    wrong_command("Error:  Path 'b' is one too many: give the input, then the "
                                  "output\n")},
        option_case{"option_after_the_paths",
                    {"cd", "out.nv", "--chips"},
                    255,
                    wrong_command("Error:  Option '--chips' goes before the paths\n")},
        option_case{"current_folder",
                    {"."},
                    255,
                    wrong_command("Error:  Input '.' gives the image no name to go by: give "
                                  "the output NVRAM file after it\n")},
        option_case{"nothing", {}, 255, banner + usage}),
    case_name{});

TEST(options, double_dash_lets_the_input_begin_with_a_dash) {
    scratch_folder folder;
    fs::create_directory(folder / "-odd");
    write_file(folder / "-odd" / "10", {0x24});
    const tool_result result = run_in(folder, {"--", "-odd", "out.nv"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("-odd/", "out.nv"));
    EXPECT_EQ(read_file(folder / "out.nv").at(0x400), 0x24);
    ASSERT_EQ(run_in(folder, {"--chips", "--", "-odd", "chips"}).status, 0);
    EXPECT_EQ(read_file(folder / "chips" / "simm1.0").at(0), 0x24);
}

}  // namespace
}  // namespace simmforge::testing
