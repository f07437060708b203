/*
 * Decides what kind of input a path is and makes the object that reads it. open_input() sends
 * folders, and missing names that may be folders, to open_folder(); a file is tried as a disc
 * image first and then, by its size, as an NVRAM image. The outcome is a problem code with a
 * detail, and `sources` may be set even when there is a problem. Once an input is open, the folder
 * and disc inputs share fill_from() to turn one found source into a filled block and its report.
 */
#include "input.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "chip_folder_input.hpp"
#include "disc_input.hpp"
#include "file_path.hpp"
#include "folder_input.hpp"
#include "nvram_image_input.hpp"
#include "source_paths.hpp"

namespace simmforge {
namespace {

bool is_cue_sheet_name(const std::filesystem::path& file) {
    // The case is folded, so "GAME.CUE" is a cue sheet too.
    return ascii_folded(from_filesystem_path(file.extension())) == ".cue";
}

// What a folder that holds no source holds instead, to name it.
struct other_contents {
    std::vector<std::string> disc_images;
    std::vector<std::string> archives;
};

// A folder that holds no source but disc images is most likely where the
// user keeps them: their names, by name, each cue sheet first and the track
// file it names left out, since the two are one image; or archives.
other_contents contents_of(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // is_regular_file() writes to the same `error`, but increment() sets it anew before the
    // condition reads it: an entry that cannot be looked at is skipped, and only a failed listing
    // ends the loop.
    for (std::filesystem::directory_iterator entry(to_filesystem_path(folder), error), end;
         !error && entry != end; entry.increment(error))
        if (entry->is_regular_file(error)) files.push_back(entry->path());
    std::sort(files.begin(), files.end());
    // The partition must be stable to keep each group in name order, and cue sheets must come
    // first so that their track files are known before the loop reaches them: game.bin, game.cue
    // becomes game.cue, game.bin, and game.bin is then left out.
    std::stable_partition(files.begin(), files.end(), is_cue_sheet_name);
    other_contents contents;
    std::vector<std::filesystem::path> track_files;  // in this folder, as cue sheets name them
    for (const std::filesystem::path& file : files) {
        if (std::find(track_files.begin(), track_files.end(), file.filename()) != track_files.end())
            continue;
        input_problem problem = input_problem::none;
        std::string detail;
        const std::string path = from_filesystem_path(file);
        const std::unique_ptr<disc_image> disc = disc_image::open(path, problem, detail);
        if (disc && disc->sector_file() != path)
            track_files.push_back(to_filesystem_path(disc->sector_file()).filename());
        // A CHD that is recognised but cannot be used still counts as a disc image, so the user is
        // told of it rather than that the folder holds nothing.
        if (problem == input_problem::none || problem == input_problem::chd_needs_parent ||
            problem == input_problem::chd_version || problem == input_problem::chd_codec)
            contents.disc_images.push_back(from_filesystem_path(file.filename()));
        if (problem == input_problem::compressed_archive)
            contents.archives.push_back(from_filesystem_path(file.filename()));
    }
    return contents;
}

// The first folder in `folder`, by name, that holds a source: the files
// extracted one folder too deep.
std::optional<std::string> folder_of_sources_in(const std::string& folder) {
    std::vector<std::string> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(to_filesystem_path(folder), error), end;
         !error && entry != end; entry.increment(error))
        if (entry->is_directory(error))
            folders.push_back(folder + from_filesystem_path(entry->path().filename()));
    std::sort(folders.begin(), folders.end());
    // Only source files count here, not chip files, and the search goes one level down and no
    // further.
    for (const std::string& below : folders)
        if (folder_input(with_trailing_separator(below)).holds_a_source()) return below;
    return std::nullopt;
}

// A folder, or what was meant as one.  It is missing only when the folder
// that its source paths name is: a path that cannot be looked at (too long,
// say) is still tried source by source.
opened_input open_folder(const std::string& path) {
    opened_input opened{with_trailing_separator(path), input_problem::none, "", 0, nullptr};
    std::error_code error;
    const std::filesystem::file_status folder_status = std::filesystem::status(
        folder_of(to_filesystem_path(source_path(opened.echo, "10"))), error);
    if (folder_status.type() == std::filesystem::file_type::not_found) {
        opened.problem = input_problem::does_not_exist;
    } else if (std::filesystem::exists(folder_status) &&
               !std::filesystem::is_directory(folder_status)) {
        opened.problem = input_problem::not_an_input;  // "game.iso/"
    } else {
        opened.sources = std::make_unique<folder_input>(opened.echo);
        auto chips = std::make_unique<chip_folder_input>(opened.echo);
        if (chips->holds_a_source()) {
            // A folder with even one chip file is taken as a chip folder.
            const std::optional<std::string> odd = chips->chip_of_another_size();
            opened.problem = odd ? input_problem::chip_size : input_problem::none;
            opened.problem_detail = odd.value_or("");
            // This must be asked before `sources` is replaced: the chip input also answers true
            // here, so every chip folder would seem to hold both. Holding both outranks a chip of
            // another size.
            if (opened.sources->holds_a_source()) opened.problem = input_problem::chips_and_sources;
            opened.sources = std::move(chips);
        } else if (!opened.sources->holds_a_source()) {
            // This opens every file in the folder that is not a known track file, so it is left
            // until neither chips nor sources were found. Disc images are reported before
            // archives, and archives before a folder below.
            const other_contents contents = contents_of(opened.echo);
            const std::vector<std::string>& discs = contents.disc_images;
            opened.problem = input_problem::holds_no_source;
            if (!discs.empty()) {
                opened.problem = input_problem::holds_only_disc_images;
                opened.problem_detail = discs.front();
                // The list is not empty here, so the subtraction cannot wrap: three images give
                // one name and 2 others.
                opened.other_disc_images = discs.size() - 1;
            } else if (!contents.archives.empty()) {
                opened.problem = input_problem::holds_an_archive;
                opened.problem_detail = contents.archives.front();
            } else if (const std::optional<std::string> below = folder_of_sources_in(opened.echo)) {
                opened.problem = input_problem::holds_sources_below;
                opened.problem_detail = *below;
            }
        }
    }
    return opened;
}

}  // namespace

