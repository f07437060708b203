// simmforge: turns the files extracted from a CPS-3 CD into one NVRAM image.
//
//   simmforge <path to extracted CD files> <output NVRAM file>
//
// The image is the blank EEPROM area followed by the twelve SIMM blocks of
// the block table, each built in one working buffer from its source file
// and appended to the output.  A missing or short source leaves 0xFF; the
// run never stops for a source.  Every step is reported on standard output.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "nvram_layout.hpp"
#include "output_file.hpp"
#include "simm_readers.hpp"
#include "source_paths.hpp"

namespace simmforge {
namespace {

constexpr const char* version = "1.01";

// Exit statuses; a platform that keeps only the low 8 bits shows the
// negative ones as 255, 254, 253 and 252.
enum exit_status : int {
    success = 0,
    wrong_argument_count = -1,
    output_not_opened = -2,  // also: the output is one of the sources
    output_not_written = -3,
    out_of_memory = -4,
};

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

constexpr std::array<std::uint8_t, eeprom_size> blank_eeprom = [] {
    std::array<std::uint8_t, eeprom_size> eeprom{};
    eeprom.fill(erased_value);
    return eeprom;
}();

// Builds one block in the working buffer.  A source that does not open is
// left fully erased, and so is one that has become the output itself: that
// happens only when the output was created at a source's path, where no
// source existed when the run began.
void build_block(const block_entry& entry, const std::string& input_path,
                 const std::string& output_path, block_view block) {
    const std::string path = source_path(input_path, entry.source_file_name);
    file_handle source = is_same_file(path, output_path) ? nullptr : open_file(path, "rb");
    if (source)
        load_block(entry.layout, source.get(), block);
    else
        std::fill(block.begin(), block.end(), erased_value);
}

// Stops a run whose output is incomplete, for want of memory or because a
// write failed: the half-written file is removed, then the reason printed.
int abandon_output(file_handle output, const std::string& output_path, exit_status status) {
    output.reset();
    remove_if_regular_file(output_path);
    if (status == out_of_memory)
        print("Error:  Not enough memory\n");
    else
        std::printf("Error:  File '%s' could not be written\n", output_path.c_str());
    return status;
}

int write_image(file_handle output, const std::string& input_path, const std::string& output_path) {
    print("Writing blank EEPROM data...\n");
    if (!write_all(output.get(), blank_eeprom))
        return abandon_output(std::move(output), output_path, output_not_written);

    const std::unique_ptr<std::uint8_t[]> working_buffer(new (std::nothrow)
                                                             std::uint8_t[block_size]);
    if (!working_buffer) return abandon_output(std::move(output), output_path, out_of_memory);
    const block_view block(working_buffer.get(), block_size);

    for (const block_entry& entry : block_table) {
        print(entry.progress_message);
        build_block(entry, input_path, output_path, block);
        print("Writing to NVRAM file...\n");
        if (!write_all(output.get(), block))
            return abandon_output(std::move(output), output_path, output_not_written);
    }
    if (!close_output(std::move(output)))
        return abandon_output(nullptr, output_path, output_not_written);
    print("\nFinished.\n\n");
    return success;
}

int run(int argc, char** argv) {
    std::printf("CPS-3 SIMMFORGE %s\n\n", version);
    if (argc != 3) {
        print("Usage:  simmforge <path to extracted CD files> <output NVRAM file>\n\n");
        return wrong_argument_count;
    }
    const std::string input_path = with_trailing_separator(argv[1]);
    const std::string output_path = argv[2];
    std::printf("Input path: %s\n", input_path.c_str());
    std::printf("Output: %s\n", output_path.c_str());

    if (is_one_of_the_sources(input_path, output_path)) {
        std::printf("Error:  File '%s' is one of the source files\n", output_path.c_str());
        return output_not_opened;
    }
    file_handle output = create_output(output_path);
    if (!output) {
        std::printf("Error:  File '%s' cannout be opened for writing\n", output_path.c_str());
        return output_not_opened;
    }
    return write_image(std::move(output), input_path, output_path);
}

}  // namespace
}  // namespace simmforge

int main(int argc, char** argv) { return simmforge::run(argc, argv); }
