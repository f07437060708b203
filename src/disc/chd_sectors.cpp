#include "chd_sectors.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "byte_order.hpp"
#include "cd_sectors.hpp"
#include "disc_layout.hpp"
#include "platform.hpp"

namespace simmforge {
namespace {

// The header's fields.
constexpr std::size_t header_size = 124, field_header_length = 8, field_version = 12,
                      field_codecs = 16, field_logical_bytes = 32, field_map_offset = 40,
                      field_metadata_offset = 48, field_hunk_bytes = 56, field_unit_bytes = 60,
                      field_data_sha1 = 64, field_parent_sha1 = 104, sha1_size = 20;
// A compressed map's header, and a metadata entry's.
constexpr std::size_t map_header_size = 16, map_length = 0, map_first_offset = 4, map_crc = 10,
                      map_length_bits = 12, map_self_bits = 13, map_parent_bits = 14;
constexpr std::size_t entry_header_size = 16, entry_tag = 0, entry_length = 5, entry_next = 8;
// Larger hunks would make the window, and each thread's buffers, outgrow
// the memory the tool keeps to; chdman makes CD hunks of a few frames.
constexpr std::uint32_t most_hunk_bytes = 4 * 1024 * 1024;
// What a CD holds: 100 minutes of frames, and each of its up to 99 tracks
// padded to 4 frames.  A file that claims more is damaged, whatever it
// asks to have allocated for it.
constexpr std::uint64_t most_cd_frames = 100 * 60 * 75 + 99 * 3;
// A compressed map's record of a hunk: its type's code, length, offset,
// CRC-16 and parent's unit, none wider than 32 bits.
constexpr std::uint64_t most_map_bytes_per_hunk = 16, map_table_bytes = 1024;
// A CD's metadata is one entry for each track and a few more, and a
// track's text is one line.
constexpr std::uint64_t most_metadata_entries = 1024, most_track_text_bytes = 4096;
// The hunks decoded ahead, with the threads' own buffers, take at most
// about this much.
constexpr std::size_t ahead_bytes = std::size_t{6} * 1024 * 1024;

bool read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    return seek_to(file, offset) && std::fread(out, 1, size, file) == size;
}

std::optional<cd_codec> cd_codec_of(std::uint64_t code) {
    switch (code) {
        case codec_code("cdlz"):
            return cd_codec::lzma;
        case codec_code("cdzl"):
            return cd_codec::deflate;
        case codec_code("cdfl"):
            return cd_codec::flac;
        case codec_code("cdzs"):
            return cd_codec::zstd;
        default:
            return std::nullopt;
    }
}

// A four-character code as the transcript shows it: a byte that is no
// printable ASCII as '?'.
std::string code_text(std::uint64_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(code >> shift & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

// The CD's track texts, in the chain's order; empty when the file has none,
// and `damaged` when the chain leaves the file, comes back to an entry or
// is longer than a CD's.  `hard_disk` says whether a hard disk's entry is
// among them.
std::vector<std::string> track_texts(std::FILE* file, std::uint64_t file_size, std::uint64_t offset,
                                     bool& damaged, bool& hard_disk) {
    std::vector<std::string> texts;
    std::vector<std::uint64_t> visited;
    while (offset != 0) {
        std::uint8_t header[entry_header_size];
        damaged = visited.size() == most_metadata_entries ||
                  std::find(visited.begin(), visited.end(), offset) != visited.end() ||
                  offset > file_size - std::min(file_size, std::uint64_t{entry_header_size}) ||
                  !read_at(file, offset, header, sizeof header);
        if (damaged) return {};
        visited.push_back(offset);
        const std::uint64_t tag = big_endian(header + entry_tag, 4);
        const std::uint64_t length = big_endian(header + entry_length, 3);
        hard_disk = hard_disk || tag == codec_code("GDDD");
        if (tag == codec_code("CHT2") || tag == codec_code("CHTR")) {
            std::string text(static_cast<std::size_t>(length), '\0');
            damaged = length > most_track_text_bytes ||
                      length > file_size - offset - entry_header_size ||
                      !read_at(file, offset + entry_header_size,
                               reinterpret_cast<std::uint8_t*>(text.data()), text.size());
            if (damaged) return {};
            texts.push_back(text.substr(0, text.find('\0')));
        }
        offset = big_endian(header + entry_next, 8);
    }
    return texts;
}

}  // namespace

std::optional<data_track> first_data_track(const std::vector<std::string>& tracks, bool& damaged) {
    struct track {
        std::uint64_t number = 0, frames = 0, pregap = 0, postgap = 0;
        std::string type, pregap_type;
    };
    std::vector<track> parsed;
    damaged = true;
    for (const std::string& text : tracks) {
        track t;
        bool numbered = false, counted = false;
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(' '), rest.size());
            const std::string_view field = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            const std::size_t colon = field.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view key = field.substr(0, colon), value = field.substr(colon + 1);
            const auto number = [&](std::uint64_t& to) {
                const auto [at, error] =
                    std::from_chars(value.data(), value.data() + value.size(), to);
                // The texts are written with 32-bit numbers.
                return error == std::errc() && at == value.data() + value.size() &&
                       to <= 0xFFFFFFFF;
            };
            if (key == "TRACK" && !(numbered = number(t.number))) return std::nullopt;
            if (key == "FRAMES" && !(counted = number(t.frames))) return std::nullopt;
            if (key == "PREGAP" && !number(t.pregap)) return std::nullopt;
            if (key == "POSTGAP" && !number(t.postgap)) return std::nullopt;
            if (key == "TYPE") t.type = value;
            if (key == "PGTYPE") t.pregap_type = value;
        }
        if (!numbered || !counted) return std::nullopt;
        parsed.push_back(t);
    }
    damaged = false;
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const track& a, const track& b) { return a.number < b.number; });

    // Tracks one after the other, each padded to 4 frames; on the disc, each
    // has its pregap, stored or not, and its postgap.
    std::uint64_t frame = 0;
    std::vector<track_span> disc;
    for (const track& t : parsed) {
        const bool cooked = t.type == "MODE1" || t.type == "MODE2_FORM1";
        const bool raw = t.type == "MODE1_RAW" || t.type == "MODE2_RAW";
        const bool other = t.type == "AUDIO" || t.type == "MODE2" || t.type == "MODE2_FORM2" ||
                           t.type == "MODE2_FORM_MIX";
        const std::uint64_t stored_pregap = t.pregap_type.starts_with('V') ? t.pregap : 0;
        if (!(cooked || raw || other) || stored_pregap > t.frames) {
            damaged = true;
            return std::nullopt;
        }
        disc.push_back({t.pregap - stored_pregap, stored_pregap, t.frames, t.postgap});
        if (cooked || raw)
            return data_track{frame + stored_pregap, t.frames - stored_pregap, raw,
                              index_01_address(disc)};
        frame += (t.frames + 3) / 4 * 4;
    }
    return std::nullopt;
}

