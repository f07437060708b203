// What a failure or an interruption takes back: the steps a run has taken
// on its outputs, undone newest first, so that every output holds what it
// held before.  Platform-neutral; the platform files only install the
// handlers that call undo_on_interruption().
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "platform.hpp"

namespace simmforge {

enum class undo_action {
    remove_file,    // remove_if_regular_file(path): a file the run made
    empty_file,     // empty_open_file(file): an output written in place
    put_back,       // move `from` back to `path`: a file the run moved aside
    remove_folder,  // remove the folder `path` if it is empty: a folder the run made
};

struct undo_step {
    undo_action action;
    const folder_handle* folder;  // that holds `path` and `from`, or nullptr
    const native_char* path;
    const native_char* from = nullptr;
    std::FILE* file = nullptr;  // the output's own stream, which holds its lock
};

// The steps of one run.  From its construction until undo() or let_steps_stand(), an
// interruption (SIGINT, SIGTERM, SIGHUP, SIGQUIT; Ctrl-C, Ctrl-Break,
// closing the console) takes back every step added and ends the process as
// that interruption ends it.  A step is added before it is taken, so that
// no moment is left in which it is done but not listed: undoing a step
// that did not happen finds nothing to do.  A step that another run may
// have taken first (making a folder) is added right after this run took
// it, with interruptions held in between.  The paths must outlive the list.
class undo_list {
public:
    static constexpr std::size_t capacity = 160;

    undo_list() noexcept;
    ~undo_list();  // keeps the steps
    // Neither copied nor moved: the handler holds a pointer to it.
    undo_list(const undo_list&) = delete;
    undo_list& operator=(const undo_list&) = delete;

    void add(undo_step step) noexcept;
    // Takes back every step, newest first, with interruptions held off, and
    // then lets them in again: one that came meanwhile ends the process.
    void undo() noexcept;
    // The steps stand: an interruption from now on takes nothing back.
    // False when an interruption took them first: they are being taken
    // back, and the run must touch nothing more.
    [[nodiscard]] bool let_steps_stand() noexcept;

    // What the transcript says once an interruption has taken the steps
    // back (the owner knows what that leaves); the text must outlive the
    // list.  None by default.
    void tell_after_interruption(std::string_view note) noexcept { note_ = note; }

    // For the handler: async-signal-safe.
    void take_back() noexcept;
    std::string_view note() const noexcept { return note_; }

private:
    std::array<undo_step, capacity> steps_{};
    std::atomic<std::size_t> count_{0};
    std::string_view note_;
};

// Called by the platform's handler; async-signal-safe.
void undo_on_interruption() noexcept;
// The same without the note, for a run that ends for another reason
// before its owners could take their steps back themselves.
void undo_before_ending() noexcept;

}  // namespace simmforge
