// simmforge: turns the files extracted from a CPS-3 CD into one NVRAM image,
// or into one file for each of its flash chips.
//
//   simmforge <path to extracted CD files or disc image> [<output NVRAM file>]
//   simmforge --chips <path to extracted CD files, disc image or NVRAM file> <output folder>
//
// The input (input.hpp) gives the twelve sources; the image is the blank
// EEPROM area followed by the twelve SIMM blocks of the block table, each
// built in one working buffer from its source and written to the output
// (output_file.hpp), and the chips are the banks of those blocks
// (chip_set.hpp).  Both outputs are committed whole or not at all.  A
// missing or short source leaves 0xFF, and one that exists but cannot be
// read is reported; the run never stops for a source.  Every step is
// reported on standard output as it happens.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "chip_comparison.hpp"
#include "chip_set.hpp"
#include "chip_target.hpp"
#include "command_line.hpp"
#include "disc_image.hpp"
#include "file_path.hpp"
#include "input.hpp"
#include "messages.hpp"
#include "nvram_layout.hpp"
#include "output_file.hpp"
#include "platform.hpp"
#include "simm_readers.hpp"
#include "threads.hpp"

namespace simmforge {
namespace {

// Exit statuses; a platform that keeps only the low 8 bits shows the
// negative ones as 255, 254, 253, 252 and 251.
enum exit_status : int {
    success = 0,
    wrong_argument_count = -1,  // also: an unknown option
    output_not_opened = -2,     // also: the output is a source or standard output, the chip
                                // folder cannot be used, or a closed standard stream could
                                // not be filled
    output_not_written = -3,
    out_of_memory = -4,
    source_not_read = -5,   // the output is complete, but a source failed to read
    chips_differ = 1,       // --verify: a chip differs or is missing, as cmp and diff say
    input_not_usable = -6,  // the input is missing, unreadable, or no folder or disc image
};

using messages::print;

constexpr std::array<std::uint8_t, eeprom_size> blank_eeprom = [] {
    std::array<std::uint8_t, eeprom_size> eeprom{};
    eeprom.fill(erased_value);
    return eeprom;
}();

// The block and the reader's piece, in one allocation taken before any
// output is made, so that without it nothing has been touched.
struct working_buffer {
    std::unique_ptr<std::uint8_t[]> memory{new (std::nothrow)
                                               std::uint8_t[block_size + piece_size]};

    block_view block() const { return block_view(memory.get(), block_size); }
    piece_view piece() const { return piece_view(memory.get() + block_size, piece_size); }
};

// The system's words for an errno, on a line of their own.
void print_reason(int error) {
    if (error != 0) print(messages::reason(std::generic_category().message(error)));
}

int write_failed(const std::string& path, int error) {
    print(messages::file_error(path, messages::could_not_be_written));
    print_reason(error);
    return output_not_written;
}

// A full disk says how much room the new files take, and where.
int image_not_written(const output_file& output) {
    write_failed(output.path(), output.error());
    if (output.error() == ENOSPC)
        if (const std::optional<std::filesystem::path> folder = output.folder_of_new_file())
            print(messages::image_needs_room(from_filesystem_path(*folder), image_size,
                                             output.replaces_an_older_image()));
    return output_not_written;
}

// What reading the input came to: every source read and the input's check
// of all its data passed, a source failed (each one reported in its
// block), or that check failed (reported after the last block).
enum class reading { whole, source_failed, input_damaged };

// A block whose source could not be read, and that source as named.
struct lost_block {
    std::size_t position;
    std::string source;
    std::uint64_t lost_sectors;  // 0 where it is not counted in sectors
};

// The walk's outcome, and whether any source was there to be read at all.
struct walk {
    reading outcome = reading::whole;
    std::vector<lost_block> lost;
    bool a_source_opened = false;
    int first_error = 0;  // why the first source that failed to open did, where told

