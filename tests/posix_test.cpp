// What only POSIX can show of the real executable: named pipes as sources,
// and signals.  A named pipe whose writer never writes holds a run at the
// block of that source for as long as a test needs.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "disc_images.hpp"
#include "early_closing_pipe.hpp"
#include "expected_run.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

namespace fs = std::filesystem;

// Waits until the file holds this text, as a run's transcript comes to it:
// false only when it never does.
bool wait_for_text(const fs::path& file, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (read_text(file).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until the process waits for a lock, which Linux shows in
// /proc/locks ("-> FLOCK ... <process id> ..."), or until `ended`; where
// there is no such list, returns at once.
void wait_until_it_waits_for_a_lock(const std::atomic<long>& process_id,
                                    const std::atomic<bool>& ended) {
    if (!fs::exists("/proc/locks")) return;
    while (!ended) {
        // Read once: an id read twice could be 0 in the text and set by the
        // check, and " 0 " stands in every line (the start of the range).
        const long id_now = process_id;
        const std::string id = " " + std::to_string(id_now) + " ";
        std::istringstream locks(read_text("/proc/locks"));
        for (std::string line; std::getline(locks, line);)
            if (id_now != 0 && line.find("-> FLOCK") != std::string::npos &&
                line.find(id) != std::string::npos)
                return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A named pipe in the place of a source, with a writer that is open before
// the tool starts and writes one byte, so that the tool waits in its first
// read of the source, after that byte, until the writer is let go.  (A pipe
// that gives no byte is reported.)  The test learns that the run has come
// to the source from the run's own transcript, which goes to a file of ours.
class held_source {
public:
    explicit held_source(const fs::path& path) {
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
        // A writer opens without waiting while a reader has the pipe open:
        // ours, which stays open (and reads nothing) until the object goes,
        // so that the byte is kept though the writer is let go before the
        // tool opens the pipe.
        reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        writer_ = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer_ < 0) throw std::runtime_error("cannot open the FIFO for writing");
        if (write(writer_, "\x42", 1) != 1) throw std::runtime_error("cannot write the FIFO");
        const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const block_source& b) {
            return path.filename() == b.file_name;
        });
        if (block == blocks.end()) throw std::runtime_error("no block reads " + path.string());
        loading_ = block->progress_message;
        write_text(transcript_, "");
    }
    // Lets the tool go on (it reads the end of the source).
    ~held_source() {
        release();
        if (reader_ >= 0) close(reader_);
    }
    held_source(const held_source&) = delete;
    held_source& operator=(const held_source&) = delete;

    // These options with the run's transcript sent to our file.
    tool_options watched(tool_options options = {}) const {
        options.standard_output = transcript_;
        return options;
    }

    // True once the watched run has said that it loads this source: from
    // then on it waits in the source, or is about to.  False only when it
    // never says so.
    bool wait_until_held() { return held_ = wait_for_text(transcript_, loading_); }
    bool was_held() const { return held_; }

    // Closes the writing end.
    void release() {
        if (writer_ >= 0) close(writer_);
        writer_ = -1;
    }

private:
    int reader_ = -1;
    int writer_ = -1;
    std::string loading_;
    scratch_folder watch_;
    fs::path transcript_ = watch_ / "transcript";
    bool held_ = false;
};

fs::path cd_in(const scratch_folder& folder) {
    make_cd(folder);
    return folder / "cd";
}

// A run of `simmforge cd image.nv` to be held at block 3 by source 30, over
// an older image.
struct held_run {
    scratch_folder folder{on_disk};
    held_source thirty{cd_in(folder) / "30"};
    bytes older_image = random_bytes(3000, 8);

    held_run() { write_file(folder / "image.nv", older_image); }
};

// A pipe (or a device) in a source's place that gives no byte is no
// source, and is said to be none, as a folder there is: not waited for,
// and not taken for a missing source either.
class no_file_source : public ::testing::TestWithParam<bool> {};

TEST_P(no_file_source, that_gives_no_byte_is_reported_instead_of_waited_for) {
    const bool pipe = GetParam();
    if (!pipe) SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    scratch_folder folder{on_disk};
    fs::create_directory(folder / "cd");
    if (pipe)
        ASSERT_EQ(mkfifo((folder / "cd" / "10").c_str(), 0600), 0);
    else
        fs::create_symlink("/dev/null", folder / "cd" / "10");
    const bytes twenty = random_bytes(5000, 20);
    write_file(folder / "cd" / "20", twenty);

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 251);
    std::string expected = banner + echo("cd/", "image.nv") + transcript_through_block(12) +
                           "SIMM1: 0xFF where 'cd/10' could not be read\n" +
                           finished_with_unread_sources("image.nv");
    const std::string ten = blocks[0].progress_message;
    expected.insert(expected.find(ten) + ten.size(),
                    file_error("cd/10", "is no regular file, and gave no data"));
    EXPECT_EQ(result.standard_output, expected);
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    expect_block(image, 0, {});
    expect_block(image, 1, twenty);
}

INSTANTIATE_TEST_SUITE_P(sources, no_file_source, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "pipe_without_a_writer" : "null_device";
                         });

TEST(named_pipe_track_file, of_a_cue_sheet_is_not_waited_for) {
    scratch_folder folder{on_disk};
    ASSERT_EQ(mkfifo((folder / "track.bin").c_str(), 0600), 0);
    write_text(folder / "game.cue",
               "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");

    const tool_result result = run_in(folder, {"game.cue", "image.nv"});

    EXPECT_EQ(result.status, 250);
    EXPECT_EQ(result.standard_output, banner + echo("game.cue", "image.nv") +
                                          "Error:  Input 'game.cue' could not be read\n");
}

TEST(named_pipe_input, is_no_disc_image_and_is_not_waited_for) {
    scratch_folder folder{on_disk};
    ASSERT_EQ(mkfifo((folder / "game.iso").c_str(), 0600), 0);

    const tool_result result = run_in(folder, {"game.iso", "image.nv"});

    EXPECT_EQ(result.status, 250);
    EXPECT_EQ(result.standard_output,
              banner + echo("game.iso", "image.nv") +
                  "Error:  Input 'game.iso' is not a folder or a disc image\n");
    EXPECT_FALSE(fs::exists(folder / "image.nv"));
}

struct interruption_case {
    const char* name;
    int signal_number;
    int status;  // as a shell shows it: 128 plus the signal's number
};

class interruption : public ::testing::TestWithParam<interruption_case> {};

