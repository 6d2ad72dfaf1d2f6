#include "platform/Settled.h"

#include <QCoro/QCoroTimer>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

using namespace pellum;
using namespace pellum::platform;
using namespace std::chrono_literals;

namespace {

// A failure whose kind and data the caller reads, as a cancellation or a
// server's answer is read: it must come back as it was thrown.
struct Refusal : std::exception {
    explicit Refusal(int answered)
        : status(answered)
    { }
    const char *what() const noexcept override { return "refused"; }
    int status;
};

// How a task ends: at once, or after it has waited on the event loop.
enum class When { atOnce, afterWaiting };

QCoro::Task<void> pause(When when)
{
    if (when == When::afterWaiting)
        co_await QCoro::sleepFor(1ms);
}

QCoro::Task<QString> word(When when, QString text)
{
    co_await pause(when);
    co_return text;
}

QCoro::Task<QString> refusedWord(When when, int status)
{
    co_await pause(when);
    throw Refusal(status);
}

QCoro::Task<void> done(When when, std::shared_ptr<int> runs)
{
    co_await pause(when);
    ++*runs;
}

QCoro::Task<void> thrownNumber(When when)
{
    co_await pause(when);
    throw 7; // not a std::exception: nothing may slice or wrap it
}

// The status of the refusal the error holds, or -1 for any other kind.
int refusalStatus(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Refusal &refusal) {
        return refusal.status;
    } catch (...) {
        return -1;
    }
}

class SettledTest : public ::testing::TestWithParam<When> { };

TEST_P(SettledTest, aTaskWithAValueSettlesWithThatValueAndNoError)
{
    QCoro::Task<QString> task = word(GetParam(), QStringLiteral("defter"));
    const Settled<QString> end = QCoro::waitFor(settled(std::move(task)));
    EXPECT_FALSE(end.error);
    ASSERT_TRUE(end.value.has_value());
    EXPECT_EQ(*end.value, QStringLiteral("defter"));
}

TEST_P(SettledTest, aFailedTaskSettlesWithItsOwnExceptionAndNoValue)
{
    QCoro::Task<QString> task = refusedWord(GetParam(), 409);
    const Settled<QString> end = QCoro::waitFor(settled(std::move(task)));
    EXPECT_FALSE(end.value.has_value());
    ASSERT_TRUE(end.error);
    // The caller tells the kinds apart as a catch clause would.
    EXPECT_EQ(refusalStatus(end.error), 409);
}

TEST_P(SettledTest, aVoidTaskSettlesOnceWithOrWithoutAnError)
{
    auto runs = std::make_shared<int>(0);
    QCoro::Task<void> task = done(GetParam(), runs);
    const Settled<void> finished = QCoro::waitFor(settled(std::move(task)));
    EXPECT_FALSE(finished.error);
    EXPECT_EQ(*runs, 1);

    QCoro::Task<void> failing = thrownNumber(GetParam());
    const Settled<void> failed = QCoro::waitFor(settled(std::move(failing)));
    ASSERT_TRUE(failed.error);
    try {
        std::rethrow_exception(failed.error);
    } catch (int number) {
        EXPECT_EQ(number, 7);
    } catch (...) {
        ADD_FAILURE() << "the thrown int came back as another kind";
    }
}

TEST_P(SettledTest, aStartThatMakesTheTaskIsCalledOnceAndItsTaskSettles)
{
    int starts = 0;
    const When when = GetParam();
    const Settled<QString> end = QCoro::waitFor(settled([&] {
        ++starts;
        return refusedWord(when, 404);
    }));
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(end.value.has_value());
    EXPECT_EQ(refusalStatus(end.error), 404);

    const Settled<QString> worded = QCoro::waitFor(settled([&] { return word(when, QStringLiteral("not")); }));
    EXPECT_FALSE(worded.error);
    EXPECT_EQ(worded.value.value_or(QString()), QStringLiteral("not"));
}

INSTANTIATE_TEST_SUITE_P(Ends, SettledTest, ::testing::Values(When::atOnce, When::afterWaiting),
    [](const ::testing::TestParamInfo<When> &end) {
        return std::string(end.param == When::atOnce ? "atOnce" : "afterWaiting");
    });

// A start that throws before it has made a task (a missing vault, a hook
// that refuses at once) settles the same way as a task that fails.
TEST(SettledStartTest, aStartThatThrowsSettlesWithItsException)
{
    const Settled<void> end = QCoro::waitFor(settled([]() -> QCoro::Task<void> { throw Refusal(423); }));
    EXPECT_EQ(refusalStatus(end.error), 423);

    const Settled<QString> valued
        = QCoro::waitFor(settled([]() -> QCoro::Task<QString> { throw std::runtime_error("no vault"); }));
    EXPECT_FALSE(valued.value.has_value());
    ASSERT_TRUE(valued.error);
    EXPECT_EQ(refusalStatus(valued.error), -1);
}

} // namespace
