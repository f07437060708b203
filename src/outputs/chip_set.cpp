#include "chip_set.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include <zlib.h>

#include "file_handle.hpp"
#include "file_path.hpp"
#include "messages.hpp"
#include "platform.hpp"

namespace simmforge {
namespace {

// What stands under a chip name: nothing, or a file or a link this run
// may move aside, or anything else, which it must not.
enum class chip_place { absent, movable, other };

chip_place place_of_chip(const std::filesystem::path& chip) {
    std::error_code error;
    switch (std::filesystem::symlink_status(chip, error).type()) {
        case std::filesystem::file_type::not_found:
            return chip_place::absent;
        case std::filesystem::file_type::regular:
        case std::filesystem::file_type::symlink:
            return chip_place::movable;
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::directory:
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character:
        case std::filesystem::file_type::fifo:
        case std::filesystem::file_type::socket:
        case std::filesystem::file_type::unknown:
            return chip_place::other;
    }
    return chip_place::other;
}

// The commit's journal: its first line, then for each chip it touches
// "<chip> <1 if an older file was moved aside, else 0> <new hidden name or
// ->", then "end".  A journal without its end was cut short as it was
// written, before any rename.
constexpr const char* journal_name = ".simmforge-chips-journal";
constexpr const char* journal_title = "simmforge chip commit";
// A whole journal is a line for each of the 48 chips and two more; what is
// past this much is no journal the tool wrote.
constexpr std::size_t most_journal_bytes = std::size_t{64} * 1024;

bool exists_as_named(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

// A chip that would hold nothing but the erased value is not written.
bool is_erased(std::span<const std::uint8_t, bank_size> bank) {
    // Eight bytes at a time, a page between the checks for an early end.
    constexpr std::size_t page = 4096;
    for (std::size_t start = 0; start < bank.size(); start += page) {
        std::uint64_t all = ~std::uint64_t{0};
        for (std::size_t at = start; at < start + page; at += sizeof all) {
            std::uint64_t word = 0;
            std::copy_n(bank.data() + at, sizeof word, reinterpret_cast<std::uint8_t*>(&word));
            all &= word;
        }
        if (all != ~std::uint64_t{0}) return false;
    }
    return true;
}

std::uint32_t chip_crc32(std::span<const std::uint8_t, bank_size> bank) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), bank.data(), static_cast<uInt>(bank.size())));
}

std::string chip_path(const std::string& folder, std::size_t chip) {
    return folder + separator_for(folder) + chip_name_of(chip);
}

chip_set::chip_set(std::string folder)
    : folder_(std::move(folder)), native_folder_(to_filesystem_path(folder_)) {
    undo_.tell_after_interruption(messages::interrupted_chips_kept);
    std::error_code error;
    if (!std::filesystem::is_directory(native_folder_, error)) {
        if (std::filesystem::exists(std::filesystem::symlink_status(native_folder_, error))) {
            problem_ = problem::folder_unusable;
            return;
        }
        // Its removal is listed only once this run has made it, and an
        // interruption waits meanwhile: another run that made it first owns
        // it, and this one takes its turn in it.
        hold_interruptions();
        const bool made = make_folder(native_folder_);
        if (made) undo_.add({undo_action::remove_folder, nullptr, native_folder_.c_str()});
        let_interruptions_in();
        if (made) {
            parent_of_made_folder_.emplace(native_folder_ / "..");
        } else if (!std::filesystem::is_directory(native_folder_, error)) {
            problem_ = problem::folder_unusable;
            return;
        }
    }
    // Every path the handler may need is made before the first file opens.
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        finals_[chip] = final_path(chip);
        new_files_[chip] = new_file_beside(finals_[chip]);
        if (problem_ == problem::none && place_of_chip(finals_[chip]) == chip_place::other) {
            problem_ = problem::name_taken;
            taken_chip_ = chip;
        }
    }
    if (problem_ != problem::none) return;
    // One run at a time owns the folder's chips; a killed run's commit is
    // finished or undone, then the leftovers of killed runs go.
    journal_ = native_folder_ / journal_name;
    open_folder_.emplace(native_folder_);
    // A folder that cannot be read cannot be locked, so two runs could mix
    // their sets in it, nor flushed: it is refused before anything is made.
    if (!open_folder_->usable()) {
        problem_ = problem::folder_unusable;
        return;
    }
    open_folder_->lock([this] { messages::print(messages::waiting_for_another_run(folder_)); });
    const bool no_journal = !exists_as_named(journal_);
    if (!finish_killed_commit()) {
        problem_ = problem::folder_unusable;
        return;
    }
    // Where no commit left a journal, an older chip still moved aside is one
    // that a finished commit could not remove: it goes too.  Beside a
    // journal that could not be followed, it may be the only older copy.
    remove_leftovers(*open_folder_, native_folder_, [&](const std::filesystem::path& name) {
        for (std::size_t chip = 0; chip < chip_count; ++chip)
            if (is_new_file_name(name, finals_[chip]) ||
                (no_journal && name == aside_path(chip).filename()))
                return true;
        return false;
    });
    // The folder must take a new file: the first chip's, made and removed,
    // and listed before, since its name is this run's alone.
    undo_.add({undo_action::remove_file, &*open_folder_, new_files_[0].c_str()});
    bool not_permitted = false;
    if (!create_new_file(&*open_folder_, new_files_[0], {}, not_permitted))
        problem_ = not_permitted ? problem::folder_not_writable : problem::folder_unusable;
    remove_if_regular_file(&*open_folder_, new_files_[0].c_str());
}