TEST_P(interruption, keeps_an_older_image_and_ends_as_the_signal_does) {
    SKIP_ON_WASI("it has no signals");
    if (GetParam().signal_number == SIGQUIT && tool_runs_under_an_emulator())
        GTEST_SKIP() << "qemu reports SIGQUIT's core dump on standard error";
    // Held in block 3, with two blocks of the image written.
    held_run run;
    tool_options options = run.thirty.watched();
    options.on_start = [&](long process_id) {
        if (run.thirty.wait_until_held())
            kill(static_cast<pid_t>(process_id), GetParam().signal_number);
    };

    const tool_result result = run_in(run.folder, {"cd", "image.nv"}, options);

    EXPECT_TRUE(run.thirty.was_held()) << "the run never came to source 30";
    EXPECT_EQ(result.status, GetParam().status);
    // Everything printed up to the interruption is kept, and what it left
    // is said.
    EXPECT_EQ(result.standard_output, banner + echo("cd/", "image.nv") +
                                          transcript_through_block(2) + blocks[2].progress_message +
                                          "\nInterrupted: the output holds what it held before.\n");
    EXPECT_EQ(read_file(run.folder / "image.nv"), run.older_image);
}

INSTANTIATE_TEST_SUITE_P(signals, interruption,
                         ::testing::Values(interruption_case{"SIGINT", SIGINT, 130},
                                           interruption_case{"SIGTERM", SIGTERM, 143},
                                           interruption_case{"SIGHUP", SIGHUP, 129},
                                           interruption_case{"SIGQUIT", SIGQUIT, 131}),
                         case_name{});

TEST(interruption, of_a_new_output_leaves_nothing) {
    SKIP_ON_WASI("it has no signals");
    scratch_folder folder{on_disk};
    make_cd(folder);
    held_source thirty(folder / "cd" / "30");
    tool_options options = thirty.watched();
    options.on_start = [&](long process_id) {
        if (thirty.wait_until_held()) kill(static_cast<pid_t>(process_id), SIGTERM);
    };
    EXPECT_EQ(run_in(folder, {"cd", "image.nv"}, options).status, 143);
    EXPECT_FALSE(fs::exists(folder / "image.nv"));
}

TEST(interruption, in_the_first_moments_keeps_an_older_image) {
    // Sent as soon as the tool has started: before, during or after it sets
    // up its handler or creates its new file, the older image stays.
    scratch_folder folder{on_disk};
    make_cd(folder);
    const bytes older_image = random_bytes(3000, 7);
    write_file(folder / "image.nv", older_image);
    tool_options options;
    options.on_start = [](long process_id) { kill(static_cast<pid_t>(process_id), SIGINT); };
    EXPECT_EQ(run_in(folder, {"cd", "image.nv"}, options).status, 130);
    EXPECT_EQ(read_file(folder / "image.nv"), older_image);
}

TEST(interruption, by_two_signals_at_once_is_handled_whole_by_the_first) {
    SKIP_ON_WASI("it has no signals");
    // The tool is stopped while SIGINT and SIGHUP are sent, so both are
    // pending when it goes on.  Linux delivers the lower number first,
    // SIGHUP; its handler must block SIGINT until it has cleaned up and the
    // process ends as SIGHUP ends it.  A handler that let SIGINT in would
    // be cut short by it, and the run would end as SIGINT ends it.
    held_run run;
    tool_options options = run.thirty.watched();
    options.on_start = [&](long process_id) {
        if (!run.thirty.wait_until_held()) return;
        const auto pid = static_cast<pid_t>(process_id);
        kill(pid, SIGSTOP);
        // Stopped indeed: a stop signal that waits to be taken gives way to
        // a lower one, and SIGINT would be taken first.
        int stopped = 0;
        if (waitpid(pid, &stopped, WUNTRACED) != pid || !WIFSTOPPED(stopped)) return;
        kill(pid, SIGINT);
        kill(pid, SIGHUP);
        kill(pid, SIGCONT);
    };
    EXPECT_EQ(run_in(run.folder, {"cd", "image.nv"}, options).status, 129);
    EXPECT_EQ(read_file(run.folder / "image.nv"), run.older_image);
}

struct race_case {
    const char* name;
    bool held_run_finishes;  // else it is ended by SIGTERM
};

class two_runs_on_one_output : public ::testing::TestWithParam<race_case> {};

TEST_P(two_runs_on_one_output, leave_one_whole_image_never_a_mix) {
    if (std::string_view(GetParam().name) == "held_run_finishes_last")
        SKIP_ON_WASI("it has no locks: two runs at once may mix");
    // Run A is held at block 3 while run B, from other sources, writes the
    // same output from start to end.
    scratch_folder folder{on_disk};
    fs::create_directory(folder / "a");
    fs::create_directory(folder / "b");
    const bytes a_ten = random_bytes(8 * mib, 1);
    const bytes b_ten = random_bytes(8 * mib, 2);
    write_file(folder / "a" / "10", a_ten);
    write_file(folder / "b" / "10", b_ten);
    held_source a_thirty(folder / "a" / "30");
    tool_result b;
    tool_options options = a_thirty.watched();
    options.on_start = [&](long process_id) {
        if (!a_thirty.wait_until_held()) return;
        // A's new file is there meanwhile, so B's run is not checked for it.
        tool_options b_options;
        b_options.working_folder = folder.path();
        b = run_tool({"b", "image.nv"}, b_options);
        if (GetParam().held_run_finishes)
            a_thirty.release();
        else
            kill(static_cast<pid_t>(process_id), SIGTERM);
    };

    const tool_result a = run_in(folder, {"a", "image.nv"}, options);

    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.status, GetParam().held_run_finishes ? 0 : 143);
    // The last to finish wins, whole.
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    expect_block(image, 0, GetParam().held_run_finishes ? a_ten : b_ten);
    // A's 30 is the one byte its pipe gave.
    for (std::size_t n = 1; n < 12; ++n)
        expect_block(image, n, n == 2 && GetParam().held_run_finishes ? bytes{0x42} : bytes{});
}

INSTANTIATE_TEST_SUITE_P(outcomes, two_runs_on_one_output,
                         ::testing::Values(race_case{"held_run_finishes_last", true},
                                           race_case{"held_run_is_ended", false}),
                         case_name{});

