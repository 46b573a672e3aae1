#pragma once
// Work queued from any thread onto the event-loop thread, run there in the order it was queued.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace shell {

class LoopQueue {
 public:
  using Task = std::function<void()>;

  // The backend's way to have drain() called soon on the loop thread. Called from any thread,
  // at most once per batch of queued work.
  void set_waker(std::function<void()> waker);
  void post(Task task);
  // Loop thread only: runs every queued task, including those queued meanwhile, in order.
  void drain();
  // Loop thread only: waits until a task is queued, then drains.
  void wait_and_drain();

 private:
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Task> tasks_;
  std::function<void()> waker_;
  bool wake_pending_ = false;
};

}  // namespace shell
