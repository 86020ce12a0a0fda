#pragma once

// Runs a coroutine to its end on a nested event loop and gives its value or
// rethrows its failure (QCoro's own waitFor never returns when a task throws).

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace velmora::testing {

template <typename T>
T runTask(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr failure;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        result = co_await std::move(task);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = runner();
  if (!done) loop.exec();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace velmora::testing
