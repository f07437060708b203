// The chip set's commit with each of its steps made to fail, or
// interrupted, in turn, and what the folder holds then: the older set byte
// for byte, or the whole newer one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "chip_set.hpp"
#include "failing_calls.hpp"
#include "platform.hpp"
#include "test_files.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

namespace fs = std::filesystem;

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

constexpr std::size_t chip_bytes = 0x200000;

// What a folder holds: each name with its bytes, or with "-> target" for a
// symbolic link.
std::map<std::string, bytes> contents_of(const fs::path& folder) {
    std::map<std::string, bytes> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (fs::is_symlink(entry.symlink_status())) {
            const std::string target = "-> " + fs::read_symlink(entry.path()).string();
            contents[name] = bytes(target.begin(), target.end());
        } else {
            contents[name] = read_file(entry.path());
        }
    }
    return contents;
}

// The older set: simm1.0 and simm1.1, which the newer set replaces, simm2.0,
// which it leaves out, a link simm2.1 to a file of another name, and that
// file, which no run touches.
void make_older_set(const fs::path& folder) {
    fs::create_directories(folder);
    write_file(folder / "simm1.0", random_bytes(chip_bytes, 10));
    write_file(folder / "simm1.1", random_bytes(100, 11));
    write_file(folder / "simm2.0", random_bytes(chip_bytes, 12));
    write_text(folder / "notes.txt", "not a chip");
    fs::create_symlink("notes.txt", folder / "simm2.1");
}

// The newer set: simm1.0, simm1.1 and simm3.0 (chips 0, 1 and 8).
const std::map<std::size_t, bytes> newer_chips{
    {0, random_bytes(chip_bytes, 20)},
    {1, random_bytes(chip_bytes, 21)},
    {8, random_bytes(chip_bytes, 22)},
};

bool write_newer_chips(chip_set& chips) {
    for (const auto& [chip, content] : newer_chips)
        if (!chips.write(chip,
                         std::span<const std::uint8_t, chip_bytes>(content.data(), chip_bytes)))
            return false;
    return true;
}

bool write_newer_set(chip_set& chips) { return write_newer_chips(chips) && !chips.commit(); }

// Cued before the writes: the older mode given to the first chip that has
// one, as it is flushed (fchmod 1), the closes of the three new chips (fclose 1 to 3),
// their flushes (fsync and close 1 to 3), the journal's flush and close
// (fsync 4, fclose 4) and its folder entry's flush (fsync 5), the four
// older names moved aside (rename 1 to 4), the three new chips put in
// place (rename 5 to 7) and the folder's flush (fsync 6).
struct failed_step {
    const char* name;
    system_call call;
    int nth;
};
const failed_step chip_steps[] = {
    {"a_chip_given_its_older_mode", system_call::fchmod, 1},
    {"second_chip_written", system_call::fclose, 2},
    {"second_chip_flushed", system_call::fsync, 2},
    {"third_chip_closed_after_its_flush", system_call::close, 3},
    {"journal_flushed", system_call::fsync, 4},
    {"journal_closed", system_call::fclose, 4},
    {"journal_entered_in_the_folder", system_call::fsync, 5},
    {"first_moved_aside", system_call::rename, 1},
    {"link_moved_aside", system_call::rename, 4},
    {"first_put_in_place", system_call::rename, 5},
    {"last_put_in_place", system_call::rename, 7},
    {"folder_flush", system_call::fsync, 6},
};

class chip_commit_step : public ::testing::TestWithParam<failed_step> {};

TEST_P(chip_commit_step, that_fails_leaves_the_older_set_byte_for_byte) {
    scratch_folder folder{on_disk};
    make_older_set(folder / "chips");
    const auto older = contents_of(folder / "chips");

    bool committed = true;
    {
        chip_set chips((folder / "chips").string());
        ASSERT_EQ(chips.problem_found(), chip_set::problem::none);
        fail_call(GetParam().call, GetParam().nth, EIO);
        committed = write_newer_set(chips);
    }
    fail_nothing();

    EXPECT_FALSE(committed);
    EXPECT_EQ(contents_of(folder / "chips"), older);
}

