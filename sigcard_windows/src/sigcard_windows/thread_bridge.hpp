#pragma once

// The crossing between the UI thread and a worker: a coroutine on the UI
// thread awaits blocking work done on a worker. Work never waits for the UI
// thread: what must happen there (asking the token) happens in the coroutine
// between two pieces of work.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace velmora::sigcard {

// Set on each worker thread of a WorkerThreads: a stop is requested when its
// owner goes away, and the work ends early.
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

}  // namespace velmora::sigcard