TEST(output, that_is_a_symbolic_link_keeps_the_link_and_replaces_its_target) {
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directories(folder / "images");
    write_file(folder / "images" / "game.nv", random_bytes(100, 3));
    fs::create_symlink(fs::path("images") / "game.nv", folder / "link.nv");
    write_file(folder / "cd" / "10", {0x42});

    EXPECT_EQ(run_in(folder, {"cd", "link.nv"}).status, 0);

    EXPECT_TRUE(fs::is_symlink(folder / "link.nv"));
    const bytes image = read_file(folder / "images" / "game.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    EXPECT_EQ(image[0x400], 0x42);
}

TEST(output, that_is_hard_linked_becomes_a_file_of_its_own) {
    scratch_folder folder{on_disk};
    make_cd(folder);
    const bytes older_image = random_bytes(100, 4);
    write_file(folder / "image.nv", older_image);
    fs::create_hard_link(folder / "image.nv", folder / "other.nv");

    EXPECT_EQ(run_in(folder, {"cd", "image.nv"}).status, 0);

    EXPECT_EQ(fs::file_size(folder / "image.nv"), complete_image_size);
    EXPECT_EQ(read_file(folder / "other.nv"), older_image);
}

struct mode_case {
    const char* name;
    bool exists;
    fs::perms before;
};

class output_mode : public ::testing::TestWithParam<mode_case> {};

TEST_P(output_mode, is_the_older_outputs_or_the_usual_one) {
    if (std::string_view(GetParam().name) == "owner_only")
        SKIP_ON_WASI("it has no permission bits");
    scratch_folder folder{on_disk};
    make_cd(folder);
    if (GetParam().exists) {
        write_file(folder / "image.nv", {1, 2, 3});
        fs::permissions(folder / "image.nv", GetParam().before);
    }
    const mode_t mask = umask(0);
    umask(mask);

    EXPECT_EQ(run_in(folder, {"cd", "image.nv"}).status, 0);

    const auto mode = fs::status(folder / "image.nv").permissions();
    const auto expected =
        GetParam().exists ? GetParam().before : static_cast<fs::perms>(0666 & ~mask);
    EXPECT_EQ(static_cast<int>(mode), static_cast<int>(expected));
}

INSTANTIATE_TEST_SUITE_P(
    outputs, output_mode,
    ::testing::Values(mode_case{"new", false, fs::perms::none},
                      mode_case{"owner_only", true, fs::perms::owner_read | fs::perms::owner_write},
                      mode_case{"read_for_all", true,
                                fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read}),
    case_name{});

// A folder that takes no new entry while its files stay writable: by its
// mode for a user, by the immutable flag for root, whom modes do not stop
// (Linux, on a file system that has the flag).
class unwritable_folder {
public:
    explicit unwritable_folder(const fs::path& folder) : folder_(folder) {
        if (geteuid() != 0) {
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
            made_ = true;
        } else {
            made_ = set_immutable(true);
        }
    }
    ~unwritable_folder() {
        if (geteuid() != 0)
            fs::permissions(folder_, fs::perms::owner_all);
        else if (made_)
            set_immutable(false);
    }
    unwritable_folder(const unwritable_folder&) = delete;
    unwritable_folder& operator=(const unwritable_folder&) = delete;

    bool made() const { return made_; }

private:
    bool set_immutable([[maybe_unused]] bool on) {
#ifdef FS_IOC_SETFLAGS
        const int descriptor = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool done = descriptor >= 0 && ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        if (descriptor >= 0) close(descriptor);
        return done;
#else
        return false;
#endif
    }

    fs::path folder_;
    bool made_ = false;
};

enum class unwritable_folder_outcome { success, failed_write, interruption };

struct unwritable_folder_case {
    const char* name;
    unwritable_folder_outcome outcome;
    int status;
};

class output_in_an_unwritable_folder : public ::testing::TestWithParam<unwritable_folder_case> {};

TEST_P(output_in_an_unwritable_folder, is_written_in_place_and_emptied_when_the_run_fails) {
    if (std::string_view(GetParam().name) == "interruption") SKIP_ON_WASI("it has no signals");
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directories(folder / "images");
    write_file(folder / "images" / "image.nv", random_bytes(3000, 6));
    write_file(folder / "cd" / "10", {0x42});
    tool_options options;
    std::unique_ptr<held_source> thirty;
    switch (GetParam().outcome) {
        case unwritable_folder_outcome::success:
            break;
        case unwritable_folder_outcome::failed_write:
            options.file_size_limit = 0x400 + 100;
            break;
        case unwritable_folder_outcome::interruption:
            thirty = std::make_unique<held_source>(folder / "cd" / "30");
            options = thirty->watched(options);
            options.on_start = [&](long process_id) {
                if (thirty->wait_until_held()) kill(static_cast<pid_t>(process_id), SIGINT);
            };
            break;
    }
    const unwritable_folder images(folder / "images");
    if (!images.made()) GTEST_SKIP() << "no folder here that refuses root a new file";

    const tool_result result = run_in(folder, {"cd", "images/image.nv"}, options);

    EXPECT_EQ(result.status, GetParam().status);
    if (GetParam().outcome == unwritable_folder_outcome::interruption) {
        EXPECT_TRUE(result.standard_output.ends_with(
            "\nInterrupted: the output, written in place, is emptied.\n"))
            << result.standard_output;
    }
    const bytes image = read_file(folder / "images" / "image.nv");
    if (GetParam().outcome == unwritable_folder_outcome::success) {
        ASSERT_EQ(image.size(), complete_image_size);
        EXPECT_EQ(image[0x400], 0x42);
    } else {
        EXPECT_EQ(image.size(), 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    outcomes, output_in_an_unwritable_folder,
    ::testing::Values(
        unwritable_folder_case{"success", unwritable_folder_outcome::success, 0},
        unwritable_folder_case{"failed_write", unwritable_folder_outcome::failed_write, 253},
        unwritable_folder_case{"interruption", unwritable_folder_outcome::interruption, 130}),
    case_name{});

// A new image cannot be made in a folder that takes no new file, and no
// older one is there to be written in place: the folder is named as the
// reason.
TEST(output, new_in_an_unwritable_folder_is_refused_naming_the_folder) {
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directories(folder / "images");
    const unwritable_folder images(folder / "images");
    if (!images.made()) GTEST_SKIP() << "no folder here that refuses root a new file";

    const tool_result result = run_in(folder, {"cd", "images/image.nv"});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", "images/image.nv") +
                  file_error("images/image.nv", "cannout be opened for writing") +
                  "Error:  Folder 'images' may not be written\n");
    EXPECT_TRUE(fs::is_empty(folder / "images"));
}

// A chip folder to be made in a folder that takes no new entry: the folder
// that refuses it is named, as for an image.
TEST(chips, into_a_new_folder_whose_parent_may_not_be_written_name_that_parent) {
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directories(folder / "ro");
    const unwritable_folder ro(folder / "ro");
    if (!ro.made()) GTEST_SKIP() << "no folder here that refuses root a new entry";

    const tool_result result = run_in(folder, {"--chips", "cd", "ro/chips"});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output, banner + echo("cd/", "ro/chips") +
                                          "Error:  Folder 'ro/chips' cannot be used for the chip "
                                          "files\nError:  Folder 'ro' may not be written\n");
    EXPECT_TRUE(fs::is_empty(folder / "ro"));
}

// Chips replace their older ones by renaming, which a folder that may be
// written allows whatever the older chips' mode: even one its owner may not
// read.  The new chip takes that mode, and is flushed all the same; where
// the older chip is a link, the mode of the regular file it leads to, and
// where it leads to anything else, the usual mode.
struct chip_mode_case {
    const char* name;
    int older_mode;    // of the older simm1.0, or of what its link leads to
    const char* link;  // simm1.0 is a link to this, made in the folder; or none
    bool mode_handed_on;
};

class chip_mode : public ::testing::TestWithParam<chip_mode_case> {};

TEST_P(chip_mode, is_the_older_chips_where_that_is_a_regular_file) {
    if (std::string_view(GetParam().name) == "read_only" ||
        std::string_view(GetParam().name) == "write_only" ||
        std::string_view(GetParam().name) == "no_permission_at_all" ||
        std::string_view(GetParam().name) == "link_to_a_file")
        SKIP_ON_WASI("it has no permission bits");
    const chip_mode_case& param = GetParam();
    scratch_folder folder;
    make_cd(folder);
    write_file(folder / "cd" / "10", random_bytes(3000, 7));
    fs::create_directory(folder / "chips");
    const fs::path older = param.link ? folder / param.link : folder / "chips" / "simm1.0";
    if (param.link && std::string(param.link) == "folder")
        fs::create_directory(older);
    else
        write_file(older, {4, 5, 6});
    if (param.link) fs::create_symlink(fs::path("..") / param.link, folder / "chips" / "simm1.0");
    fs::permissions(older, static_cast<fs::perms>(param.older_mode));
    const mode_t mask = umask(0);
    umask(mask);

    EXPECT_EQ(run_in(folder, {"--chips", "cd", "fresh"}).status, 0);
    const tool_result result = run_in(folder, {"--chips", "cd", "chips"});

    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder / "chips" / "simm1.0")));
    const int mode = param.mode_handed_on ? param.older_mode : 0666 & ~static_cast<int>(mask);
    EXPECT_EQ(static_cast<int>(fs::status(folder / "chips" / "simm1.0").permissions()), mode);
    // Read back by its owner, who may not read it as it is.
    fs::permissions(folder / "chips" / "simm1.0", fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(read_file(folder / "chips" / "simm1.0"), read_file(folder / "fresh" / "simm1.0"));
}

