// What platform_posix.cpp, the files and folders of Linux, macOS and WASI,
// asks of the process: its signals, its user, the permission bits it gives
// and its locks.  process_posix.cpp answers for Linux and macOS,
// process_wasi.cpp for WASI, a sandbox without signals, users, permission
// bits or locks.
#pragma once

#include <sys/types.h>

namespace simmforge::posix {

// The interruptions take back the run's steps (interruption.hpp); a closed
// pipe and a file-size limit become failed writes.
void take_signals();
// The user whose rights the process has; 0 for root.
uid_t effective_user();
// A second descriptor of the file, or -1.
int duplicate(int descriptor);
// False when the file cannot take them.
bool give_permission_bits(int descriptor, mode_t bits);
// flock(): 0 once `operation` (LOCK_EX, with LOCK_NB or without) holds
// the lock, -1 with errno.  On WASI the sandbox's files are its own, and
// every lock is held at once.
int lock(int descriptor, int operation);

}  // namespace simmforge::posix
