#include "cue_sheet.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "disc_layout.hpp"
#include "file_path.hpp"

namespace simmforge {
namespace {

constexpr std::size_t longest_line = 1024;

// The file a cue sheet names beside it: by its name, or, on a file system
// that tells case, by the one name that differs from it only in ASCII case
// (sheets made on Windows say GAME.BIN for game.bin).  Empty when there is
// none, or more than one.
std::string track_file_beside(const std::string& folder, const std::string& name) {
    std::error_code error;
    if (std::filesystem::exists(
            std::filesystem::symlink_status(to_filesystem_path(folder + name), error)))
        return name;
    std::string found;
    for (std::filesystem::directory_iterator
             entry(to_filesystem_path(folder.empty() ? "." : folder), error),
         end;
         !error && entry != end; entry.increment(error)) {
        const std::string entry_name = from_filesystem_path(entry->path().filename());
        if (ascii_folded(entry_name) != ascii_folded(name)) continue;
        if (!found.empty()) return "";
        found = entry_name;
    }
    return found;
}

// The file that a cue sheet's FILE names: only one beside the sheet, since
// a cue sheet names no other path, though it may spell that one
// "./game.bin".  Empty when there is none.
std::string file_beside_cue_sheet(const std::string& folder, std::string_view file_name) {
    if (names_another_folder(file_name)) return "";
    if (file_name.starts_with("./") || file_name.starts_with(".\\")) file_name.remove_prefix(2);
    return track_file_beside(folder, std::string(file_name));
}

// Commands a cue sheet may hold; those but FILE, TRACK, INDEX, PREGAP and
// POSTGAP carry nothing this tool needs.
constexpr std::array known_commands{"FILE",      "TRACK",      "INDEX",     "REM",    "CATALOG",
                                    "PERFORMER", "TITLE",      "FLAGS",     "PREGAP", "POSTGAP",
                                    "ISRC",      "SONGWRITER", "CDTEXTFILE"};

std::string upper(std::string_view word) {
    std::string text(word);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The words of a line: quoted ones as one word, without the quotes.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        const bool quoted = line[at] == '"';
        const std::size_t start = at + (quoted ? 1 : 0);
        const std::size_t end = quoted ? line.find('"', start) : line.find_first_of(" \t", start);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        words.push_back(line.substr(start, stop - start));
        at = stop + (quoted && end != std::string_view::npos ? 1 : 0);
    }
    return words;
}

// mm:ss:ff as a sector count, or nothing.
std::optional<std::uint64_t> frames(std::string_view time) {
    if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
    std::uint64_t value[3] = {};
    for (std::size_t part = 0; part < 3; ++part) {
        const char high = time[part * 3], low = time[part * 3 + 1];
        if (!std::isdigit(static_cast<unsigned char>(high)) ||
            !std::isdigit(static_cast<unsigned char>(low)))
            return std::nullopt;
        value[part] =
            static_cast<std::uint64_t>(high - '0') * 10 + static_cast<std::uint64_t>(low - '0');
    }
    if (value[1] >= 60 || value[2] >= 75) return std::nullopt;
    return (value[0] * 60 + value[1]) * 75 + value[2];
}

// The bytes a track type stores for each sector.
std::size_t sector_size_of(const std::string& type) {
    if (type == "MODE1/2048") return 2048;
    if (type == "MODE2/2336" || type == "CDI/2336") return 2336;
    if (type == "CDG") return 2448;
    return 2352;
}

}  // namespace

