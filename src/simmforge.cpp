// simmforge: turns the files extracted from a CPS-3 CD into one NVRAM image.
//
//   simmforge <path to extracted CD files> <output NVRAM file>
//
// The image is the blank EEPROM area followed by the twelve SIMM blocks of
// the block table, each built in one working buffer from its source file
// and appended to the output.  A missing or short source leaves 0xFF, and
// one that exists but cannot be read is reported; the run never stops for a
// source.  Every step is reported on standard output as it happens.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "nvram_layout.hpp"
#include "output_file.hpp"
#include "platform.hpp"
#include "simm_readers.hpp"
#include "source_paths.hpp"

namespace simmforge {
namespace {

// Exit statuses; a platform that keeps only the low 8 bits shows the
// negative ones as 255, 254, 253, 252 and 251.
enum exit_status : int {
    success = 0,
    wrong_argument_count = -1,
    output_not_opened = -2,  // also: the output is a source or standard output
    output_not_written = -3,
    out_of_memory = -4,
    source_not_read = -5,  // the image is complete, but a source failed to read
};

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

constexpr std::array<std::uint8_t, eeprom_size> blank_eeprom = [] {
    std::array<std::uint8_t, eeprom_size> eeprom{};
    eeprom.fill(erased_value);
    return eeprom;
}();

// Builds one block in the working buffer.  A source that does not exist is
// left fully erased, silently, and so is one that has become the output
// itself: that happens only when the output was created at a source's path,
// where no source existed when the run began.  A source that exists but
// cannot be read, in whole or in part, keeps 0xFF wherever nothing was read
// and is reported; the return value is then false.
bool build_block(const block_entry& entry, const std::string& input_path,
                 const std::string& output_path, block_view block) {
    const std::string path = source_path(input_path, entry.source_file_name);
    const source_stream source =
        is_same_file(path, output_path) ? source_stream{nullptr, true} : open_source(path);
    bool read = source.missing;
    if (source.stream) {
        load_block(entry.layout, source.stream.get(), block);
        read = !std::ferror(source.stream.get());  // end of file is no error
    } else {
        std::fill(block.begin(), block.end(), erased_value);
    }
    if (!read) std::printf("Error:  File '%s' could not be read\n", path.c_str());
    return read;
}

int write_failed(const output_file& output) {
    std::printf("Error:  File '%s' could not be written\n", output.path().c_str());
    return output_not_written;
}

int write_image(output_file& output, const std::string& input_path, block_view block) {
    print("Writing blank EEPROM data...\n");
    if (!output.write(blank_eeprom)) return write_failed(output);

    bool every_source_read = true;
    for (const block_entry& entry : block_table) {
        print(entry.progress_message);
        every_source_read &= build_block(entry, input_path, output.path(), block);
        print("Writing to NVRAM file...\n");
        if (!output.write(block)) return write_failed(output);
    }
    if (!output.commit()) return write_failed(output);
    print("\nFinished.\n\n");
    return every_source_read ? success : source_not_read;
}

int run(int argc, char** argv) {
    std::printf("CPS-3 SIMMFORGE %s\n\n", SIMMFORGE_VERSION);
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
    if (is_standard_output(output_path)) {
        std::printf("Error:  File '%s' is the standard output\n", output_path.c_str());
        return output_not_opened;
    }
    // Taken before the output is opened, so that without it an existing
    // image is left as it was.
    const std::unique_ptr<std::uint8_t[]> working_buffer(new (std::nothrow)
                                                             std::uint8_t[block_size]);
    if (!working_buffer) {
        print("Error:  Not enough memory\n");
        return out_of_memory;
    }
    output_file output(output_path);
    if (!output.is_open()) {
        std::printf("Error:  File '%s' cannout be opened for writing\n", output_path.c_str());
        return output_not_opened;
    }
    return write_image(output, input_path, block_view(working_buffer.get(), block_size));
}

}  // namespace
}  // namespace simmforge

int main(int argc, char** argv) {
    simmforge::prepare_process();
    return simmforge::run(argc, argv);
}
