// A disc image as the input: an ISO 9660 image of 2048-byte sectors (an
// .iso, a block device holding a disc), a raw image of 2352- or 2448-byte
// sectors, a cue sheet naming its track's file, or a CD's CHD image.  What the input is, is
// decided from its bytes, never from its name.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_source.hpp"
#include "cd_sectors.hpp"
#include "file_handle.hpp"
#include "input_problem.hpp"
#include "iso9660.hpp"

namespace simmforge {

class disc_image {
public:
    // Opens `path` as a disc image; empty, with `problem` set, when it is
    // none or cannot be read, and `detail` the track file a cue sheet names
    // where that is the problem.  The file is opened once and kept open.
    static std::unique_ptr<disc_image> open(const std::string& path, input_problem& problem,
                                            std::string& detail);

    // True when the root holds a file of that name.
    bool has_file(std::string_view name) const {
        return root_.find(name).state != source_state::missing;
    }

    // Says which files will be opened, in this order, and that at most
    // `wanted` bytes of each will be read: those the sectors may decode
    // ahead, from one file to the next.
    void will_open(std::span<const std::string_view> names, std::uint64_t wanted);
    // The root's file `name`, as found.
    found_source open_file(std::string_view name);

    // False when the image's check of all its data failed (sector_source).
    bool passed_check_of_all_data() { return sectors_->passed_check_of_all_data(); }

    // The file that holds the sectors: the image itself, or the cue
    // sheet's track file.
    const std::string& sector_file() const { return sector_file_; }
    // Every file the image names as part of the disc: a cue sheet's FILEs,
    // the track file among them; none for an image that is one file.
    const std::vector<std::string>& named_files() const { return named_files_; }

private:
    disc_image(file_handle file, std::string sector_file, std::vector<std::string> named_files,
               std::unique_ptr<sector_source> sectors)
        : file_(std::move(file)),
          sector_file_(std::move(sector_file)),
          named_files_(std::move(named_files)),
          sectors_(std::move(sectors)) {}

    // Reads the root of the volume; the disc, or none with `problem` set.
    static std::unique_ptr<disc_image> read_root(std::unique_ptr<disc_image> disc,
                                                 input_problem& problem);

    file_handle file_;
    std::string sector_file_;
    std::vector<std::string> named_files_;
    std::unique_ptr<sector_source> sectors_;  // the volume's, whatever the format
    iso_root root_;
};

// The first bytes of an input tell what it is.
enum class input_signature {
    chd_image,
    compressed_archive,
    raw_sectors,
    raw_sectors_with_subchannel,
    iso9660,
    other
};
input_signature signature_of(const std::uint8_t* start, std::size_t size);

// True when the regular file at `path` begins as a disc image that the
// tool reads (an ISO, raw sectors, a CHD, a cue sheet), whole or damaged,
// or as a compressed archive: no NVRAM image is ever written over one.
bool is_disc_image_file(const std::string& path);

}  // namespace simmforge
