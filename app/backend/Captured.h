#pragma once

#include <qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

// A task's value or its failure. Reads started together are each wrapped in
// capture(), then awaited in a fixed order, so the first failure in that order
// is the one reported and no read is left running unobserved.
template <typename T> struct Captured
{
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<Captured<T>> capture(QCoro::Task<T> task)
{
    Captured<T> result;
    try {
        T value = co_await std::move(task);
        result.value = std::move(value);
    } catch (...) {
        result.error = std::current_exception();
    }
    co_return result;
}
