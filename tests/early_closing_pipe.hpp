// A named pipe whose reader takes a few bytes and leaves, so that a writer's
// later writes fail: a POSIX FIFO in a folder, or a Windows named pipe.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "test_files.hpp"

namespace simmforge::testing {

class early_closing_pipe {
public:
    explicit early_closing_pipe(const scratch_folder& folder);
    // Stops the reader if no writer ever wrote, and waits for it.
    ~early_closing_pipe();
    early_closing_pipe(const early_closing_pipe&) = delete;
    early_closing_pipe& operator=(const early_closing_pipe&) = delete;

    // The path to give the writer.
    const std::string& path() const { return path_; }
    // Whether the pipe itself is still in place (a Windows pipe goes away
    // with its reader, so there this says true).
    bool still_there() const;

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace simmforge::testing
