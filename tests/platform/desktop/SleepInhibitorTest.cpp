#include "platform/desktop/SleepInhibitor.h"

#include <gtest/gtest.h>

namespace pellum::platform {
namespace {

// Without logind (or without any system bus) the lock is only bookkeeping;
// with it, the descriptor is held and given back. Either way one acquire
// and one release, however often they are called.
TEST(SleepInhibitor, HeldOnceAndReleasedAgain)
{
    LogindSleepInhibitor inhibitor;
    EXPECT_FALSE(inhibitor.held());
    inhibitor.release(); // nothing held: nothing happens
    inhibitor.acquire(QStringLiteral("Ses kaydı"));
    EXPECT_TRUE(inhibitor.held());
    inhibitor.acquire(QStringLiteral("Ses kaydı"));
    EXPECT_TRUE(inhibitor.held());
    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
}

} // namespace
} // namespace pellum::platform