INSTANTIATE_TEST_SUITE_P(chips, chip_commit_step, ::testing::ValuesIn(chip_steps), case_name());

std::map<std::string, bytes> newer_set_with_notes() {
    std::map<std::string, bytes> expected{{"simm1.0", newer_chips.at(0)},
                                          {"simm1.1", newer_chips.at(1)},
                                          {"simm3.0", newer_chips.at(8)}};
    const std::string notes = "not a chip";
    expected["notes.txt"] = bytes(notes.begin(), notes.end());
    return expected;
}

TEST(chip_commit, puts_the_newer_set_in_place_after_flushing_each_chip_and_the_folder) {
    scratch_folder folder{on_disk};
    make_older_set(folder / "chips");

    fail_nothing();
    chip_set chips((folder / "chips").string());
    EXPECT_TRUE(write_newer_set(chips));

    // Three chips, the journal, its entry and the folder.
    EXPECT_EQ(calls_of(system_call::fsync), 6);
    EXPECT_EQ(contents_of(folder / "chips"), newer_set_with_notes());
}

// An older chip that cannot be removed once the commit is complete stays
// moved aside, taking nothing from the new set, and the next run into the
// folder removes it; the removals go through the platform's calls.
TEST(chip_commit, leaves_an_older_chip_it_cannot_remove_to_the_next_run) {
    scratch_folder folder{on_disk};
    make_older_set(folder / "chips");
    {
        chip_set chips((folder / "chips").string());
        ASSERT_TRUE(write_newer_chips(chips));
        fail_call(system_call::unlink, 1, EIO);  // the first older chip's removal
        EXPECT_FALSE(chips.commit());
    }
    fail_nothing();
    std::map<std::string, bytes> expected = newer_set_with_notes();
    std::map<std::string, bytes> left = contents_of(folder / "chips");
    ASSERT_EQ(left.count(".simm1.0.simmforge-older"), 1U);
    EXPECT_EQ(left[".simm1.0.simmforge-older"], random_bytes(chip_bytes, 10));
    left.erase(".simm1.0.simmforge-older");
    EXPECT_EQ(left, expected);

    const chip_set next((folder / "chips").string());
    EXPECT_EQ(contents_of(folder / "chips"), expected);
}

// The chips flushed ahead of the commit, the second of them failing then:
// the commit flushes that one again, and no other.
TEST(chip_commit, flushes_again_only_the_chip_whose_early_flush_failed) {
    scratch_folder folder{on_disk};
    make_older_set(folder / "chips");

    chip_set chips((folder / "chips").string());
    ASSERT_TRUE(write_newer_chips(chips));
    fail_call(system_call::fsync, 2, EIO);
    chips.flush_written();
    fail_nothing();
    EXPECT_FALSE(chips.commit());

    // The second chip, the journal, its entry and the folder.
    EXPECT_EQ(calls_of(system_call::fsync), 4);
    EXPECT_EQ(contents_of(folder / "chips"), newer_set_with_notes());
}

TEST(chip_commit, into_a_folder_it_made_flushes_that_folder_in_its_parent_too) {
    scratch_folder folder{on_disk};

    fail_nothing();
    chip_set chips((folder / "chips").string());
    EXPECT_TRUE(write_newer_set(chips));

    // Three chips, the journal, its entry, their folder, and the folder that
    // holds it.
    EXPECT_EQ(calls_of(system_call::fsync), 7);
}