namespace {

using codec_list = std::array<std::optional<cd_codec>, 4>;

// The version 5 header, read into `header`; false, with `problem` (and
// `detail`) set, for another version, a CHD that needs its parent, or
// damage.
bool read_header(std::FILE* file, std::uint8_t (&header)[header_size], input_problem& problem,
                 std::string& detail) {
    problem = input_problem::unreadable;
    if (!seek_to(file, 0)) return false;
    const std::size_t got = std::fread(header, 1, header_size, file);
    if (got < field_version + 4) return false;
    // Each version has a header length of its own: one that disagrees with
    // it is damage, not an older file.
    constexpr std::array<std::uint64_t, 6> header_length_of_version{0, 76, 80, 120, 108, 124};
    if (const std::uint64_t version = big_endian(header + field_version, 4); version != 5) {
        if (version >= header_length_of_version.size() ||
            big_endian(header + field_header_length, 4) != header_length_of_version.at(version))
            return false;
        problem = input_problem::chd_version;
        detail = std::to_string(version);
        return false;
    }
    if (got < header_size || big_endian(header + field_header_length, 4) != header_size)
        return false;
    if (std::any_of(header + field_parent_sha1, header + field_parent_sha1 + sha1_size,
                    [](std::uint8_t byte) { return byte != 0; })) {
        problem = input_problem::chd_needs_parent;
        return false;
    }
    return true;
}

// The CD's first data track, from the metadata that the header points to;
// none, with `problem` set, for some other CHD (a hard disk say) or damage.
std::optional<data_track> cd_data_track(std::FILE* file, std::uint64_t file_size,
                                        const std::uint8_t* header, input_problem& problem) {
    problem = input_problem::unreadable;
    bool damaged = false, hard_disk = false;
    const std::vector<std::string> texts = track_texts(
        file, file_size, big_endian(header + field_metadata_offset, 8), damaged, hard_disk);
    if (damaged) return std::nullopt;
    const std::optional<data_track> track = first_data_track(texts, damaged);
    if (damaged) return std::nullopt;
    // A CHD that holds neither a CD's tracks nor a hard disk is damaged.
    if (!track && hard_disk) problem = input_problem::chd_hard_disk;
    // A CD of audio alone; or no metadata at all, as chdman createraw makes.
    if (!track && !hard_disk && !texts.empty()) problem = input_problem::no_data_track;
    if (!track && big_endian(header + field_metadata_offset, 8) == 0)
        problem = input_problem::chd_raw_data;
    return track;
}

// The codecs the header names; none, with `problem` and `detail` set, when
// one cannot be read.
std::optional<codec_list> codecs_of(const std::uint8_t* header, input_problem& problem,
                                    std::string& detail) {
    codec_list codecs{};
    for (std::size_t i = 0; i < codecs.size(); ++i) {
        const std::uint64_t code = big_endian(header + field_codecs + 4 * i, 4);
        if (code == 0) continue;
        codecs[i] = cd_codec_of(code);
        // A code that is no four letters or digits names no codec: the
        // header is damaged.
        const std::string text = code_text(code);
        if (!codecs[i] && !std::all_of(text.begin(), text.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            })) {
            problem = input_problem::unreadable;
            return std::nullopt;
        }
        if (!codecs[i]) {
            problem = input_problem::chd_codec;
            detail = code_text(code);
            return std::nullopt;
        }
    }
    return codecs;
}

