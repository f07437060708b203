#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "file_path.hpp"
#include "platform.hpp"

namespace simmforge {
namespace {

// The one piece of global state: the output's path while it is incomplete,
// in the wide form Windows takes, for the console handler, which can reach
// nothing else.  The handler takes it with exchange(), so a second event
// finds nothing; the driver removes the file itself before it disarms, and
// whichever of the two comes second finds the file gone.
std::atomic<const wchar_t*> incomplete_output{nullptr};

bool is_regular_file(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Runs on a thread of its own while the driver goes on.  The output is open
// with delete sharing, so it can be deleted under the driver's feet; the
// process then ends at once, as Ctrl-C ends it, before the driver can say
// anything more.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (const wchar_t* path = incomplete_output.exchange(nullptr)) remove_if_regular_file(path);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

bool same_file(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

void prepare_process() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (_get_osfhandle(descriptor) < 0) {
            const int null_device = _open("NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
            if (null_device >= 0 && null_device != descriptor) {
                _dup2(null_device, descriptor);
                _close(null_device);
            }
        }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

source_stream open_source(const std::string& path) {
    file_handle stream(std::fopen(path.c_str(), "rb"));
    return !stream && errno == ENOENT ? source_stream::missing() : source_stream(std::move(stream));
}

file_handle open_output(const std::string& path) {
    const HANDLE file = CreateFileW(to_filesystem_path(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
void remove_if_regular_file(const wchar_t* path) noexcept {
    if (is_regular_file(path)) DeleteFileW(path);
}

void remove_on_interruption(const wchar_t* path) { incomplete_output = path; }

void keep_on_interruption() { incomplete_output = nullptr; }

}  // namespace simmforge