    // Every source that is there failed to open: the input as a whole
    // cannot be used.
    bool read_no_source() const { return outcome == reading::source_failed && !a_source_opened; }
};

// One progress message for each block.
static_assert(messages::loading_block.size() == block_table.size());

// The one walk over the block table, for both outputs: each block's
// progress message, the block filled from its source (a source that failed
// is reported), then `visit`(position) with the block in the buffer.  False
// as soon as a visit is.
template <typename visitor>
bool for_each_block(input& sources, const working_buffer& buffer, walk& seen, visitor visit) {
    seen = walk{};
    for (std::size_t position = 0; position < block_table.size(); ++position) {
        print(messages::loading_block[position]);
        const block_fill fill = sources.fill_block(position, buffer.block(), buffer.piece());
        seen.a_source_opened = seen.a_source_opened || fill.opened;
        if (fill.corrected_sectors > 0)
            print(messages::set_right_by_ecc(fill.source, fill.corrected_sectors));
        for (const std::string& near : fill.near_names)
            print(messages::not_used(near, block_table[position].source_file_name));
        if (fill.failed) {
            print(messages::file_error(
                fill.source, fill.no_file ? messages::gave_no_data : messages::could_not_be_read));
            print_reason(fill.error);
            if (fill.cut_short) print(messages::reason(messages::image_ends_inside_the_file));
            seen.outcome = reading::source_failed;
            seen.lost.push_back({position, fill.source, fill.lost_sectors});
            if (seen.first_error == 0) seen.first_error = fill.error;
        }
        if (!visit(position)) return false;
    }
    return true;
}

// After the walk, the input's check of all its data, unless a source has
// said already that the input is damaged.
void check_all_data(input& sources, reading& outcome) {
    if (outcome != reading::whole) return;
    if (const std::optional<std::string> failed = sources.failed_check_of_all()) {
        print(messages::file_error(*failed, messages::does_not_match_its_sha1));
        outcome = reading::input_damaged;
    }
}

// The closing lines begin with each block that lost bytes, so that the
// end of the transcript names them where the window shows only its end.
void print_lost_blocks(const walk& seen) {
    for (const lost_block& block : seen.lost)
        print(messages::lost_block(messages::block_name(block.position), block.source,
                                   block.lost_sectors));
}

// An input none of whose sources could be read gives no output at all, not
// even a new one: nothing of the disc would be in it.
int no_source_read(const std::string& input_path, const walk& seen) {
    print(messages::input_error(input_path, messages::no_source_could_be_read));
    print_reason(seen.first_error);
    return input_not_usable;
}

using eeprom_area = std::array<std::uint8_t, eeprom_size>;

// An image that an emulator has used holds the game's settings in its
// EEPROM area: the EEPROM area of a complete image at the output, read
// before anything touches it, where it is not blank.
std::optional<eeprom_area> settings_of_older_image(const std::string& output_path) {
    const std::filesystem::path path = to_filesystem_path(output_path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) != image_size || error)
        return std::nullopt;
    eeprom_area area{};
    std::ifstream older(path, std::ios::binary);
    if (!older.read(reinterpret_cast<char*>(area.data()), area.size()) || area == blank_eeprom)
        return std::nullopt;
    return area;
}

int write_image(output_file& output, input& sources, const working_buffer& buffer,
                const std::string& input_path, const std::optional<eeprom_area>& settings) {
    print(settings ? messages::keeping_eeprom : messages::writing_eeprom);
    if (!output.write(settings ? *settings : blank_eeprom)) return image_not_written(output);
    walk seen;
    if (!for_each_block(sources, buffer, seen, [&](std::size_t) {
            print(messages::writing_block);
            return output.write(buffer.block());
        }))
        return image_not_written(output);
    if (seen.read_no_source()) return no_source_read(input_path, seen);
    // The image is flushed while the check finishes (a CHD's is as long as
    // the reading); an image of a damaged input never replaces an older
    // one, which is then the better of the two.
    output.flush();
    check_all_data(sources, seen.outcome);
    print_lost_blocks(seen);
    if (seen.outcome != reading::whole && output.replaces_an_older_image()) {
        print(messages::older_image_kept(output.path()));
        return source_not_read;
    }
    switch (output.commit()) {
        case output_file::commit_outcome::failed:
            return image_not_written(output);
        case output_file::commit_outcome::in_place_folder_not_flushed:
            print(messages::file_error(output.path(), messages::in_place_but_folder_not_flushed));
            return output_not_written;
        case output_file::commit_outcome::committed:
            break;
    }
    // "Finished." alone would read as success at the end of a window.
    switch (seen.outcome) {
        case reading::whole:
            break;
        case reading::source_failed:
            print(messages::erased_where_not_read);
            break;
        case reading::input_damaged:
            print(messages::complete_but_not_as_recorded);
            break;
    }
    // A window (a drop on the Windows tool) shows the end alone: where the
    // image went is said again.
    if (seen.outcome != reading::whole) print(messages::output_echo(output.path()));
    print(messages::finished);
    return seen.outcome == reading::whole ? success : source_not_read;
}

int refuse(const std::string& output_path, std::string_view problem) {
    print(messages::file_error(output_path, problem));
    return output_not_opened;
}

// After an output that could not be made, the reason when it is the
// folder it would go in: that folder is missing.
// The folder that a path's last name stands in ("chips/" too); empty where
// the path names none.
std::filesystem::path folder_holding(const std::string& path) {
    std::filesystem::path name = to_filesystem_path(path);
    if (!name.has_filename()) name = name.parent_path();  // "chips/"
    return name.parent_path();
}

void print_missing_folder(const std::string& output_path) {
    const std::filesystem::path folder = folder_holding(output_path);
    std::error_code error;
    if (!folder.empty() &&
        std::filesystem::status(folder, error).type() == std::filesystem::file_type::not_found)
        print(messages::missing_folder(from_filesystem_path(folder)));
}

int not_enough_memory() {
    print(messages::not_enough_memory);
    return out_of_memory;
}

// After a CHD that could be made readable, the chdman command that does
// it: the CD codecs for another codec or an older version, the parent for
// a child.
void print_chd_hint(input_problem problem, const std::string& input) {
    std::string stem = input;
    if (stem.size() > 4 && (stem.ends_with(".chd") || stem.ends_with(".CHD")))
        stem.resize(stem.size() - 4);
    if (problem == input_problem::chd_codec || problem == input_problem::chd_version)
        print(messages::chd_copy_hint(input, stem + "-cd.chd", " -c cdlz,cdzl,cdfl"));
    if (problem == input_problem::chd_needs_parent)
        print(messages::chd_copy_hint(input, stem + "-whole.chd", " -ip \"parent.chd\""));
}

// Reports the input's problem, if it has one: -6 then, else 0.
int check_input(const opened_input& opened, const command_line& command) {
    if (opened.problem == input_problem::none) return success;
    print(messages::input_error(command.input_path,
                                messages::input_problem_text(opened.problem, opened.problem_detail,
                                                             opened.other_disc_images)));
    print_chd_hint(opened.problem, command.input_path);
    return input_not_usable;
}

// Echoes both paths, then checks the input.
int echo_and_check(const opened_input& opened, const command_line& command) {
    print(messages::input_path_echo(opened.echo));
    print(messages::output_echo(command.output_path));
    return check_input(opened, command);
}

// "-" names standard output, as it does for most tools, never a file.  The
// refusal goes to standard error, before anything else is printed: on
// standard output it would be written into the very output it refuses.
int refuse_standard_output(const opened_input& opened, const command_line& command) {
    messages::print_to_standard_error(
        messages::banner(SIMMFORGE_VERSION) + messages::input_path_echo(opened.echo) +
        messages::output_echo(command.output_path) +
        messages::file_error(command.output_path, messages::is_standard_output));
    return output_not_opened;
}

// An NVRAM image given first, and the CD after it: the paths swapped.  A
// CD folder as the output has the image's name added to it already.
std::optional<std::string> cd_given_as_output(const std::string& output_path) {
    const std::filesystem::path output = to_filesystem_path(output_path);
    for (const std::filesystem::path& path : {output, output.parent_path()}) {
        std::error_code error;
        if (!path.empty() && std::filesystem::exists(path, error) &&
            open_input(from_filesystem_path(path), nvram_images::refused).problem ==
                input_problem::none)
            return from_filesystem_path(path);
    }
    return std::nullopt;
}

int make_image(const command_line& command) {
    opened_input opened = open_input(command.input_path, nvram_images::refused);
    if (opened.problem == input_problem::nvram_image)
        if (const std::optional<std::string> cd = cd_given_as_output(command.output_path)) {
            opened.problem = input_problem::nvram_image_before_a_cd;
            opened.problem_detail = *cd;
        }
    const std::string& output_path = command.output_path;
    if (output_path == "-" || is_standard_output(output_path))
        return refuse_standard_output(opened, command);
    print(messages::banner(SIMMFORGE_VERSION));
    if (const int status = echo_and_check(opened, command); status != success) return status;
    input& sources = *opened.sources;
    if (sources.would_destroy_a_source(output_path))
        return refuse(output_path, messages::is_a_source);
    if (is_disc_image_file(output_path)) return refuse(output_path, messages::is_a_disc_image);
    const working_buffer buffer;
    if (!buffer.memory) return not_enough_memory();
    const std::optional<eeprom_area> settings =
        command.blank_eeprom ? std::nullopt : settings_of_older_image(output_path);
    output_file output(output_path);
    if (!output.is_open()) {
        refuse(output_path, messages::cannot_open_for_writing);
        if (output.refusal()) print(messages::reason(output.refusal().message()));
        print_missing_folder(output_path);
        if (output.folder_not_writable())
            print(messages::folder_not_writable(
                from_filesystem_path(folder_of(to_filesystem_path(output_path)))));
        return output_not_opened;
    }
    return write_image(output, sources, buffer, command.input_path, settings);
}

std::span<const std::uint8_t, bank_size> bank_of(const working_buffer& buffer, std::size_t bank) {
    return buffer.block().subspan(bank * bank_size).first<bank_size>();
}

// zlib's CRC-32 is a third of a chip run's work, so the banks' CRCs of a
// block are computed on threads of their own while its chips are written;
// without a thread to be had, on this one.
class bank_crcs {
public:
    explicit bank_crcs(const working_buffer& buffer) {
        for (std::size_t bank = 0; bank < bank_count; ++bank) {
            const auto bytes = bank_of(buffer, bank);
            if (is_erased(bytes)) continue;
            present_[bank] = true;
            threads_[bank] =
                start_thread([this, bank, bytes] { values_[bank] = chip_crc32(bytes); });
            if (!threads_[bank].joinable()) values_[bank] = chip_crc32(bytes);
        }
    }
    ~bank_crcs() {
        for (threads::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    bank_crcs(const bank_crcs&) = delete;
    bank_crcs& operator=(const bank_crcs&) = delete;

    // False for an erased bank, which has no chip.
    bool present(std::size_t bank) const { return present_[bank]; }
    std::uint32_t value(std::size_t bank) {
        if (threads_[bank].joinable()) threads_[bank].join();
        return values_[bank];
    }

private:
    std::array<bool, bank_count> present_{};
    std::array<std::uint32_t, bank_count> values_{};
    std::array<threads::thread, bank_count> threads_;
};

int chips_not_written(const chip_set& chips, const std::string& path) {
    write_failed(path, chips.error());
    if (chips.error() == ENOSPC)
        print(messages::chips_need_room(chips.folder(), chip_count * bank_size));
    return output_not_written;
}

// Chips are a set that an emulator loads together, and a chip not written
// removes its older one, so a run with a source that failed to read
// commits nothing: the older set stays whole.
int write_chips(chip_set& chips, input& sources, const working_buffer& buffer,
                const std::string& input_path) {
    walk seen;
    std::size_t failed_chip = 0;
    std::array<bool, 10> simm_holds_data{};  // by the SIMM's number
    if (!for_each_block(sources, buffer, seen, [&](std::size_t position) {
            bank_crcs crcs(buffer);
            for (std::size_t bank = 0; bank < bank_count; ++bank) {
                if (!crcs.present(bank)) continue;
                simm_holds_data.at(simm_number(position)) = true;
                failed_chip = position * bank_count + bank;
                if (!chips.write(failed_chip, bank_of(buffer, bank))) return false;
                print(messages::writing_chip(chip_name(position, bank), crcs.value(bank)));
            }
            return true;
        }))
        return chips_not_written(chips, chip_path(chips.folder(), failed_chip));
    if (seen.read_no_source()) return no_source_read(input_path, seen);
    // A CHD's check may still be hashing; what it finds decides the commit.
    reading& outcome = seen.outcome;
    if (outcome == reading::whole) chips.flush_written();
    check_all_data(sources, outcome);
    if (outcome != reading::whole) {
        print_lost_blocks(seen);
        print(messages::no_chip_committed);
        return source_not_read;
    }
    if (const std::optional<std::string> failed = chips.commit())
        return chips_not_written(chips, *failed);
    for (std::size_t chip = 0; chip < chip_count; ++chip)
        if (chips.removed(chip)) print(messages::removing_chip(chip_name_of(chip)));
    std::vector<int> blank_simms;
    for (std::size_t position = 0; position < block_table.size(); ++position)
        if (const int simm = static_cast<int>(simm_number(position));
            !simm_holds_data.at(simm_number(position)) &&
            (blank_simms.empty() || blank_simms.back() != simm))
            blank_simms.push_back(simm);
    if (!blank_simms.empty()) print(messages::simms_without_data(blank_simms));
    print(messages::finished);
    return success;
}

// The folder and each chip name must not be a source's place.
int refuse_sources_in_the_folder(const input& sources, const std::string& folder) {
    if (sources.would_destroy_a_source(folder)) return refuse(folder, messages::is_a_source);
    for (std::size_t chip = 0; chip < chip_count; ++chip)
        if (const std::string path = chip_path(folder, chip); sources.would_destroy_a_source(path))
            return refuse(path, messages::is_a_source);
    return success;
}

// After a chip folder that cannot be used: a file in its place (an image
// meant without --chips), or a parent that is missing or takes no folder.
void print_why_no_chip_folder(const std::string& folder) {
    const std::filesystem::path path = to_filesystem_path(folder);
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        print(messages::file_in_place_of_chip_folder(folder));
        return;
    }
    print_missing_folder(folder);
    std::filesystem::path parent = folder_holding(folder);
    if (parent.empty()) parent = ".";
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)) &&
        std::filesystem::is_directory(parent, error))
        print(messages::folder_not_writable(from_filesystem_path(parent)));
}

