// The threads of a system that has them: the standard library's, under the
// name the tool uses for them (threads::thread, threads::mutex, ...), which
// a system of one thread fills with stand-ins (wasi/threads.hpp).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace simmforge {
namespace threads = std;
}  // namespace simmforge
