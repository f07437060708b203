// Where the twelve sources of a run come from: a folder that holds the
// source files (folder_input), a disc image whose root directory holds them
// (disc_input) or, for the chip files, an NVRAM image, whose blocks are read
// back as they stand (nvram_image_input).  Which one an input is, is decided in
// one place, open_input(), from its bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_source.hpp"
#include "input_problem.hpp"
#include "nvram_layout.hpp"
#include "simm_readers.hpp"

namespace simmforge {

// What filling a block from its source came to.
struct block_fill {
    // The source, as the transcript names it.
    std::string source;
    // True when it exists but could not be read, in whole or in part; 0xFF
    // then stands wherever nothing was.
    bool failed = false;
    // With `failed`: the source is a pipe or a device that gave no byte, or
    // a disc's file that the disc image ends inside.
    bool no_file = false;
    bool cut_short = false;
    // True when the source was there and opened, however far it then read.
    bool opened = false;
    // Why a source that is there could not be opened or read, as an errno;
    // 0 where the system gave no reason.
    int error = 0;
    // The disc's sectors of it that could not be read, each 0xFF in the
    // block, the source read on after them.
    std::uint64_t lost_sectors = 0;
    // Those that their ECC set right, which are no loss.
    std::uint64_t corrected_sectors = 0;
    // For a source that is not there, the files near its name that were
    // not taken for it, as the transcript names them.
    std::vector<std::string> near_names;
};

class input {
public:
    virtual ~input() = default;

    // Fills block `position` of the table from its source.
    virtual block_fill fill_block(std::size_t position, block_view block, piece_view piece) = 0;

    // Once every block is filled: the input, as the transcript names it,
    // when a check of all its data failed (a CHD's SHA-1); nothing when it
    // passed or the input has none.
    virtual std::optional<std::string> failed_check_of_all() { return std::nullopt; }

    // True when writing `output` would destroy one of the sources.
    virtual bool would_destroy_a_source(const std::string& output) const = 0;

    // True when at least one of the twelve sources is there.
    virtual bool holds_a_source() const = 0;
};

struct opened_input {
    // The input as the transcript echoes it: a folder (or what does not
    // exist, which was meant as one) with its separator, a file as given.
    std::string echo;
    // Why the input cannot be used: an input that holds none of the twelve
    // sources cannot, while one that holds at least one is read with 0xFF
    // for the others.
    input_problem problem = input_problem::none;
    // The name the problem is about, where it names one: the track file a
    // cue sheet names, or the first disc image a folder of no sources holds,
    // and how many more it holds.
    std::string problem_detail;
    std::size_t other_disc_images = 0;
    std::unique_ptr<input> sources;  // when there is no problem
};

// Whether an NVRAM image made before may be the input: for the chip files
// it may, for an image it may not (it would be its own copy).
enum class nvram_images { refused, taken };

// Looks at the input the user gave: a folder, a disc image, or an NVRAM
// image where those are taken.
opened_input open_input(const std::string& path, nvram_images nvram);

// Fills the block from a source as it was found: read by the layout when it
// is open, erased when it is missing or unreadable, its source named
// `name`.  It has failed when it exists but could not be read; the end is
// no failure.
block_fill fill_from(source_layout layout, const found_source& source, const std::string& name,
                     block_view block, piece_view piece);

}  // namespace simmforge
