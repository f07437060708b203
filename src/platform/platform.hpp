// What the tool asks of the operating system directly, beyond the standard
// library: one implementation per platform, platform_posix.cpp and
// platform_windows.cpp, chosen by the build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "byte_source.hpp"
#include "file_handle.hpp"
#include "threads.hpp"

namespace simmforge {

// Run first thing.  A standard stream that was closed when the tool started
// is opened on the null device (or, without one, on something else that
// can never take the image), so that no file the tool opens can take its
// descriptor and mix the transcript into the image; false when nothing
// could fill it, and the run must end before any output exists.  A closed
// pipe and a file-size limit become failed writes instead of killing the
// process.  Standard output is unbuffered, so each message leaves as it is
// printed.
bool prepare_process();

// Opens a source for reading without ever waiting: a named pipe that has no
// writer opens at once and reads as empty, and a source that could never
// deliver (a terminal, or the pipe that standard output writes to) is
// unreadable.
found_source open_source(const std::string& path);

// A path in the form the system's own calls take (wide on Windows).
using native_char = std::filesystem::path::value_type;

// The folder that holds a run's new files, held open for the run.  On POSIX
// the files are made, renamed, flushed and removed relative to it, so that
// they stay together when the folder is renamed meanwhile.  The calls below
// that take one also take each file's whole path, of which POSIX uses the
// last component; Windows, and POSIX for a folder that cannot be opened
// (one this user may write but not read) or for no folder (nullptr), the
// whole path.
class folder_handle {
public:
    explicit folder_handle(const std::filesystem::path& folder);
    ~folder_handle();
    folder_handle(const folder_handle&) = delete;
    folder_handle& operator=(const folder_handle&) = delete;

    // Waits for the folder's advisory lock while another run holds it, and
    // holds it while the handle lives: for a run that owns what the folder
    // holds, the chip set.  A folder that cannot be opened is not locked.
    // A wait of more than about a second is told to `on_long_wait`, once.
    void lock(const std::function<void()>& on_long_wait) const;

