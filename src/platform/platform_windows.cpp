#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "file_path.hpp"
#include "interruption.hpp"
#include "platform.hpp"

namespace simmforge {
namespace {

// What the console handler must reach, set at start-up: the thread that
// runs the tool, which the handler stops before it takes anything back, so
// that no step of the run comes after its undo; and whether interruptions
// are held off, in which case the handler waits for the process to end.
HANDLE main_thread = nullptr;
std::atomic<bool> interruptions_held{false};
// The console's own code page, put back when the tool ends (0: left as it
// was): the transcript is UTF-8, which the console then shows as it is.
UINT console_code_page = 0;

void put_back_console_code_page() {
    if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
}

bool is_regular_file(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Runs on a thread of its own while the driver goes on.  The output is open
// with delete sharing, so it can be deleted under the driver's feet; the
// process then ends at once, as Ctrl-C ends it, before the driver can say
// anything more.  Held off, it waits until the process ends.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    while (interruptions_held) Sleep(10);
    if (main_thread) SuspendThread(main_thread);
    undo_on_interruption();
    put_back_console_code_page();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// A C stream over an open file handle, which it then owns.
file_handle stream_for(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (!stream) _close(descriptor);
    return file_handle(stream);
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool same_file(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool prepare_process() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (_get_osfhandle(descriptor) < 0) {
            // Nothing else here can take a descriptor and never the image.
            const int null_device = _open("NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
            if (null_device < 0) return false;
            if (null_device != descriptor) {
                const bool filled = _dup2(null_device, descriptor) == 0;
                _close(null_device);
                if (!filled) return false;
            }
        }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (const UINT code_page = GetConsoleOutputCP();
        code_page != 0 && code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        console_code_page = code_page;
        std::atexit(put_back_console_code_page);
    }
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread,
                    THREAD_SUSPEND_RESUME, FALSE, 0);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    return true;
}

found_source open_source(const std::string& path) {
    file_handle stream(std::fopen(path.c_str(), "rb"));
    if (!stream) return errno == ENOENT ? found_source::missing() : found_source::unreadable(errno);
    // A console would hold the run for ever, waiting for typing.
    DWORD console_mode = 0;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream.get()))),
                       &console_mode))
        return found_source::unreadable();
    return found_source::readable(std::make_unique<file_source>(std::move(stream)));
}

bool seek_to(std::FILE* stream, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::optional<std::uint64_t> size_of(std::FILE* stream) {
    if (_fseeki64(stream, 0, SEEK_END) != 0) return std::nullopt;
    const __int64 end = _ftelli64(stream);
    if (end < 0 || _fseeki64(stream, 0, SEEK_SET) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

// Opened with delete sharing, so that an interruption can remove it.  A
// file on disk is locked whole before it is emptied, a wait for another
// run's lock of more than about a second told; a device takes no lock.
file_handle open_output(const std::string& path, const output_waits& waits) {
    const HANDLE file = CreateFileW(to_filesystem_path(path).c_str(), GENERIC_WRITE, share_all,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK) {
        const auto lock = [file](DWORD flags) {
            OVERLAPPED whole{};
            return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD,
                              &whole) != 0;
        };
        bool locked = lock(LOCKFILE_FAIL_IMMEDIATELY);
        for (int tries = 0; tries < 50 && !locked && GetLastError() == ERROR_LOCK_VIOLATION;
             ++tries) {
            Sleep(20);
            locked = lock(LOCKFILE_FAIL_IMMEDIATELY);
        }
        if (!locked && GetLastError() == ERROR_LOCK_VIOLATION) {
            waits.for_another_run();
            locked = lock(0);
        }
        if (!locked || !SetEndOfFile(file)) {
            CloseHandle(file);
            return nullptr;
        }
    }
    return stream_for(file);
}

output_place place_of(const std::filesystem::path& target) {
    // Devices and pipes are named under \\.\; opening a pipe to look at it
    // would take its one connection.
    if (target.native().starts_with(L"\\\\.\\")) return output_place::other;
    const HANDLE file = CreateFileW(target.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? output_place::absent
                                                                              : output_place::other;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // The null device and the console are no files on disk.
    const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                         GetFileInformationByHandle(file, &information) &&
                         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    if (!regular) return output_place::other;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0
               ? output_place::writable_file
               : output_place::read_only_file;
}

// A second handle keeps the file open: a sweep opens no file that is.
file_keeper::file_keeper(std::FILE* file) : handle_(-1) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE process = GetCurrentProcess();
    if (DuplicateHandle(process, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), process,
                        &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        handle_ = reinterpret_cast<std::intptr_t>(copy);
}

file_keeper::~file_keeper() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Windows keeps permissions in the folder's inherited access rules, so
// `like` has nothing to hand on.
file_handle create_new_file(const folder_handle*, const std::filesystem::path& path,
                            const std::filesystem::path&, bool& not_permitted) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    not_permitted = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
    return stream_for(file);
}

// Only a file on disk (a disk device included) has storage to flush to.
bool flush_to_storage(std::FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return std::fflush(file) == 0 &&
           (GetFileType(handle) != FILE_TYPE_DISK || FlushFileBuffers(handle));
}

// Windows flushes a file only as a whole, and waits for it.
void start_writing_back(std::FILE*) {}

bool make_folder(const std::filesystem::path& folder) {
    return CreateDirectoryW(folder.c_str(), nullptr) != 0;
}

bool close_stream(file_handle stream) { return std::fclose(stream.release()) == 0; }

bool flush_closed_file(const folder_handle*, const std::filesystem::path& path,
                       const std::filesystem::path&) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file);
    return CloseHandle(file) && flushed;
}

