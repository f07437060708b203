// --verify, end to end: a disc's chips, formed by hand from the layout,
// against an image, a chip folder and one chip file, each way a chip can
// fail to match; the list of the chips; and nothing written anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "expected_chips.hpp"
#include "expected_run.hpp"
#include "sha1.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

using simmforge::testing::PrintTo;

namespace fs = std::filesystem;

// Four sources: 10 whole, 30 and 50 half a block (their banks 2 and 3
// blank), 61 a few bytes; SIMM2 and SIMM7 hold no data.
std::array<bytes, 12> verify_sources(const fs::path& cd) {
    std::array<bytes, 12> sources;
    const std::map<std::size_t, std::size_t> lengths{
        {0, 8 * mib}, {2, 4 * mib}, {6, 4 * mib}, {9, 5}};
    fs::create_directories(cd);
    for (const auto& [n, length] : lengths) {
        sources[n] = random_bytes(length, static_cast<std::uint32_t>(n) + 7);
        write_file(cd / blocks[n].file_name, sources[n]);
    }
    return sources;
}

// The image of those chips, by hand: the blank EEPROM area, then each block
// its four chips end to end.
bytes image_of(const chip_files& chips) {
    bytes image(complete_image_size, 0xFF);
    for (std::size_t n = 0; n < 12; ++n)
        for (std::size_t k = 0; k < 4; ++k) {
            const std::string name =
                std::string("simm") + blocks[n].file_name[0] + "." +
                std::to_string(4 * (blocks[n].file_name[1] - '0') + static_cast<int>(k));
            if (const auto chip = chips.find(name); chip != chips.end())
                std::copy(chip->second.begin(), chip->second.end(),
                          image.begin() +
                              static_cast<std::ptrdiff_t>(0x400 + n * 0x800000 + k * 0x200000));
        }
    return image;
}

