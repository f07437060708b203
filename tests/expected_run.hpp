// What the end-to-end tests expect of a run of the real executable: its
// transcript, written out by hand, and the blocks of its image.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_block.hpp"
#include "test_files.hpp"
#include "tool_process.hpp"

namespace simmforge::testing {

inline constexpr std::size_t mib = std::size_t{1024} * 1024;
inline constexpr std::size_t complete_image_size = 100'664'320;

#ifndef SIMMFORGE_VERSION
#error "SIMMFORGE_VERSION must be the version the tool was built with"
#endif

// The tool's texts and its block table are written out here by hand, not
// taken from messages.hpp or nvram_layout.hpp, so that a change to a text
// or a table entry there fails these tests instead of passing with it.
inline const std::string banner = std::string("CPS-3 SIMMFORGE ") + SIMMFORGE_VERSION + "\n\n";
inline const std::string usage =
    "Usage:  simmforge <path to extracted CD files> <output NVRAM file>\n\n";

inline std::string file_error(const std::string& path, const std::string& problem) {
    return "Error:  File '" + path + "' " + problem + "\n";
}

// The blocks in image order.
struct block_source {
    const char* progress_message;
    const char* file_name;
    source_layout layout;
};
inline constexpr std::array<block_source, 12> blocks{{
    {"Loading SIMM1...\n", "10", source_layout::four_way},
    {"Loading SIMM2...\n", "20", source_layout::four_way},
    {"Loading SIMM3, side 1...\n", "30", source_layout::two_half},
    {"Loading SIMM3, side 2...\n", "31", source_layout::two_half},
    {"Loading SIMM4, side 1...\n", "40", source_layout::two_half},
    {"Loading SIMM4, side 2...\n", "41", source_layout::two_half},
    {"Loading SIMM5, side 1...\n", "50", source_layout::two_half},
    {"Loading SIMM5, side 2...\n", "51", source_layout::two_half},
    {"Loading SIMM6, side 1...\n", "60", source_layout::two_half},
    {"Loading SIMM6, side 2...\n", "61", source_layout::two_half},
    {"Loading SIMM7, side 1...\n", "70", source_layout::two_half},
    {"Loading SIMM7, side 2...\n", "71", source_layout::two_half},
}};

inline std::string echo(const std::string& input_path, const std::string& output_path) {
    return "Input path: " + input_path + "\nOutput: " + output_path + "\n";
}

// The transcript up to and including the message before block `count`'s
// write (all twelve: a whole run but for the closing lines).  The blocks
// listed in `unreadable` (0-based) report their source under `input_path`
// as unreadable, each followed by the system's `reason` where it gives one.
inline std::string transcript_through_block(std::size_t count,
                                            const std::vector<std::size_t>& unreadable = {},
                                            const std::string& input_path = "",
                                            const std::string& reason = "") {
    std::string text = "Writing blank EEPROM data...\n";
    for (std::size_t n = 0; n < count; ++n) {
        text += blocks[n].progress_message;
        if (std::find(unreadable.begin(), unreadable.end(), n) != unreadable.end())
            text += file_error(input_path + blocks[n].file_name, "could not be read") +
                    (reason.empty() ? "" : "Reason:  " + reason + "\n");
        text += "Writing to NVRAM file...\n";
    }
    return text;
}

// The line for each block whose source could not be read, at the start
// of the closing lines: the block as the progress message names it.
// A source of a disc's sectors adds how many it lost (`sectors_lost`, as
// " (1 sector of 2048 bytes)").
inline std::string lost_lines(const std::vector<std::size_t>& unreadable,
                              const std::string& input_path, const std::string& sectors_lost = "") {
    std::string text;
    for (const std::size_t n : unreadable) {
        const std::string message = blocks[n].progress_message;  // "Loading SIMM1...\n"
        text += message.substr(8, message.size() - 12);
        text += ": 0xFF where '" + input_path + blocks[n].file_name + "' could not be read";
        text += sectors_lost + "\n";
    }
    return text;
}

// The end of an image run in which a source could not be read, and what a
// chip run says then instead.
inline std::string finished_with_unread_sources(const std::string& output_path) {
    return "The image is complete, with 0xFF where a source above could not be read.\nOutput: " +
           output_path + "\n\nFinished.\n\n";
}
inline const std::string no_chip_committed =
    "No chip was put in place: the folder holds the chips it held before.\n";

inline std::string complete_transcript(const std::string& input_path,
                                       const std::string& output_path) {
    return banner + echo(input_path, output_path) + transcript_through_block(12) +
           "\nFinished.\n\n";
}

// The names of the tool's own new files, hidden beside an output, that the
// folder or its subfolders still hold.
// A folder that cannot be walked (a path too long for Windows) ends the
// walk there.
inline std::vector<std::string> new_files_left(const std::filesystem::path& folder) {
    std::vector<std::string> left;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
         !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().find(".simmforge-") != std::string::npos)
            left.push_back(entry->path().string());
    return left;
}

// The folder cd with one source, an empty 10: an input that gives an image
// of nothing but 0xFF (a folder of no source at all is refused).
inline std::filesystem::path make_cd(const scratch_folder& folder) {
    std::filesystem::create_directories(folder / "cd");
    write_file(folder / "cd" / "10", {});
    return folder / "cd";
}

// The tool writes to standard error only when its output is standard
// output (refused_output_test), and never leaves a new file of its own
// behind, whatever happens.
inline tool_result run_in(const scratch_folder& folder, const std::vector<std::string>& arguments,
                          tool_options options = {}) {
    options.working_folder = folder.path();
    tool_result result = run_tool(arguments, options);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(new_files_left(folder.path()), std::vector<std::string>{});
    return result;
}

// Every byte is 0xFF when the first is and each equals the one after it:
// one memcmp of the range against itself shifted by one, where a loop over
// 100 MB costs the sanitizers' builds seconds.
inline bool all_erased(bytes::const_iterator first, bytes::const_iterator last) {
    return first == last ||
           (*first == 0xFF &&
            std::memcmp(&*first, &*first + 1, static_cast<std::size_t>(last - first - 1)) == 0);
}

// Block n (0-based) of the image is the one its layout makes of `source`.
inline void expect_block(const bytes& image, std::size_t n, const bytes& source) {
    const auto start = image.begin() + static_cast<std::ptrdiff_t>(0x400 + n * 0x800000);
    const bytes block(start, start + 0x800000);
    EXPECT_TRUE(same_block(block, expected_block(blocks[n].layout, source)))
        << "block " << n + 1 << " (source " << blocks[n].file_name << ")";
}

// The image holds the blank EEPROM area and these sources' blocks.
inline void expect_image_of(const std::filesystem::path& image_path,
                            const std::array<bytes, 12>& sources) {
    const bytes image = read_file(image_path);
    ASSERT_EQ(image.size(), complete_image_size);
    EXPECT_TRUE(all_erased(image.begin(), image.begin() + 0x400));
    for (std::size_t n = 0; n < 12; ++n) expect_block(image, n, sources[n]);
}

}  // namespace simmforge::testing
