#pragma once

// The two crossings between the UI thread and a worker: a coroutine on the
// UI thread awaits blocking work done on a worker, and blocking work on a
// worker waits for a coroutine run on the UI thread.

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace velmora::sigcard {

// `co_await runOnWorker<T>(work, context)`: runs `work` on a thread of its own;
// the awaiting coroutine resumes on the thread of `context` with its value or
// failure. The event loop of that thread keeps running meanwhile.
template <typename T>
class WorkerAwaitable {
 public:
  WorkerAwaitable(std::function<T()> work, QObject* context)
      : work_(std::move(work)), context_(context) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> caller) {
    // The awaitable lives in the suspended coroutine's frame until it resumes.
    std::thread([this, caller, context = context_] {
      try {
        result_.emplace(work_());
      } catch (...) {
        failure_ = std::current_exception();
      }
      QMetaObject::invokeMethod(context.data(), [caller] { caller.resume(); },
                                Qt::QueuedConnection);
    }).detach();
  }
  T await_resume() {
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*result_);
  }

 private:
  std::function<T()> work_;
  QPointer<QObject> context_;
  std::optional<T> result_;
  std::exception_ptr failure_;
};

template <typename T>
WorkerAwaitable<T> runOnWorker(std::function<T()> work, QObject* context) {
  return WorkerAwaitable<T>(std::move(work), context);
}

namespace detail {

template <typename T>
QCoro::Task<void> fulfil(std::function<QCoro::Task<T>()> make,
                         std::shared_ptr<std::promise<T>> promise) {
  try {
    promise->set_value(co_await make());
  } catch (...) {
    promise->set_exception(std::current_exception());
  }
}

}  // namespace detail

// Called on a worker: runs the coroutine that `make` starts on the thread of
// `context` and blocks until it ends, giving its value or rethrowing its
// failure. Should the UI thread go away first, fails with std::future_error.
template <typename T>
T awaitOnThreadOf(QObject* context, std::function<QCoro::Task<T>()> make) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  // Only the posted call holds the promise: if it is dropped unrun, the
  // promise breaks and the worker is released.
  QMetaObject::invokeMethod(
      context, [make = std::move(make), promise = std::move(promise)]() mutable {
        detail::fulfil<T>(std::move(make), std::move(promise));
      },
      Qt::QueuedConnection);
  return result.get();
}

}  // namespace velmora::sigcard
