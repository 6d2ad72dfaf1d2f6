/*
 * Builds the Qt application object for a test program, its class fixed at compile time by whether
 * PELLUM_TEST_GUI is defined.
 */
#include "support/TestApplication.h"

#ifdef PELLUM_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace pellum::test {

std::unique_ptr<QCoreApplication> makeTestApplication(int &argc, char **argv)
{
    return std::make_unique<TestApplication>(argc, argv);
}

} // namespace pellum::test