// A compressed file's map at `map_offset`: its header, then the entries
// decoded; none when it is damaged or a hunk lies outside the file or
// needs a codec the file does not name.
std::optional<std::vector<hunk_entry>> compressed_map(std::FILE* file, std::uint64_t file_size,
                                                      std::uint64_t map_offset, std::uint64_t hunks,
                                                      std::uint32_t hunk_bytes,
                                                      const codec_list& codecs) {
    // A map that lies past the end of the file fails its read; once read,
    // its header lies within the file.
    std::uint8_t map_head[map_header_size];
    if (!read_at(file, map_offset, map_head, sizeof map_head)) return std::nullopt;
    const std::uint64_t length = big_endian(map_head + map_length, 4);
    const map_header fields{big_endian(map_head + map_first_offset, 6),
                            static_cast<std::uint16_t>(big_endian(map_head + map_crc, 2)),
                            map_head[map_length_bits], map_head[map_self_bits],
                            map_head[map_parent_bits]};
    if (length > file_size - std::min(file_size, map_offset + map_header_size) ||
        length > hunks * most_map_bytes_per_hunk + map_table_bytes || fields.length_bits > 32 ||
        fields.self_bits > 32 || fields.parent_bits > 32)
        return std::nullopt;
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(length));
    if (!read_at(file, map_offset + map_header_size, stream.data(), stream.size()))
        return std::nullopt;
    std::optional<std::vector<hunk_entry>> map =
        decode_map(stream, fields, hunks, hunk_bytes, frame_size);
    if (!map) return std::nullopt;
    for (const hunk_entry& entry : *map) {
        const auto kind = static_cast<std::size_t>(entry.kind);
        const bool stored = entry.kind == hunk_kind::uncompressed || kind < 4;
        // A hunk that compression would make longer is stored as it is.
        if (entry.kind == hunk_kind::in_parent || (kind < 4 && !codecs[kind]) ||
            (stored && (entry.length > hunk_bytes || entry.length > file_size ||
                        entry.offset > file_size - entry.length)))
            return std::nullopt;
    }
    return map;
}

// An uncompressed file's map: one 4-byte entry per hunk, its offset in
// hunks, 0 for zeros; none when a hunk lies outside the file.
std::optional<std::vector<hunk_entry>> uncompressed_map(std::FILE* file, std::uint64_t file_size,
                                                        std::uint64_t map_offset,
                                                        std::uint64_t hunks,
                                                        std::uint32_t hunk_bytes) {
    // At most 4 bytes for each of a CD's frames; past the end of the file
    // their read fails.
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(hunks) * 4);
    if (!read_at(file, map_offset, entries.data(), entries.size())) return std::nullopt;
    std::vector<hunk_entry> map(static_cast<std::size_t>(hunks));
    for (std::size_t hunk = 0; hunk < map.size(); ++hunk) {
        const std::uint64_t offset = big_endian(&entries[hunk * 4], 4) * hunk_bytes;
        if (offset == 0) continue;
        if (hunk_bytes > file_size || offset > file_size - hunk_bytes) return std::nullopt;
        map[hunk] = {hunk_kind::uncompressed, hunk_bytes, offset, 0};
    }
    return map;
}

}  // namespace

