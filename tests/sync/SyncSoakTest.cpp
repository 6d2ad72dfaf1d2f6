// The three-device soak on a few seeds, against the standard server, one
// that never says "alreadyAccepted" and one that lies about pushes: every
// run must end with the devices and the server agreeing, no saved edit
// lost, no conflict copy without a concurrent change (copies of our own
// version only where the server cannot tell us), no deleted item back, and
// no other problem seen. `./dev soak` runs it long.
#include "Soak.h"

#include <gtest/gtest.h>

#include <tuple>

namespace pellum {
namespace {

class SyncSoak : public ::testing::TestWithParam<std::tuple<soak::ServerMode, std::uint64_t>> { };

TEST_P(SyncSoak, ThreeDevicesUnderFaultsAndKillsLoseNothing)
{
    soak::Options options;
    options.server = std::get<0>(GetParam());
    options.seed = std::get<1>(GetParam());
    options.operations = 150;
    const soak::Report report = soak::run(options);
    const std::string details = report.summary().toStdString() + report.problems.join(QLatin1Char('\n')).toStdString();
    // The run did meet what it is about.
    EXPECT_GT(report.faults - report.kills, 0) << details;
    EXPECT_GE(report.operations, options.operations);
    EXPECT_GT(report.edits, 0) << details;
    EXPECT_GT(report.acknowledged, 0) << details;
    if (options.server == soak::ServerMode::hostile) {
        EXPECT_GT(report.lies, 0) << details;
    }
    EXPECT_TRUE(report.problems.isEmpty()) << details;
    EXPECT_TRUE(report.clean()) << details;
}

INSTANTIATE_TEST_SUITE_P(Standard, SyncSoak,
    ::testing::Combine(::testing::Values(soak::ServerMode::standard), ::testing::Values(1, 2, 3, 4, 5, 6, 8)));
INSTANTIATE_TEST_SUITE_P(WithoutAlreadyAccepted, SyncSoak,
    ::testing::Combine(::testing::Values(soak::ServerMode::withoutAlreadyAccepted), ::testing::Values(11, 12)));
INSTANTIATE_TEST_SUITE_P(
    Hostile, SyncSoak, ::testing::Combine(::testing::Values(soak::ServerMode::hostile), ::testing::Values(21, 22)));

} // namespace
} // namespace pellum
