#include "iso9660.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "byte_order.hpp"

namespace simmforge {
namespace {

// Descriptors looked at before giving up on finding the primary one, and
// the largest root directory read: a CD's root holds a few dozen entries.
constexpr std::uint64_t most_descriptors = 64;
// The length comes from the image and sets the size of an allocation; this holds it to 512
// sectors.
constexpr std::uint32_t largest_root = 1024 * 1024;

// What stands in a sector that cannot be read: the value of erased flash,
// as where a source ends.
constexpr std::uint8_t hole_value = 0xFF;

// A volume descriptor's fields.
constexpr std::size_t descriptor_type = 0, descriptor_identifier = 1, descriptor_block_size = 128,
                      descriptor_root_record = 156;
constexpr std::uint8_t primary_volume = 1, end_of_descriptors = 255;

// A directory record's fields.
constexpr std::size_t record_length = 0, record_attribute_length = 1, record_extent = 2,
                      record_size = 10, record_flags = 25, record_unit_size = 26,
                      record_interleave_gap = 27, record_identifier_length = 32,
                      record_identifier = 33, smallest_record = 34;

}  // namespace

std::string comparable_name(std::string_view identifier) {
    // The version goes first, because the period stands before it: "readme.;1" becomes "readme."
    // and then "README". Without a semicolon, find gives npos and substr keeps the whole name.
    identifier = identifier.substr(0, identifier.find(';'));
    if (identifier.ends_with('.')) identifier.remove_suffix(1);
    std::string name(identifier);
    // std::toupper is undefined for negative values other than EOF, which a plain char above 0x7F
    // may be, hence the cast to unsigned char.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

iso_root::outcome iso_root::read(sector_source& sectors) {
    std::vector<std::uint8_t> sector(user_data_size);
    std::uint32_t root_extent = 0, root_length = 0;
    bool found = false;
    for (std::uint64_t n = 16; n < 16 + most_descriptors && !found; ++n) {
        if (sectors.read(n, 1, sector.data()) != 1)
            return n < sectors.count() ? outcome::unreadable : outcome::not_iso9660;
        if (std::memcmp(sector.data() + descriptor_identifier, "CD001", 5) != 0 ||
            sector[descriptor_type] == end_of_descriptors)
            return outcome::not_iso9660;
        if (sector[descriptor_type] != primary_volume) continue;
        if (little_endian_16(sector.data() + descriptor_block_size) != user_data_size)
            return outcome::damaged_root;
        const std::uint8_t* root_record = sector.data() + descriptor_root_record;
        root_extent = little_endian_32(root_record + record_extent);
        root_length = little_endian_32(root_record + record_size);
        found = true;
    }
    if (!found) return outcome::not_iso9660;
    if (root_length == 0 || root_length > largest_root) return outcome::damaged_root;

    const std::uint32_t root_sectors = (root_length + user_data_size - 1) / user_data_size;
    std::vector<std::uint8_t> root(std::size_t{root_sectors} * user_data_size);
    if (sectors.read(root_extent, root_sectors, root.data()) != root_sectors)
        return outcome::unreadable;

    // A root begins with its own record, ".", the identifier 0x00; a sector
    // of zeros, as a rescue tool leaves for one it could not read, is none.
    if (root[record_length] < smallest_record || root[record_identifier_length] != 1 ||
        root[record_identifier] != 0)
        return outcome::damaged_root;
    entries_.clear();
    pending_.reset();
    for (std::size_t start = 0; start < root.size(); start += user_data_size) {
        const std::uint8_t* s = root.data() + start;
        for (std::size_t r = 0; r < user_data_size;) {
            const std::uint8_t* record = s + r;
            const std::size_t length = record[record_length];
            if (length == 0) break;  // the rest of this sector is empty
            if (length < smallest_record || r + length > user_data_size ||
                record_identifier + record[record_identifier_length] > length)
                return outcome::damaged_root;
            const std::string_view identifier(
                reinterpret_cast<const char*>(record + record_identifier),
                record[record_identifier_length]);
            const std::uint8_t flags = record[record_flags];
            // "." and ".." are the identifiers 0x00 and 0x01; an associated
            // file (bit 2) is not the file of its name.
            if (!(identifier.size() == 1 && identifier[0] <= 1) && (flags & 0x04) == 0) {
                const bool whole = (flags & 0x02) == 0 && record[record_unit_size] == 0 &&
                                   record[record_interleave_gap] == 0;
                // An extended attribute record takes the extent's first
                // blocks; the data follows it.
                const iso_file part{whole ? source_state::open : source_state::unreadable,
                                    std::uint64_t{little_endian_32(record + record_extent)} +
                                        record[record_attribute_length],
                                    little_endian_32(record + record_size)};
                add_part(comparable_name(identifier), part, (flags & 0x80) != 0);
            }
            r += length;
        }
    }
    // Extents whose last record never came: no whole file.
    if (pending_) entries_.push_back({pending_->name, {source_state::unreadable, 0, 0}});
    pending_.reset();
    return outcome::read;
}

// A file in several extents has a record for each, in order, all but the
// last saying more follow.  Extents that lie one after the other, each but
// the last of whole blocks, are read as one; any other such file is
// unreadable.
void iso_root::add_part(std::string name, const iso_file& part, bool more_follow) {
    if (pending_ && pending_->name == name) {
        iso_file& file = pending_->file;
        const bool follows = file.state == source_state::open && part.state == source_state::open &&
                             file.length % user_data_size == 0 &&
                             part.extent == file.extent + file.length / user_data_size;
        if (follows)
            file.length += part.length;
        else
            file.state = source_state::unreadable;
    } else {
        if (pending_) entries_.push_back({pending_->name, {source_state::unreadable, 0, 0}});
        pending_ = entry{std::move(name), part};
    }
    if (more_follow) return;
    entries_.push_back(std::move(*pending_));
    pending_.reset();
}

std::size_t iso_file_source::read(std::uint8_t* out, std::size_t count) {
    if (std::min<std::uint64_t>(position_ + count, file_.length) > available_) past_the_end_ = true;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, available_ - position_));
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t sector = file_.extent + position_ / user_data_size;
        const std::size_t offset = static_cast<std::size_t>(position_ % user_data_size);
        const std::size_t left = count - done;
        std::size_t part = 0;
        bool lost = false;
        if (offset == 0 && left >= user_data_size) {
            const std::size_t wanted = left / user_data_size;
            const std::size_t got = sectors_.read(sector, wanted, out + done);
            part = got * user_data_size;
            lost = got < wanted;  // the sector after those read
            if (lost) {
                std::memset(out + done + part, hole_value, user_data_size);
                part += user_data_size;
            }
        } else {
            part = std::min(user_data_size - offset, left);
            lost = sectors_.read(sector, 1, bounce_.data()) != 1;
            if (lost)
                std::memset(out + done, hole_value, part);
            else
                std::memcpy(out + done, bounce_.data() + offset, part);
        }
        if (lost) {
            const std::uint64_t hole = sector + (part - 1) / user_data_size;
            if (last_lost_ != hole) ++lost_sectors_;
            last_lost_ = hole;
        }
        done += part;
        position_ += part;
    }
    return done;
}

iso_file iso_root::find(std::string_view name) const {
    // "10" and "10." compare alike: a readable file under one of them is
    // the source, though a folder stands under the other.
    const std::string wanted = comparable_name(name);
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const struct entry& e) {
        return e.name == wanted && e.file.state == source_state::open;
    });
    if (entry == entries_.end())
        entry = std::find_if(entries_.begin(), entries_.end(),
                             [&](const struct entry& e) { return e.name == wanted; });
    return entry == entries_.end() ? iso_file{} : entry->file;
}

}  // namespace simmforge
