// WASI gives a program one thread, and its libc++ no thread library.  The
// tool there decodes as on one processor, and start_thread() gives no
// thread, so that nothing is ever shared: these stand-ins take the
// standard types' places under the same names, and a lock does nothing.
// A wait that could only end by another thread's step ends the program,
// which would otherwise hang.
#pragma once

#include <cstdlib>

namespace simmforge {
namespace single_thread {

struct mutex {
    void lock() {}
    void unlock() {}
};

template <class Mutex>
struct lock_guard {
    explicit lock_guard(Mutex&) {}
};

template <class Mutex>
struct unique_lock {
    explicit unique_lock(Mutex&) {}
    void lock() {}
    void unlock() {}
};

struct condition_variable {
    void notify_one() {}
    void notify_all() {}
    template <class Lock>
    [[noreturn]] void wait(Lock&) {
        std::abort();
    }
    template <class Lock, class Ready>
    void wait(Lock&, Ready ready) {
        if (!ready()) std::abort();
    }
};

// Never started, so never joinable.
struct thread {
    bool joinable() const { return false; }
    void join() {}
};

}  // namespace single_thread

namespace threads = single_thread;
}  // namespace simmforge
