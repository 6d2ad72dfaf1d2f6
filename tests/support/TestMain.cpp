// The main of every test program: a Qt application object (a GUI one for
// the programs that test views, see TestApplication.cpp) around GoogleTest.
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

namespace {

// CTest runs a program as GoogleTest shards. Cases that start this program
// again to run one case in a process of its own must not hand the shard on,
// or the inner run picks its share of that one case: nothing. GoogleTest has
// chosen the shard's cases by the time the program starts.
class ForgetTheShard final : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest &) override
    {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
    }
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetTheShard);
    // Views are tested without a display, also when CTest lists the cases.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app = pellum::test::makeTestApplication(argc, argv);
    return RUN_ALL_TESTS();
}
