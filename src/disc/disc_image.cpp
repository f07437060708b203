/*
 * Recognises a disc image by its first bytes and opens it as a source of sectors with the ISO 9660
 * root read. `signature_of` classifies the bytes; a CHD then gets its own sector source, while
 * plain, raw and cue sheet inputs share `track_sectors`, and both ways end in `read_root`. While
 * opening, `problem` is set ahead of the steps that may fail, so a bare `return nullptr` reports
 * whatever was set last. An opened disc looks names up in its root and reads every file through
 * its one sector source.
 */
#include "disc_image.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <vector>

#include "chd_sectors.hpp"
#include "cue_sheet.hpp"
#include "file_path.hpp"
#include "platform.hpp"

namespace simmforge {
namespace {

// The size is compared first, so the pattern is never matched past the end of the buffer; a short
// input simply has no sync there.
bool has_sync_at(const std::uint8_t* start, std::size_t size, std::size_t at) {
    return size >= at + sector_sync.size() &&
           std::equal(sector_sync.begin(), sector_sync.end(), start + at);
}

// Only a regular file or a block device can hold sectors; anything else
// (a named pipe, a terminal) would hold the run waiting to be opened or read.
bool can_hold_sectors(const std::string& path) {
    // With an error code `status` does not throw: a path that is absent or cannot be examined gets
    // a type that fails both tests. Links are followed, so a link to a regular file passes.
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(to_filesystem_path(path), error);
    return std::filesystem::is_regular_file(status) || std::filesystem::is_block_file(status);
}

// Enough for the volume descriptor at 0x8001, for a whole cue sheet and a
// byte more, to tell one that is too long, and for the header of a raw
// image's sector 16 at the widest stride; none when they cannot be read.
std::optional<std::vector<std::uint8_t>> first_bytes(std::FILE* file) {
    // The three needs come to 34816, 41616 and 65537 bytes, so the cue sheet's decides. Sector 17
    // at the 2448 stride starts at 41616, so its header fits only because of that larger size.
    std::vector<std::uint8_t> start(
        std::max<std::size_t>({0x8800, std::size_t{17} * 2448, max_cue_sheet_size + 1}));
    // A file shorter than the buffer is no error: the vector shrinks to what was read, down to
    // empty. Only the stream's error flag tells a failed read from the end of the file.
    start.resize(std::fread(start.data(), 1, start.size(), file));
    if (std::ferror(file)) return std::nullopt;
    return start;
}

// A buffer filled to 65537 bytes means a file over the limit, which is turned away unparsed. A
// faulty sheet, or one without a data track, still counts as a cue sheet.
bool is_a_cue_sheet(const std::vector<std::uint8_t>& start) {
    return start.size() <= max_cue_sheet_size &&
           parse_cue_sheet(
               std::string_view(reinterpret_cast<const char*>(start.data()), start.size()))
                   .result != cue_sheet::outcome::not_a_cue_sheet;
}

bool starts_with(const std::uint8_t* start, std::size_t size, std::string_view magic) {
    return size >= magic.size() && std::memcmp(start, magic.data(), magic.size()) == 0;
}

}  // namespace

// The first match wins, so the order of the tests matters. Each test checks `size` before it
// reads, so a short or empty input falls through to `other`.
input_signature signature_of(const std::uint8_t* start, std::size_t size) {
    if (starts_with(start, size, "MComprHD")) return input_signature::chd_image;
    using namespace std::string_view_literals;
    // The `sv` suffix keeps each literal's full length. One of them ends in a zero byte, which
    // would be lost if its length were found by searching for the terminator.
    constexpr std::array archive_starts{"PK\x03\x04"sv,         "PK\x05\x06"sv,
                                        "\x1f\x8b"sv,           "\xfd\x37zXZ\0"sv,
                                        "7z\xbc\xaf\x27\x1c"sv, "Rar!\x1a\x07"sv};
    for (const std::string_view magic : archive_starts)
        if (starts_with(start, size, magic)) return input_signature::compressed_archive;
    // A tar archive names its format at 257.
    constexpr std::size_t tar_magic = 257;
    // Checking `size` first also keeps the unsigned `size - tar_magic` from wrapping round to a
    // huge length.
    if (size > tar_magic && starts_with(start + tar_magic, size - tar_magic, "ustar"))
        return input_signature::compressed_archive;
    // An ISO's system area may hold anything, the sync pattern too.
    if (size >= 0x8006 && std::memcmp(start + 0x8001, "CD001", 5) == 0)
        return input_signature::iso9660;
    // Raw sectors show by sector 16, where the volume descriptors begin: the
    // sync pattern and the header's address, 00:02:16, at its stride.  A
    // subchannel after sector 0 may look like sync, but not at both.
    // Sector 17 (00:02:17) serves where 16's sync or address is damaged.
    const auto raw_at_stride = [&](std::size_t stride, std::uint8_t sector) {
        const std::size_t at = sector * stride;
        // The last byte is binary-coded decimal: sector 16 gives 1 << 4 | 6 = 0x16, sector 17
        // gives 0x17.
        const std::array<std::uint8_t, 3> address{
            0x00, 0x02, static_cast<std::uint8_t>(sector / 10 << 4 | sector % 10)};
        // The address follows the 12 sync bytes, hence the 15 bytes needed. For sector 16 at
        // stride 2352, `at` is 37632 and the address lies at 37644 to 37646.
        return has_sync_at(start, size, at) && size >= at + 15 &&
               std::equal(address.begin(), address.end(), start + at + 12);
    };
    if (raw_at_stride(2352, 16) || raw_at_stride(2352, 17)) return input_signature::raw_sectors;
    if (raw_at_stride(2448, 16) || raw_at_stride(2448, 17))
        return input_signature::raw_sectors_with_subchannel;
    return input_signature::other;
}

// The signature alone decides for all but cue sheets, so no sectors or root are read here. The
// answer is false too for a path that is no regular file, a block device included, or that cannot
// be opened or read.
bool is_disc_image_file(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(to_filesystem_path(path), error)) return false;
    const file_handle file = simmforge::open_file(path, "rb");
    const std::optional<std::vector<std::uint8_t>> start =
        file ? first_bytes(file.get()) : std::nullopt;
    if (!start) return false;
    switch (signature_of(start->data(), start->size())) {
        case input_signature::chd_image:
        case input_signature::compressed_archive:
        case input_signature::raw_sectors:
        case input_signature::raw_sectors_with_subchannel:
        case input_signature::iso9660:
            return true;
        case input_signature::other:
            return is_a_cue_sheet(*start);
    }
    return false;
}

