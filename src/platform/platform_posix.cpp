#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if __has_include(<linux/loop.h>)
#include <linux/loop.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "file_path.hpp"
#include "interruption.hpp"
#include "platform.hpp"
#include "posix_process.hpp"

namespace simmforge {
namespace {

// Where a call relative to `folder` finds `path`: the folder's descriptor
// and the path's last component, or the current folder and the whole path.
// Async-signal-safe.
struct place_in_folder {
    int folder;
    const char* name;
};
place_in_folder place_in(const folder_handle* folder, const char* path) noexcept {
    if (!folder || folder->descriptor() < 0) return {AT_FDCWD, path};
    const char* slash = std::strrchr(path, '/');
    return {folder->descriptor(), slash ? slash + 1 : path};
}

// Opens something on the lowest free descriptor that can never take the
// image: the null device or, where there is none, the root folder, read-only.
bool fill_descriptor(int descriptor) {
    for (const auto& [path, flags] : {std::pair{"/dev/null", O_RDWR}, std::pair{"/", O_RDONLY}}) {
        const int filler = open(path, flags);
        if (filler == descriptor) return true;
        if (filler >= 0) close(filler);
    }
    return false;
}

// True when `status` is that of the very file standard output goes to.
bool is_standard_outputs_file(const struct stat& status) {
    struct stat standard_output {};
    return fstat(STDOUT_FILENO, &standard_output) == 0 && status.st_dev == standard_output.st_dev &&
           status.st_ino == standard_output.st_ino;
}

// A terminal, or the very pipe that standard output writes to, would hold
// the run for ever: the one waits for typing, the other for the tool itself.
bool cannot_deliver(int descriptor, const struct stat& status) {
    return isatty(descriptor) || (S_ISFIFO(status.st_mode) && is_standard_outputs_file(status));
}

}  // namespace

bool prepare_process() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF && !fill_descriptor(descriptor))
            return false;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    posix::take_signals();
    return true;
}

found_source open_source(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT || errno == ENOTDIR ? found_source::missing()
                                                   : found_source::unreadable(errno);
    // Reading waits again, for a pipe's writer, once the pipe is open.
    const int flags = fcntl(descriptor, F_GETFL);
    std::FILE* stream = flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0
                            ? nullptr
                            : fdopen(descriptor, "rb");
    if (!stream) close(descriptor);
    struct stat status {};
    if (stream && (fstat(descriptor, &status) != 0 || cannot_deliver(descriptor, status))) {
        fclose(stream);
        stream = nullptr;
    }
    if (!stream) return found_source::unreadable();
    return found_source::readable(
        std::make_unique<file_source>(file_handle(stream), S_ISREG(status.st_mode)));
}

// off_t is 64 bits wide on the 64-bit systems the tool is built for.
static_assert(sizeof(off_t) == 8);