int make_chips(const command_line& command) {
    const opened_input opened = open_input(command.input_path, nvram_images::taken);
    if (const int status = echo_and_check(opened, command); status != success) return status;
    input& sources = *opened.sources;
    const std::string& folder = command.output_path;
    if (const int status = refuse_sources_in_the_folder(sources, folder); status != success)
        return status;
    const working_buffer buffer;
    if (!buffer.memory) return not_enough_memory();
    chip_set chips(folder);
    switch (chips.problem_found()) {
        case chip_set::problem::none:
            return write_chips(chips, sources, buffer, command.input_path);
        case chip_set::problem::folder_unusable:
            print(messages::chip_folder_error(folder));
            print_why_no_chip_folder(folder);
            return output_not_opened;
        case chip_set::problem::folder_not_writable:
            print(messages::chip_folder_error(folder));
            print(messages::folder_not_writable(folder));
            return output_not_opened;
        case chip_set::problem::name_taken:
            return refuse(chip_path(folder, chips.taken_chip()), messages::cannot_open_for_writing);
    }
    return output_not_opened;
}

// --verify: the disc's chips, a block at a time, compared with the
// target's, or listed; nothing is written anywhere.  A source that could
// not be read leaves its chips uncompared, never a match.
int verify_chips(const command_line& command) {
    const opened_input opened = open_input(command.input_path, nvram_images::taken);
    print(messages::input_path_echo(opened.echo));
    if (!command.output_path.empty()) print(messages::target_echo(command.output_path));
    if (const int status = check_input(opened, command); status != success) return status;
    std::optional<chip_target> target;
    if (!command.output_path.empty()) {
        input_problem problem = input_problem::none;
        std::string detail;
        target = chip_target::open(command.output_path, problem, detail);
        if (!target) {
            print(messages::input_error(command.output_path,
                                        messages::input_problem_text(problem, detail, 0)));
            return input_not_usable;
        }
        if (target->eeprom_holds_settings())
            print(messages::eeprom_holds_settings(command.output_path));
    }
    const working_buffer buffer;
    if (!buffer.memory) return not_enough_memory();
    chip_comparison chips(target ? &*target : nullptr);
    walk seen;
    for_each_block(*opened.sources, buffer, seen, [&](std::size_t position) {
        for (std::size_t bank = 0; bank < bank_count; ++bank)
            chips.take(position * bank_count + bank, bank_of(buffer, bank));
        return true;
    });
    if (seen.read_no_source()) return no_source_read(command.input_path, seen);
    check_all_data(*opened.sources, seen.outcome);
    if (seen.outcome != reading::whole) {
        print_lost_blocks(seen);
        print(messages::chips_not_all_compared);
        print(messages::finished);
        return source_not_read;
    }
    print(chips.last_line());
    print(messages::finished);
    return chips.all_match() ? success : chips_differ;
}

