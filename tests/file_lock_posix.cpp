/*
 * A descriptor opened anew counts as another holder to flock, even within one process, and closing
 * it drops the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "file_lock.hpp"

namespace simmforge::testing {

bool another_handle_may_lock(const std::filesystem::path& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool locked = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    close(descriptor);
    return locked;
}

}  // namespace simmforge::testing
