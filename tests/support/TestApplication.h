#pragma once

#include <memory>

class QCoreApplication;

namespace pellum::test {

// The application object of a test program: a QApplication in the programs
// that test views, a QCoreApplication in the others. `argc` must outlive it.
std::unique_ptr<QCoreApplication> makeTestApplication(int &argc, char **argv);

} // namespace pellum::test
