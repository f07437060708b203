/*
 * Compares each chip of a disc with the same chip of a target, or lists it with its digests where
 * there is no target. take() receives the chips one by one; compare() reads the target's chip into
 * found_, prints a line for a mismatch and keeps its name in not_matching_. last_line() and
 * all_match() only sum up what those calls gathered, so they come after the last chip. A target of
 * one chip is matched by the name of its file or, failing that, by its bytes.
 */
#include "chip_comparison.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "chip_set.hpp"
#include "file_path.hpp"
#include "messages.hpp"
#include "sha1.hpp"

namespace simmforge {
namespace {

std::string hex_digest(const std::optional<sha1_digest>& digest) {
    std::string text;
    if (!digest) return "(none: the system's SHA-1 failed)";
    for (const std::uint8_t byte : *digest) text += messages::hex_of(byte, 2);
    return text;
}

}  // namespace

// found_ has room only where there is a target, so compare(), which views bank_size bytes of it,
// must not run without one.
chip_comparison::chip_comparison(const chip_target* target)
    : target_(target), found_(target ? bank_size : 0) {}

void chip_comparison::take(std::size_t chip, std::span<const std::uint8_t, bank_size> disc_chip) {
    const bool blank = is_erased(disc_chip);
    blank_ += blank ? 1 : 0;
    if (!target_) {
        sha1 hash;
        hash.update(disc_chip);
        messages::print(messages::chip_listed(chip_name_of(chip), chip_crc32(disc_chip),
                                              hex_digest(hash.finish()), blank));
        return;
    }
    compare(chip, disc_chip);
}

void chip_comparison::compare(std::size_t chip,
                              std::span<const std::uint8_t, bank_size> disc_chip) {
    const chip_view found(found_.data(), bank_size);
    const std::string name = chip_name_of(chip);
    if (target_->what() == chip_target::kind::one_chip) {
        // The first call reads the file, and found_ then keeps its bytes for all later chips. A
        // failed read is not tried again; last_line() reports it.
        if (!one_chip_) one_chip_ = target_->read(chip, found);
        if (*one_chip_ != chip_target::chip_read::there) return;
        // Its name names the chip it is compared with; else its bytes tell.
        if (const std::optional<std::size_t> named = target_->named_chip()) {
            if (*named != chip) return;
        } else {
            // The first chip with these bytes wins, so of several identical ones the earliest
            // taken is named. A difference is no mismatch here, as the file can be any of the
            // chips.
            if (!by_content_ && std::equal(disc_chip.begin(), disc_chip.end(), found.begin()))
                by_content_ = chip;
            return;
        }
    } else {
        switch (target_->read(chip, found)) {
            case chip_target::chip_read::there:
                break;
            case chip_target::chip_read::absent:
                // The tool's own chip folders leave blank chips out.
                if (!is_erased(disc_chip)) {
                    messages::print(messages::chip_missing(name, target_->place_of(chip),
                                                           chip_crc32(disc_chip)));
                    not_matching_.push_back(name);
                }
                return;
            case chip_target::chip_read::unreadable:
                messages::print(messages::chip_unreadable(name, target_->place_of(chip)));
                not_matching_.push_back(name);
                return;
        }
    }
    if (std::memcmp(disc_chip.data(), found.data(), bank_size) == 0) return;
    // bank_size lies past every offset, so the first difference replaces it: bytes differing at 5
    // and 9 give first 5 and differing 2.
    std::size_t first = bank_size, differing = 0;
    for (std::size_t at = 0; at < bank_size; ++at)
        if (disc_chip[at] != found[at]) {
            first = std::min(first, at);
            ++differing;
        }
    messages::print(
        messages::chip_differs(name, chip_crc32(disc_chip), chip_crc32(found), differing, first));
    not_matching_.push_back(name);
}

std::string chip_comparison::last_line() const {
    if (!target_) return messages::chips_listed(blank_);
    if (target_->what() != chip_target::kind::one_chip)
        return not_matching_.empty() ? std::string(messages::all_chips_match)
                                     : messages::chips_do_not_match(not_matching_);
    const std::string file =
        from_filesystem_path(to_filesystem_path(target_->place_of(0)).filename());
    // Also true when no chip was ever taken, as one_chip_ is then still empty.
    if (one_chip_ != chip_target::chip_read::there)
        return messages::chip_unreadable("The chip", target_->place_of(0));
    if (const std::optional<std::size_t> named = target_->named_chip())
        return messages::one_chip_matches(chip_name_of(*named), not_matching_.empty());
    return by_content_ ? messages::chip_found_by_content(file, chip_name_of(*by_content_))
                       : messages::chip_not_found_by_content(file);
}

bool chip_comparison::all_match() const {
    if (!target_) return true;
    // An unnamed chip's file never adds to not_matching_, so it must have been found by content to
    // pass.
    if (target_->what() == chip_target::kind::one_chip)
        return one_chip_ == chip_target::chip_read::there && not_matching_.empty() &&
               (target_->named_chip() || by_content_);
    return not_matching_.empty();
}

}  // namespace simmforge
