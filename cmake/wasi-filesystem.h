// What libc++'s std::filesystem calls and WASI lacks, for the build of its
// sources that Zig's libc++ leaves out on WASI (CMakeLists.txt): WASI has no
// permission bits and no realpath, so a change of permissions and
// std::filesystem::canonical fail with ENOTSUP, and no entry is a socket.
#pragma once

#include <errno.h>
#include <sys/types.h>

#ifndef DT_SOCK
#define DT_SOCK 0xFF
#endif

static inline int fchmod(int, mode_t) {
    errno = ENOTSUP;
    return -1;
}
static inline int fchmodat(int, const char*, mode_t, int) {
    errno = ENOTSUP;
    return -1;
}
static inline char* realpath(const char*, char*) {
    errno = ENOTSUP;
    return nullptr;
}
