// The image's commit with each of its steps made to fail, or interrupted,
// in turn, and what the output holds then.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "failing_calls.hpp"
#include "file_path.hpp"
#include "output_file.hpp"
#include "platform.hpp"
#include "test_files.hpp"
#include "test_names.hpp"

namespace simmforge::testing {
namespace {

namespace fs = std::filesystem;

// GoogleTest finds a case's printer beside the case's type.
using simmforge::testing::PrintTo;

const bytes older_image = random_bytes(1000, 1);
const bytes newer_image = random_bytes(1000, 2);

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

using commit_outcome = output_file::commit_outcome;

// Writes the newer image over the older one and commits it.
commit_outcome replace_image(const fs::path& image) {
    output_file output(image.string());
    if (!output.is_open() || !output.write(newer_image)) return commit_outcome::failed;
    return output.commit();
}

struct failed_step {
    const char* name;
    system_call call;
    int nth;
    commit_outcome outcome;
};

// The calls of a commit that replaces the output: the new file's mode
// taken from the older image, its flush and close, the rename over the
// output and the folder's flush.  When the folder's flush fails, the new
// image already stands in the older one's place: the run says so.
const failed_step commit_steps[] = {
    {"new_file_given_its_mode", system_call::fchmod, 1, commit_outcome::failed},
    {"file_flush", system_call::fsync, 1, commit_outcome::failed},
    {"file_close", system_call::fclose, 1, commit_outcome::failed},
    {"rename", system_call::rename, 1, commit_outcome::failed},
    {"folder_flush", system_call::fsync, 2, commit_outcome::in_place_folder_not_flushed},
};

class commit_step : public ::testing::TestWithParam<failed_step> {};

TEST_P(commit_step, that_fails_keeps_the_older_image_and_leaves_no_new_file) {
    scratch_folder folder{on_disk};
    write_file(folder / "image.nv", older_image);

    fail_call(GetParam().call, GetParam().nth, EIO);
    const commit_outcome outcome = replace_image(folder / "image.nv");
    fail_nothing();

    EXPECT_EQ(outcome, GetParam().outcome);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"image.nv"});
    const bool newer_in_place = GetParam().outcome == commit_outcome::in_place_folder_not_flushed;
    EXPECT_TRUE(read_file(folder / "image.nv") == (newer_in_place ? newer_image : older_image));
}

INSTANTIATE_TEST_SUITE_P(image, commit_step, ::testing::ValuesIn(commit_steps), case_name());

TEST(image_commit, flushes_the_file_and_then_the_folder) {
    scratch_folder folder{on_disk};
    write_file(folder / "image.nv", older_image);

    fail_nothing();
    EXPECT_EQ(replace_image(folder / "image.nv"), commit_outcome::committed);

    EXPECT_EQ(calls_of(system_call::fsync), 2);
    EXPECT_EQ(calls_of(system_call::rename), 1);
    EXPECT_TRUE(read_file(folder / "image.nv") == newer_image);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"image.nv"});
}

TEST(image_commit, to_an_empty_path_is_refused_before_anything_is_made) {
    output_file output("");
    EXPECT_FALSE(output.is_open());
}

// An interruption before the rename takes the new file away and ends the
// run by its signal; one that comes from the rename on waits for the end of
// the run, whose image is then complete.
struct image_interruption {
    const char* name;
    system_call call;
    int signal_number;
    bool newer_image_stands;
};
const image_interruption image_interruptions[] = {
    {"before_the_rename", system_call::fsync, SIGTERM, false},
    {"at_the_rename", system_call::rename, SIGINT, true},
};

class interrupted_image_commit : public ::testing::TestWithParam<image_interruption> {};

TEST_P(interrupted_image_commit, keeps_the_older_image_or_finishes_the_newer_one) {
    scratch_folder folder{on_disk};
    write_file(folder / "image.nv", older_image);

    const auto run = [&] {
        prepare_process();
        let_interruptions_in();  // held by an earlier commit of this process
        interrupt_after_call(GetParam().call, 1, GetParam().signal_number);
        std::exit(replace_image(folder / "image.nv") == commit_outcome::committed ? 0 : 3);
    };
    if (GetParam().newer_image_stands)
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    else
        EXPECT_EXIT(run(), ::testing::KilledBySignal(GetParam().signal_number), "");

    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"image.nv"});
    EXPECT_TRUE(read_file(folder / "image.nv") ==
                (GetParam().newer_image_stands ? newer_image : older_image));
}

INSTANTIATE_TEST_SUITE_P(image, interrupted_image_commit, ::testing::ValuesIn(image_interruptions),
                         case_name());

// A power cut at any step of the commit loses what was not flushed (the
// crash double in failing_calls.hpp): the image the folder is left with is
// the older one or the whole newer one, and the newer one once the commit
// has said it succeeded.  A new file left behind is the next run's to sweep.
TEST(image_commit, cut_by_a_power_failure_after_any_call_leaves_one_whole_image) {
    scratch_folder folder;  // the cut is the double's: in memory will do
    write_file(folder / "image.nv", older_image);
    fail_nothing();
    record_power_cuts(folder.path());
    ASSERT_EQ(replace_image(folder / "image.nv"), commit_outcome::committed);
    const std::vector<power_cut> cuts = power_cuts();
    ASSERT_GT(cuts.size(), 2U);

    for (const power_cut& cut : cuts) {
        ASSERT_TRUE(cut.left.contains("image.nv")) << "cut after " << cut.after_call;
        const bytes& image = cut.left.at("image.nv");
        if (cut.after_all_calls)
            EXPECT_TRUE(image == newer_image) << "cut after the commit";
        else
            EXPECT_TRUE(image == older_image || image == newer_image)
                << "cut after " << cut.after_call;
    }
}

