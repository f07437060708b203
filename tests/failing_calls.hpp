// What the commit tests cue: which system call of the platform layer fails,
// or is followed by an interruption (failing_posix.cpp makes the calls).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace simmforge::testing {

// The calls a commit makes: the flushes of files and folders, the closes
// of descriptors and streams, the renames and the removals; and those that
// make its files and folder, give them the older file's mode and lock them.
enum class system_call { fsync, close, fclose, rename, unlink, openat, mkdir, fchmod, flock };

// From now on the `nth` call (counted from 1) of `call` fails with `error`
// and does nothing; the other calls do what the system does.  Each cue
// starts the counts anew.
void fail_call(system_call call, int nth, int error);
void fail_nothing();
// From now on, right after the `nth` call of `call` has been made, the
// process gets `signal_number`, as if the user had pressed Ctrl-C then;
// a thread of the tool's lives from now on.
void interrupt_after_call(system_call call, int nth, int signal_number);
// The same on top of the failure on cue, whose counts go on.
void also_interrupt_after_call(system_call call, int nth, int signal_number);
// The same with `action` in the place of the signal, as another run's
// step would come then.
void act_after_call(system_call call, int nth, std::function<void()> action);
// The same right before the call, which then meets what `action` did.
void act_before_call(system_call call, int nth, std::function<void()> action);
// How often `call` has been made since the last cue.
int calls_of(system_call call);

// The crash double.  From now on the double records `folder`'s entries
// after each of its calls, the calls that flush the folder, and each
// file's bytes when it is flushed.
void record_power_cuts(const std::filesystem::path& folder);
// What the folder may hold after a power cut, as a file system that keeps
// its changes to folders in order leaves it: after a cut that follows some
// call, its entries as they were after that call or any since the
// folder's last flush before it, each with the bytes of its file's last
// flush before the cut, or those it held at the start; a file made since
// and not yet flushed is empty or, torn, holds the first half of what its
// first flush was to make lasting.  Each name with its bytes ("-> " and its
// target for a link), and whether the cut may follow the last call.
struct power_cut {
    int after_call;  // the first it may follow
    bool after_all_calls;
    std::map<std::string, std::vector<std::uint8_t>> left;
};
// Every folder that a cut may leave, each once.
std::vector<power_cut> power_cuts();

}  // namespace simmforge::testing