bool seek_to(std::FILE* stream, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::optional<std::uint64_t> size_of(std::FILE* stream) {
    if (fseeko(stream, 0, SEEK_END) != 0) return std::nullopt;
    const off_t end = ftello(stream);
    if (end < 0 || fseeko(stream, 0, SEEK_SET) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

// Tries `attempt` (1: done, 0: it would wait, -1: failed) for about a
// second; then says so through `on_long_wait`, once, and waits in `wait`.
int without_a_silent_wait(const std::function<int()>& attempt, const std::function<int()>& wait,
                          const std::function<void()>& on_long_wait) {
    for (int tries = 0; tries < 50; ++tries) {
        if (const int result = attempt(); result != 0) return result;
        const timespec pause{0, 20'000'000};  // 20 ms
        nanosleep(&pause, nullptr);
    }
    on_long_wait();
    return wait();
}

// The exclusive lock of `descriptor`: true once held, false where the file
// takes none.
bool lock_exclusively(int descriptor, const std::function<void()>& on_long_wait) {
    return without_a_silent_wait(
               [descriptor] {
                   if (posix::lock(descriptor, LOCK_EX | LOCK_NB) == 0) return 1;
                   return errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
               },
               [descriptor] { return posix::lock(descriptor, LOCK_EX) == 0 ? 1 : -1; },
               on_long_wait) == 1;
}

// A pipe opens for writing once it has a reader: without one, the open
// waits, and says so.
int open_for_writing(const std::string& path, const std::function<void()>& on_long_wait) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    int descriptor = -1;
    without_a_silent_wait(
        [&] {
            descriptor = open(path.c_str(), flags | O_NONBLOCK, 0666);
            if (descriptor >= 0) return 1;
            return errno == ENXIO ? 0 : -1;
        },
        [&] {
            descriptor = open(path.c_str(), flags, 0666);
            return descriptor >= 0 ? 1 : -1;
        },
        on_long_wait);
    if (descriptor < 0) return -1;
    const int status_flags = fcntl(descriptor, F_GETFL);
    if (status_flags < 0 || fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) < 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

file_handle open_output(const std::string& path, const output_waits& waits) {
    const int descriptor = open_for_writing(path, waits.for_a_reader);
    if (descriptor < 0) return nullptr;
    struct stat status {};
    if (fstat(descriptor, &status) != 0) status.st_mode = 0;
    const bool regular = S_ISREG(status.st_mode);
    // A regular file must take the lock; a device or a pipe is locked where
    // its node takes a lock, and written all the same where it does not, as
    // it always was.
    const bool locked = regular || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode)
                            ? lock_exclusively(descriptor, waits.for_another_run)
                            : true;
    std::FILE* stream = nullptr;
    if (!regular || (locked && ftruncate(descriptor, 0) == 0)) stream = fdopen(descriptor, "wb");
    if (!stream) close(descriptor);
    return file_handle(stream);
}

// A regular file that opens for writing without being changed: an
// append-only one does not.
bool opens_for_writing(const std::filesystem::path& file) {
    const int descriptor = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

// A file that is the root of a mount of its own, as a container mounts a
// single file, cannot be renamed over.  Where the system cannot say so,
// a mount from another file system still shows by its device.
bool is_mount_point(const std::filesystem::path& file, const struct stat& status,
                    const struct stat& folder_status) {
    if (status.st_dev != folder_status.st_dev) return true;
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx extended {};
    return statx(AT_FDCWD, file.c_str(), 0, 0, &extended) == 0 &&
           (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    static_cast<void>(file);  // macOS tells no mount root of the same file system
    return false;
#endif
}

// In a sticky folder only the file's owner, the folder's owner and root
// may rename over a file.
bool can_be_replaced(const std::filesystem::path& file, const struct stat& status) {
    struct stat folder_status {};
    if (stat(folder_of(file).c_str(), &folder_status) != 0) return true;  // the rename will tell
    if (is_mount_point(file, status, folder_status)) return false;
    const uid_t user = posix::effective_user();
    return (folder_status.st_mode & S_ISVTX) == 0 || user == 0 || user == status.st_uid ||
           user == folder_status.st_uid;
}

output_place place_of(const std::filesystem::path& target) {
    struct stat status {};
    if (stat(target.c_str(), &status) != 0)
        return errno == ENOENT ? output_place::absent : output_place::other;
    if (!S_ISREG(status.st_mode)) return output_place::other;
    if (access(target.c_str(), W_OK) != 0 || !opens_for_writing(target))
        return output_place::read_only_file;
    return can_be_replaced(target, status) ? output_place::writable_file
                                           : output_place::unreplaceable_file;
}

folder_handle::folder_handle(const std::filesystem::path& folder)
    : descriptor_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

folder_handle::~folder_handle() {
    if (descriptor_ >= 0) close(descriptor_);
}

bool folder_handle::usable() const { return descriptor_ >= 0; }

void folder_handle::lock(const std::function<void()>& on_long_wait) const {
    if (descriptor_ >= 0) lock_exclusively(descriptor_, on_long_wait);
}

void remove_leftovers(
    const folder_handle& folder, const std::filesystem::path& folder_path,
    const std::function<bool(const std::filesystem::path& name)>& is_leftover_name) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_path, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (!is_leftover_name(path.filename())) continue;
        const place_in_folder place = place_in(&folder, path.c_str());
        const int descriptor =
            openat(place.folder, place.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat status {};
        if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            posix::lock(descriptor, LOCK_EX | LOCK_NB) == 0)
            unlinkat(place.folder, place.name, 0);
        close(descriptor);
    }
}

namespace {

// True when `descriptor` holds the file that `place` names.
bool is_named(int descriptor, const place_in_folder& place) {
    struct stat held {
    }, named{};
    return fstat(descriptor, &held) == 0 &&
           fstatat(place.folder, place.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Made and then locked: another run's sweep may take the file in between,
// and holds its lock only while it removes it.  A few tries, since each
// other run sweeps once.
int create_locked(const place_in_folder& place, bool& not_permitted) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int descriptor =
            openat(place.folder, place.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        not_permitted = descriptor < 0 && (errno == EACCES || errno == EPERM);
        if (descriptor < 0) return -1;
        // A file system without locks (some network ones) leaves it unlocked.
        if (posix::lock(descriptor, LOCK_EX) != 0 || is_named(descriptor, place)) return descriptor;
        close(descriptor);
    }
    return -1;
}

}  // namespace

file_keeper::file_keeper(std::FILE* file) : handle_(posix::duplicate(fileno(file))) {}

file_keeper::~file_keeper() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

// Gives the file the permission bits of `like` where that is, or leads to,
// a regular file: a folder or a device hands on nothing.
bool give_mode_of(int descriptor, const place_in_folder& like) {
    struct stat existing {};
    if (fstatat(like.folder, like.name, &existing, 0) != 0 || !S_ISREG(existing.st_mode))
        return true;
    return posix::give_permission_bits(descriptor, existing.st_mode & 0777);
}

file_handle create_new_file(const folder_handle* folder, const std::filesystem::path& path,
                            const std::filesystem::path& like, bool& not_permitted) {
    const place_in_folder place = place_in(folder, path.c_str());
    const int descriptor = create_locked(place, not_permitted);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = nullptr;
    if (give_mode_of(descriptor, place_in(folder, like.c_str()))) stream = fdopen(descriptor, "wb");
    if (!stream) {
        close(descriptor);
        unlinkat(place.folder, place.name, 0);
    }
    return file_handle(stream);
}

// macOS's fsync leaves the data in the drive's cache; F_FULLFSYNC empties
// that too, where the file system takes it.
int sync_descriptor(int descriptor) {
#ifdef F_FULLFSYNC
    if (fcntl(descriptor, F_FULLFSYNC) == 0) return 0;
#endif
    return fsync(descriptor);
}

bool flush_to_storage(std::FILE* file) {
    struct stat status {};
    if (std::fflush(file) != 0 || fstat(fileno(file), &status) != 0) return false;
    return !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) ||
           sync_descriptor(fileno(file)) == 0;
}

void start_writing_back(std::FILE* file) {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(file);
#endif
}

bool make_folder(const std::filesystem::path& folder) { return mkdir(folder.c_str(), 0777) == 0; }

bool close_stream(file_handle stream) { return fclose(stream.release()) == 0; }

// Opened for reading, which fsync needs no more than: the file still has
// the mode it was made with, and gets `like`'s only then, through this
// descriptor, so that a mode its owner may not even read stops nothing.
bool flush_closed_file(const folder_handle* folder, const std::filesystem::path& path,
                       const std::filesystem::path& like) {
    const place_in_folder place = place_in(folder, path.c_str());
    const int descriptor = openat(place.folder, place.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool flushed = give_mode_of(descriptor, place_in(folder, like.c_str())) &&
                         sync_descriptor(descriptor) == 0;
    return close(descriptor) == 0 && flushed;
}

bool rename_over(const folder_handle* folder, const std::filesystem::path& from,
                 const std::filesystem::path& to) {
    const place_in_folder old_place = place_in(folder, from.c_str());
    const place_in_folder new_place = place_in(folder, to.c_str());
    return renameat(old_place.folder, old_place.name, new_place.folder, new_place.name) == 0;
}

std::optional<std::string> read_small_file(const folder_handle* folder,
                                           const std::filesystem::path& path, std::size_t most) {
    const place_in_folder place = place_in(folder, path.c_str());
    const int descriptor = openat(place.folder, place.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::string text(most, '\0');
    std::size_t got = 0;
    while (got < most) {
        const ssize_t part = read(descriptor, text.data() + got, most - got);
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) {
            if (part < 0) got = most + 1;  // failed
            break;
        }
        got += static_cast<std::size_t>(part);
    }
    const bool closed = close(descriptor) == 0;
    if (got > most || !closed) return std::nullopt;
    text.resize(got);
    return text;
}

bool remove_name(const folder_handle* folder, const std::filesystem::path& path) {
    const place_in_folder place = place_in(folder, path.c_str());
    return unlinkat(place.folder, place.name, 0) == 0 || errno == ENOENT;
}

// A file system that cannot flush a folder says EINVAL, and has nothing to do.
bool flush_folder(const folder_handle& folder) {
    return folder.descriptor() < 0 || sync_descriptor(folder.descriptor()) == 0 || errno == EINVAL;
}

namespace {

// The device and inode of the file that a loop device reads and writes;
// none for any other device, or where that cannot be told.  The device
// tells it where this user may open the device; its sysfs folder (its
// partitions' too) names the file otherwise.
std::optional<std::pair<dev_t, ino_t>> backing_file_of(const char* path, dev_t device) {
#ifdef LOOP_GET_STATUS64
    if (const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); descriptor >= 0) {
        loop_info64 info{};
        const bool told = ioctl(descriptor, LOOP_GET_STATUS64, &info) == 0;
        close(descriptor);
        if (told) return std::pair{static_cast<dev_t>(info.lo_device), info.lo_inode};
    }
    const std::string folder =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (const char* name : {"/loop/backing_file", "/../loop/backing_file"}) {
        std::ifstream file(folder + name);
        std::string backing;
        struct stat status {};
        if (std::getline(file, backing) && stat(backing.c_str(), &status) == 0)
            return std::pair{status.st_dev, status.st_ino};
    }
#else
    static_cast<void>(path);
    static_cast<void>(device);
#endif
    return std::nullopt;
}

// A loop device is the file it is made over.
std::pair<dev_t, ino_t> file_behind(const char* path, const struct stat& status) {
    if (S_ISBLK(status.st_mode))
        if (const auto backing = backing_file_of(path, status.st_rdev)) return *backing;
    return {status.st_dev, status.st_ino};
}

}  // namespace

// Devices are the same when they are the same device, whatever node names
// them, or are made over the same file; files when they are the same
// inode, or the file a loop device is made over.
bool is_same_file(const std::filesystem::path& first, const std::filesystem::path& second) {
    struct stat a {
    }, b{};
    if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
    const auto is_device = [](const struct stat& status) {
        return S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode);
    };
    if (is_device(a) && is_device(b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) &&
        a.st_rdev == b.st_rdev)
        return true;
    if (!S_ISBLK(a.st_mode) && !S_ISBLK(b.st_mode) && (is_device(a) || is_device(b))) return false;
    return file_behind(first.c_str(), a) == file_behind(second.c_str(), b);
}

bool is_standard_output(const std::string& path) {
    struct stat output {};
    return stat(path.c_str(), &output) == 0 &&
           (S_ISREG(output.st_mode) || S_ISFIFO(output.st_mode)) &&
           is_standard_outputs_file(output);
}

void remove_if_regular_file(const folder_handle* folder, const char* path) noexcept {
    const place_in_folder place = place_in(folder, path);
    struct stat status {};
    if (fstatat(place.folder, place.name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode))
        unlinkat(place.folder, place.name, 0);
}

// A truncation that fails leaves nothing more to try.
void empty_open_file(std::FILE* file) noexcept {
    [[maybe_unused]] const int result = ftruncate(fileno(file), 0);
}

void move_back(const folder_handle* folder, const char* from, const char* to) noexcept {
    const place_in_folder old_place = place_in(folder, from);
    const place_in_folder new_place = place_in(folder, to);
    renameat(old_place.folder, old_place.name, new_place.folder, new_place.name);
}

void write_to_standard_output(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void remove_empty_folder(const char* path) noexcept { rmdir(path); }

}  // namespace simmforge
