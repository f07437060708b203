/*
 * Serves a single named pipe client from a background thread, which reads once and hangs up. The
 * destructor connects as a client itself, so that a thread no writer has reached can finish and be
 * joined.
 */
#include <windows.h>

#include <random>
#include <stdexcept>

#include "early_closing_pipe.hpp"
#include "file_path.hpp"

namespace simmforge::testing {

early_closing_pipe::early_closing_pipe(const scratch_folder&) {
    path_ = "\\\\.\\pipe\\simmforge-test-" + std::to_string(std::random_device{}());
    const HANDLE pipe = CreateNamedPipeW(to_filesystem_path(path_).c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 64 * 1024, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a named pipe");
    reader_ = std::thread([pipe] {
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            char some[100];
            DWORD got = 0;
            ReadFile(pipe, some, sizeof some, &got, nullptr);
        }
        // Drops whatever is still unread: of a 250-byte write, the read above takes at most 100
        // bytes and the other 150 are lost.
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
    });
}

early_closing_pipe::~early_closing_pipe() {
    const HANDLE unblock = CreateFileW(to_filesystem_path(path_).c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    // The open fails if the reader has already closed the pipe; then only the join is left.
    if (unblock != INVALID_HANDLE_VALUE) CloseHandle(unblock);
    reader_.join();
}

bool early_closing_pipe::still_there() const { return true; }

}  // namespace simmforge::testing