INSTANTIATE_TEST_SUITE_P(
    older_chips, chip_mode,
    ::testing::Values(chip_mode_case{"read_only", 0400, nullptr, true},
                      chip_mode_case{"write_only", 0200, nullptr, true},
                      chip_mode_case{"no_permission_at_all", 0000, nullptr, true},
                      chip_mode_case{"link_to_a_file", 0640, "target", true},
                      chip_mode_case{"link_to_a_folder", 0755, "folder", false}),
    case_name{});

TEST(output, that_may_not_be_written_is_refused_and_kept) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    scratch_folder folder{on_disk};
    make_cd(folder);
    const bytes older_image = random_bytes(3000, 5);
    write_file(folder / "image.nv", older_image);
    fs::permissions(folder / "image.nv", fs::perms::owner_read);

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output, banner + echo("cd/", "image.nv") +
                                          file_error("image.nv", "cannout be opened for writing"));
    EXPECT_EQ(read_file(folder / "image.nv"), older_image);
}

TEST(closed_standard_output, without_a_null_device_never_enters_the_image) {
    if (geteuid() != 0 || tool_runs_under_an_emulator())
        GTEST_SKIP() << "an empty /dev needs a mount namespace, so root, and no emulator";
    scratch_folder folder{on_disk};
    make_cd(folder);
    const bytes ten = random_bytes(1000, 10);
    write_file(folder / "cd" / "10", ten);
    tool_options options;
    options.close_standard_output = true;
    options.without_null_device = true;
    tool_result result;
    try {
        result = run_in(folder, {"cd", "image.nv"}, options);
    } catch (const std::runtime_error& error) {
        GTEST_SKIP() << "no mount namespace here: " << error.what();
    }

    EXPECT_EQ(result.status, 0);
    const bytes image = read_file(folder / "image.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    EXPECT_TRUE(all_erased(image.begin(), image.begin() + 0x400));
    expect_block(image, 0, ten);
}

TEST(chips, after_an_interruption_leave_the_older_set_as_it_was) {
    SKIP_ON_WASI("it has no signals");
    held_run run;
    fs::create_directory(run.folder / "chips");
    write_file(run.folder / "cd" / "10", random_bytes(1000, 10));
    write_file(run.folder / "chips" / "simm1.0", {4, 5, 6});
    write_file(run.folder / "chips" / "simm7.5", {1, 2, 3});
    tool_options options = run.thirty.watched();
    options.on_start = [&](long process_id) {
        if (run.thirty.wait_until_held()) kill(static_cast<pid_t>(process_id), SIGINT);
    };

    const tool_result result = run_in(run.folder, {"--chips", "cd", "chips"}, options);

    EXPECT_EQ(result.status, 130);
    EXPECT_TRUE(result.standard_output.ends_with(
        "\nInterrupted: the folder holds the chips it held before.\n"))
        << result.standard_output;
    EXPECT_EQ(read_file(run.folder / "chips" / "simm1.0"), (bytes{4, 5, 6}));
    EXPECT_EQ(read_file(run.folder / "chips" / "simm7.5"), (bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(fs::directory_iterator(run.folder / "chips"), {}), 2);
}

TEST(chips, into_a_folder_that_takes_no_file_are_refused) {
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directories(folder / "chips");
    write_file(folder / "cd" / "10", {0x42});
    const unwritable_folder chips(folder / "chips");
    if (!chips.made()) GTEST_SKIP() << "no folder here that refuses root a new file";

    const tool_result result = run_in(folder, {"--chips", "cd", "chips"});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", "chips") +
                  "Error:  Folder 'chips' cannot be used for the chip files\n"
                  "Error:  Folder 'chips' may not be written\n");
}

struct undeliverable_case {
    const char* name;
    const char* link_target;  // source 30 is a link to this
    bool into_a_pipe;         // standard output goes into a pipe
};

class undeliverable_source : public ::testing::TestWithParam<undeliverable_case> {};

TEST_P(undeliverable_source, is_reported_and_not_waited_for) {
    SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    if (!fs::exists(GetParam().link_target)) GTEST_SKIP() << "no " << GetParam().link_target;
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_symlink(GetParam().link_target, folder / "cd" / "30");
    tool_options options;
    std::unique_ptr<early_closing_pipe> pipe;
    if (GetParam().into_a_pipe) {
        pipe = std::make_unique<early_closing_pipe>(folder);
        options.standard_output = pipe->path();
    }

    const tool_result result = run_in(folder, {"cd", "image.nv"}, options);

    EXPECT_EQ(result.status, 251);
    if (!GetParam().into_a_pipe) {
        // Where the terminal does not even open (a chroot without devpts),
        // the system's reason follows the refusal.
        std::string transcript = result.standard_output;
        const std::string error = file_error("cd/30", "could not be read");
        if (const std::size_t at = transcript.find(error + "Reason:  "); at != std::string::npos) {
            const std::size_t reason = at + error.size();
            transcript.erase(reason, transcript.find('\n', reason) + 1 - reason);
        }
        EXPECT_EQ(transcript,
                  banner + echo("cd/", "image.nv") + transcript_through_block(12, {2}, "cd/") +
                      lost_lines({2}, "cd/") + finished_with_unread_sources("image.nv"));
    }
}

INSTANTIATE_TEST_SUITE_P(sources, undeliverable_source,
                         ::testing::Values(undeliverable_case{"terminal", "/dev/ptmx", false},
                                           undeliverable_case{"standard_output_pipe",
                                                              "/proc/self/fd/1", true}),
                         case_name{});

TEST(interruption, that_was_ignored_at_start_stays_ignored) {
    // As under nohup: SIGHUP arrives while source 30 holds the run, and the
    // run goes on to a complete image once the source ends.  An ignored
    // signal is dropped as it is sent, so kill() has settled it before the
    // source is let go.
    if (tool_runs_under_an_emulator())
        GTEST_SKIP() << "qemu's own handler breaks the tool's read off for an ignored signal";
    held_run run;
    tool_options options = run.thirty.watched();
    options.ignored_signals = {SIGHUP};
    options.on_start = [&](long process_id) {
        if (run.thirty.wait_until_held()) kill(static_cast<pid_t>(process_id), SIGHUP);
        run.thirty.release();
    };

    const tool_result result = run_in(run.folder, {"cd", "image.nv"}, options);

    EXPECT_TRUE(run.thirty.was_held()) << "the run never came to source 30";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, complete_transcript("cd/", "image.nv"));
    EXPECT_EQ(fs::file_size(run.folder / "image.nv"), complete_image_size);
}