// Each thread keeps three hunks of its own (the compressed bytes, its
// decoders' state, the sector and subcode parts); the window holds two
// hunks a thread at least, as many more as fit, since the threads work
// ahead through the slow stretches of a file, and while the reader writes
// a block, only as far as it reaches.  Where memory is short, fewer
// threads decode, none when two would not fit.
decoding_plan plan_decoding(std::size_t processors, std::uint32_t hunk_bytes) {
    const std::size_t units = ahead_bytes / hunk_bytes;
    decoding_plan plan;
    plan.threads = std::min({processors, std::size_t{16}, units / 5});
    if (plan.threads < 2) return {};
    plan.window = units - 3 * plan.threads;
    return plan;
}

std::unique_ptr<chd_sectors> chd_sectors::open(std::FILE* file, std::uint64_t file_size,
                                               std::size_t threads, input_problem& problem,
                                               std::string& detail) {
    std::uint8_t header[header_size]{};
    if (!read_header(file, header, problem, detail)) return nullptr;
    const std::optional<data_track> track = cd_data_track(file, file_size, header, problem);
    if (!track) return nullptr;
    const std::optional<codec_list> codecs = codecs_of(header, problem, detail);
    if (!codecs) return nullptr;

    problem = input_problem::unreadable;
    const std::uint64_t logical_bytes = big_endian(header + field_logical_bytes, 8);
    const std::uint64_t map_offset = big_endian(header + field_map_offset, 8);
    const auto hunk_bytes = static_cast<std::uint32_t>(big_endian(header + field_hunk_bytes, 4));
    if (big_endian(header + field_unit_bytes, 4) != frame_size || hunk_bytes == 0 ||
        hunk_bytes % frame_size != 0 || hunk_bytes > most_hunk_bytes ||
        track->first_frame + track->sectors > logical_bytes / frame_size)
        return nullptr;
    const std::uint64_t hunks = logical_bytes / hunk_bytes + (logical_bytes % hunk_bytes != 0);
    const std::uint64_t frames_per_hunk = hunk_bytes / frame_size;
    if (hunks > (most_cd_frames + frames_per_hunk - 1) / frames_per_hunk) return nullptr;
    std::optional<std::vector<hunk_entry>> map =
        (*codecs)[0] ? compressed_map(file, file_size, map_offset, hunks, hunk_bytes, *codecs)
                     : uncompressed_map(file, file_size, map_offset, hunks, hunk_bytes);
    if (!map) return nullptr;

    std::unique_ptr<chd_sectors> chd(new chd_sectors());
    chd->codecs_ = *codecs;
    chd->map_ = std::move(*map);
    chd->file_ = file;
    chd->file_size_ = file_size;
    chd->hunk_bytes_ = hunk_bytes;
    chd->frames_per_hunk_ = frames_per_hunk;
    chd->track_ = *track;
    // An uncompressed file, as chdman writes one, records no SHA-1 (all
    // zero) and so has nothing to check against.
    sha1_digest expected{};
    std::copy_n(header + field_data_sha1, expected.size(), expected.begin());
    if (expected != sha1_digest{})
        chd->check_ = std::make_unique<chd_check>(logical_bytes, hunk_bytes, expected);
    const decoding_plan plan = plan_decoding(threads, hunk_bytes);
    const auto new_decoder = [chd = chd.get()]() -> read_ahead::unit_maker {
        return [chd, with = std::make_shared<decoding>()](std::uint64_t hunk,
                                                          std::vector<std::uint8_t>& out) {
            return chd->decode(*with, hunk, out);
        };
    };
    read_ahead::unit_follower hash;
    if (chd->check_)
        hash = [check = chd->check_.get()](std::uint64_t hunk, bool good,
                                           const std::vector<std::uint8_t>& bytes) {
            check->follow(hunk, good, bytes);
        };
    if (plan.threads > 0)
        chd->ahead_ =
            std::make_unique<read_ahead>(plan.threads, plan.window, new_decoder, std::move(hash));
    problem = input_problem::none;
    return chd;
}