cue_sheet parse_cue_sheet(std::string_view text) {
    cue_sheet sheet;
    if (text.size() > max_cue_sheet_size) return sheet;
    const auto fault = [&sheet](std::size_t line, std::string what) {
        cue_sheet faulty;
        faulty.fault_line = line;
        faulty.fault = std::move(what);
        faulty.result = sheet.result;
        return faulty;
    };
    // UTF-16 shows by its byte order mark, or by the zero byte beside each
    // ASCII letter.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
        (text.size() > 1 && (text[0] == '\0' || text[1] == '\0')))
        return fault(1, "is in UTF-16: save the sheet as plain text (UTF-8)");
    // A byte order mark, as some editors write one.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The data track is the first track of a data mode, in whichever FILE
    // it stands; its INDEX 01 is where it starts in that file.  What comes
    // after it has no bearing on where it lies on the disc.
    std::string_view file_name;
    bool track_seen = false, in_data_track = false, data_track = false, index_seen = false;
    bool placing = false, after_cr = false;
    std::size_t line_number = 0, data_track_line = 0, other_track_line = 0;
    std::string other_track_type;
    while (!text.empty()) {
        // Lines end in LF, CR LF or, from old Macs, CR alone.
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        const bool lf_of_cr_lf = after_cr && line.empty() && text.front() == '\n';
        if (!lf_of_cr_lf) ++line_number;
        after_cr = end != std::string_view::npos && text[end] == '\r';
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (lf_of_cr_lf) continue;
        if (line.size() > longest_line) return fault(line_number, "is longer than a sheet's line");
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
            return fault(line_number, "holds bytes that are no text");
        const std::vector<std::string_view> words = words_of(line);
        if (words.empty()) continue;
        const std::string command = upper(words[0]);
        if (std::find(known_commands.begin(), known_commands.end(), command) ==
            known_commands.end())
            return fault(line_number, "has the unknown command '" + std::string(words[0]) + "'");
        if (command == "FILE") {
            if (words.size() < 2) return fault(line_number, "names no file");
            file_name = words[1];
            if (!data_track) sheet.files.emplace_back(file_name);
            sheet.all_files.emplace_back(file_name);
        } else if (command == "TRACK") {
            if (file_name.empty()) return fault(line_number, "has a TRACK before any FILE");
            if (words.size() < 3) return fault(line_number, "has a TRACK without its type");
            track_seen = true;
            in_data_track = placing = false;
            if (data_track) continue;
            const std::string type = upper(words[2]);
            placing = true;
            sheet.places.push_back({sheet.files.size() - 1, 0, 0, 0, 0, sector_size_of(type)});
            if (!(type == "MODE1/2048" || type == "MODE1/2352" || type == "MODE2/2352")) {
                if (type != "AUDIO" && other_track_line == 0) {
                    other_track_line = line_number;
                    other_track_type = std::string(words[2]);
                }
                continue;
            }
            data_track = in_data_track = true;
            data_track_line = line_number;
            sheet.track.file_name = std::string(file_name);
            sheet.track.format = type == "MODE1/2048" ? sector_format::cooked : sector_format::raw;
        } else if (placing && (command == "INDEX" || command == "PREGAP" || command == "POSTGAP")) {
            const bool index = command == "INDEX";
            if (words.size() < (index ? 3 : 2)) continue;
            const std::optional<std::uint64_t> at = frames(words[index ? 2 : 1]);
            if (!at)
                return fault(line_number, "has the time '" + std::string(words[index ? 2 : 1]) +
                                              "', which is no mm:ss:ff (seconds below 60, "
                                              "frames below 75)");
            cue_place& place = sheet.places.back();
            const bool first_in_file = sheet.places.size() == 1 ||
                                       sheet.places[sheet.places.size() - 2].file != place.file;
            if (command == "PREGAP") {
                place.pregap = *at;
            } else if (command == "POSTGAP") {
                place.postgap = *at;
            } else if (words[1] == "01" || words[1] == "1") {
                // A later track's stored frames start at its INDEX 01 here:
                // where its INDEX 00 stands moves frames between it and the
                // track before, which changes no address after them.
                place.index_01 = *at;
                if (!first_in_file) place.start = *at;
                if (in_data_track) {
                    sheet.track.first_sector = *at;
                    sheet.track.index_line = line_number;
                    index_seen = true;
                }
            }
        }
    }
    if (!track_seen) return sheet;
    if (data_track && !index_seen) {
        sheet.result = cue_sheet::outcome::faulty;
        return fault(data_track_line, "has a data TRACK without its INDEX 01");
    }
    if (!data_track && other_track_line != 0) {
        sheet.result = cue_sheet::outcome::faulty;
        return fault(other_track_line, "has a " + other_track_type +
                                           " track: only MODE1/2048, MODE1/2352 and MODE2/2352 "
                                           "data tracks can be read");
    }
    sheet.result = data_track ? cue_sheet::outcome::data_track : cue_sheet::outcome::no_data_track;
    return sheet;
}