chip_set::~chip_set() {
    if (!committed_) undo_.undo();
}

std::filesystem::path chip_set::final_path(std::size_t chip) const {
    return native_folder_ / chip_name_of(chip);
}

// Not a new file's name, which the leftovers' sweep would take.
std::filesystem::path chip_set::aside_path(std::size_t chip) const {
    std::filesystem::path name(".");
    name += chip_name_of(chip);
    name += ".simmforge-older";
    return native_folder_ / name;
}

// The journal's names are checked against those this tool makes, so that
// it can lead to no other file.  When every new chip it lists is in place,
// the commit is finished: the older files moved aside are removed.  Else
// it is undone: each older file is moved back, and each new chip put in
// place where there was none is removed (the sweep takes the others).
// False when a step fails, since the folder would then mix two sets.
bool chip_set::finish_killed_commit() {
    if (!exists_as_named(journal_)) return true;
    struct entry {
        std::size_t chip;
        bool older;
        std::filesystem::path new_file;  // empty for none
    };
    std::vector<entry> entries;
    bool whole = false;
    // A journal that cannot be read may still be whole: the folder is left
    // as it is, refused, rather than the journal taken for a torn one.
    const std::optional<std::string> text =
        read_small_file(&*open_folder_, journal_, most_journal_bytes);
    if (!text) return false;
    std::istringstream file(*text);
    std::string line;
    if (std::getline(file, line) && line == journal_title) {
        while (!whole && std::getline(file, line)) {
            whole = line == "end";
            std::istringstream fields(line);
            std::size_t chip = chip_count;
            std::string older, name;
            if (whole || !(fields >> chip >> older >> name) || chip >= chip_count ||
                (older != "0" && older != "1") ||
                (name != "-" && !is_new_file_name(name, finals_[chip].filename())))
                break;
            entries.push_back({chip, older == "1",
                               name == "-" ? std::filesystem::path() : native_folder_ / name});
        }
    }
    if (whole) {
        const bool in_place = std::none_of(entries.begin(), entries.end(), [](const entry& e) {
            return !e.new_file.empty() && exists_as_named(e.new_file);
        });
        for (const entry& e : entries) {
            const std::filesystem::path aside = aside_path(e.chip);
            if (in_place) {
                if (e.older && !remove_name(&*open_folder_, aside)) return false;
            } else if (e.older) {
                if (exists_as_named(aside) && !rename_over(&*open_folder_, aside, finals_[e.chip]))
                    return false;
            } else if (!e.new_file.empty()) {
                remove_if_regular_file(&*open_folder_, finals_[e.chip].c_str());
            }
        }
        if (!flush_folder(*open_folder_)) return false;
    }
    return remove_name(&*open_folder_, journal_) && flush_folder(*open_folder_);
}

