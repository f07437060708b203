/*
 * Runs a one-shot pipe reader on a background thread, so that a writer can be tested against a
 * pipe that closes under it. The constructor makes the pipe before it starts the thread, which
 * reads at most 100 bytes and then closes its end. The destructor releases a thread still waiting
 * for a writer, then joins it.
 */
#include "early_closing_pipe.hpp"

#include <filesystem>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace simmforge::testing {

#ifdef _WIN32

namespace {
// Widens char by char, which is right for ASCII only; the pipe names made here are ASCII.
std::wstring ascii_to_wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}
}  // namespace

early_closing_pipe::early_closing_pipe(const scratch_folder&) {
    path_ = "\\\\.\\pipe\\simmforge-test-" + std::to_string(std::random_device{}());
    const HANDLE pipe = CreateNamedPipeW(ascii_to_wide(path_).c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 64 * 1024, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a named pipe");
    reader_ = std::thread([pipe] {
        // A writer may connect before this call, which then returns zero with
        // ERROR_PIPE_CONNECTED; that counts as connected too.
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            char some[100];
            DWORD got = 0;
            ReadFile(pipe, some, sizeof some, &got, nullptr);
        }
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
    });
}

early_closing_pipe::~early_closing_pipe() {
    const HANDLE unblock = CreateFileW(ascii_to_wide(path_).c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (unblock != INVALID_HANDLE_VALUE) CloseHandle(unblock);
    reader_.join();
}

bool early_closing_pipe::still_there() const { return true; }

#else

early_closing_pipe::early_closing_pipe(const scratch_folder& folder) {
    path_ = (folder / "pipe").string();
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
    // The reading end is open from the start, without waiting for a writer,
    // so a writer never waits and the reader never waits for ever: it polls
    // until a writer has written, or until it is told to stop.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("cannot open the FIFO");
    reader_ = std::thread([this, fd] {
        pollfd readable{fd, POLLIN, 0};
        // The 10 ms poll timeout brings the loop back to stop_, so a missing writer can't hold up
        // the destructor's join.
        while (!stop_)
            if (poll(&readable, 1, 10) > 0 && (readable.revents & POLLIN) != 0) {
                char some[100];
                [[maybe_unused]] const auto got = read(fd, some, sizeof some);
                break;
            }
        // With the only reading end closed, later writes fail with EPIPE, while the FIFO's name
        // stays in the folder.
        close(fd);
    });
}

early_closing_pipe::~early_closing_pipe() {
    stop_ = true;
    reader_.join();
}

bool early_closing_pipe::still_there() const { return std::filesystem::is_fifo(path_); }

#endif

}  // namespace simmforge::testing