std::size_t chd_sectors::read(std::uint64_t sector, std::size_t wanted, std::uint8_t* out) {
    if (sector >= count()) return 0;
    wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, count() - sector));
    for (std::size_t done = 0; done < wanted; ++done) {
        const std::uint64_t frame = track_.first_frame + sector + done;
        const std::uint8_t* hunk = hunk_bytes_of(frame / frames_per_hunk_);
        if (!hunk) return done;
        const std::uint8_t* stored = hunk + frame % frames_per_hunk_ * frame_size;
        const std::uint8_t* data =
            track_.raw ? raw_user_data(stored, track_.raw_address + sector + done) : stored;
        if (!data) return done;
        std::memcpy(out + done * user_data_size, data, user_data_size);
    }
    return wanted;
}

void chd_sectors::will_read(std::uint64_t sector, std::uint64_t wanted) {
    if (!ahead_ || sector >= count() || wanted == 0) return;
    wanted = std::min(wanted, count() - sector);
    const std::uint64_t first = (track_.first_frame + sector) / frames_per_hunk_;
    const std::uint64_t last = (track_.first_frame + sector + wanted - 1) / frames_per_hunk_;
    // The hunks before it that no read was said to cover are the check's.
    if ((check_ && first > planned_end_ && !ahead_->will_pass(planned_end_, first - 1)) ||
        !ahead_->will_take(first, last))
        ahead_.reset();
    planned_end_ = std::max(planned_end_, last + 1);
}

bool chd_sectors::decode(decoding& with, std::uint64_t hunk, std::vector<std::uint8_t>& out) {
    out.resize(hunk_bytes_);
    const hunk_entry& entry =
        map_[hunk].kind == hunk_kind::same_as ? map_[map_[hunk].offset] : map_[hunk];
    const auto read_stored = [&](std::vector<std::uint8_t>& to) {
        to.resize(entry.length);
        const threads::lock_guard lock(file_mutex_);
        return read_at(file_, entry.offset, to.data(), to.size());
    };
    switch (entry.kind) {
        case hunk_kind::zeros:
            std::fill(out.begin(), out.end(), 0);
            return true;
        case hunk_kind::uncompressed:
            if (!read_stored(out)) return false;
            break;
        case hunk_kind::codec_0:
        case hunk_kind::codec_1:
        case hunk_kind::codec_2:
        case hunk_kind::codec_3:
            if (!read_stored(with.compressed) ||
                !with.decoder.decode(*codecs_[static_cast<std::size_t>(entry.kind)],
                                     with.compressed, out))
                return false;
            break;
        case hunk_kind::same_as:
        case hunk_kind::in_parent:
            return false;  // neither is left after opening
    }
    // An uncompressed file (no first codec) has no CRC in its map.
    return !codecs_[0] || crc16(out.data(), out.size()) == entry.crc;
}

const std::uint8_t* chd_sectors::hunk_bytes_of(std::uint64_t hunk) {
    if (current_hunk_ != hunk) {
        const std::optional<bool> taken = ahead_ ? ahead_->take(hunk, current_) : std::nullopt;
        current_good_ = taken ? *taken : decode(own_, hunk, current_);
        current_hunk_ = hunk;
        // The threads hash what they decode, and what is left at the end.
        if (check_ && !ahead_) {
            check_up_to(hunk);
            check_->follow(hunk, current_good_, current_);
        }
    }
    return current_good_ ? current_.data() : nullptr;
}

// Decodes and hashes the hunks from the check's next up to `hunk`.
void chd_sectors::check_up_to(std::uint64_t hunk) {
    std::vector<std::uint8_t> bytes;
    while (check_->next() < hunk) {
        const std::uint64_t next = check_->next();
        check_->follow(next, decode(own_, next, bytes), bytes);
    }
}

bool chd_sectors::passed_check_of_all_data() {
    if (!check_) return true;
    if (ahead_) {
        ahead_->finish();
        const std::uint64_t next = check_->next();
        if (next < check_->hunks() && ahead_->will_pass(next, check_->hunks() - 1))
            ahead_->finish();
    }
    check_up_to(check_->hunks());
    return check_->passed();
}

}  // namespace simmforge
