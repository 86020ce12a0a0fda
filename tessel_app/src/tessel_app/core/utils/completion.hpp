/*
 * Parks awaiting coroutines in waiters_ until complete() resumes them; later ones pass straight
 * through await_ready().
 */
#pragma once

// A one-shot "done" that coroutines on the same thread can await.

#include <coroutine>
#include <functional>
#include <utility>
#include <vector>

namespace velmora::tessel {

class Completion {
 public:
  bool done() const { return done_; }
  void complete() {
    // The flag is set and the list emptied before resuming, so a coroutine that awaits again
    // neither suspends nor disturbs the loop.
    done_ = true;
    for (std::coroutine_handle<> waiter : std::exchange(waiters_, {})) waiter.resume();
  }

  struct Awaiter {
    Completion& completion;
    bool await_ready() const noexcept { return completion.done_; }
    void await_suspend(std::coroutine_handle<> caller) { completion.waiters_.push_back(caller); }
    void await_resume() const noexcept {}
  };
  Awaiter operator co_await() { return Awaiter{*this}; }

 private:
  bool done_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace velmora::tessel