    int descriptor() const { return descriptor_; }  // -1 where not open, and on Windows
    // False where the folder could not be opened (POSIX, a folder this user
    // may write but not read), so that it can be neither locked nor flushed.
    bool usable() const;

private:
    int descriptor_ = -1;
};

// Puts the stream at byte `offset` from its start; offsets are 64 bits on
// every system, for images past 2 GiB.
bool seek_to(std::FILE* stream, std::uint64_t offset);

// How many bytes the stream holds, from its start, leaving it there;
// nothing when that cannot be told (a pipe).  A block device's size is
// where its end is.
std::optional<std::uint64_t> size_of(std::FILE* stream);

// What an output opened in place may wait for, each told once after about
// a second of it: a reader of a pipe, and another run that writes it.
struct output_waits {
    std::function<void()> for_a_reader = [] {};
    std::function<void()> for_another_run = [] {};
};

// Opens the output for writing in place, created or truncated to nothing;
// an empty handle when it cannot be opened.  A regular file, a block device
// or a pipe is locked before it is written (a file truncated), waiting for
// another run that writes it, so that two runs never mix their blocks in it.
file_handle open_output(const std::string& path, const output_waits& waits = {});

// What stands at an output's final target: nothing yet; a regular file
// this process may write and replace, or write but not replace (in a
// sticky folder owned by another user, or a mount point of its own), or
// not write whole (read-only, append-only); or anything else (a device, a
// pipe, a folder, or what cannot be looked at).
enum class output_place { absent, writable_file, unreplaceable_file, read_only_file, other };
output_place place_of(const std::filesystem::path& target);

// Creates `path`, which must not exist yet, for writing: with the
// permission bits of `like` where that is a regular file (not through a
// link), else as a new file under the umask; hidden where the system has no leading dot for that.
// It is locked while it stays open, so that no other run takes it for a leftover; one that another
// run's sweep took before the lock was had is made again.  An empty handle on failure;
// `not_permitted` then says whether the folder refused.
file_handle create_new_file(const folder_handle* folder, const std::filesystem::path& path,
                            const std::filesystem::path& like, bool& not_permitted);

// Keeps the file that `file` writes open, and so locked, after the stream
// is closed, until the keeper goes: a run's new file stays its own until it
// has been renamed, and no other run's sweep takes it meanwhile.
class file_keeper {
public:
    explicit file_keeper(std::FILE* file);
    ~file_keeper();
    file_keeper(const file_keeper&) = delete;
    file_keeper& operator=(const file_keeper&) = delete;

private:
    std::intptr_t handle_;  // a descriptor on POSIX, a HANDLE on Windows
};

// Flushes what was written to the file to stable storage: a regular file
// or a block device; a pipe or a character device has no storage, and
// takes only the C stream's flush.
bool flush_to_storage(std::FILE* file);

// Starts handing what was written to the file to its disk, without waiting
// for it, so that the flush at the end waits for little.  A hint: where the
// system has no such call, or the file no disk, nothing happens.
void start_writing_back(std::FILE* file);

// Removes the regular files in `folder` whose name `is_leftover_name`
// takes and whose lock can be had: what runs that were killed left behind.
// A live run locks its new file as it makes it (create_new_file()).
void remove_leftovers(
    const folder_handle& folder, const std::filesystem::path& folder_path,
    const std::function<bool(const std::filesystem::path& name)>& is_leftover_name);

// Closes a stream the tool wrote; false when that failed, and what it held
// may not all have been written.
bool close_stream(file_handle stream);

// Flushes the closed regular file at `path` to stable storage, giving it
// first the permission bits of `like` where that is a regular file, as
// create_new_file() would have: a mode that its owner may not read
// (0000, 0200) is given last.
bool flush_closed_file(const folder_handle* folder, const std::filesystem::path& path,
                       const std::filesystem::path& like);

// Puts the closed file `from` in the place of `to`, both in `folder`, in
// one step that readers never see half done.
bool rename_over(const folder_handle* folder, const std::filesystem::path& from,
                 const std::filesystem::path& to);

// Makes `folder`, not its parents; false when it cannot be made or a file
// of any kind already stands there.
bool make_folder(const std::filesystem::path& folder);

// Flushes a folder's entries, and so the renames in it, to storage, where
// the system keeps them apart from the files' own data.  As SQLite does, a
// folder that could not be opened counts as flushed.
bool flush_folder(const folder_handle& folder);

// True when both paths exist and name the same file, whatever the spelling,
// symbolic link or hard link that leads to it; two device paths are the
// same when they name the same device, and a loop device (Linux) is the
// file it is made over.
bool is_same_file(const std::filesystem::path& first, const std::filesystem::path& second);

// True when `path` names the very regular file or pipe that standard output
// goes to, so that writing the image there would mix it with the
// transcript.  A device, such as the null device, does not count.
bool is_standard_output(const std::string& path);

// Removes the file at `path` if it is a regular file; a device, a pipe, a
// folder or a symbolic link (a reparse point on Windows) is left alone.
// This is the one rule for what the tool may remove, for a failed write and
// an interruption alike, so it is async-signal-safe.
void remove_if_regular_file(const folder_handle* folder, const native_char* path) noexcept;

// Truncates the regular file that `file` writes to nothing, for an output
// that cannot be removed: through the run's own stream, which holds the
// file's lock, so that another run's image is never touched; async-signal-
// safe.
void empty_open_file(std::FILE* file) noexcept;

// The bytes of the small file `path` in `folder`, up to `most` of them;
// nothing when it cannot be opened or read (a missing file included).
std::optional<std::string> read_small_file(const folder_handle* folder,
                                           const std::filesystem::path& path, std::size_t most);

// Removes the name `path` in `folder`, a file's or a symbolic link's (the
// link itself, never what it leads to), never a folder; false when it is
// still there.
bool remove_name(const folder_handle* folder, const std::filesystem::path& path);

// Moves what the run put aside at `from` back to `to`, both in `folder`;
// async-signal-safe.
void move_back(const folder_handle* folder, const native_char* from,
               const native_char* to) noexcept;

// Writes `text` to standard output past the C stream, which an
// interruption may have cut short; async-signal-safe.
void write_to_standard_output(std::string_view text) noexcept;

// Removes the folder `path` if it is empty; async-signal-safe.
void remove_empty_folder(const native_char* path) noexcept;

// How many processors this process may run on (its affinity, where the
// system has one), at least 1.
std::size_t usable_processors();

// True when the console the tool writes to is its own alone, as a window
// that Explorer opened for it is (Windows); never elsewhere.
bool console_is_the_tools_alone();
// Waits until a line is typed, or the input ends.
void wait_for_enter();

// Until let_interruptions_in(), an interruption waits: it is taken then,
// or, if the process ends first, not at all.  Called on the main thread,
// which alone takes interruptions.
void hold_interruptions() noexcept;
void let_interruptions_in() noexcept;

// Starts `work` on a thread that never takes an interruption, from its
// first instruction: they are the main thread's alone, so that holding
// them there holds them for the whole process.  Where the system gives no
// thread (and always on WASI, which has one), the thread is not joinable,
// and the caller does the work itself.
threads::thread start_thread(std::function<void()> work);

// Where no C++ exception can be thrown (WASI), memory that runs out cannot
// unwind to main: the run ends where it runs out, the outputs' steps taken
// back as the unwinding would take them, with the status of `ending()`,
// which says why.  Elsewhere the exception reaches main, and this does
// nothing.
void end_when_memory_runs_out(int (*ending)()) noexcept;

}  // namespace simmforge