// A leftover of a killed run goes, a live run's file (locked, as the tool
// locks its own) stays, and so does every name that is not the tool's.
TEST(leftovers, of_killed_runs_are_removed_and_a_live_runs_file_kept) {
    SKIP_ON_WASI("it has no locks: two runs at once may mix");
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directory(folder / "chips");
    const std::vector<fs::path> leftovers{folder / ".image.nv.simmforge-0123456789abcdef",
                                          folder / "chips" / ".simm1.0.simmforge-00000000deadbeef"};
    const std::vector<fs::path> kept{folder / ".image.nv.simmforge-live0000000000ff",
                                     folder / ".image.nv.simmforge-0123",
                                     folder / ".other.nv.simmforge-0123456789abcdef"};
    for (const fs::path& file : leftovers) write_file(file, {1});
    for (const fs::path& file : kept) write_file(file, {2});
    const fs::path live = folder / ".image.nv.simmforge-fedcba9876543210";
    write_file(live, {3});
    const int live_descriptor = open(live.c_str(), O_RDONLY);
    ASSERT_EQ(flock(live_descriptor, LOCK_EX), 0);

    // Not run_in(), which finds the planted files left.
    tool_options options;
    options.working_folder = folder.path();
    EXPECT_EQ(run_tool({"cd", "image.nv"}, options).status, 0);
    EXPECT_EQ(run_tool({"--chips", "cd", "chips"}, options).status, 0);
    close(live_descriptor);

    for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(live));
}

// The options for run A, held at its source 30: once it is held, run B is
// started with `b_arguments`, and A is let go once B waits for a lock
// (or, were there none, has ended).  B's result goes to `b`.
tool_options with_a_second_run(held_source& a_thirty, const scratch_folder& folder,
                               std::vector<std::string> b_arguments, tool_result& b) {
    tool_options options = a_thirty.watched();
    options.on_start = [&a_thirty, &folder, b_arguments = std::move(b_arguments), &b](long) {
        if (!a_thirty.wait_until_held()) return;
        std::atomic<long> b_id{0};
        std::atomic<bool> b_ended{false};
        std::thread b_run([&] {
            tool_options b_options;
            b_options.working_folder = folder.path();
            b_options.on_start = [&](long process_id) { b_id = process_id; };
            b = run_tool(b_arguments, b_options);
            b_ended = true;
        });
        wait_until_it_waits_for_a_lock(b_id, b_ended);
        a_thirty.release();
        b_run.join();
    };
    return options;
}

// Run A is held at block 3 while run B, from other sources, is started on
// the same chip folder: B waits for A and then puts its whole set in place.
TEST(chips, of_two_runs_at_once_are_the_second_runs_whole_set) {
    SKIP_ON_WASI("it has no locks: two runs at once may mix");
    scratch_folder folder{on_disk};
    fs::create_directory(folder / "a");
    fs::create_directory(folder / "b");
    write_file(folder / "a" / "10", random_bytes(8 * mib, 1));
    write_file(folder / "a" / "20", random_bytes(8 * mib, 2));
    const bytes b_ten = random_bytes(4 * mib, 3);
    write_file(folder / "b" / "10", b_ten);
    held_source a_thirty(folder / "a" / "30");
    tool_result b;
    const tool_options options = with_a_second_run(a_thirty, folder, {"--chips", "b", "chips"}, b);

    const tool_result a = run_in(folder, {"--chips", "a", "chips"}, options);

    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    // A held B past the second after which the wait is said.
    EXPECT_TRUE(b.standard_output.starts_with(banner + echo("b/", "chips") +
                                              "Waiting for the run that writes 'chips'\n"))
        << b.standard_output;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "chips"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // B's 4 MiB four-way 10 fills the first half of SIMM1's four banks.
    EXPECT_EQ(names, (std::vector<std::string>{"simm1.0", "simm1.1", "simm1.2", "simm1.3"}));
    const bytes chip = read_file(folder / "chips" / "simm1.0");
    EXPECT_EQ(chip.at(0), b_ten.at(0));
    EXPECT_EQ(chip.at(1), b_ten.at(4));
}

