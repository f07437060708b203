#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "interruption.hpp"
#include "platform.hpp"
#include "posix_process.hpp"

namespace simmforge {
namespace {

// The interruptions the tool takes back its steps for.
constexpr int interruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Async-signal-safe only: no allocation, no stdio.
extern "C" void on_interruption(int signal_number) {
    undo_on_interruption();
    // SA_RESETHAND has put back the default action; the signal, raised again,
    // is delivered when this handler returns and ends the process.
    raise(signal_number);
}

sigset_t interruption_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : interruptions) sigaddset(&set, signal_number);
    return set;
}

void handle_interruption(int signal_number) {
    struct sigaction action {};
    // A signal that was ignored when the tool started (nohup, a background
    // job) stays ignored.
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
    action = {};
    action.sa_handler = on_interruption;
    action.sa_flags = SA_RESETHAND;
    // The other interruptions wait while the handler runs, so that a second
    // one cannot end the process before the first has cleaned up.
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

namespace posix {

void take_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    for (const int signal_number : interruptions) handle_interruption(signal_number);
}

uid_t effective_user() { return geteuid(); }

int duplicate(int descriptor) { return dup(descriptor); }

bool give_permission_bits(int descriptor, mode_t bits) { return fchmod(descriptor, bits) == 0; }

int lock(int descriptor, int operation) { return flock(descriptor, operation); }

}  // namespace posix

std::size_t usable_processors() {
#ifdef CPU_COUNT
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1, CPU_COUNT(&allowed));
#endif
    // macOS binds no process to processors.
    return std::max(1U, std::thread::hardware_concurrency());
}

void end_when_memory_runs_out(int (*)()) noexcept {}

bool console_is_the_tools_alone() { return false; }

void wait_for_enter() {}

void hold_interruptions() noexcept {
    const sigset_t set = interruption_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void let_interruptions_in() noexcept {
    const sigset_t set = interruption_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// A new thread starts with its creator's signal mask: the interruptions
// are blocked for that moment, and the creator's mask is then put back as
// it was (it may hold them already).  One sent meanwhile waits for it.
threads::thread start_thread(std::function<void()> work) {
    const sigset_t set = interruption_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    threads::thread thread;
    try {
        thread = threads::thread(std::move(work));
    } catch (const std::system_error&) {
        // None to be had: the thread stays unjoinable.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

}  // namespace simmforge