// The folder's removal is listed as soon as the folder is made, with
// interruptions held in between: one right after its making takes it away.
TEST(chip_commit, interrupted_right_after_making_its_folder_removes_it) {
    scratch_folder folder{on_disk};

    EXPECT_EXIT(
        {
            prepare_process();
            let_interruptions_in();  // held by an earlier commit of this process
            interrupt_after_call(system_call::mkdir, 1, SIGTERM);
            const chip_set chips((folder / "chips").string());
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");

    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// The first call that makes a file (openat 1) makes the file that shows the
// folder takes new ones; an interruption right after it leaves no such
// file, in a folder that was there or one the run made.
class interrupted_after_the_folder_test : public ::testing::TestWithParam<bool> {};

TEST_P(interrupted_after_the_folder_test, leaves_the_folder_as_it_was) {
    const bool folder_was_there = GetParam();
    scratch_folder folder{on_disk};
    if (folder_was_there) fs::create_directory(folder / "chips");

    EXPECT_EXIT(
        {
            prepare_process();
            let_interruptions_in();  // held by an earlier commit of this process
            interrupt_after_call(system_call::openat, 1, SIGTERM);
            const chip_set chips((folder / "chips").string());
            std::exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");

    EXPECT_TRUE(fs::is_empty(folder_was_there ? folder / "chips" : folder.path()));
}

INSTANTIATE_TEST_SUITE_P(chips, interrupted_after_the_folder_test, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "folder_that_was_there" : "folder_it_made";
                         });

// A chip holds data where any one byte of its 2 MiB is not 0xFF, at either
// end of a 4 KiB page or of the chip, whatever bit of it is clear.
class one_byte_of_data : public ::testing::TestWithParam<std::size_t> {};

TEST_P(one_byte_of_data, makes_a_chip_that_is_not_erased) {
    bytes chip(chip_bytes, 0xFF);
    ASSERT_TRUE(is_erased(std::span<const std::uint8_t, chip_bytes>(chip.data(), chip_bytes)));
    for (const std::uint8_t value : {0x00, 0x7F, 0xFE}) {
        chip.at(GetParam()) = value;
        EXPECT_FALSE(is_erased(std::span<const std::uint8_t, chip_bytes>(chip.data(), chip_bytes)))
            << "byte " << GetParam() << " = " << int{value};
    }
}

INSTANTIATE_TEST_SUITE_P(chips, one_byte_of_data,
                         ::testing::Values(0, 7, 4095, 4096 + 2048 + 5, chip_bytes - 1),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "at_" + std::to_string(info.param);
                         });

// Into a folder it made: the three chips flushed (fsync 1 to 3), the
// journal (fsync 4 and 5), the chips put in place (rename 1 to 3), then the
// folder and its parent flushed (fsync 6 and 7).
class failed_commit_into_a_new_folder : public ::testing::TestWithParam<failed_step> {};

TEST_P(failed_commit_into_a_new_folder, removes_the_folder_it_made) {
    scratch_folder folder{on_disk};
    {
        chip_set chips((folder / "chips").string());
        fail_call(GetParam().call, GetParam().nth, EIO);
        EXPECT_FALSE(write_newer_set(chips));
    }
    fail_nothing();
    EXPECT_FALSE(fs::exists(folder / "chips"));
}

INSTANTIATE_TEST_SUITE_P(chips, failed_commit_into_a_new_folder,
                         ::testing::Values(failed_step{"second_chip_put_in_place",
                                                       system_call::rename, 2},
                                           failed_step{"parent_flush", system_call::fsync, 7}),
                         case_name());

// Another run makes the folder between this run's look for it and its own
// mkdir, which then fails with EEXIST: this run takes its turn in that
// folder, and a failure of its own never removes it.
class folder_made_by_another_run : public ::testing::TestWithParam<bool> {};

TEST_P(folder_made_by_another_run, is_used_and_never_removed) {
    const bool commits = GetParam();
    scratch_folder folder{on_disk};
    fail_nothing();
    act_before_call(system_call::mkdir, 1, [&] { fs::create_directory(folder / "chips"); });
    {
        chip_set chips((folder / "chips").string());
        ASSERT_EQ(chips.problem_found(), chip_set::problem::none);
        ASSERT_TRUE(write_newer_chips(chips));
        if (commits) {
            EXPECT_FALSE(chips.commit());
        }
    }

    std::map<std::string, bytes> expected;
    if (commits)
        expected = {{"simm1.0", newer_chips.at(0)},
                    {"simm1.1", newer_chips.at(1)},
                    {"simm3.0", newer_chips.at(8)}};
    ASSERT_TRUE(fs::is_directory(folder / "chips"));
    EXPECT_EQ(contents_of(folder / "chips"), expected);
}

INSTANTIATE_TEST_SUITE_P(chips, folder_made_by_another_run, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "committed" : "not_committed";
                         });

TEST(chip_commit, refuses_a_chip_name_taken_by_a_folder) {
    scratch_folder folder{on_disk};
    fs::create_directories(folder / "chips" / "simm2.3");
    chip_set chips((folder / "chips").string());
    EXPECT_EQ(chips.problem_found(), chip_set::problem::name_taken);
    EXPECT_EQ(chips.taken_chip(), 7U);
}

// An interruption during the renames puts everything back and ends the run
// by its signal; one that comes from the folder's flush on waits for the
// end of the run, whose set is then complete.  A failure's undo is not cut
// short by a signal either: with the second new chip's rename into place
// failing (the sixth), the signal after the undo's first rename waits for
// the undo's end.
struct interruption_case {
    const char* name;
    system_call call;
    int nth;
    bool newer_set_stands;
    int failing_rename = 0;  // 0: none
};
const interruption_case interruptions[] = {
    {"after_a_move_aside", system_call::rename, 2, false},
    {"after_a_chip_put_in_place", system_call::rename, 6, false},
    {"at_the_folder_flush", system_call::fsync, 6, true},
    {"in_the_undo_of_a_failure", system_call::rename, 7, false, 6},
};

class interrupted_chip_commit : public ::testing::TestWithParam<interruption_case> {};

TEST_P(interrupted_chip_commit, leaves_the_older_set_or_finishes_the_newer_one) {
    scratch_folder folder{on_disk};
    make_older_set(folder / "chips");
    const auto older = contents_of(folder / "chips");

    const auto run = [&] {
        prepare_process();
        let_interruptions_in();  // held by an earlier commit of this process
        chip_set chips((folder / "chips").string());
        fail_call(system_call::rename, GetParam().failing_rename, EIO);
        also_interrupt_after_call(GetParam().call, GetParam().nth, SIGTERM);
        std::exit(write_newer_set(chips) ? 0 : 3);
    };
    if (GetParam().newer_set_stands) {
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(contents_of(folder / "chips"), newer_set_with_notes());
    } else {
        EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ(contents_of(folder / "chips"), older);
    }
}

INSTANTIATE_TEST_SUITE_P(chips, interrupted_chip_commit, ::testing::ValuesIn(interruptions),
                         case_name());

// A run killed in its commit (SIGKILL, which takes nothing back) leaves its
// journal, and the next run in the folder finishes or undoes that commit
// before anything else: once every new chip is in place the newer set
// stands, before that the older one, byte for byte.
struct kill_case {
    const char* name;
    system_call call;
    int nth;
    bool newer_set_stands;
};
const kill_case kills[] = {
    {"journal_flushed", system_call::fsync, 4, false},
    {"journal_entered_in_the_folder", system_call::fsync, 5, false},
    {"first_moved_aside", system_call::rename, 1, false},
    {"all_moved_aside", system_call::rename, 4, false},
    {"first_put_in_place", system_call::rename, 5, false},
    {"last_put_in_place", system_call::rename, 7, true},
    {"folder_flushed", system_call::fsync, 6, true},
};

class killed_chip_commit : public ::testing::TestWithParam<kill_case> {};

TEST_P(killed_chip_commit, is_finished_or_undone_by_the_next_run) {
    scratch_folder folder{on_disk};
    make_older_set(folder / "chips");
    const auto older = contents_of(folder / "chips");

    EXPECT_EXIT(
        {
            chip_set chips((folder / "chips").string());
            fail_nothing();
            act_after_call(GetParam().call, GetParam().nth, [] { std::raise(SIGKILL); });
            std::exit(write_newer_set(chips) ? 0 : 3);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    fail_nothing();
    {
        const chip_set next((folder / "chips").string());
        EXPECT_EQ(next.problem_found(), chip_set::problem::none);
    }

    EXPECT_EQ(contents_of(folder / "chips"),
              GetParam().newer_set_stands ? newer_set_with_notes() : older);
}

INSTANTIATE_TEST_SUITE_P(chips, killed_chip_commit, ::testing::ValuesIn(kills), case_name());

// Makes `folder` hold `contents`, as contents_of() gives them.
void make_contents(const fs::path& folder, const std::map<std::string, bytes>& contents) {
    fs::create_directories(folder);
    for (const auto& [name, content] : contents) {
        const std::string text(content.begin(), content.end());
        if (text.starts_with("-> "))
            fs::create_symlink(text.substr(3), folder / name);
        else
            write_file(folder / name, content);
    }
}

// The folder as `cut` leaves it, once the next run has put it right, which
// it must do without a problem.
std::map<std::string, bytes> after_the_next_run(const power_cut& cut) {
    scratch_folder after;
    make_contents(after / "chips", cut.left);
    {
        const chip_set next((after / "chips").string());
        EXPECT_EQ(next.problem_found(), chip_set::problem::none) << "cut after " << cut.after_call;
    }
    return contents_of(after / "chips");
}

// A power cut at any step of the commit loses what was not flushed: a
// folder's entries made since its last flush (those after some call
// since), a file's bytes written since its own.  Rebuilt as the cut leaves
// it, the folder is put right by the next run: the older set byte for
// byte, or the whole newer one, and once the commit has said it succeeded,
// the newer one.
TEST(chip_commit, cut_by_a_power_failure_after_any_call_leaves_one_whole_set) {
    // The cut is the double's: the folders may be in memory.
    scratch_folder folder;
    make_older_set(folder / "chips");
    const auto older = contents_of(folder / "chips");
    fail_nothing();
    record_power_cuts(folder / "chips");
    {
        chip_set chips((folder / "chips").string());
        ASSERT_TRUE(write_newer_set(chips));
    }
    const std::vector<power_cut> cuts = power_cuts();
    ASSERT_GT(cuts.size(), 10U);

    const auto newer = newer_set_with_notes();
    for (const power_cut& cut : cuts) {
        const auto now = after_the_next_run(cut);
        if (cut.after_all_calls)
            EXPECT_TRUE(now == newer) << "cut after the commit";
        else
            EXPECT_TRUE(now == older || now == newer) << "cut after " << cut.after_call;
    }
}

// A commit killed once the first new chip is in place (its journal then
// undoes it) or once the last is (its journal then finishes it).
struct recovery_case {
    const char* name;
    int killed_after_rename;
    bool newer_set_stands;
};
const recovery_case recoveries[] = {
    {"that_undoes_the_commit", 5, false},
    {"that_finishes_the_commit", 7, true},
};

class journal_recovery : public ::testing::TestWithParam<recovery_case> {
protected:
    // The folder as the killed commit left it, journal and all.
    void kill_a_commit(const fs::path& chips) {
        make_older_set(chips);
        older_ = contents_of(chips);
        EXPECT_EXIT(
            {
                chip_set killed(chips.string());
                fail_nothing();
                act_after_call(system_call::rename, GetParam().killed_after_rename,
                               [] { std::raise(SIGKILL); });
                std::exit(write_newer_set(killed) ? 0 : 3);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        fail_nothing();
        ASSERT_TRUE(fs::exists(chips / ".simmforge-chips-journal"));
    }
    std::map<std::string, bytes> expected() const {
        return GetParam().newer_set_stands ? newer_set_with_notes() : older_;
    }

private:
    std::map<std::string, bytes> older_;
};

// The run that follows the journal, itself interrupted after its first
// rename or removal, leaves it for the run after, which puts the set right.
TEST_P(journal_recovery, interrupted_is_finished_by_the_run_after) {
    scratch_folder folder{on_disk};
    kill_a_commit(folder / "chips");
    const system_call first_step =
        GetParam().newer_set_stands ? system_call::unlink : system_call::rename;
    EXPECT_EXIT(
        {
            prepare_process();
            interrupt_after_call(first_step, 1, SIGINT);
            const chip_set interrupted((folder / "chips").string());
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
    fail_nothing();
    EXPECT_TRUE(fs::exists(folder / "chips" / ".simmforge-chips-journal"));
    {
        const chip_set next((folder / "chips").string());
        EXPECT_EQ(next.problem_found(), chip_set::problem::none);
    }
    EXPECT_EQ(contents_of(folder / "chips"), expected());
}

// A power cut at any step of the run that follows the journal leaves a
// folder that the run after puts right, to the same set.
TEST_P(journal_recovery, cut_by_a_power_failure_is_finished_by_the_run_after) {
    scratch_folder folder{on_disk};
    kill_a_commit(folder / "chips");
    record_power_cuts(folder / "chips");
    {
        const chip_set recovering((folder / "chips").string());
        ASSERT_EQ(recovering.problem_found(), chip_set::problem::none);
    }
    EXPECT_EQ(contents_of(folder / "chips"), expected());
    const std::vector<power_cut> cuts = power_cuts();
    ASSERT_GT(cuts.size(), 3U);

    for (const power_cut& cut : cuts)
        EXPECT_TRUE(after_the_next_run(cut) == expected()) << "cut after " << cut.after_call;
}

INSTANTIATE_TEST_SUITE_P(chips, journal_recovery, ::testing::ValuesIn(recoveries), case_name());

// A whole journal that cannot be read (its open fails) leaves the folder
// as it is, refused: taken for a torn one, it would be removed and the
// older chip it names left moved aside.
TEST(chip_commit, with_a_journal_it_cannot_read_refuses_the_folder_and_touches_nothing) {
    scratch_folder folder{on_disk};
    make_older_set(folder / "chips");
    write_text(folder / "chips" / ".simm1.0.simmforge-older", "moved aside");
    write_text(folder / "chips" / ".simmforge-chips-journal",
               "simmforge chip commit\n0 1 -\nend\n");
    const auto before = contents_of(folder / "chips");

    fail_call(system_call::openat, 1, EIO);
    {
        const chip_set next((folder / "chips").string());
        EXPECT_EQ(next.problem_found(), chip_set::problem::folder_unusable);
    }
    fail_nothing();
    EXPECT_EQ(contents_of(folder / "chips"), before);
}

// A journal that is not whole, or names a file that no commit makes, was
// never followed: it goes, and nothing else is touched (the file moved
// aside here stays, as one left by a commit whose older file could not be
// removed).
struct journal_case {
    const char* name;
    const char* text;
};

class unusable_journal : public ::testing::TestWithParam<journal_case> {};

TEST_P(unusable_journal, is_removed_and_nothing_else_touched) {
    scratch_folder folder{on_disk};
    make_older_set(folder / "chips");
    write_text(folder / "chips" / ".simm1.0.simmforge-older", "moved aside");
    const auto before = contents_of(folder / "chips");
    write_text(folder / "chips" / ".simmforge-chips-journal", GetParam().text);

    fail_nothing();
    {
        const chip_set next((folder / "chips").string());
        EXPECT_EQ(next.problem_found(), chip_set::problem::none);
    }

    EXPECT_EQ(contents_of(folder / "chips"), before);
}

INSTANTIATE_TEST_SUITE_P(
    chips, unusable_journal,
    ::testing::Values(
        journal_case{"cut_short",
                     "simmforge chip commit\n0 1 .simm1.0.simmforge-0123456789abcdef\n"},
        journal_case{"naming_another_file", "simmforge chip commit\n0 1 notes.txt\nend\n"},
        journal_case{"of_a_chip_past_the_last", "simmforge chip commit\n48 1 -\nend\n"},
        journal_case{"without_its_title", "0 1 -\nend\n"}),
    case_name());

}  // namespace
}  // namespace simmforge::testing
