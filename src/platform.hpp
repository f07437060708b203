// What the tool asks of the operating system directly, beyond the standard
// library: one implementation per platform, platform_posix.cpp and
// platform_windows.cpp, chosen by the build.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "file_handle.hpp"

namespace simmforge {

// Run first thing.  A standard stream that was closed when the tool started
// is opened on the null device, so that no file the tool opens can take its
// descriptor and mix the transcript into the image.  A closed pipe and a
// file-size limit become failed writes instead of killing the process.
// Standard output is unbuffered, so each message leaves as it is printed.
void prepare_process();

// What opening a source gave: a stream to read, a source that does not
// exist (to be left erased, silently), or one that exists but did not open.
enum class source_state { open, missing, unreadable };

class source_stream {
public:
    // Open when `stream` holds a stream, unreadable when it is empty.
    explicit source_stream(file_handle stream)
        : stream_(std::move(stream)),
          state_(stream_ ? source_state::open : source_state::unreadable) {}
    static source_stream missing() { return source_stream(source_state::missing); }

    source_state state() const { return state_; }
    // The stream to read: not null exactly when the state is open.
    std::FILE* get() const { return stream_.get(); }

private:
    explicit source_stream(source_state state) : state_(state) {}

    file_handle stream_;
    source_state state_;
};

// Opens a source for reading without ever waiting: a named pipe that has no
// writer opens at once and reads as empty.
source_stream open_source(const std::string& path);

// Opens the output for writing, created or truncated to nothing; an empty
// handle when it cannot be opened.
file_handle open_output(const std::string& path);

// True when `path` names the very regular file or pipe that standard output
// goes to, so that writing the image there would mix it with the
// transcript.  A device, such as the null device, does not count.
bool is_standard_output(const std::string& path);

// A path in the form the system's own calls take (wide on Windows).
using native_char = std::filesystem::path::value_type;

// Removes the file at `path` if it is a regular file; a device, a pipe, a
// folder or a symbolic link (a reparse point on Windows) is left alone.
// This is the one rule for what the tool may remove, for a failed write and
// an interruption alike, so it is async-signal-safe.
void remove_if_regular_file(const native_char* path) noexcept;

// From now until keep_on_interruption(), an interruption (SIGINT, SIGTERM,
// SIGHUP; Ctrl-C, Ctrl-Break, closing the console) removes `path` with
// remove_if_regular_file() and then ends the process as that interruption
// ends it.  `path` must stay valid until keep_on_interruption() is called.
void remove_on_interruption(const native_char* path);
void keep_on_interruption();

}  // namespace simmforge
