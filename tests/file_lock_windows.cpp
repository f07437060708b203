/*
 * Tries an exclusive lock through a handle of its own, which conflicts with one held through
 * another handle, even in the same process.
 */
#include <windows.h>

#include "file_lock.hpp"

namespace simmforge::testing {

bool another_handle_may_lock(const std::filesystem::path& path) {
    // Sharing all three accesses lets the open succeed beside handles that already write or delete
    // the file.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED whole{};
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                   MAXDWORD, MAXDWORD, &whole) != 0;
    CloseHandle(file);  // which lets the lock go
    return locked;
}

}  // namespace simmforge::testing