std::string hex(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The lines of a run that compares with `target`, after its banner: the
// echo, every progress message, `lines` after the block whose chip they
// name (the chip's SIMM digit and side), then `last` and the end.
struct verify_case {
    const char* name;
    // Makes the target in the folder from the disc's chips; its name.
    std::function<std::string(const fs::path&, chip_files&)> make_target;
    // The chips the run names, each after the block of its chip, and how
    // they fail to match: "differs" or "missing".
    std::vector<std::pair<std::string, std::string>> lines;
    std::string last;
    int status;
};

// A chip of a set, 0xFF where the set leaves it out.
bytes chip_of(const chip_files& chips, const std::string& name) {
    const auto chip = chips.find(name);
    return chip == chips.end() ? bytes(0x200000, 0xFF) : chip->second;
}

// A count as the transcript writes it, in groups of three digits.
std::string grouped(std::size_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The line for a chip that differs, its bytes counted one by one.
std::string differs_line(const std::string& name, const bytes& should_be, const bytes& is) {
    std::size_t count = 0, first = 0;
    for (std::size_t at = 0; at < should_be.size(); ++at)
        if (should_be[at] != is[at] && count++ == 0) first = at;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%06llx", static_cast<unsigned long long>(first));
    return name + " differs: its CRC32 should be " + hex(crc32_of(should_be)) + " and is " +
           hex(crc32_of(is)) + "; " + grouped(count) +
           (count == 1 ? " byte differs, at offset 0x" : " bytes differ, the first at offset 0x") +
           offset + "\n";
}

class verify : public ::testing::TestWithParam<verify_case> {};

TEST_P(verify, says_which_chips_do_not_match) {
    scratch_folder folder;
    const chip_files chips = expected_chips(verify_sources(folder / "cd"));
    chip_files target_chips = chips;
    const std::string target = GetParam().make_target(folder.path(), target_chips);

    const tool_result result = run_in(folder, {"--verify", "cd", target});

    std::string expected = banner + "Input path: cd/\nCompared with: " + target + "\n";
    if (target == "settings.nv")
        expected +=
            "Note:  File 'settings.nv' holds the game's settings in its EEPROM area, "
            "which is no difference\n";
    for (std::size_t n = 0; n < 12; ++n) {
        expected += blocks[n].progress_message;
        for (const auto& [chip, how] : GetParam().lines) {
            if (chip[4] != blocks[n].file_name[0] ||
                (chip[6] - '0') / 4 != blocks[n].file_name[1] - '0')
                continue;
            if (how == "missing") {
                expected += chip;
                expected += " is missing: '" + target + "/";
                expected += chip;
                expected += "' should hold it, CRC32 " + hex(crc32_of(chips.at(chip))) + "\n";
            } else {
                expected += differs_line(chip, chip_of(chips, chip), chip_of(target_chips, chip));
            }
        }
    }
    expected += GetParam().last + "\nFinished.\n\n";
    EXPECT_EQ(result.standard_output, expected);
    EXPECT_EQ(result.status, GetParam().status);
}

// The chip simm3.1 with bytes 5 and 9 changed, and what the line says.
bytes changed_simm3_1(const chip_files& chips) {
    bytes chip = chips.at("simm3.1");
    chip[5] ^= 0x01;
    chip[9] ^= 0x80;
    return chip;
}

std::string image_target(const fs::path& folder, const chip_files& chips, const char* name) {
    write_file(folder / name, image_of(chips));
    return name;
}

std::string folder_target(const fs::path& folder, const chip_files& chips) {
    fs::create_directory(folder / "board");
    for (const auto& [name, chip] : chips) write_file(folder / "board" / name, chip);
    return "board";
}

INSTANTIATE_TEST_SUITE_P(
    targets, verify,
    ::testing::Values(verify_case{"an_image_that_matches",
                                  [](const fs::path& folder, chip_files& chips) {
                                      return image_target(folder, chips, "game.nv");
                                  },
                                  {},
                                  "All 48 chips match.\n",
                                  0},
                      // Settings in the EEPROM area are said, and are no difference.
                      verify_case{"an_image_with_settings",
                                  [](const fs::path& folder, chip_files& chips) {
                                      bytes image = image_of(chips);
                                      image[3] = 0x42;
                                      write_file(folder / "settings.nv", image);
                                      return std::string("settings.nv");
                                  },
                                  {},
                                  "All 48 chips match.\n",
                                  0},
                      verify_case{"an_image_with_a_chip_that_differs",
                                  [](const fs::path& folder, chip_files& chips) {
                                      chips["simm3.1"] = changed_simm3_1(chips);
                                      return image_target(folder, chips, "game.nv");
                                  },
                                  {{"simm3.1", "differs"}},
                                  "1 of 48 chips does not match: simm3.1.\n",
                                  1},
                      // A chip the disc leaves blank holds data in the image.
                      verify_case{"an_image_with_data_in_a_blank_chip",
                                  [](const fs::path& folder, chip_files& chips) {
                                      chips["simm7.7"] = bytes(0x200000, 0x00);
                                      return image_target(folder, chips, "game.nv");
                                  },
                                  {{"simm7.7", "differs"}},
                                  "1 of 48 chips does not match: simm7.7.\n",
                                  1},
                      // The tool's own folders leave blank chips out: absent, they match.
                      verify_case{"a_chip_folder_without_its_blank_chips",
                                  [](const fs::path& folder, chip_files& chips) {
                                      return folder_target(folder, chips);
                                  },
                                  {},
                                  "All 48 chips match.\n",
                                  0},
                      verify_case{"a_chip_folder_missing_two_chips",
                                  [](const fs::path& folder, chip_files& chips) {
                                      chips.erase("simm1.2");
                                      chips.erase("simm6.5");
                                      return folder_target(folder, chips);
                                  },
                                  {{"simm1.2", "missing"}, {"simm6.5", "missing"}},
                                  "2 of 48 chips do not match: simm1.2 and simm6.5.\n",
                                  1}),
    case_name{});

// One chip read back from a board, compared with the chip its name names
// or, where it names none, found among the disc's chips by its bytes.
struct one_chip_case {
    const char* name;
    std::string file;
    const char* bytes_of;  // the disc's chip it holds, "zeros" for none
    std::string last;
    int status;
};

class one_chip : public ::testing::TestWithParam<one_chip_case> {};

TEST_P(one_chip, is_compared_with_the_chip_it_names_or_found_by_its_bytes) {
    scratch_folder folder;
    const chip_files chips = expected_chips(verify_sources(folder / "cd"));
    const bytes chip = std::string(GetParam().bytes_of) == "zeros" ? bytes(0x200000, 0x00)
                                                                   : chips.at(GetParam().bytes_of);
    write_file(folder / GetParam().file, chip);

    const tool_result result = run_in(folder, {"--verify", "cd", GetParam().file});

    EXPECT_TRUE(result.standard_output.ends_with(GetParam().last + "\nFinished.\n\n"))
        << result.standard_output;
    EXPECT_EQ(result.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    files, one_chip,
    ::testing::Values(
        one_chip_case{"named", "simm5.1", "simm5.1", "simm5.1 matches.\n", 0},
        one_chip_case{"named_with_an_extension", "simm5.1.bin", "simm5.1", "simm5.1 matches.\n", 0},
        one_chip_case{"named_in_capitals", "SIMM5.1", "simm5.1", "simm5.1 matches.\n", 0},
        one_chip_case{"named_within_its_name", "game-simm5.1", "simm5.1", "simm5.1 matches.\n", 0},
        one_chip_case{"named_but_another", "simm5.1.bin", "simm5.0", "simm5.1 does not match.\n",
                      1},
        one_chip_case{"found_by_its_bytes", "read_back.bin", "simm3.1",
                      "'read_back.bin' names no chip; by its bytes it is simm3.1.\n", 0},
        one_chip_case{"none_of_them", "read_back.bin", "zeros",
                      "'read_back.bin' names no chip, and its bytes are none of the disc's "
                      "chips.\n",
                      1}),
    case_name{});

// The list of every chip, with its CRC32 and SHA-1 and the blank ones
// marked, each after its block; the SHA-1 of the chip formed by hand.
TEST(verify, with_no_target_lists_every_chip) {
    scratch_folder folder;
    const chip_files chips = expected_chips(verify_sources(folder / "cd"));

    const tool_result result = run_in(folder, {"--verify", "cd"});

    std::string expected = banner + "Input path: cd/\n";
    for (std::size_t n = 0; n < 12; ++n) {
        expected += blocks[n].progress_message;
        for (int k = 0; k < 4; ++k) {
            const std::string name = std::string("simm") + blocks[n].file_name[0] + "." +
                                     std::to_string(4 * (blocks[n].file_name[1] - '0') + k);
            const bytes chip = chip_of(chips, name);
            sha1 hash;
            hash.update(chip);
            std::string digest;
            const sha1_digest sum = hash.finish().value();
            for (const std::uint8_t byte : sum) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", byte);
                digest += two;
            }
            expected += name;
            expected += "  CRC32 " + hex(crc32_of(chip));
            expected += "  SHA-1 " + digest;
            expected += chips.count(name) ? "\n" : "  blank\n";
        }
    }
    expected += "48 chips, " + std::to_string(48 - chips.size()) + " of them blank.\n";
    EXPECT_EQ(result.standard_output, expected + "\nFinished.\n\n");
    EXPECT_EQ(result.status, 0);
}

// A target that is none of the three is a wrong input, named.
struct wrong_target_case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string line;
};

class wrong_target : public ::testing::TestWithParam<wrong_target_case> {};

TEST_P(wrong_target, is_refused_with_its_reason) {
    scratch_folder folder;
    verify_sources(folder / "cd");
    GetParam().make(folder.path());

    const tool_result result = run_in(folder, {"--verify", "cd", "target"});

    EXPECT_EQ(result.standard_output, banner + "Input path: cd/\nCompared with: target\n" +
                                          "Error:  Input 'target' " + GetParam().line + "\n");
    EXPECT_EQ(result.status, 250);
}

INSTANTIATE_TEST_SUITE_P(
    targets, wrong_target,
    ::testing::Values(
        wrong_target_case{"missing", [](const fs::path&) {}, "does not exist"},
        wrong_target_case{
            "a_file_of_another_size",
            [](const fs::path& folder) { write_file(folder / "target", bytes(0x200001, 0xFF)); },
            "is 2,097,153 bytes long, not the 2,097,152 of a chip, nor an NVRAM "
            "image or a folder"},
        wrong_target_case{"a_folder_of_no_chip",
                          [](const fs::path& folder) {
                              fs::create_directory(folder / "target");
                              write_file(folder / "target" / "readme.txt", bytes(3, 'a'));
                          },
                          "holds no chip file, simm1.0 to simm7.7, to compare with"},
        wrong_target_case{"a_folder_with_a_chip_cut_short",
                          [](const fs::path& folder) {
                              fs::create_directory(folder / "target");
                              write_file(folder / "target" / "simm3.0", bytes(100, 0xFF));
                          },
                          "holds the chip file 'target/simm3.0', which is no file of a chip's "
                          "2,097,152 bytes"}),
    case_name{});

// A chip folder is a disc for --verify too: read off a board, against the
// image made of the CD.
TEST(verify, takes_a_chip_folder_as_the_disc) {
    scratch_folder folder;
    const chip_files chips = expected_chips(verify_sources(folder / "cd"));
    write_file(folder / "game.nv", image_of(chips));
    folder_target(folder.path(), chips);

    const tool_result result = run_in(folder, {"--verify", "board", "game.nv"});

    EXPECT_TRUE(result.standard_output.starts_with(banner +
                                                   "Input path: board/\nCompared with: game.nv\n"));
    EXPECT_TRUE(result.standard_output.ends_with("All 48 chips match.\n\nFinished.\n\n"));
    EXPECT_EQ(result.status, 0);
}

// A source that cannot be read leaves its chips uncompared: never a match.
TEST(verify, with_a_source_that_cannot_be_read_is_no_match) {
    scratch_folder folder;
    const chip_files chips = expected_chips(verify_sources(folder / "cd"));
    write_file(folder / "game.nv", image_of(chips));
    fs::create_directory(folder / "cd" / "20");  // a folder in the place of a source

    const tool_result result = run_in(folder, {"--verify", "cd", "game.nv"});

    EXPECT_EQ(result.status, 251);
    EXPECT_NE(result.standard_output.find(file_error("cd/20", "could not be read")),
              std::string::npos);
    EXPECT_TRUE(result.standard_output.ends_with(
        lost_lines({1}, "cd/") +
        "Not every chip could be compared: a source above could not be read.\n\nFinished.\n\n"))
        << result.standard_output;
}

// Nothing is written: every file keeps its bytes and its time, and no file
// is added, whatever the target.
TEST(verify, writes_nothing) {
    scratch_folder folder;
    const chip_files chips = expected_chips(verify_sources(folder / "cd"));
    write_file(folder / "game.nv", image_of(chips));
    fs::create_directory(folder / "board");
    write_file(folder / "board" / "simm1.0", chip_of(chips, "simm1.0"));
    const auto listing = [&] {
        std::map<std::string, std::pair<bytes, fs::file_time_type>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            files[entry.path().string()] = {
                entry.is_regular_file() ? read_file(entry.path()) : bytes{},
                entry.last_write_time()};
        return files;
    };
    const auto before = listing();
    for (const char* target : {"game.nv", "board", "board/simm1.0", ""})
        run_in(folder, target[0] ? std::vector<std::string>{"--verify", "cd", target}
                                 : std::vector<std::string>{"--verify", "cd"});
    EXPECT_TRUE(listing() == before);
}

TEST(verify, takes_no_option_that_writes) {
    scratch_folder folder;
    verify_sources(folder / "cd");
    for (const char* option : {"--chips", "--blank-eeprom"}) {
        const tool_result result = run_in(folder, {"--verify", option, "cd", "out"});
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.standard_output,
                  banner + "Error:  Option '" + option + "' writes, and --verify writes nothing\n" +
                      "Usage:  simmforge <path to extracted CD files> <output NVRAM file>\n\n" +
                      "See 'simmforge --help' for the other forms and the options.\n");
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

}  // namespace
}  // namespace simmforge::testing
