#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "early_closing_pipe.hpp"

namespace simmforge::testing {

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
        while (!stop_)
            if (poll(&readable, 1, 10) > 0 && (readable.revents & POLLIN) != 0) {
                char some[100];
                [[maybe_unused]] const auto got = read(fd, some, sizeof some);
                break;
            }
        close(fd);
    });
}

early_closing_pipe::~early_closing_pipe() {
    stop_ = true;
    reader_.join();
}

bool early_closing_pipe::still_there() const { return std::filesystem::is_fifo(path_); }

}  // namespace simmforge::testing
