#pragma once

#include <QEventLoop>

#include <qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to its end in a nested event loop and gives its result, or rethrows
// its exception (QCoro::waitFor never returns when the task throws).
namespace AwaitTaskDetail {
template <typename T>
QCoro::Task<> run(QCoro::Task<T> *task, std::optional<T> *result, std::exception_ptr *error, bool *done,
                  QEventLoop *loop)
{
    try {
        result->emplace(co_await *task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> runVoid(QCoro::Task<> *task, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        co_await *task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace AwaitTaskDetail

template <typename T> T awaitTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        AwaitTaskDetail::runVoid(&task, &error, &done, &loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        AwaitTaskDetail::run(&task, &result, &error, &done, &loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// The exception a task ends with (nullptr when it succeeds).
template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