// After plan_asides(); flushed, with its entry in the folder, before the
// first rename.
bool chip_set::write_journal() {
    std::string text = std::string(journal_title) + "\n";
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        const bool older = !asides_[chip].empty();
        if (!older && !written_[chip]) continue;
        text += std::to_string(chip);
        text += older ? " 1 " : " 0 ";
        text += written_[chip] ? new_files_[chip].filename().string() : "-";
        text += "\n";
    }
    text += "end\n";
    undo_.add({undo_action::remove_file, &*open_folder_, journal_.c_str()});
    bool not_permitted = false;
    file_handle file =
        create_new_file(&*open_folder_, journal_, std::filesystem::path(), not_permitted);
    return file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
           flush_to_storage(file.get()) && close_stream(std::move(file)) &&
           flush_folder(*open_folder_);
}

bool chip_set::write(std::size_t chip, std::span<const std::uint8_t, bank_size> bytes) {
    undo_.add({undo_action::remove_file, &*open_folder_, new_files_[chip].c_str()});
    // The older chip's mode is given at the flush, once nothing more needs
    // to open the file.
    bool not_permitted = false;
    file_handle file =
        create_new_file(&*open_folder_, new_files_[chip], std::filesystem::path(), not_permitted);
    written_[chip] = file != nullptr;
    flushed_[chip] = false;
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error_ = errno;
        return false;
    }
    start_writing_back(file.get());
    if (close_stream(std::move(file))) return true;
    error_ = errno;
    return false;
}

void chip_set::flush_written() {
    for (std::size_t chip = 0; chip < chip_count; ++chip) flushed(chip);
}

// Whether chip `chip`, where it was written, is on disk: flushed now
// unless an earlier call did.
bool chip_set::flushed(std::size_t chip) {
    if (written_[chip] && !flushed_[chip])
        flushed_[chip] = flush_closed_file(&*open_folder_, new_files_[chip], finals_[chip]);
    return !written_[chip] || flushed_[chip];
}

std::optional<std::string> chip_set::commit() {
    std::size_t failed = 0;
    if (commit_or_undo(failed)) return std::nullopt;
    return failed < chip_count ? chip_path(folder_, failed) : folder_;
}

// The system's reason for the step that failed is kept before the undo's
// own calls can change it.
bool chip_set::undone() {
    error_ = errno;
    undo_.undo();
    return false;
}

bool chip_set::commit_or_undo(std::size_t& failed) {
    // The flushes come together, where the file system can take them in one
    // go, rather than one after each chip.
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        failed = chip;
        if (!flushed(chip)) return undone();
    }
    if (!plan_asides(failed)) {
        errno = 0;  // a chip name held by what is no file: the system said nothing
        return undone();
    }
    failed = chip_count;
    if (!write_journal() || !move_aside_and_put_in_place(failed)) return undone();
    failed = chip_count;
    hold_interruptions();
    if (!flush_folder(*open_folder_) ||
        (parent_of_made_folder_ && !flush_folder(*parent_of_made_folder_)))
        return undone();
    if (!undo_.let_steps_stand()) return false;
    committed_ = true;
    // The older chips are gone from their names; one that cannot be removed
    // stays hidden, and takes nothing from the new set.
    for (const std::filesystem::path& aside : asides_)
        if (!aside.empty()) remove_name(&*open_folder_, aside);
    remove_name(&*open_folder_, journal_);
    return true;
}

// Which chip names the commit moves aside, decided once for the journal
// and the renames: each that holds a file or a link; false, with `failed`,
// for one that holds anything else.
bool chip_set::plan_asides(std::size_t& failed) {
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        failed = chip;
        switch (place_of_chip(finals_[chip])) {
            case chip_place::absent:
                continue;
            case chip_place::other:
                return false;
            case chip_place::movable:
                asides_[chip] = aside_path(chip);
                continue;
        }
    }
    return true;
}

// Each step is listed before it is taken, so that an interruption between
// the two finds it listed.
bool chip_set::move_aside_and_put_in_place(std::size_t& failed) {
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        failed = chip;
        if (asides_[chip].empty()) continue;
        undo_.add(
            {undo_action::put_back, &*open_folder_, finals_[chip].c_str(), asides_[chip].c_str()});
        if (!rename_over(&*open_folder_, finals_[chip], asides_[chip])) return false;
    }
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        failed = chip;
        if (!written_[chip]) continue;
        undo_.add({undo_action::remove_file, &*open_folder_, finals_[chip].c_str()});
        if (!rename_over(&*open_folder_, new_files_[chip], finals_[chip])) return false;
    }
    return true;
}

}  // namespace simmforge
