// The failing double's calls, which the platform library's copy for the
// commit tests makes in the place of the system's (tests/CMakeLists.txt
// renames them): each counts itself and, when it is the one on cue, fails
// or is followed by a signal; otherwise it makes the real call.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "failing_calls.hpp"
#include "platform.hpp"
#include "test_files.hpp"

namespace simmforge::testing {
namespace {

std::array<int, 9> counts{};
struct cue {
    system_call call{};
    int nth = 0;  // 0: none
};
cue failure, interruption, act, act_before;
int cued_error = 0;
int cued_signal = 0;
std::function<void()> cued_action;

// What the crash double has seen: the folder's entries (name to file)
// after each call, the calls that flushed the folder, and a file's bytes at
// each of its flushes, after how many calls.
using content = std::shared_ptr<const bytes>;
struct power_cut_record {
    std::filesystem::path folder;
    ino_t folder_inode = 0;
    bool on = false;
    int calls = 0;
    std::vector<std::map<std::string, ino_t>> entries_after;  // [0]: at the start
    std::vector<int> folder_flushes;
    std::vector<std::tuple<int, ino_t, content>> file_flushes;
    std::map<ino_t, content> at_start;
} recorded;

// A file's bytes, or "-> target" for a link, as contents_of() in the tests
// gives them.
content bytes_of(const std::filesystem::path& path) {
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path)))
        return std::make_shared<const bytes>(read_file(path));
    const std::string link = "-> " + std::filesystem::read_symlink(path).string();
    return std::make_shared<const bytes>(link.begin(), link.end());
}

std::map<std::string, ino_t> entries_of(const std::filesystem::path& folder) {
    std::map<std::string, ino_t> entries;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) == 0)
            entries[entry.path().filename().string()] = status.st_ino;
    }
    return entries;
}

// After a flush of `descriptor` that succeeded, which is call number
// recorded.calls + 1.
void note_flush(int descriptor) {
    struct stat status {};
    if (!recorded.on || fstat(descriptor, &status) != 0) return;
    if (S_ISDIR(status.st_mode) && status.st_ino == recorded.folder_inode)
        recorded.folder_flushes.push_back(recorded.calls + 1);
    else if (S_ISREG(status.st_mode))
        recorded.file_flushes.emplace_back(recorded.calls + 1, status.st_ino,
                                           std::make_shared<const bytes>(read_file(
                                               "/proc/self/fd/" + std::to_string(descriptor))));
}

// A failure on cue stands for a call that did nothing, except that a
// descriptor or stream is closed all the same, as the system closes it
// even when it reports an error.
template <class real_call>
int cued(system_call call, int failure_result, real_call real) {
    const int count = ++counts[static_cast<std::size_t>(call)];
    const auto is = [&](const cue& c) { return c.nth != 0 && c.call == call && c.nth == count; };
    if (is(act_before)) {
        act_before = {};
        cued_action();
    }
    if (is(failure)) {
        if (call == system_call::close || call == system_call::fclose) real();
        errno = cued_error;
        return failure_result;
    }
    const int result = real();
    if (recorded.on) {
        ++recorded.calls;
        recorded.entries_after.push_back(entries_of(recorded.folder));
    }
    // To the process, as a user's Ctrl-C comes: any thread that does not
    // block it may take it.
    if (is(interruption)) kill(getpid(), cued_signal);
    if (is(act)) {
        act = {};  // its own calls count on, and take no action
        cued_action();
    }
    return result;
}

}  // namespace

void fail_call(system_call call, int nth, int error) {
    counts = {};
    failure = {call, nth};
    cued_error = error;
    interruption = {};
    act = {};
    act_before = {};
}

void fail_nothing() { fail_call(system_call::fsync, 0, 0); }

void also_interrupt_after_call(system_call call, int nth, int signal_number) {
    interruption = {call, nth};
    cued_signal = signal_number;
    // A thread of the tool's lives meanwhile, as the CHD reader's and the
    // CRCs' do, and waits to the end.
    simmforge::start_thread([] {
        for (;;) pause();
    }).detach();
}

void interrupt_after_call(system_call call, int nth, int signal_number) {
    fail_nothing();
    also_interrupt_after_call(call, nth, signal_number);
}

void act_after_call(system_call call, int nth, std::function<void()> action) {
    act = {call, nth};
    cued_action = std::move(action);
}

void act_before_call(system_call call, int nth, std::function<void()> action) {
    act_before = {call, nth};
    cued_action = std::move(action);
}