// Another run's sweep of leftovers, as it comes right after one of this
// run's calls: it removes the new files whose lock it can have.
void sweep_by_another_run(const fs::path& image) {
    const folder_handle folder(image.parent_path());
    remove_leftovers(folder, image.parent_path(), [&image](const fs::path& name) {
        return is_new_file_name(name, image.filename());
    });
}

struct sweep_case {
    const char* name;
    system_call after;
};

class swept : public ::testing::TestWithParam<sweep_case> {};

// Between the new file's creation and its lock, and between its close and
// its rename, it is this run's all the same: the image is put in place.
TEST_P(swept, at_any_step_the_new_file_is_kept_and_put_in_place) {
    scratch_folder folder{on_disk};
    write_file(folder / "image.nv", older_image);

    fail_nothing();
    act_after_call(GetParam().after, 1, [&] { sweep_by_another_run(folder / "image.nv"); });
    const bool committed = replace_image(folder / "image.nv") == commit_outcome::committed;
    fail_nothing();

    EXPECT_TRUE(committed);
    EXPECT_TRUE(read_file(folder / "image.nv") == newer_image);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"image.nv"});
}

INSTANTIATE_TEST_SUITE_P(image, swept,
                         ::testing::Values(sweep_case{"after_its_creation", system_call::openat},
                                           sweep_case{"after_its_close", system_call::fclose}),
                         case_name());

// Some network file systems take no lock: the new file is used unlocked,
// as it always was there.
TEST(image_commit, on_a_file_system_without_locks_puts_the_image_in_place) {
    scratch_folder folder{on_disk};
    write_file(folder / "image.nv", older_image);

    fail_call(system_call::flock, 1, ENOLCK);
    const bool committed = replace_image(folder / "image.nv") == commit_outcome::committed;
    fail_nothing();

    EXPECT_TRUE(committed);
    EXPECT_TRUE(read_file(folder / "image.nv") == newer_image);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"image.nv"});
}

// A folder that takes no new file has its image written in place, locked
// and then truncated.  A run interrupted as it takes the lock, before it
// has truncated, leaves the image as it was: another run may be writing it.
TEST(image_in_place, interrupted_as_it_takes_the_lock_is_left_as_it_was) {
    scratch_folder folder{on_disk};
    write_file(folder / "image.nv", older_image);

    EXPECT_EXIT(
        {
            prepare_process();
            let_interruptions_in();                     // held by an earlier commit of this process
            fail_call(system_call::openat, 1, EACCES);  // the folder refuses the new file
            also_interrupt_after_call(system_call::flock, 1, SIGTERM);
            std::exit(replace_image(folder / "image.nv") == commit_outcome::committed ? 0 : 3);
        },
        ::testing::KilledBySignal(SIGTERM), "");

    EXPECT_TRUE(read_file(folder / "image.nv") == older_image);
}

// Written in place, the image has no older copy to fall back on, but once
// its commit has said it succeeded, a power cut leaves the whole newer one.
TEST(image_in_place, cut_by_a_power_failure_after_its_commit_leaves_the_newer_image) {
    scratch_folder folder;  // the cut is the double's: in memory will do
    write_file(folder / "image.nv", older_image);
    fail_call(system_call::openat, 1, EACCES);  // the folder refuses the new file
    record_power_cuts(folder.path());
    const bool committed = replace_image(folder / "image.nv") == commit_outcome::committed;
    fail_nothing();

    ASSERT_TRUE(committed);
    const std::vector<power_cut> cuts = power_cuts();
    const auto after_all = std::find_if(cuts.begin(), cuts.end(),
                                        [](const power_cut& cut) { return cut.after_all_calls; });
    ASSERT_NE(after_all, cuts.end());
    EXPECT_EQ(after_all->left.size(), 1U);
    EXPECT_TRUE(after_all->left.at("image.nv") == newer_image);
}

// A failed image written in place is emptied through the run's own stream,
// which holds the lock, never by its path, which another run's image may
// hold by then.
TEST(image_in_place, that_fails_empties_the_file_it_wrote_and_nothing_else) {
    scratch_folder folder{on_disk};
    write_file(folder / "image.nv", older_image);
    fs::create_hard_link(folder / "image.nv", folder / "written.nv");
    write_file(folder / "other.nv", older_image);

    fail_call(system_call::openat, 1, EACCES);  // the folder refuses the new file
    output_file output((folder / "image.nv").string());
    ASSERT_TRUE(output.is_open());
    ASSERT_TRUE(output.write(newer_image));
    fs::rename(folder / "other.nv", folder / "image.nv");
    fail_call(system_call::fsync, 1, EIO);
    const commit_outcome outcome = output.commit();
    fail_nothing();

    EXPECT_EQ(outcome, commit_outcome::failed);
    EXPECT_EQ(fs::file_size(folder / "written.nv"), 0U);
    EXPECT_TRUE(read_file(folder / "image.nv") == older_image);
}

}  // namespace
}  // namespace simmforge::testing