// The same for an image written in place (its folder takes no new file):
// B waits for A's lock on the image, and then writes its whole image over
// the image that A has finished.
TEST(output, written_in_place_by_two_runs_at_once_is_the_second_runs_whole_image) {
    SKIP_ON_WASI("it has no locks: two runs at once may mix");
    scratch_folder folder{on_disk};
    fs::create_directory(folder / "a");
    fs::create_directory(folder / "b");
    write_file(folder / "a" / "10", random_bytes(8 * mib, 1));
    write_file(folder / "a" / "20", random_bytes(8 * mib, 2));
    std::array<bytes, 12> b_sources{};
    b_sources[0] = random_bytes(3000, 3);
    b_sources[4] = random_bytes(3000, 4);  // where A, let go, writes its own
    write_file(folder / "b" / "10", b_sources[0]);
    write_file(folder / "b" / "40", b_sources[4]);
    fs::create_directory(folder / "images");
    write_file(folder / "images" / "image.nv", {1});
    held_source a_thirty(folder / "a" / "30");
    const unwritable_folder images(folder / "images");
    if (!images.made()) GTEST_SKIP() << "no folder here that refuses root a new file";
    tool_result b;
    const tool_options options = with_a_second_run(a_thirty, folder, {"b", "images/image.nv"}, b);

    const tool_result a = run_in(folder, {"a", "images/image.nv"}, options);

    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_TRUE(
        b.standard_output.starts_with(banner + echo("b/", "images/image.nv") +
                                      "Waiting for the run that writes 'images/image.nv'\n"))
        << b.standard_output;
    expect_image_of(folder / "images" / "image.nv", b_sources);
}

// What the run decides about its output before writing: a name near the
// limit and a process substitution work, an empty name is refused.
TEST(output, with_a_name_near_the_limit_is_replaced_whole) {
    scratch_folder folder{on_disk};
    make_cd(folder);
    const std::string name(250, 'n');
    write_file(folder / name, {1});
    const tool_result result = run_in(folder, {"cd", name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fs::file_size(folder / name), complete_image_size);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 2);
}

TEST(output, that_is_empty_is_refused_before_anything_is_made) {
    SKIP_ON_WASI("node's WASI drops an empty argument");
    scratch_folder folder{on_disk};
    make_cd(folder);
    const tool_result result = run_in(folder, {"cd", ""});
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", "") + file_error("", "cannout be opened for writing"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
}

TEST(output, that_is_a_process_substitution_is_written_as_a_pipe) {
    if (tool_runs_under_an_emulator() || !fs::exists("/dev/fd/0"))
        GTEST_SKIP() << "no /dev/fd here, or an emulator between the shell and the tool";
    scratch_folder folder{on_disk};
    make_cd(folder);
    const std::string command = "cd '" + folder.path().string() + "' && bash -c \"'" +
                                tool_executable() + "' cd >(wc -c >count) >/dev/null\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The pipe's reader writes the count once the tool has closed it.
    EXPECT_TRUE(wait_for_text(folder / "count", "\n"));
    EXPECT_EQ(std::stoull(read_text(folder / "count")), complete_image_size);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 2);
}

// Root's setup steps, through the shell: true when the command worked.
bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A loop device over a file, detached when the object goes; empty when
// none could be made (no root, no loop devices).
class loop_device {
public:
    explicit loop_device(const fs::path& backing) {
        if (geteuid() != 0) return;
        const std::string command = "losetup -f --show '" + backing.string() + "' 2>/dev/null";
        if (std::FILE* losetup = popen(command.c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, losetup))
                path_ = std::string(line, strcspn(line, "\n"));
            pclose(losetup);
        }
    }
    ~loop_device() {
        if (!path_.empty()) shell("losetup -d " + path_);
    }
    loop_device(const loop_device&) = delete;
    loop_device& operator=(const loop_device&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A mount made for a test, taken away when the object goes.
class mount_point {
public:
    mount_point(const std::string& arguments, const fs::path& where)
        : where_(where),
          mounted_(geteuid() == 0 && shell("mount " + arguments + " '" + where.string() + "'")) {}
    ~mount_point() {
        if (mounted_) shell("umount '" + where_.string() + "'");
    }
    mount_point(const mount_point&) = delete;
    mount_point& operator=(const mount_point&) = delete;

    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_;
};

TEST(block_device, as_the_output_is_flushed_and_a_full_store_fails_the_run) {
    SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directory(folder / "small");
    const mount_point small("-t tmpfs -o size=4m tmpfs", folder / "small");
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs mount here (it needs root)";
    // A sparse file far larger than the store that holds it.
    fs::resize_file((write_file(folder / "small" / "disc", {}), folder / "small" / "disc"),
                    200 * mib);
    const loop_device device(folder / "small" / "disc");
    if (device.path().empty()) GTEST_SKIP() << "no loop device here";

    const tool_result result = run_in(folder, {"cd", device.path()});

    EXPECT_EQ(result.status, 253);
    // The system's reason follows (the device's writeback gives EIO or
    // ENOSPC): a device is written in place, and no new file needs room.
    const std::string error = file_error(device.path(), "could not be written");
    const std::size_t at = result.standard_output.rfind(error);
    ASSERT_NE(at, std::string::npos) << result.standard_output;
    const std::string reason = result.standard_output.substr(at + error.size());
    EXPECT_TRUE(reason.starts_with("Reason:  ") && reason.ends_with("\n") &&
                reason.find('\n') == reason.size() - 1)
        << reason;
}

// A full disk says why, and how much room the new files need, and where:
// beside the older output, which is kept, until they replace it.
struct full_disk_case {
    const char* name;
    std::vector<std::string> arguments;
    bool older_output;
    std::string error;  // the failure and what follows it
};

class full_disk : public ::testing::TestWithParam<full_disk_case> {};

TEST_P(full_disk, says_how_much_room_the_output_needs) {
    const full_disk_case& param = GetParam();
    scratch_folder folder{on_disk};
    make_cd(folder);
    write_file(folder / "cd" / "10", random_bytes(8 * mib, 10));
    fs::create_directory(folder / "small");
    const mount_point small("-t tmpfs -o size=4m tmpfs", folder / "small");
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs mount here (it needs root)";
    const bytes older = random_bytes(3000, 4);
    if (param.older_output) {
        fs::create_directory(folder / "small" / "chips");
        write_file(folder / "small" / "image.nv", older);
        write_file(folder / "small" / "chips" / "simm1.0", older);
    }

    const tool_result result = run_in(folder, param.arguments);

    EXPECT_EQ(result.status, 253);
    EXPECT_TRUE(result.standard_output.ends_with(param.error)) << result.standard_output;
    if (param.older_output) {
        EXPECT_EQ(read_file(folder / "small" / "image.nv"), older);
        EXPECT_EQ(read_file(folder / "small" / "chips" / "simm1.0"), older);
    }
}

INSTANTIATE_TEST_SUITE_P(
    outputs, full_disk,
    ::testing::Values(
        full_disk_case{"new_image",
                       {"cd", "small/image.nv"},
                       false,
                       "Error:  File 'small/image.nv' could not be written\n"
                       "Reason:  No space left on device\n"
                       "The new image needs 100,664,320 bytes free in 'small'\n"},
        full_disk_case{"image_over_an_older_one",
                       {"cd", "small/image.nv"},
                       true,
                       "Error:  File 'small/image.nv' could not be written\n"
                       "Reason:  No space left on device\n"
                       "The new image needs 100,664,320 bytes free in 'small', beside the older "
                       "image until it replaces it\n"},
        full_disk_case{"chips",
                       {"--chips", "cd", "small/chips"},
                       true,
                       "Error:  File 'small/chips/simm1.1' could not be written\n"
                       "Reason:  No space left on device\n"
                       "The new chips need up to 100,663,296 bytes free in 'small/chips', beside "
                       "the older ones until they replace them\n"}),
    case_name{});

TEST(output, that_is_append_only_is_refused_before_anything_is_written) {
    scratch_folder folder{on_disk};
    make_cd(folder);
    write_file(folder / "image.nv", {1, 2, 3});
    if (geteuid() != 0 || !shell("chattr +a '" + (folder / "image.nv").string() + "'"))
        GTEST_SKIP() << "chattr +a needs root and a file system that has the flag";

    const tool_result result = run_in(folder, {"cd", "image.nv"});
    shell("chattr -a '" + (folder / "image.nv").string() + "'");

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output, banner + echo("cd/", "image.nv") +
                                          file_error("image.nv", "cannout be opened for writing"));
    EXPECT_EQ(read_file(folder / "image.nv"), (bytes{1, 2, 3}));
}

