/*
 * Tasks are posted from any thread into a mutex-guarded deque and drained on the loop thread.
 * wake_pending_ makes the waker fire once per batch until drain clears it. The waker runs outside
 * the lock.
 */
#include "shell/loop_queue.hpp"

namespace shell {

void LoopQueue::set_waker(std::function<void()> waker) {
  std::function<void()> wake_now;
  {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
    if (!tasks_.empty() && waker_ && !wake_pending_) {
      wake_pending_ = true;
      wake_now = waker_;
    }
  }
  if (wake_now) wake_now();
}

void LoopQueue::post(Task task) {
  std::function<void()> wake_now;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    queued_.notify_all();
    if (waker_ && !wake_pending_) {
      wake_pending_ = true;
      wake_now = waker_;
    }
  }
  if (wake_now) wake_now();
}

void LoopQueue::drain() {
  for (;;) {
    std::deque<Task> batch;
    {
      std::lock_guard lock(mutex_);
      // Cleared before the emptiness check, so a post racing this drain triggers a fresh wake.
      wake_pending_ = false;
      if (tasks_.empty()) return;
      batch.swap(tasks_);
    }
    // Tasks run outside the lock, so they may post; the outer loop then runs those too.
    for (auto& task : batch) task();
  }
}

void LoopQueue::wait_and_drain() {
  {
    std::unique_lock lock(mutex_);
    queued_.wait(lock, [this] { return !tasks_.empty(); });
  }
  drain();
}

}  // namespace shell
