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

#include "messages.hpp"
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
    output_not_opened = -2,  // also: the output is a source or standard output, or a
                             // closed standard stream could not be filled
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

// Fills the block from its source: read by the block's layout when the
// source is open, erased when it is missing or unreadable.  False when the
// source exists but could not be read, in whole or in part; 0xFF then
// stands wherever nothing was read.
bool fill_block(source_layout layout, const source_stream& source, block_view block,
                piece_view piece) {
    switch (source.state()) {
        case source_state::open:
            load_block(layout, source.get(), block, piece);
            return !std::ferror(source.get());  // end of file is no error
        case source_state::missing:
            std::fill(block.begin(), block.end(), erased_value);
            return true;
        case source_state::unreadable:
            std::fill(block.begin(), block.end(), erased_value);
            return false;
    }
    return false;
}

// Builds one block in the working buffer and reports a source that could
// not be read; the return value is then false.
bool build_block(const block_entry& entry, const std::string& input_path, block_view block,
                 piece_view piece) {
    const std::string path = source_path(input_path, entry.source_file_name);
    const bool read = fill_block(entry.layout, open_source(path), block, piece);
    if (!read) print(messages::file_error(path, messages::could_not_be_read));
    return read;
}

int write_failed(const output_file& output) {
    print(messages::file_error(output.path(), messages::could_not_be_written));
    return output_not_written;
}

int write_image(output_file& output, const std::string& input_path, block_view block,
                piece_view piece) {
    print(messages::writing_eeprom);
    if (!output.write(blank_eeprom)) return write_failed(output);

    bool every_source_read = true;
    for (const block_entry& entry : block_table) {
        print(entry.progress_message);
        every_source_read &= build_block(entry, input_path, block, piece);
        print(messages::writing_block);
        if (!output.write(block)) return write_failed(output);
    }
    if (!output.commit()) return write_failed(output);
    print(messages::finished);
    return every_source_read ? success : source_not_read;
}

int refuse(const std::string& output_path, std::string_view problem) {
    print(messages::file_error(output_path, problem));
    return output_not_opened;
}

int run(int argc, char** argv) {
    print(messages::banner(SIMMFORGE_VERSION));
    if (argc != 3) {
        print(messages::usage);
        return wrong_argument_count;
    }
    const std::string input_path = with_trailing_separator(argv[1]);
    const std::string output_path = argv[2];
    print(messages::input_path_echo(input_path));
    print(messages::output_echo(output_path));

    if (is_one_of_the_sources(input_path, output_path))
        return refuse(output_path, messages::is_a_source);
    if (is_standard_output(output_path)) return refuse(output_path, messages::is_standard_output);
    // The block and the reader's piece in one allocation, taken before the
    // output is opened, so that without it nothing has been touched.
    const std::unique_ptr<std::uint8_t[]> working_buffer(new (std::nothrow)
                                                             std::uint8_t[block_size + piece_size]);
    if (!working_buffer) {
        print(messages::not_enough_memory);
        return out_of_memory;
    }
    output_file output(output_path);
    if (!output.is_open()) return refuse(output_path, messages::cannot_open_for_writing);
    return write_image(output, input_path, block_view(working_buffer.get(), block_size),
                       piece_view(working_buffer.get() + block_size, piece_size));
}

}  // namespace
}  // namespace simmforge

int main(int argc, char** argv) {
    if (!simmforge::prepare_process()) return simmforge::output_not_opened;
    return simmforge::run(argc, argv);
}