// As a container mounts a single file: it can be written, not replaced.
TEST(output, that_is_a_bind_mounted_file_is_written_in_place) {
    SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    scratch_folder folder{on_disk};
    make_cd(folder);
    write_file(folder / "cd" / "10", {0x42});
    write_file(folder / "outside.nv", {1, 2, 3});
    write_file(folder / "image.nv", {});
    const mount_point bound("--bind '" + (folder / "outside.nv").string() + "'",
                            folder / "image.nv");
    if (!bound.mounted()) GTEST_SKIP() << "no bind mount here (it needs root)";

    const tool_result result = run_in(folder, {"cd", "image.nv"});

    EXPECT_EQ(result.status, 0);
    const bytes image = read_file(folder / "outside.nv");
    ASSERT_EQ(image.size(), complete_image_size);
    EXPECT_EQ(image.at(0x400), 0x42);
}

// A folder this user may enter and write but not read cannot be opened for
// its flush; the image is in place all the same, and the run says so.
TEST(output, in_a_folder_that_cannot_be_read_is_finished) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any folder";
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directory(folder / "out");
    fs::permissions(folder / "out", static_cast<fs::perms>(0333));

    const tool_result result = run_in(folder, {"cd", "out/image.nv"});
    fs::permissions(folder / "out", fs::perms::owner_all);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fs::file_size(folder / "out" / "image.nv"), complete_image_size);
}

// A chip folder that cannot be read can be neither locked nor flushed: two
// runs could mix their sets in it, so it is refused before anything is made.
TEST(chips, into_a_folder_that_cannot_be_read_are_refused) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any folder";
    scratch_folder folder{on_disk};
    make_cd(folder);
    fs::create_directory(folder / "chips");
    fs::permissions(folder / "chips", static_cast<fs::perms>(0333));

    const tool_result result = run_in(folder, {"--chips", "cd", "chips"});
    fs::permissions(folder / "chips", fs::perms::owner_all);

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo("cd/", "chips") +
                  "Error:  Folder 'chips' cannot be used for the chip files\n");
    EXPECT_TRUE(fs::is_empty(folder / "chips"));
}

// The run works in its output's folder through a descriptor, so a folder
// renamed while the run is held takes the image along and keeps no new file.
TEST(output, whose_folder_is_renamed_during_the_run_follows_it) {
    SKIP_ON_WASI("a folder is held by its path, and a renamed one is lost");
    held_run run;
    fs::create_directory(run.folder / "out");
    tool_options options = run.thirty.watched();
    options.on_start = [&](long) {
        if (run.thirty.wait_until_held()) fs::rename(run.folder / "out", run.folder / "moved");
        run.thirty.release();
    };

    const tool_result result = run_in(run.folder, {"cd", "out/image.nv"}, options);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fs::file_size(run.folder / "moved" / "image.nv"), complete_image_size);
    EXPECT_EQ(std::distance(fs::directory_iterator(run.folder / "moved"), {}), 1);
}

// A loop device is its backing file: given as the output while that file
// is the input, or the other way round, or as both, it is refused.
struct loop_case {
    const char* name;
    bool device_is_the_input;
    bool device_is_the_output;
};

class loop_device_over_the_input : public ::testing::TestWithParam<loop_case> {};

TEST_P(loop_device_over_the_input, is_refused_and_the_disc_kept) {
    SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    scratch_folder folder{on_disk};
    iso_entry ten;
    ten.identifier = "10.;1";
    ten.content = random_bytes(5000, 10);
    const bytes iso = make_iso({ten});
    write_file(folder / "game.iso", iso);
    const loop_device disc(folder / "game.iso");
    if (disc.path().empty()) GTEST_SKIP() << "no loop device here (it needs root)";
    const std::string input = GetParam().device_is_the_input ? disc.path() : "game.iso";
    const std::string output = GetParam().device_is_the_output ? disc.path() : "game.iso";

    const tool_result result = run_in(folder, {input, output});

    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output,
              banner + echo(input, output) + file_error(output, "is one of the source files"));
    EXPECT_EQ(read_file(folder / "game.iso"), iso);
}

INSTANTIATE_TEST_SUITE_P(ways, loop_device_over_the_input,
                         ::testing::Values(loop_case{"device_as_the_output", false, true},
                                           loop_case{"device_as_the_input", true, false},
                                           loop_case{"device_as_both", true, true}),
                         case_name{});

// A source that is a link leads the next run to whatever stands where it
// points: that place, there or not, is no output, in either mode.
struct source_link_case {
    const char* name;
    std::vector<std::string> arguments;
    const char* link_target;  // of cd/41
    const char* refused;      // the path the refusal names
};

class output_where_a_source_link_points : public ::testing::TestWithParam<source_link_case> {};

TEST_P(output_where_a_source_link_points, is_refused_and_nothing_made) {
    const source_link_case& param = GetParam();
    scratch_folder folder;
    make_cd(folder);
    fs::create_directory(folder / "elsewhere");
    fs::create_symlink(param.link_target, folder / "cd" / "41");

    const tool_result result = run_in(folder, param.arguments);

    const std::size_t paths = param.arguments.size();
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.standard_output, banner + echo("cd/", param.arguments[paths - 1]) +
                                          file_error(param.refused, "is one of the source files"));
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
    EXPECT_FALSE(fs::exists(folder / "chips"));
}