opened_input open_input(const std::string& path, nvram_images nvram) {
    std::error_code error;
    const std::filesystem::path native = to_filesystem_path(path);
    const std::filesystem::file_status status = std::filesystem::status(native, error);
    // The empty path is ruled out first because back() needs at least one character.
    const bool ends_in_a_separator = !path.empty() && (path.back() == '/' || path.back() == '\\');
    // A missing name with an extension ("game.chd") was meant as a file.
    if (!std::filesystem::exists(status) && !ends_in_a_separator && native.has_extension() &&
        status.type() == std::filesystem::file_type::not_found)
        return {path, input_problem::does_not_exist, "", 0, nullptr};
    // A missing name without an extension goes this way too, and open_folder() then reports that
    // it does not exist.
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status) ||
        ends_in_a_separator)
        return open_folder(path);

    opened_input opened{path, input_problem::none, "", 0, nullptr};
    // open() writes its verdict into `opened` even when it gives no disc, and the steps below go
    // by that verdict.
    if (std::unique_ptr<disc_image> disc =
            disc_image::open(path, opened.problem, opened.problem_detail)) {
        opened.sources = std::make_unique<disc_input>(path, std::move(disc));
        // The disc stays in `sources` although none of the twelve names is in it; the caller has
        // to look at the problem, not only at the pointer.
        if (!opened.sources->holds_a_source()) opened.problem = input_problem::holds_no_source;
        return opened;
    }
    // Only a file that is no disc image at all goes on to the size test. A more exact problem,
    // such as an unsupported CHD, is kept and returned as it is.
    const bool regular_file =
        opened.problem == input_problem::not_an_input && std::filesystem::is_regular_file(status);
    const std::uintmax_t size = regular_file ? std::filesystem::file_size(native, error) : 0;
    // The size alone decides, since the image has no header to recognise it by: 0x400 + 12 *
    // 0x800000 = 100664320 bytes.
    const bool nvram_image = regular_file && !error && size == image_size;
    // An image's own extension on a file of another size: a cut or broken
    // one, not an unknown kind of input.
    if (regular_file && !error && !nvram_image &&
        ascii_folded(from_filesystem_path(native.extension())) == ".nv") {
        opened.problem = input_problem::nvram_image_size;
        opened.problem_detail = std::to_string(size);
    }
    if (!nvram_image) return opened;
    switch (nvram) {
        case nvram_images::refused:
            // `sources` stays null, so a refused image cannot be read by mistake.
            opened.problem = input_problem::nvram_image;
            return opened;
        case nvram_images::taken:
            break;
    }
    // This clears the not_an_input that the disc attempt left behind.
    opened.problem = input_problem::none;
    opened.sources = std::make_unique<nvram_image_input>(path);
    return opened;
}

block_fill fill_from(source_layout layout, const found_source& source, const std::string& name,
                     block_view block, piece_view piece) {
    block_fill fill;
    fill.source = name;
    fill.error = source.error();
    if (byte_source* bytes = source.bytes()) {
        // load_block() writes every byte of the block but reports nothing, so the counts and the
        // failure must be taken from the source after it, not before.
        load_block(layout, *bytes, block, piece);
        fill.opened = true;
        fill.lost_sectors = bytes->lost_sectors();
        fill.corrected_sectors = bytes->corrected_sectors();
        fill.error = bytes->error();
        fill.no_file = bytes->gave_nothing_as_no_file();
        fill.cut_short = bytes->cut_short();
        fill.failed = bytes->failed();
        return fill;
    }
    // With nothing to read, the block is still filled, so that it holds no bytes from earlier use.
    std::fill(block.begin(), block.end(), erased_value);
    switch (source.state()) {
        case source_state::missing:
            // A missing source gives a blank block that is not marked as failed.
            return fill;
        // A source said to be open but without bytes to read is treated as a failure, just like an
        // unreadable one.
        case source_state::open:
        case source_state::unreadable:
            fill.failed = true;
            return fill;
    }
    return fill;
}

}  // namespace simmforge
