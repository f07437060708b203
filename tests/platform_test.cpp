// The platform layer's promises that hold on every system the tool runs on.
#include "platform.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_lock.hpp"
#include "test_files.hpp"

namespace simmforge::testing {
namespace {

namespace fs = std::filesystem;

// Written in place, an output is locked whole before it is emptied and
// until it is closed, so that a second run on it waits for the first to
// end, and its undo never empties the other run's image.
TEST(output_written_in_place, holds_its_lock_from_its_opening_to_its_close) {
    scratch_folder folder;
    const fs::path image = folder / "image.nv";
    write_file(image, bytes(1000, 0x5A));
    ASSERT_TRUE(another_handle_may_lock(image));  // the probe can take a free lock

    file_handle output = open_output(image.string());
    ASSERT_TRUE(output);
    EXPECT_EQ(fs::file_size(image), 0U);
    EXPECT_FALSE(another_handle_may_lock(image));
    output.reset();
    EXPECT_TRUE(another_handle_may_lock(image));
}

}  // namespace
}  // namespace simmforge::testing
