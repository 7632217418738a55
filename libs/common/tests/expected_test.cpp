/*
 * Checks that Expected can be built directly from a value or an error, tests true only on success,
 * and accepts a value convertible to its own type. The void form is a success when
 * default-constructed.
 */
#include "common/expected.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using common::Expected;

// The virtual destructor makes Base polymorphic, which dynamic_cast needs, and lets a unique_ptr
// to Base destroy a Derived correctly.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};

TEST(Expected, HoldsValueOrError) {
    Expected<int, std::string> good = 3;
    Expected<int, std::string> bad = std::string("nope");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "nope");
}

TEST(Expected, TakesAnOwnedDerivedObjectAsItsBase) {
    // Driver openers return their own type; the result type names the interface.
    Expected<std::unique_ptr<Base>, std::string> opened = std::make_unique<Derived>();
    ASSERT_TRUE(opened);
    EXPECT_NE(dynamic_cast<Derived*>(opened->get()), nullptr);
}

TEST(Expected, VoidOnlySucceedsOrFails) {
    Expected<void, std::string> done;
    Expected<void, std::string> failed = std::string("broken");
    EXPECT_TRUE(done);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "broken");
}

}  // namespace