std::unique_ptr<disc_image> disc_image::open(const std::string& path, input_problem& problem,
                                             std::string& detail) {
    problem = input_problem::not_an_input;
    if (!can_hold_sectors(path)) return nullptr;
    problem = input_problem::unreadable;
    // The qualification is needed: inside this class the plain name would find the member
    // `open_file`, which takes a name on the disc.
    file_handle file = simmforge::open_file(path, "rb");
    if (!file) return nullptr;
    const std::optional<std::vector<std::uint8_t>> first = first_bytes(file.get());
    if (!first) return nullptr;
    const std::vector<std::uint8_t>& start = *first;

    // These defaults describe a plain ISO: its own file, cooked sectors, starting at byte 0 and
    // sector 0. A raw image changes only the format, a cue sheet may change them all.
    std::string sector_file = path;
    std::vector<std::string> named_files;
    sector_format format = sector_format::cooked;
    std::uint64_t first_byte = 0, first_lba = 0;
    switch (signature_of(start.data(), start.size())) {
        case input_signature::chd_image: {
            const std::optional<std::uint64_t> size = size_of(file.get());
            if (!size) return nullptr;
            std::unique_ptr<sector_source> chd =
                chd_sectors::open(file.get(), *size, usable_processors(), problem, detail);
            if (!chd) return nullptr;
            return read_root(std::unique_ptr<disc_image>(new disc_image(
                                 std::move(file), std::move(sector_file), {}, std::move(chd))),
                             problem);
        }
        case input_signature::compressed_archive:
            problem = input_problem::compressed_archive;
            return nullptr;
        case input_signature::raw_sectors:
            format = sector_format::raw;
            break;
        case input_signature::raw_sectors_with_subchannel:
            format = sector_format::raw_with_subchannel;
            break;
        case input_signature::iso9660:
            break;
        case input_signature::other: {
            // Perhaps a cue sheet: then its track's file holds the sectors.
            problem = input_problem::not_an_input;
            // More than the limit was read, so the file is too long for a sheet and stays
            // `not_an_input`.
            if (start.size() > max_cue_sheet_size) return nullptr;
            const cue_sheet sheet = parse_cue_sheet(
                std::string_view(reinterpret_cast<const char*>(start.data()), start.size()));
            if (sheet.result == cue_sheet::outcome::no_data_track)
                problem = input_problem::no_data_track;
            // A sheet meant as one, by its name or by its FILEs and TRACKs,
            // says which of its lines is wrong.
            const bool meant_as_a_sheet =
                sheet.result == cue_sheet::outcome::faulty ||
                ascii_folded(from_filesystem_path(to_filesystem_path(path).extension())) == ".cue";
            // Lines count from 1, so 0 means that no fault was noted. Unrecognised text in a file
            // without the .cue extension stays `not_an_input`, while the same text in a .cue file
            // has its line reported.
            if (sheet.fault_line != 0 && meant_as_a_sheet) {
                problem = input_problem::cue_sheet_fault;
                // The detail starts with the line number and a space, as does the one for an INDEX
                // 01 past the end.
                detail = std::to_string(sheet.fault_line) + " " + sheet.fault;
            }
            if (sheet.result != cue_sheet::outcome::data_track) return nullptr;
            const std::optional<cue_track_file> track = find_track_file(sheet, path, detail);
            if (!track) {
                // On failure `detail` holds the missing FILE's name, and its form picks the
                // problem: "../game.bin" gives `track_file_elsewhere`, "game.bin" gives
                // `track_file_not_beside`.
                problem = names_another_folder(detail) ? input_problem::track_file_elsewhere
                                                       : input_problem::track_file_not_beside;
                return nullptr;
            }
            sector_file = track->path;
            named_files = track->named_files;
            format = track->format;
            first_byte = track->first_byte;
            first_lba = track->first_lba;
            // Until here `problem` was `not_an_input`; the sheet is now accepted, so a failure
            // concerns the track's file. That file gets the same test before opening as the input
            // did, since it too could be a pipe.
            problem = input_problem::unreadable;
            if (!can_hold_sectors(sector_file)) return nullptr;
            file = simmforge::open_file(sector_file, "rb");
            if (!file) return nullptr;
            const std::string track_name =
                from_filesystem_path(to_filesystem_path(sector_file).filename());
            const std::optional<std::uint64_t> track_size = size_of(file.get());
            // Equality counts as past the end: a file of 2048 bytes has its last byte at 2047, so
            // a track starting at 2048 would hold nothing. An unknown size passes here and is
            // caught by the size check after the switch.
            if (track_size && first_byte >= *track_size) {
                problem = input_problem::cue_sheet_fault;
                detail = std::to_string(sheet.track.index_line) +
                         " has an INDEX 01 past the end of '" + track_name + "'";
                return nullptr;
            }
            // Raw sectors under a MODE1/2048 track: the sheet is wrong, not
            // the file.
            if (const std::optional<std::vector<std::uint8_t>> sectors = first_bytes(file.get());
                format == sector_format::cooked && sectors &&
                signature_of(sectors->data(), sectors->size()) == input_signature::raw_sectors) {
                problem = input_problem::cooked_track_of_raw_sectors;
                detail = track_name;
                return nullptr;
            }
            break;
        }
    }
    const std::optional<std::uint64_t> size = size_of(file.get());
    if (!size) return nullptr;
    // Taken before the handle is moved, because the order in which the constructor's arguments are
    // evaluated is not fixed. The disc owns the stream and `track_sectors` only uses it; `file_`
    // is declared before `sectors_`, so it is destroyed after it.
    std::FILE* stream = file.get();
    return read_root(std::unique_ptr<disc_image>(new disc_image(
                         std::move(file), std::move(sector_file), std::move(named_files),
                         std::make_unique<track_sectors>(stream, format, first_byte, first_lba,
                                                         *size, usable_processors()))),
                     problem);
}

