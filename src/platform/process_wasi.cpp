// The process on WASI, a sandbox that has one thread and neither signals,
// users, permission bits nor C++ exceptions.  Nothing can interrupt a run
// there (a page that stops one ends its worker, whose files are in its
// memory), so nothing is held or handled.  A throw cannot unwind: the one
// the tool may meet, memory that runs out, ends the run where it happens,
// with the outputs' steps taken back (end_when_memory_runs_out); any other
// would be a fault of the tool, and aborts.
#include <cstdlib>
#include <new>
#include <typeinfo>

#include "interruption.hpp"
#include "platform.hpp"
#include "posix_process.hpp"

namespace simmforge {
namespace {

// Reached by the throw's stand-in and the new handler, as a signal
// handler's state would be.
int (*memory_ending)() = nullptr;

[[noreturn]] void end_for_lack_of_memory() {
    undo_before_ending();
    std::_Exit(memory_ending ? memory_ending() : EXIT_FAILURE);
}

}  // namespace

namespace posix {

void take_signals() {}

uid_t effective_user() { return 0; }

int duplicate(int) { return -1; }

bool give_permission_bits(int, mode_t) { return true; }

int lock(int, int) { return 0; }

}  // namespace posix

void end_when_memory_runs_out(int (*ending)()) noexcept {
    memory_ending = ending;
    // libc++ without exceptions returns no memory from new where it has
    // none, unless a handler ends the run first.
    std::set_new_handler(end_for_lack_of_memory);
}

std::size_t usable_processors() { return 1; }

bool console_is_the_tools_alone() { return false; }

void wait_for_enter() {}

void hold_interruptions() noexcept {}

void let_interruptions_in() noexcept {}

threads::thread start_thread(std::function<void()>) { return {}; }

}  // namespace simmforge

// The C++ runtime's throw, which WASI's libc++ leaves out.  The object is
// never looked at: a small buffer of its own serves it, since memory may be
// what ran out.
extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept {
    alignas(std::max_align_t) static unsigned char object[256];
    if (size > sizeof object) std::abort();
    return object;
}

extern "C" [[noreturn]] void __cxa_throw(void*, std::type_info* type, void (*)(void*)) {
    if (*type == typeid(std::bad_alloc)) simmforge::end_for_lack_of_memory();
    std::abort();
}
