// What the tool asks of the operating system directly, beyond the standard
// library: one implementation per platform, platform_posix.cpp and
// platform_windows.cpp, chosen by the build.
#pragma once

#include <string>

#include "file_handle.hpp"

namespace simmforge {

// Run first thing.  A standard stream that was closed when the tool started
// is opened on the null device, so that no file the tool opens can take its
// descriptor and mix the transcript into the image.  A closed pipe and a
// file-size limit become failed writes instead of killing the process.
// Standard output is unbuffered, so each message leaves as it is printed.
void prepare_process();

struct source_stream {
    file_handle stream;    // empty when the source did not open
    bool missing = false;  // it did not open because it does not exist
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

// From now until keep_on_interruption(), an interruption (SIGINT, SIGTERM,
// SIGHUP; Ctrl-C, Ctrl-Break, closing the console) removes `path` if it is a
// regular file and then ends the process as that interruption ends it.
// `path` must stay valid until keep_on_interruption() is called.
void remove_on_interruption(const std::string& path);
void keep_on_interruption();

}  // namespace simmforge
