// What only POSIX can show of the real executable: named pipes as sources,
// and signals.  A named pipe whose writer never writes holds a run at the
// block of that source for as long as a test needs.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "expected_run.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

namespace fs = std::filesystem;

// A named pipe in the place of a source, with a writer that waits in open()
// until the tool opens the pipe and then writes nothing, so that the tool
// waits in its first read until the writer is let go.
class held_source {
public:
    explicit held_source(const fs::path& path) : path_(path.string()) {
        if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
        writer_ = std::thread([this] { writer_opened_.set_value(open(path_.c_str(), O_WRONLY)); });
    }
    // Lets the tool go on (it reads the end of the source) and cleans up.
    ~held_source() { release(); }
    held_source(const held_source&) = delete;
    held_source& operator=(const held_source&) = delete;

    // True once the tool has opened the source and waits in it.
    bool wait_until_held() {
        return writer_.joinable() &&
               writer_descriptor_.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    }

    // Closes the writing end; false if the tool never opened the pipe.
    bool release() {
        if (!writer_.joinable()) return opened_;
        // A writer still waiting for a reader is let go by a reader of ours.
        const int unblock = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        writer_.join();
        if (unblock >= 0) close(unblock);
        const int writer = writer_descriptor_.get();
        opened_ = writer >= 0;
        if (opened_) close(writer);
        return opened_;
    }

private:
    std::string path_;
    std::promise<int> writer_opened_;
    std::future<int> writer_descriptor_ = writer_opened_.get_future();
    std::thread writer_;
    bool opened_ = false;
};

TEST(named_pipe_source, without_a_writer_reads_as_empty_instead_of_hanging) {
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    ASSERT_EQ(mkfifo((folder / "cd" / "10").c_str(), 0600), 0);
    const bytes twenty = random_bytes(5000, 20);
    write_file(folder / "cd" / "20", twenty);

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("cd/", "image.nv"));
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    expect_block(image, 0, {});
    expect_block(image, 1, twenty);
}

struct interruption_case {
    const char* name;
    int signal_number;
    int status;  // as a shell shows it: 128 plus the signal's number
};

class interruption : public ::testing::TestWithParam<interruption_case> {};

TEST_P(interruption, removes_the_incomplete_image_and_ends_as_the_signal_does) {
    // Source 30 holds the run in block 3, with two blocks of the image written.
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    held_source thirty(folder / "cd" / "30");
    tool_options options;
    options.on_start = [&](long process_id) {
        if (thirty.wait_until_held())
            kill(static_cast<pid_t>(process_id), GetParam().signal_number);
    };

    const tool_result result = run_in(folder, {"cd", "image.nv"}, options);

    EXPECT_TRUE(thirty.release()) << "the tool never opened the pipe";
    EXPECT_EQ(result.status, GetParam().status);
    // Everything printed up to the interruption is kept.
    EXPECT_EQ(result.standard_output, banner + echo("cd/", "image.nv") +
                                          transcript_through_block(2) + blocks[2].progress_message);
    EXPECT_FALSE(fs::exists(folder / "image.nv"));
}

INSTANTIATE_TEST_SUITE_P(signals, interruption,
                         ::testing::Values(interruption_case{"SIGINT", SIGINT, 130},
                                           interruption_case{"SIGTERM", SIGTERM, 143},
                                           interruption_case{"SIGHUP", SIGHUP, 129}),
                         case_name{});

TEST(interruption, that_was_ignored_at_start_stays_ignored) {
    // As under nohup: SIGHUP arrives while source 30 holds the run, and the
    // run goes on to a complete image once the source ends.  An ignored
    // signal is dropped as it is sent, so kill() has settled it before the
    // source is let go.
    if (tool_runs_under_an_emulator())
        GTEST_SKIP() << "qemu's own handler breaks the tool's read off for an ignored signal";
    scratch_folder folder;
    fs::create_directory(folder / "cd");
    held_source thirty(folder / "cd" / "30");
    tool_options options;
    options.ignored_signals = {SIGHUP};
    options.on_start = [&](long process_id) {
        if (thirty.wait_until_held()) kill(static_cast<pid_t>(process_id), SIGHUP);
        thirty.release();
    };

    const tool_result result = run_in(folder, {"cd", "image.nv"}, options);

    EXPECT_TRUE(thirty.release()) << "the tool never opened the pipe";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("cd/", "image.nv"));
    EXPECT_EQ(fs::file_size(folder / "image.nv"), complete_image_size);
}

}  // namespace
}  // namespace simmforge::testing