// Written through, so that the rename is on disk when this returns.
bool rename_over(const folder_handle*, const std::filesystem::path& from,
                 const std::filesystem::path& to) {
    // The file is no hidden file once it is in place.
    return SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL) &&
           MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::optional<std::string> read_small_file(const folder_handle*, const std::filesystem::path& path,
                                           std::size_t most) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text(most, '\0');
    DWORD got = 0;
    const bool read = ReadFile(file, text.data(), static_cast<DWORD>(most), &got, nullptr) != 0;
    CloseHandle(file);
    if (!read) return std::nullopt;
    text.resize(got);
    return text;
}

// A link to a folder is a folder's reparse point, removed as a folder is;
// a real folder, which is no reparse point, is left alone.
bool remove_name(const folder_handle*, const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return DeleteFileW(path.c_str()) != 0;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && RemoveDirectoryW(path.c_str()) != 0;
}

// Windows' calls take the files' paths, and a folder cannot be locked here:
// a run's new file shows itself by being open, which is what
// remove_leftovers() asks.
folder_handle::folder_handle(const std::filesystem::path&) {}
folder_handle::~folder_handle() = default;
bool folder_handle::usable() const { return true; }

void folder_handle::lock(const std::function<void()>&) const {}

// A file that opens with no sharing is held open by no run.
void remove_leftovers(
    const folder_handle&, const std::filesystem::path& folder_path,
    const std::function<bool(const std::filesystem::path& name)>& is_leftover_name) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_path, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (!is_leftover_name(path.filename()) || !is_regular_file(path.c_str())) continue;
        const HANDLE file =
            CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
}

// Each rename was written through already.
bool flush_folder(const folder_handle&) { return true; }

// Devices and pipes are named under \\.\, and opening a pipe to look at it
// would take its one connection: those are the same when they are named
// alike.
bool is_same_file(const std::filesystem::path& first, const std::filesystem::path& second) {
    const auto is_device = [](const std::filesystem::path& path) {
        return path.native().starts_with(L"\\\\.\\");
    };
    if (is_device(first) || is_device(second))
        return CompareStringOrdinal(first.c_str(), -1, second.c_str(), -1, TRUE) == CSTR_EQUAL;
    const auto open = [](const std::filesystem::path& path) {
        return CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    const HANDLE a = open(first), b = open(second);
    const bool same = a != INVALID_HANDLE_VALUE && b != INVALID_HANDLE_VALUE && same_file(a, b);
    if (a != INVALID_HANDLE_VALUE) CloseHandle(a);
    if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
    return same;
}

bool is_standard_output(const std::string& path) {
    const HANDLE standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (standard_output == INVALID_HANDLE_VALUE || GetFileType(standard_output) != FILE_TYPE_DISK)
        return false;
    // Only a file on disk can be standard output's file, and opening a named
    // pipe to look at it would take the pipe's one connection.
    const std::filesystem::path wide_path = to_filesystem_path(path);
    if (!is_regular_file(wide_path.c_str())) return false;
    const HANDLE output =
        CreateFileW(wide_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    const bool same = same_file(output, standard_output);
    CloseHandle(output);
    return same;
}

// Safe on the console handler's thread: two system calls, nothing else.
void remove_if_regular_file(const folder_handle*, const wchar_t* path) noexcept {
    if (is_regular_file(path)) DeleteFileW(path);
}

// The size is set on the handle, which the stream's position does not change.
void empty_open_file(std::FILE* file) noexcept {
    FILE_END_OF_FILE_INFO end{};
    SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))),
                               FileEndOfFileInfo, &end, sizeof end);
}

void move_back(const folder_handle*, const wchar_t* from, const wchar_t* to) noexcept {
    MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Past the C runtime, whose lock the suspended main thread may hold.
void write_to_standard_output(std::string_view text) noexcept {
    DWORD written = 0;
    if (!text.empty())
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                  &written, nullptr);
}

void remove_empty_folder(const wchar_t* path) noexcept { RemoveDirectoryW(path); }

std::size_t usable_processors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    std::size_t count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
}

bool console_is_the_tools_alone() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_enter() {
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

void hold_interruptions() noexcept { interruptions_held = true; }

void let_interruptions_in() noexcept { interruptions_held = false; }

void end_when_memory_runs_out(int (*)()) noexcept {}

// The console's events come on a thread of the system's, which suspends the
// main thread; no other thread takes them.
threads::thread start_thread(std::function<void()> work) {
    try {
        return threads::thread(std::move(work));
    } catch (const std::system_error&) {
        return {};  // none to be had
    }
}

}  // namespace simmforge
