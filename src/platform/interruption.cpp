#include "interruption.hpp"

namespace simmforge {
namespace {

// The one piece of global state: the list an interruption must take back,
// for the handler, which can reach nothing else.  Whoever takes the list
// with exchange() undoes it, so it is never undone twice.
std::atomic<undo_list*> armed{nullptr};
static_assert(std::atomic<undo_list*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

void undo_step_now(const undo_step& step) noexcept {
    switch (step.action) {
        case undo_action::remove_file:
            remove_if_regular_file(step.folder, step.path);
            return;
        case undo_action::empty_file:
            empty_open_file(step.file);
            return;
        case undo_action::put_back:
            move_back(step.folder, step.from, step.path);
            return;
        case undo_action::remove_folder:
            remove_empty_folder(step.path);
            return;
    }
}

}  // namespace

undo_list::undo_list() noexcept { armed = this; }

undo_list::~undo_list() { static_cast<void>(let_steps_stand()); }

void undo_list::add(undo_step step) noexcept {
    const std::size_t count = count_.load();
    if (count == capacity) return;  // the owners' step counts are fixed and below it
    steps_[count] = step;
    count_.store(count + 1);
}

void undo_list::undo() noexcept {
    hold_interruptions();
    undo_list* expected = this;
    if (armed.compare_exchange_strong(expected, nullptr)) take_back();
    let_interruptions_in();
}

bool undo_list::let_steps_stand() noexcept {
    undo_list* expected = this;
    return armed.compare_exchange_strong(expected, nullptr);
}

void undo_list::take_back() noexcept {
    for (std::size_t i = count_.exchange(0); i > 0; --i) undo_step_now(steps_[i - 1]);
}

void undo_before_ending() noexcept {
    if (undo_list* list = armed.exchange(nullptr)) list->take_back();
}

void undo_on_interruption() noexcept {
    if (undo_list* list = armed.exchange(nullptr)) {
        list->take_back();
        write_to_standard_output(list->note());
    }
}

}  // namespace simmforge
