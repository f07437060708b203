#include "chip_set.hpp"

#include <cstdio>
#include <system_error>
#include <utility>

#include "file_path.hpp"

namespace simmforge {
namespace {

std::string chip_name_of(std::size_t chip) {
    return chip_name(chip / bank_count, chip % bank_count);
}

// A chip of an older set that this run did not write.  Only a regular file
// is removed; false when it could not be.
bool remove_stale(const std::filesystem::path& chip) {
    std::error_code error;
    if (std::filesystem::symlink_status(chip, error).type() != std::filesystem::file_type::regular)
        return true;
    std::filesystem::remove(chip, error);
    return !error;
}

}  // namespace

chip_set::chip_set(std::string folder)
    : folder_(std::move(folder)), native_folder_(to_filesystem_path(folder_)) {
    std::error_code error;
    if (!std::filesystem::is_directory(native_folder_, error)) {
        if (std::filesystem::exists(std::filesystem::symlink_status(native_folder_, error)) ||
            !std::filesystem::create_directory(native_folder_, error))
            return;
        made_folder_ = true;
    }
    // Every path the handler may need is made before the first file opens.
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        new_files_[chip] = new_file_beside(final_path(chip));
        watched_[chip] = new_files_[chip].c_str();
    }
    clean_up_on_interruption(watched_, interruption_cleanup::remove);
    // The folder must take a new file: the first chip's, made and removed.
    bool not_permitted = false;
    usable_ = create_new_file(new_files_[0], final_path(0), not_permitted) != nullptr;
    remove_if_regular_file(new_files_[0].c_str());
    if (!usable_) discard();
}

chip_set::~chip_set() {
    if (!committed_) discard();
}

std::filesystem::path chip_set::final_path(std::size_t chip) const {
    return native_folder_ / chip_name_of(chip);
}

std::string chip_set::path_of(std::size_t chip) const { return folder_ + "/" + chip_name_of(chip); }

bool chip_set::write(std::size_t chip, std::span<const std::uint8_t, bank_size> bytes) {
    bool not_permitted = false;
    files_[chip] = create_new_file(new_files_[chip], final_path(chip), not_permitted);
    written_[chip] = files_[chip] != nullptr;
    return files_[chip] &&
           std::fwrite(bytes.data(), 1, bytes.size(), files_[chip].get()) == bytes.size();
}

bool chip_set::commit(std::size_t& failed) {
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        failed = chip;
        if (written_[chip] &&
            !(flush_to_storage(files_[chip].get()) && std::fclose(files_[chip].release()) == 0))
            return false;
    }
    for (std::size_t chip = 0; chip < chip_count; ++chip) {
        failed = chip;
        if (written_[chip] ? !rename_over(new_files_[chip], final_path(chip))
                           : !remove_stale(final_path(chip)))
            return false;
    }
    failed = chip_count;
    committed_ = true;
    keep_on_interruption();
    return flush_folder(native_folder_);
}

// The new files go, and so does a folder made for them that is empty again.
void chip_set::discard() {
    for (file_handle& file : files_) file.reset();
    for (const std::filesystem::path& file : new_files_)
        if (!file.empty()) remove_if_regular_file(file.c_str());
    keep_on_interruption();
    std::error_code error;
    if (made_folder_) std::filesystem::remove(native_folder_, error);
}

}  // namespace simmforge
