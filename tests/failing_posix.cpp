// The failing double's calls, which the platform library's copy for the
// commit tests makes in the place of the system's (tests/CMakeLists.txt
// renames them): each counts itself and, when it is the one on cue, fails
// or is followed by a signal; otherwise it makes the real call.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <utility>

#include "failing_calls.hpp"
#include "platform.hpp"

namespace simmforge::testing {
namespace {

std::array<int, 9> counts{};
struct cue {
    system_call call{};
    int nth = 0;  // 0: none
};
cue failure, interruption, act;
int cued_error = 0;
int cued_signal = 0;
std::function<void()> cued_action;

// A failure on cue stands for a call that did nothing, except that a
// descriptor or stream is closed all the same, as the system closes it
// even when it reports an error.
template <class real_call>
int cued(system_call call, int failure_result, real_call real) {
    const int count = ++counts[static_cast<std::size_t>(call)];
    const auto is = [&](const cue& c) { return c.nth != 0 && c.call == call && c.nth == count; };
    if (is(failure)) {
        if (call == system_call::close || call == system_call::fclose) real();
        errno = cued_error;
        return failure_result;
    }
    const int result = real();
    // To the process, as a user's Ctrl-C comes: any thread that does not
    // block it may take it.
    if (is(interruption)) kill(getpid(), cued_signal);
    if (is(act)) {
        act = {};  // its own calls count on, and take no action
        cued_action();
    }
    return result;
}

}  // namespace

void fail_call(system_call call, int nth, int error) {
    counts = {};
    failure = {call, nth};
    cued_error = error;
    interruption = {};
    act = {};
}

void fail_nothing() { fail_call(system_call::fsync, 0, 0); }

void also_interrupt_after_call(system_call call, int nth, int signal_number) {
    interruption = {call, nth};
    cued_signal = signal_number;
    // A thread of the tool's lives meanwhile, as the CHD reader's and the
    // CRCs' do, and waits to the end.
    simmforge::start_thread([] {
        for (;;) pause();
    }).detach();
}

void interrupt_after_call(system_call call, int nth, int signal_number) {
    fail_nothing();
    also_interrupt_after_call(call, nth, signal_number);
}

void act_after_call(system_call call, int nth, std::function<void()> action) {
    act = {call, nth};
    cued_action = std::move(action);
}

int calls_of(system_call call) { return counts[static_cast<std::size_t>(call)]; }

}  // namespace simmforge::testing

using simmforge::testing::cued;
using simmforge::testing::system_call;

extern "C" {
int failing_fsync(int descriptor) {
    return cued(system_call::fsync, -1, [&] { return fsync(descriptor); });
}
int failing_close(int descriptor) {
    return cued(system_call::close, -1, [&] { return close(descriptor); });
}
int failing_fclose(std::FILE* stream) {
    return cued(system_call::fclose, EOF, [&] { return std::fclose(stream); });
}
int failing_renameat(int from_folder, const char* from, int to_folder, const char* to) {
    return cued(system_call::rename, -1,
                [&] { return renameat(from_folder, from, to_folder, to); });
}
int failing_unlinkat(int folder, const char* path, int flags) {
    return cued(system_call::unlink, -1, [&] { return unlinkat(folder, path, flags); });
}
// A file created is given its mode, the one argument that may follow.
int failing_openat(int folder, const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return cued(system_call::openat, -1, [&] { return openat(folder, path, flags, mode); });
}
int failing_mkdir(const char* path, mode_t mode) {
    return cued(system_call::mkdir, -1, [&] { return mkdir(path, mode); });
}
int failing_fchmod(int descriptor, mode_t mode) {
    return cued(system_call::fchmod, -1, [&] { return fchmod(descriptor, mode); });
}
int failing_flock(int descriptor, int operation) {
    return cued(system_call::flock, -1, [&] { return flock(descriptor, operation); });
}
}
