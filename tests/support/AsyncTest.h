#pragma once

// Running QCoro tasks to their end from a test: the task runs in a nested
// event loop, and its exception, if any, comes back to the test.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

namespace pellum::test {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void> {
    bool done = false;
    std::exception_ptr error;
};

// A task that never fails: it holds the value or the exception of `task`.
template <typename T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.done = true;
        } else {
            // Not emplace(co_await task): g++ 12 destroys some temporaries of
            // a co_await expression twice.
            T value = co_await task;
            outcome.value.emplace(std::move(value));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Runs the task to its end: returns its value or rethrows its exception.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    Outcome<T> outcome = QCoro::waitFor(capture(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Runs the event loop until the condition holds or the time is up; returns
// whether it holds.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(timeout.count()))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace pellum::test
