// Units made ahead on threads: each made once, the follower seeing every
// unit said once and in the order said, before the reader may take it, and
// the reader's units given back as they were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "read_ahead.hpp"

namespace simmforge::testing {
namespace {

// A unit's bytes, by hand: its number, then its number three times over.
std::vector<std::uint8_t> unit_bytes(std::uint64_t unit) {
    return {static_cast<std::uint8_t>(unit), static_cast<std::uint8_t>(3 * unit)};
}

// Counts the units made and records what the follower saw, on whatever
// thread; unit `failing` fails its checks.
class units {
public:
    explicit units(std::uint64_t failing = 99) : failing_(failing) {}

    std::function<read_ahead::unit_maker()> maker() {
        return [this] {
            return [this](std::uint64_t unit, std::vector<std::uint8_t>& out) {
                const std::lock_guard lock(mutex_);
                ++made_[unit];
                out = unit_bytes(unit);
                return unit != failing_;
            };
        };
    }
    read_ahead::unit_follower follower() {
        return [this](std::uint64_t unit, bool good, const std::vector<std::uint8_t>& bytes) {
            const std::lock_guard lock(mutex_);
            EXPECT_EQ(bytes, unit_bytes(unit));
            EXPECT_EQ(good, unit != failing_);
            followed_.push_back(unit);
        };
    }
    std::map<std::uint64_t, int> made() {
        const std::lock_guard lock(mutex_);
        return made_;
    }
    std::vector<std::uint64_t> followed() {
        const std::lock_guard lock(mutex_);
        return followed_;
    }

private:
    const std::uint64_t failing_;
    std::mutex mutex_;
    std::map<std::uint64_t, int> made_;
    std::vector<std::uint64_t> followed_;
};

// Takes `unit` and checks its bytes and that the follower has seen it.
void expect_taken(read_ahead& ahead, units& made, std::uint64_t unit, bool good = true) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(ahead.take(unit, out), std::optional(good)) << unit;
    EXPECT_EQ(out, unit_bytes(unit)) << unit;
    const std::vector<std::uint64_t> followed = made.followed();
    EXPECT_NE(std::find(followed.begin(), followed.end(), unit), followed.end()) << unit;
}

std::map<std::uint64_t, int> once_each(std::uint64_t first, std::uint64_t last) {
    std::map<std::uint64_t, int> once;
    for (std::uint64_t unit = first; unit <= last; ++unit) once[unit] = 1;
    return once;
}

std::vector<std::uint64_t> in_order(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> order;
    for (std::uint64_t unit = first; unit <= last; ++unit) order.push_back(unit);
    return order;
}

// The reader's units and the follower's alone, through a window smaller
// than what is said.
TEST(read_ahead, makes_each_unit_once_for_the_reader_and_the_follower) {
    units made;
    {
        read_ahead ahead(3, 4, made.maker(), made.follower());
        ASSERT_TRUE(ahead.will_pass(0, 2));
        ASSERT_TRUE(ahead.will_take(3, 5));
        ASSERT_TRUE(ahead.will_pass(6, 6));
        ASSERT_TRUE(ahead.will_take(7, 11));
        for (const std::uint64_t unit : {3, 4, 5, 7, 8, 9, 10, 11}) expect_taken(ahead, made, unit);
        ahead.finish();
        EXPECT_EQ(made.followed(), in_order(0, 11));
    }
    EXPECT_EQ(made.made(), once_each(0, 11));
}

// What the reader skips, and what it never takes, the follower still
// sees, in order; a unit that fails is given back as failed to both.
TEST(read_ahead, lets_the_follower_see_what_the_reader_skips) {
    units made(4);
    {
        read_ahead ahead(2, 3, made.maker(), made.follower());
        ASSERT_TRUE(ahead.will_take(0, 9));
        expect_taken(ahead, made, 0);
        expect_taken(ahead, made, 4, false);
        expect_taken(ahead, made, 8);  // past the window
        ahead.finish();
        EXPECT_EQ(made.followed(), in_order(0, 9));
    }
    EXPECT_EQ(made.made(), once_each(0, 9));
}

// A unit not said, or one the reader has passed, is the reader's to make;
// one said twice is made twice.
TEST(read_ahead, gives_nothing_for_a_unit_not_said) {
    units made;
    read_ahead ahead(2, 4, made.maker(), made.follower());
    std::vector<std::uint8_t> out;
    EXPECT_EQ(ahead.take(1, out), std::nullopt);  // nothing said yet
    ASSERT_TRUE(ahead.will_take(2, 3));
    ASSERT_TRUE(ahead.will_take(3, 4));  // 3 is taken once
    ASSERT_TRUE(ahead.will_take(2, 2));
    EXPECT_EQ(ahead.take(9, out), std::nullopt);
    for (const std::uint64_t unit : {2, 3, 4, 2}) expect_taken(ahead, made, unit);
    EXPECT_EQ(ahead.take(3, out), std::nullopt);
    ahead.finish();
    EXPECT_EQ(made.followed(), (std::vector<std::uint64_t>{2, 3, 4, 2}));
}

// Without a follower, what the reader skips is made at most once, and
// what it takes is given back as it was made.
TEST(read_ahead, without_a_follower_makes_what_is_skipped_once_at_most) {
    units made;
    {
        read_ahead ahead(2, 3, made.maker());
        ASSERT_TRUE(ahead.will_take(0, 19));
        for (const std::uint64_t unit : {0, 10, 19}) {
            std::vector<std::uint8_t> out;
            EXPECT_EQ(ahead.take(unit, out), std::optional(true));
            EXPECT_EQ(out, unit_bytes(unit));
        }
    }
    for (const auto& [unit, count] : made.made()) EXPECT_EQ(count, 1) << unit;
    EXPECT_EQ(made.made().count(0) + made.made().count(10) + made.made().count(19), 3U);
}

}  // namespace
}  // namespace simmforge::testing
