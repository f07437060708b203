// What platform_posix.cpp, the files and folders of Linux, macOS and WASI,
// asks of the process: its signals, its user and the permission bits it
// gives.  process_posix.cpp answers for Linux and macOS; process_wasi.cpp
// for WASI, a sandbox without signals, users or permission bits.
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

}  // namespace simmforge::posix
