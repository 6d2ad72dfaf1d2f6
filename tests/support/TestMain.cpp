// The main of every test program: a Qt application object (a GUI one for
// the programs that test views, see TestApplication.cpp) around GoogleTest.
#include "support/TestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Views are tested without a display, also when CTest lists the cases.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app = pellum::test::makeTestApplication(argc, argv);
    return RUN_ALL_TESTS();
}