// Takes the disc over: on failure it is destroyed on return, along with its file handle. Success
// is the one place where `problem` becomes `none`.
std::unique_ptr<disc_image> disc_image::read_root(std::unique_ptr<disc_image> disc,
                                                  input_problem& problem) {
    switch (disc->root_.read(*disc->sectors_)) {
        case iso_root::outcome::read:
            problem = input_problem::none;
            return disc;
        case iso_root::outcome::not_iso9660:
            problem = input_problem::not_an_input;
            return nullptr;
        case iso_root::outcome::damaged_root:
            problem = input_problem::damaged_root;
            return nullptr;
        case iso_root::outcome::unreadable:
            problem = input_problem::unreadable;
            return nullptr;
    }
    return nullptr;
}

void disc_image::will_open(std::span<const std::string_view> names, std::uint64_t wanted) {
    // Names that are missing or unreadable are passed over silently. The byte count is capped
    // first, then rounded up to whole sectors: a 5000-byte file with `wanted` 3000 gives (3000 +
    // 2047) / 2048 = 2 sectors, and an empty file gives 0.
    for (const std::string_view name : names)
        if (const iso_file file = root_.find(name); file.state == source_state::open)
            sectors_->will_read(
                file.extent, (std::min<std::uint64_t>(file.length, wanted) + user_data_size - 1) /
                                 user_data_size);
}

// The returned source reads through the disc's own sectors, so the disc has to stay alive while it
// is in use.
found_source disc_image::open_file(std::string_view name) {
    const iso_file file = root_.find(name);
    switch (file.state) {
        case source_state::open:
            return found_source::readable(std::make_unique<iso_file_source>(*sectors_, file));
        case source_state::missing:
            return found_source::missing();
        case source_state::unreadable:
            return found_source::unreadable();
    }
    return found_source::unreadable();
}

}  // namespace simmforge
