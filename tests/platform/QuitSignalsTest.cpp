/*
 * Raises real SIGTERM and SIGINT in the test process and checks that each one reaches the received
 * signal and ends the Qt event loop with code 0, and that a second live QuitSignals is refused
 * with an exception.
 */
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using pellum::platform::QuitSignals;

TEST(QuitSignals, TermAndIntEndTheEventLoopThroughAnOrdinaryQuit)
{
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);

    for (const int signalNumber : { SIGTERM, SIGINT }) {
        std::vector<int> received;
        int aboutToQuit = 0;
        {
            QuitSignals quit;
            QObject::connect(&quit, &QuitSignals::received, [&](int s) { received.push_back(s); });
            const QMetaObject::Connection watch
                = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] { ++aboutToQuit; });
            // A zero timer fires only once exec() runs, so the signal arrives inside the loop.
            QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
            QTimer guard;
            guard.setSingleShot(true);
            // Code 2 tells a timeout from an ordinary quit, and a lost signal cannot hang the
            // test.
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
            guard.start(10000);
            const int code = QCoreApplication::exec();
            // The application outlives this round, but the lambda refers to this round's counter.
            QObject::disconnect(watch);
            EXPECT_EQ(code, 0) << signalNumber;
        }
        EXPECT_EQ(received, std::vector<int> { signalNumber });
        EXPECT_EQ(aboutToQuit, 1) << signalNumber;
    }

    // The previous handler is back once the object is gone.
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(QuitSignals, OnlyOneAtATime)
{
    QuitSignals first;
    EXPECT_THROW(QuitSignals second, std::logic_error);
}
