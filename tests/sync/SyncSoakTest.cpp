// The three-device soak on a few seeds: every run must end with the devices
// and the server agreeing, no saved edit lost, no conflict copy without a
// concurrent change and no deleted item back. `./dev soak` runs it long.
#include "Soak.h"

#include <gtest/gtest.h>

namespace pellum {
namespace {

class SyncSoak : public ::testing::TestWithParam<std::uint64_t> { };

TEST_P(SyncSoak, ThreeDevicesUnderFaultsAndKillsLoseNothing)
{
    soak::Options options;
    options.seed = GetParam();
    options.operations = 150;
    const soak::Report report = soak::run(options);
    const std::string details = report.summary().toStdString() + report.problems.join(QLatin1Char('\n')).toStdString();
    // The run did meet what it is about.
    EXPECT_GT(report.faults - report.kills, 0);
    EXPECT_GE(report.operations, options.operations);
    EXPECT_TRUE(report.clean()) << details;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncSoak, ::testing::Values(1, 2, 3, 4, 5, 6, 8));

} // namespace
} // namespace pellum