std::uint64_t data_track_lba(const cue_sheet& sheet, const std::vector<std::uint64_t>& file_sizes) {
    // Each track's stored sectors run to the next track's in its file, or
    // to the file's end.
    const auto after = [](std::uint64_t later, std::uint64_t earlier) {
        return later > earlier ? later - earlier : 0;
    };
    std::vector<track_span> disc;
    for (std::size_t i = 0; i < sheet.places.size(); ++i) {
        const cue_place& place = sheet.places[i];
        const bool last_in_file =
            i + 1 == sheet.places.size() || sheet.places[i + 1].file != place.file;
        const std::uint64_t end = !last_in_file ? sheet.places[i + 1].start
                                  : place.file < file_sizes.size()
                                      ? file_sizes[place.file] / place.sector_size
                                      : 0;
        disc.push_back({place.pregap, after(place.index_01, place.start), after(end, place.start),
                        place.postgap});
    }
    return index_01_address(disc);
}

bool names_another_folder(std::string_view file_name) {
    if (file_name.starts_with("./") || file_name.starts_with(".\\")) file_name.remove_prefix(2);
    const std::filesystem::path name = to_filesystem_path(std::string(file_name));
    return name.has_parent_path() || name.has_root_path() || name == "." || name == "..";
}

std::uint64_t data_track_first_byte(const cue_sheet& sheet) {
    if (sheet.places.empty()) return 0;
    const auto after = [](std::uint64_t later, std::uint64_t earlier) {
        return later > earlier ? later - earlier : 0;
    };
    const cue_place& data = sheet.places.back();
    std::uint64_t bytes = after(data.index_01, data.start) * data.sector_size;
    for (std::size_t i = 0; i + 1 < sheet.places.size(); ++i)
        if (sheet.places[i].file == data.file)
            bytes += after(sheet.places[i + 1].start, sheet.places[i].start) *
                     sheet.places[i].sector_size;
    return bytes;
}

std::optional<cue_track_file> find_track_file(const cue_sheet& sheet, const std::string& sheet_path,
                                              std::string& missing) {
    const std::string folder = sheet_path.substr(0, sheet_path.find_last_of("/\\") + 1);
    const std::string found = file_beside_cue_sheet(folder, sheet.track.file_name);
    if (found.empty()) {
        missing = sheet.track.file_name;
        return std::nullopt;
    }
    cue_track_file track{folder + found, sheet.track.format, data_track_first_byte(sheet), 0, {}};
    for (const std::string& name : sheet.all_files) {
        const std::string beside = file_beside_cue_sheet(folder, name);
        track.named_files.push_back(!beside.empty()                          ? folder + beside
                                    : to_filesystem_path(name).is_absolute() ? name
                                                                             : folder + name);
    }
    if (track.format == sector_format::cooked) return track;
    // Raw sectors hold their place on the disc, which counts the sectors of
    // the FILEs before the track's.
    std::vector<std::uint64_t> sizes;
    for (std::size_t i = 0; i + 1 < sheet.files.size(); ++i) {
        const std::string earlier = file_beside_cue_sheet(folder, sheet.files[i]);
        std::error_code error;
        const std::uintmax_t size =
            earlier.empty()
                ? 0
                : std::filesystem::file_size(to_filesystem_path(folder + earlier), error);
        if (earlier.empty() || error) {
            missing = sheet.files[i];
            return std::nullopt;
        }
        sizes.push_back(size);
    }
    track.first_lba = data_track_lba(sheet, sizes);
    return track;
}

}  // namespace simmforge
