// The sharing soak on a few short seeds: two accounts editing shared notes
// under faults, leaving, rejoining and ending them lose no edit and leave
// no note in two places. `pellum-soak` runs it long.
#include "sync/SharingSoak.h"

#include <gtest/gtest.h>

namespace pellum {
namespace {

class SharingSoak : public ::testing::TestWithParam<std::uint64_t> { };

TEST_P(SharingSoak, TwoAccountsUnderFaultsLoseNoEditAndKeepEachNoteInOnePlace)
{
    soak::SharingOptions options;
    options.seed = GetParam();
    options.operations = 60;
    const soak::SharingReport report = soak::runSharing(options);
    const std::string details
        = report.summary().toStdString() + report.problems.join(QLatin1Char('\n')).toStdString();
    // The run did meet what it is about.
    EXPECT_GT(report.faults, 0) << details;
    EXPECT_GT(report.created, 0) << details;
    EXPECT_GT(report.edits, 0) << details;
    EXPECT_EQ(report.operations, options.operations);
    EXPECT_TRUE(report.clean()) << details;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SharingSoak, ::testing::Values(1, 2, 3));

} // namespace
} // namespace pellum
