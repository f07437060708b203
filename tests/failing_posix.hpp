// A double for the system calls of the platform layer, in the way of a
// POSIX mock: forced into the compilation of platform_posix.cpp for the
// commit tests, it turns each call of failing_calls.hpp into one that a
// test can make fail on cue.  The system's headers and the platform's come
// first, so that their names are declared before they are redirected.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "file_path.hpp"
#include "interruption.hpp"
#include "platform.hpp"

#include "failing_calls.hpp"

extern "C" {
int failing_fsync(int descriptor);
int failing_close(int descriptor);
int failing_fclose(std::FILE* stream);
int failing_renameat(int from_folder, const char* from, int to_folder, const char* to);
int failing_unlinkat(int folder, const char* path, int flags);
int failing_openat(int folder, const char* path, int flags, ...);
int failing_mkdir(const char* path, mode_t mode);
int failing_fchmod(int descriptor, mode_t mode);
int failing_flock(int descriptor, int operation);
}

#define fsync failing_fsync
#define close failing_close
#define fclose failing_fclose
#define renameat failing_renameat
#define unlinkat failing_unlinkat
#define openat failing_openat
#define mkdir failing_mkdir
#define fchmod failing_fchmod
#define flock failing_flock
