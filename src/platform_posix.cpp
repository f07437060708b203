#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform.hpp"

namespace simmforge {
namespace {

// The one piece of global state: the path of the output while it is
// incomplete, for the signal handler, which can reach nothing else.  The
// handler takes it with exchange(), so a second signal finds nothing; the
// driver removes the file itself before it disarms, and whichever of the two
// comes second finds the file gone.
std::atomic<const char*> incomplete_output{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Async-signal-safe only: no allocation, no stdio.
extern "C" void on_interruption(int signal_number) {
    if (const char* path = incomplete_output.exchange(nullptr)) remove_if_regular_file(path);
    // SA_RESETHAND has put back the default action; the signal, raised again,
    // is delivered when this handler returns and ends the process.
    raise(signal_number);
}

void handle_interruption(int signal_number) {
    struct sigaction action {};
    // A signal that was ignored when the tool started (nohup, a background
    // job) stays ignored.
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
    action = {};
    action.sa_handler = on_interruption;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void prepare_process() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free descriptor is this one.
            const int null_device = open("/dev/null", O_RDWR);
            if (null_device >= 0 && null_device != descriptor) close(null_device);
        }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) handle_interruption(signal_number);
}

source_stream open_source(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT || errno == ENOTDIR ? source_stream::missing()
                                                   : source_stream(nullptr);
    // Reading waits again, for a pipe's writer, once the pipe is open.
    const int flags = fcntl(descriptor, F_GETFL);
    std::FILE* stream = flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0
                            ? nullptr
                            : fdopen(descriptor, "rb");
    if (!stream) close(descriptor);
    return source_stream(file_handle(stream));
}

file_handle open_output(const std::string& path) { return open_file(path, "wb"); }

bool is_standard_output(const std::string& path) {
    struct stat output {};
    struct stat standard_output {};
    if (stat(path.c_str(), &output) != 0 || fstat(STDOUT_FILENO, &standard_output) != 0)
        return false;
    return output.st_dev == standard_output.st_dev && output.st_ino == standard_output.st_ino &&
           (S_ISREG(output.st_mode) || S_ISFIFO(output.st_mode));
}

void remove_if_regular_file(const char* path) noexcept {
    struct stat status {};
    if (lstat(path, &status) == 0 && S_ISREG(status.st_mode)) unlink(path);
}

void remove_on_interruption(const char* path) { incomplete_output = path; }

void keep_on_interruption() { incomplete_output = nullptr; }

}  // namespace simmforge
