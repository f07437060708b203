/*
 * Checks how arguments become a run mode, an output path, a usage problem and an EEPROM flag, and
 * how an image's name is made from its input. Two tables drive most of it: a row holds the input
 * and the values expected back, and each row becomes a test of its own. The tables use plain
 * relative names, and the parser looks at the disk for folders, so a folder called "out.nv" in the
 * working directory could change a result. The last test makes such a folder on purpose and moves
 * the whole process into it for one call.
 */
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_path.hpp"
#include "test_files.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

struct beside_case {
    const char* name;
    std::string input;
    // The kind settles what a dot means. As a file, "sf3.v2.bin" loses what follows its last dot;
    // as a folder, "roms/game (Rev 1.1)" keeps its whole name, where cutting at the last dot would
    // leave "roms/game (Rev 1".
    named_input kind;
    std::string image;  // empty: no name to go by
};

class image_beside_input : public ::testing::TestWithParam<beside_case> {};

// The strings must match exactly, so the folder part has to come back as it was written,
// backslashes included, on every platform the test runs on.
TEST_P(image_beside_input, is_named_after_it) {
    EXPECT_EQ(image_beside(GetParam().input, GetParam().kind), GetParam().image);
}

constexpr auto file = named_input::file;
constexpr auto folder = named_input::folder;

// For "roms/cd//" the separators at the end go before ".nv" is added, or the image would land
// inside the folder. The dot of ".cd" begins the name and so starts no extension. ".", "../", "/",
// "C:\\" and a device hold no name to use and give an empty string. GoogleTest needs the names
// made by the last argument to be unique within the suite, and of letters, digits and underscores
// alone.
INSTANTIATE_TEST_SUITE_P(
    inputs, image_beside_input,
    ::testing::Values(beside_case{"disc_image", "game.chd", file, "game.nv"},
                      beside_case{"in_a_folder", "/games/sf3/game.cue", file, "/games/sf3/game.nv"},
                      beside_case{"folder", "cd", folder, "cd.nv"},
                      beside_case{"folder_with_separators", "roms/cd//", folder, "roms/cd.nv"},
                      beside_case{"folder_with_dots", "roms/game (Rev 1.1)", folder,
                                  "roms/game (Rev 1.1).nv"},
                      beside_case{"windows_path", "C:\\games\\sf3 (japan).iso", file,
                                  "C:\\games\\sf3 (japan).nv"},
                      beside_case{"last_dot_only", "sf3.v2.bin", file, "sf3.v2.nv"},
                      beside_case{"hidden_name", ".cd", file, ".cd.nv"},
                      beside_case{"current_folder", ".", folder, ""},
                      beside_case{"parent_folder", "../", folder, ""},
                      beside_case{"root", "/", folder, ""},
                      beside_case{"drive", "C:\\", folder, ""},
                      beside_case{"device", "/dev/sr0", named_input::device, ""}),
    case_name{});

struct parse_case {
    const char* name;
    // The pointers are to string literals, which live as long as the program, so copies of a row
    // stay valid.
    std::vector<const char*> arguments;  // after the program's name
    run_mode mode;
    // Empty in every row that expects usage, but also for --verify with the input alone, so an
    // empty path is not in itself a sign of failure.
    std::string output_path;
    // A value of none does not mean there is work to do: no arguments at all give the usage mode
    // with no problem.
    usage_problem problem;
    // Stays empty where no single argument is at fault, as with chips_need_folder and
    // no_image_name. For too many paths it is the first one over: "c" of "a", "b", "c".
    std::string argument;  // that the problem names
    // Rows that leave this out still check it, expecting false. That covers "--blank-eeprom" given
    // after the paths, which is refused and must not set the flag.
    bool blank_eeprom = false;
};

class command_lines : public ::testing::TestWithParam<parse_case> {};