INSTANTIATE_TEST_SUITE_P(
    modes, output_where_a_source_link_points,
    ::testing::Values(
        source_link_case{
            "image", {"cd", "elsewhere/41.bin"}, "../elsewhere/41.bin", "elsewhere/41.bin"},
        source_link_case{"image_by_another_spelling",
                         {"cd", "./elsewhere//41.bin"},
                         "../elsewhere/41.bin",
                         "./elsewhere//41.bin"},
        source_link_case{"chips", {"--chips", "cd", "chips"}, "../chips/simm1.0", "chips/simm1.0"}),
    case_name{});

// A chain of links is followed as the system follows it: up to 40 links
// lead to the older image, which is replaced; one more, and the system
// gives up, and so does the run, saying why.
struct link_chain_case {
    const char* name;
    int links;
};

class output_through_a_chain_of_links : public ::testing::TestWithParam<link_chain_case> {};

TEST_P(output_through_a_chain_of_links, is_followed_as_far_as_the_system_follows) {
    if (std::string_view(GetParam().name) == "forty" ||
        std::string_view(GetParam().name) == "forty_one")
        SKIP_ON_WASI("it follows a chain of links as far as its host does");
    const int links = GetParam().links;
    scratch_folder folder{on_disk};
    make_cd(folder);
    write_file(folder / "cd" / "10", random_bytes(3000, 10));
    const bytes older = random_bytes(3000, 9);
    write_file(folder / "image.nv", older);
    // link0 -> link1 -> ... -> link<links - 1> -> image.nv
    for (int n = 0; n < links; ++n)
        fs::create_symlink(n + 1 < links ? "link" + std::to_string(n + 1) : "image.nv",
                           folder / ("link" + std::to_string(n)));
    const bool followed = links <= 40;

    const tool_result result = run_in(folder, {"cd", "link0"});

    for (int n = 0; n < links; ++n)
        EXPECT_TRUE(fs::is_symlink(folder / ("link" + std::to_string(n)))) << n;
    if (followed) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fs::file_size(folder / "image.nv"), complete_image_size);
    } else {
        EXPECT_EQ(result.status, 254);
        EXPECT_EQ(result.standard_output, banner + echo("cd/", "link0") +
                                              file_error("link0", "cannout be opened for writing") +
                                              "Reason:  Too many levels of symbolic links\n");
        EXPECT_EQ(read_file(folder / "image.nv"), older);
    }
}

INSTANTIATE_TEST_SUITE_P(lengths, output_through_a_chain_of_links,
                         ::testing::Values(link_chain_case{"forty", 40},
                                           link_chain_case{"forty_one", 41}),
                         case_name{});

// With a chip set as the output, a run that could open no source commits
// nothing either: the older set stays as it was.
TEST(chips, from_an_input_of_which_no_source_opens_are_not_committed) {
    SKIP_ON_WASI("a folder in a source's place gives another reason: Capabilities insufficient");
    scratch_folder folder;
    make_cd(folder);
    fs::create_directory(folder / "chips");
    const bytes older = random_bytes(3000, 6);
    write_file(folder / "chips" / "simm1.0", older);
    const std::string input = "cd/" + std::string(300, 'n') + "/";

    const tool_result result = run_in(folder, {"--chips", input, "chips"});

    EXPECT_EQ(result.status, 250);
    EXPECT_TRUE(result.standard_output.ends_with(
        "Error:  Input '" + input + "' cannot be used: none of its source files could be read\n" +
        "Reason:  File name too long\n"))
        << result.standard_output;
    EXPECT_EQ(read_file(folder / "chips" / "simm1.0"), older);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "chips"), {}), 1);
}

// A FIFO as the output waits for its reader, and says so once the wait has
// lasted a second; Ctrl-C then ends the run as it ends any other.
TEST(output, that_is_a_fifo_without_a_reader_says_it_waits) {
    SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    scratch_folder folder{on_disk};
    make_cd(folder);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    const scratch_folder watch;
    tool_options options;
    options.standard_output = watch / "transcript";
    bool said = false;
    options.on_start = [&](long process_id) {
        said = wait_for_text(watch / "transcript", "Waiting for a reader of 'fifo'\n");
        kill(static_cast<pid_t>(process_id), SIGINT);
    };

    const tool_result result = run_in(folder, {"cd", "fifo"}, options);

    EXPECT_TRUE(said);
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.standard_output, banner + echo("cd/", "fifo") +
                                          "Waiting for a reader of 'fifo'\n" +
                                          "\nInterrupted: the output holds what it held before.\n");
}

// Two runs into one FIFO take turns: run A holds its lock while the pipe,
// which nobody reads yet, is full; run B, started then, waits for it and
// says so.  Read at last, the pipe gives A's whole image, then B's.
TEST(output, that_is_a_fifo_is_written_by_one_run_at_a_time) {
    SKIP_ON_WASI("it knows files and folders alone: no device, pipe, terminal or mount");
    scratch_folder folder{on_disk};
    for (const char* input : {"a", "b"}) fs::create_directory(folder / input);
    const bytes a_ten = random_bytes(3000, 1);
    const bytes b_ten = random_bytes(3000, 2);
    write_file(folder / "a" / "10", a_ten);
    write_file(folder / "b" / "10", b_ten);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    // Open before either run, so that neither waits for a reader.
    const int reader = open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const scratch_folder watch;

    tool_result a;
    tool_result b;
    std::thread a_run([&] {
        tool_options options;
        options.working_folder = folder.path();
        options.standard_output = watch / "a";
        a = run_tool({"a", "fifo"}, options);
    });
    // A writes its EEPROM area once it holds the lock, and stops at the full pipe.
    ASSERT_TRUE(wait_for_text(watch / "a", "Writing blank EEPROM data...\n"));
    std::atomic<long> b_id{0};
    std::atomic<bool> b_ended{false};
    std::thread b_run([&] {
        tool_options options;
        options.working_folder = folder.path();
        options.on_start = [&](long process_id) { b_id = process_id; };
        b = run_tool({"b", "fifo"}, options);
        b_ended = true;
    });
    wait_until_it_waits_for_a_lock(b_id, b_ended);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    bytes stream;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (ssize_t got; (got = read(reader, buffer.data(), buffer.size())) > 0;)
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + got);
    close(reader);
    a_run.join();
    b_run.join();

    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_NE(b.standard_output.find("Waiting for the run that writes 'fifo'\n"), std::string::npos)
        << b.standard_output;
    ASSERT_EQ(stream.size(), 2 * complete_image_size);
    const bytes first(stream.begin(), stream.begin() + complete_image_size);
    const bytes second(stream.begin() + complete_image_size, stream.end());
    stream.clear();
    expect_block(first, 0, a_ten);
    expect_block(second, 0, b_ten);
}

}  // namespace
}  // namespace simmforge::testing