int calls_of(system_call call) { return counts[static_cast<std::size_t>(call)]; }

void record_power_cuts(const std::filesystem::path& folder) {
    recorded = {};
    recorded.folder = folder;
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0) recorded.folder_inode = status.st_ino;
    recorded.entries_after.push_back(entries_of(folder));
    for (const auto& [name, inode] : recorded.entries_after[0])
        recorded.at_start[inode] = bytes_of(folder / name);
    recorded.on = true;
}

namespace {

// A folder that a cut may leave, by its entries and the flush whose bytes
// each of them has (-1: those of the start, -2: none), and whether it
// holds the first half of those bytes alone.
using folder_signature = std::vector<std::tuple<std::string, ino_t, int, bool>>;

// The entries as after call `lasting`, each file as a cut after call
// `calls` leaves it; `tearing`: a file not yet flushed holds part of what
// its first flush was to make lasting.
folder_signature folder_left(int lasting, int calls, bool tearing) {
    folder_signature made;
    for (const auto& [name, inode] : recorded.entries_after.at(static_cast<std::size_t>(lasting))) {
        int version = recorded.at_start.contains(inode) ? -1 : -2;
        bool torn = false;
        for (std::size_t f = 0; f < recorded.file_flushes.size(); ++f) {
            if (std::get<1>(recorded.file_flushes[f]) != inode) continue;
            if (std::get<0>(recorded.file_flushes[f]) <= calls || (tearing && version == -2)) {
                torn = std::get<0>(recorded.file_flushes[f]) > calls;
                version = static_cast<int>(f);
            }
        }
        made.emplace_back(name, inode, version, torn);
    }
    return made;
}

}  // namespace

std::vector<power_cut> power_cuts() {
    std::map<folder_signature, std::size_t> seen;
    std::vector<power_cut> cuts;
    for (int calls = 0; calls <= recorded.calls; ++calls) {
        int flushed = 0;
        for (const int call : recorded.folder_flushes)
            if (call <= calls) flushed = call;
        for (int lasting = flushed; lasting <= calls; ++lasting)
            for (const bool tearing : {false, true}) {
                folder_signature made = folder_left(lasting, calls, tearing);
                const bool after_all = calls == recorded.calls;
                if (const auto found = seen.find(made); found != seen.end()) {
                    cuts[found->second].after_all_calls =
                        cuts[found->second].after_all_calls || after_all;
                    continue;
                }
                power_cut cut{calls, after_all, {}};
                for (const auto& [name, inode, version, torn] : made) {
                    bytes left =
                        version >= 0
                            ? *std::get<2>(recorded.file_flushes[static_cast<std::size_t>(version)])
                        : version == -1 ? *recorded.at_start.at(inode)
                                        : bytes{};
                    if (torn) left.resize(left.size() / 2);
                    cut.left[name] = std::move(left);
                }
                seen.emplace(std::move(made), cuts.size());
                cuts.push_back(std::move(cut));
            }
    }
    return cuts;
}

}  // namespace simmforge::testing

using simmforge::testing::cued;
using simmforge::testing::system_call;

extern "C" {
int failing_fsync(int descriptor) {
    return cued(system_call::fsync, -1, [&] {
        const int result = fsync(descriptor);
        if (result == 0) simmforge::testing::note_flush(descriptor);
        return result;
    });
}
int failing_close(int descriptor) {
    return cued(system_call::close, -1, [&] { return close(descriptor); });
}
int failing_fclose(std::FILE* stream) {
    return cued(system_call::fclose, EOF, [&] { return std::fclose(stream); });
}
int failing_renameat(int from_folder, const char* from, int to_folder, const char* to) {
    return cued(system_call::rename, -1,
                [&] { return renameat(from_folder, from, to_folder, to); });
}
int failing_unlinkat(int folder, const char* path, int flags) {
    return cued(system_call::unlink, -1, [&] { return unlinkat(folder, path, flags); });
}
// A file created is given its mode, the one argument that may follow.
int failing_openat(int folder, const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
    va_end(arguments);
    return cued(system_call::openat, -1, [&] { return openat(folder, path, flags, mode); });
}
int failing_mkdir(const char* path, mode_t mode) {
    return cued(system_call::mkdir, -1, [&] { return mkdir(path, mode); });
}
int failing_fchmod(int descriptor, mode_t mode) {
    return cued(system_call::fchmod, -1, [&] { return fchmod(descriptor, mode); });
}
int failing_flock(int descriptor, int operation) {
    return cued(system_call::flock, -1, [&] { return flock(descriptor, operation); });
}
}