// What is wrong with the command line, the usage text and, after a
// reason, the pointer to --help; a bare "simmforge" gets the usage alone.
int wrong_command(const command_line& command) {
    switch (command.problem) {
        case usage_problem::none:
            // Opened from Explorer with nothing dropped on it.
            if (console_is_the_tools_alone()) print(messages::drop_an_input);
            print(messages::usage);
            return wrong_argument_count;
        case usage_problem::unknown_option:
            print(messages::unknown_option(command.argument));
            break;
        case usage_problem::option_after_paths:
            print(messages::option_after_paths(command.argument));
            break;
        case usage_problem::too_many_paths:
            print(messages::one_path_too_many(command.argument));
            break;
        case usage_problem::no_image_name:
            print(messages::input_error(command.input_path, messages::gives_no_image_name));
            break;
        case usage_problem::device_needs_output:
            print(messages::input_error(command.input_path, messages::is_a_device));
            break;
        case usage_problem::chips_need_folder:
            print(messages::input_error(command.input_path, messages::needs_chip_folder));
            break;
        case usage_problem::verify_with_option:
            print(messages::verify_with_option(command.argument));
            break;
    }
    print(messages::usage);
    print(messages::see_help);
    return wrong_argument_count;
}

int run(int argc, char** argv) {
    const command_line command = parse_command_line(argc, argv);
    // An image's run says its banner once it knows its output is no
    // standard output.
    if (command.mode != run_mode::version && command.mode != run_mode::image)
        print(messages::banner(SIMMFORGE_VERSION));
    switch (command.mode) {
        case run_mode::image:
            return make_image(command);
        case run_mode::chips:
            return make_chips(command);
        case run_mode::verify:
            return verify_chips(command);
        case run_mode::help:
            print(messages::help);
            return success;
        case run_mode::version:
            print(messages::version(SIMMFORGE_VERSION));
            return success;
        case run_mode::usage:
            return wrong_command(command);
    }
    return wrong_argument_count;
}

}  // namespace
}  // namespace simmforge

int main(int argc, char** argv) {
    if (!simmforge::prepare_process()) return simmforge::output_not_opened;
    // A process that has loaded with almost no memory to spare could not
    // even raise the error of the first string it cannot have: it says so
    // before anything else.
    void* volatile room = std::malloc(std::size_t{256} * 1024);
    if (!room) return simmforge::not_enough_memory();
    std::free(room);
    int status = simmforge::success;
    // Memory that runs out anywhere, on a decoding thread too, ends the run
    // as a working buffer that cannot be had does: the outputs' owners have
    // taken back their steps on the way here.
    simmforge::end_when_memory_runs_out(simmforge::not_enough_memory);
    try {
        status = simmforge::run(argc, argv);
    } catch (const std::bad_alloc&) {
        status = simmforge::not_enough_memory();
    }
    // Started from Explorer (a double-click, a file dropped on the tool), the
    // console window would close before its lines could be read.
    if (simmforge::console_is_the_tools_alone()) {
        simmforge::messages::print(simmforge::messages::press_enter);
        simmforge::wait_for_enter();
    }
    return status;
}
