#pragma once

// Awaiting a task to its end, whichever way it ends: its value or the
// exception it threw, as it was thrown (a caller that asks what kind of
// failure it was, a cancellation say, still can). The awaiting coroutine
// decides what the failure becomes after it has looked at itself again
// (is its owner still there, is this still its run); written out, that is
// a try block around the co_await and a catch that stores the exception.

#include <QCoro/QCoroTask>

#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pellum::platform {

// Exactly one of the two is set.
template <typename T> struct Settled {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Settled<void> {
    std::exception_ptr error;
};

// A task that never throws: it holds the end of `task`. Built beforehand
// and moved in (`co_await settled(std::move(task))`): g++ 12 destroys some
// temporaries of a co_await expression twice.
template <typename T> QCoro::Task<Settled<T>> settled(QCoro::Task<T> task)
{
    Settled<T> end;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            // Not emplace(co_await task): the same fault of g++ 12.
            T value = co_await task;
            end.value.emplace(std::move(value));
        }
    } catch (...) {
        // Not dropped: the caller holds it and hands it on or shows it.
        end.error = std::current_exception();
    }
    co_return end;
}

template <typename Start> struct StartedTask;
template <typename T> struct StartedTask<QCoro::Task<T>> {
    using Value = T;
};

// The same for a task that `start` makes: a failure before the task is
// made (a missing vault, a hook that throws at once) settles it too.
template <typename Start>
    requires std::invocable<Start &>
QCoro::Task<Settled<typename StartedTask<std::invoke_result_t<Start &>>::Value>> settled(Start start)
{
    using T = typename StartedTask<std::invoke_result_t<Start &>>::Value;
    std::optional<QCoro::Task<T>> task;
    try {
        task.emplace(start());
    } catch (...) {
        // Not dropped: the caller holds it and hands it on or shows it.
        Settled<T> end;
        end.error = std::current_exception();
        co_return end;
    }
    Settled<T> end = co_await settled(std::move(*task));
    co_return end;
}

} // namespace pellum::platform