TEST_P(command_lines, give_their_mode_output_and_what_is_wrong) {
    // The parser gets the program's name as its first entry, as main does, so the row with no
    // arguments passes a count of 1. Unlike main's array, this one has no null pointer at its end,
    // so the count alone marks where it stops.
    std::vector<const char*> argv{"simmforge"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const command_line command = parse_command_line(static_cast<int>(argv.size()), argv.data());
    // None of these checks ends the test, so a failing row shows every field that differs.
    EXPECT_EQ(command.mode, GetParam().mode);
    EXPECT_EQ(command.output_path, GetParam().output_path);
    EXPECT_EQ(command.problem, GetParam().problem);
    EXPECT_EQ(command.argument, GetParam().argument);
    EXPECT_EQ(command.blank_eeprom, GetParam().blank_eeprom);
}

constexpr auto usage = run_mode::usage;
constexpr auto none = usage_problem::none;

// Arguments are judged from left to right: "-v" is reported though "--help" follows it. After "--"
// everything is a path, so "--chips" can be an output. With an output folder only the last part of
// the input's name is used: "roms/game.chd" into "out/" gives "out/game.nv".
INSTANTIATE_TEST_SUITE_P(
    forms, command_lines,
    ::testing::Values(
        parse_case{"two_paths", {"cd", "out.nv"}, run_mode::image, "out.nv", none, ""},
        parse_case{"one_path", {"game.iso"}, run_mode::image, "game.nv", none, ""},
        parse_case{
            "one_path_after_double_dash", {"--", "-odd"}, run_mode::image, "-odd.nv", none, ""},
        parse_case{"an_option_as_a_path_after_double_dash",
                   {"--", "cd", "--chips"},
                   run_mode::image,
                   "--chips",
                   none,
                   ""},
        parse_case{"nothing", {}, usage, "", none, ""},
        parse_case{"blank_eeprom",
                   {"--blank-eeprom", "cd", "out.nv"},
                   run_mode::image,
                   "out.nv",
                   none,
                   "",
                   true},
        parse_case{"blank_eeprom_with_one_path",
                   {"--blank-eeprom", "game.iso"},
                   run_mode::image,
                   "game.nv",
                   none,
                   "",
                   true},
        parse_case{"blank_eeprom_after_the_paths",
                   {"cd", "out.nv", "--blank-eeprom"},
                   usage,
                   "",
                   usage_problem::option_after_paths,
                   "--blank-eeprom"},
        // A folder as the output takes the image named after the input.
        parse_case{
            "into_the_current_folder", {"game.chd", "."}, run_mode::image, "./game.nv", none, ""},
        parse_case{"into_a_folder_named_so",
                   {"roms/game.chd", "out/"},
                   run_mode::image,
                   "out/game.nv",
                   none,
                   ""},
        parse_case{"into_a_windows_folder",
                   {"cd", "D:\\out\\"},
                   run_mode::image,
                   "D:\\out\\cd.nv",
                   none,
                   ""},
        parse_case{"into_a_folder_from_nothing_to_go_by",
                   {".", "out/"},
                   usage,
                   "",
                   usage_problem::no_image_name,
                   ""},
        // --verify takes the target after the input, or the input alone.
        parse_case{
            "verify", {"--verify", "game.chd", "board"}, run_mode::verify, "board", none, ""},
        parse_case{"verify_alone", {"--verify", "game.chd"}, run_mode::verify, "", none, ""},
        parse_case{"verify_with_chips",
                   {"--verify", "--chips", "cd", "out"},
                   usage,
                   "",
                   usage_problem::verify_with_option,
                   "--chips"},
        parse_case{"verify_after_paths",
                   {"cd", "out", "--verify"},
                   usage,
                   "",
                   usage_problem::option_after_paths,
                   "--verify"},
        parse_case{"chips_with_one_path",
                   {"--chips", "cd"},
                   usage,
                   "",
                   usage_problem::chips_need_folder,
                   ""},
        parse_case{"unknown_option",
                   {"--chip", "cd", "out"},
                   usage,
                   "",
                   usage_problem::unknown_option,
                   "--chip"},
        parse_case{"unknown_before_help",
                   {"-v", "--help"},
                   usage,
                   "",
                   usage_problem::unknown_option,
                   "-v"},
        parse_case{"option_after_the_paths",
                   {"game.chd", "out.nv", "--chips"},
                   usage,
                   "",
                   usage_problem::option_after_paths,
                   "--chips"},
        parse_case{"three_paths", {"a", "b", "c"}, usage, "", usage_problem::too_many_paths, "c"},
        parse_case{"current_folder", {"."}, usage, "", usage_problem::no_image_name, ""},
        parse_case{"drive_root", {"D:\\"}, usage, "", usage_problem::no_image_name, ""}),
    case_name{});

// An existing folder named without a separator at its end takes the image
// inside it.  On POSIX a backslash is part of a name ("a\\b" is one folder),
// so the separator added there must be a slash, though the name holds
// backslashes alone; on Windows such a path gets a backslash.
TEST(image_into_a_folder, lands_in_that_folder_whatever_its_name_holds) {
    scratch_folder scratch;
    // Windows reads this name as a folder within a folder, so both levels have to be made.
    std::filesystem::create_directories(scratch / "a\\b");
    const std::filesystem::path before = std::filesystem::current_path();
    // The parser must find the folder by its relative name, which works only from inside the
    // scratch folder.
    std::filesystem::current_path(scratch.path());
    const char* argv[] = {"simmforge", "cd", "a\\b"};
    const command_line command = parse_command_line(3, argv);
    // The working directory belongs to the whole process. It is put back ahead of the checks
    // because a failing ASSERT leaves the function at once and later tests would run in the
    // scratch folder.
    std::filesystem::current_path(before);
    ASSERT_EQ(command.mode, run_mode::image);
    const std::filesystem::path image = to_filesystem_path(command.output_path);
    // The parts are compared, as the separator differs by platform. Joined with a backslash on
    // POSIX, the file name would be all of "a\\b\\cd.nv" and the parent empty.
    EXPECT_EQ(image.filename(), "cd.nv");
    EXPECT_EQ(image.parent_path(), std::filesystem::path("a\\b"));
}

}  // namespace
}  // namespace simmforge::testing
