#pragma once

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

// Runs a task to its end in a local event loop (tests only). Works for results without a
// default constructor, such as Result<T>.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    auto wrapped = [](QCoro::Task<T> t) -> QCoro::Task<std::optional<T>> { co_return co_await std::move(t); };
    return *QCoro::waitFor(wrapped(std::move(task)));
}
