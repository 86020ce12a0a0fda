#pragma once

// The two crossings between the UI thread and a worker: a coroutine on the
// UI thread awaits blocking work done on a worker, and blocking work on a
// worker waits for a coroutine run on the UI thread.

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

namespace velmora::sigcard {

// Set on each worker thread of a WorkerThreads: a stop is requested when its
// owner goes away, and a worker waiting for the UI thread then gives up.
inline thread_local std::stop_token workerStopToken;

// The worker threads of one owner, joined when the owner goes away. A thread
// only ever touches state it shares with its awaitable through a shared_ptr,
// never the awaiting coroutine's frame, so an owner may outlive or predecease
// any awaiting coroutine.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { joinAll(); }

  template <typename F>
  void start(F&& body) {
    pruneFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back(
        Entry{std::jthread([body = std::forward<F>(body), done](std::stop_token stop) mutable {
                workerStopToken = stop;
                body();
                done->store(true);
              }),
              done});
  }
  void joinAll() {
    for (Entry& entry : threads_) entry.thread.request_stop();
    for (Entry& entry : threads_) {
      if (entry.thread.joinable()) entry.thread.join();
    }
    threads_.clear();
  }

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void pruneFinished() {
    std::erase_if(threads_, [](Entry& entry) {
      if (!entry.done->load()) return false;
      entry.thread.join();
      return true;
    });
  }
  std::vector<Entry> threads_;
};

// `co_await runOnWorker<T>(work, context, threads)`: runs `work` on a thread
// kept by `threads`; the awaiting coroutine resumes on the thread of `context`
// with the value or failure. The event loop keeps running meanwhile. When the
// coroutine is destroyed first, or `context` is, nothing is resumed.
template <typename T>
class WorkerAwaitable {
 public:
  WorkerAwaitable(std::function<T()> work, QObject* context, WorkerThreads& threads)
      : shared_(std::make_shared<Shared>()), context_(context), threads_(threads) {
    shared_->work = std::move(work);
  }
  WorkerAwaitable(const WorkerAwaitable&) = delete;
  WorkerAwaitable& operator=(const WorkerAwaitable&) = delete;
  WorkerAwaitable(WorkerAwaitable&&) noexcept = default;
  // Destroyed with the coroutine frame, on the context's thread: a resume
  // posted after this must not run. (A moved-from awaitable holds nothing.)
  ~WorkerAwaitable() {
    if (shared_ && shared_->caller) shared_->abandoned = true;
  }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> caller) {
    shared_->caller = caller;
    threads_.start([shared = shared_, context = context_] {
      try {
        shared->result.emplace(shared->work());
      } catch (...) {
        shared->failure = std::current_exception();
      }
      if (!context.isNull()) {
        QMetaObject::invokeMethod(
            context.data(),
            [shared] {
              if (!shared->abandoned) shared->caller.resume();
            },
            Qt::QueuedConnection);
      }
    });
  }
  T await_resume() {
    if (shared_->failure) std::rethrow_exception(shared_->failure);
    return std::move(*shared_->result);
  }

 private:
  struct Shared {
    std::function<T()> work;
    std::optional<T> result;
    std::exception_ptr failure;
    std::coroutine_handle<> caller;
    bool abandoned = false;  // read and written on the context's thread only
  };
  std::shared_ptr<Shared> shared_;
  QPointer<QObject> context_;
  WorkerThreads& threads_;
};

template <typename T>
WorkerAwaitable<T> runOnWorker(std::function<T()> work, QObject* context, WorkerThreads& threads) {
  return WorkerAwaitable<T>(std::move(work), context, threads);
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
// failure. Should the UI thread go away first, fails with std::future_error;
// should the worker's owner go away, fails with std::runtime_error.
template <typename T>
T awaitOnThreadOf(QObject* context, std::function<QCoro::Task<T>()> make) {
  if (workerStopToken.stop_requested()) {
    throw std::runtime_error("The signing was abandoned: the token platform was closed");
  }
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  // Only the posted call holds the promise: if it is dropped unrun, the
  // promise breaks and the worker is released.
  QMetaObject::invokeMethod(
      context,
      [make = std::move(make), promise = std::move(promise)]() mutable {
        detail::fulfil<T>(std::move(make), std::move(promise));
      },
      Qt::QueuedConnection);
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (workerStopToken.stop_requested()) {
      throw std::runtime_error("The signing was abandoned: the token platform was closed");
    }
  }
  return result.get();
}

}  // namespace velmora::sigcard
