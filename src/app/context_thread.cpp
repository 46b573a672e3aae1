/*
 * Runs one function on a new POSIX thread with a chosen stack size and name, then blocks until it
 * ends. run_on_own_thread prepares the attributes through ThreadAttr, passes thread_main a
 * ThreadBody that points at the caller's function and name, and joins the thread. Those pointers
 * point into the creator's frame and stay valid only because the creator waits before returning.
 */
#include "app/context_thread.hpp"

#include <pthread.h>
#include <cstring>

namespace app {
namespace {

struct ThreadBody {
  const std::function<void()>* body;
  const char* name;
};

void* thread_main(void* data) {
  auto* start = static_cast<ThreadBody*>(data);
  // Named before the body runs, so nothing it does is seen on an unnamed thread.
  pthread_setname_np(pthread_self(), start->name);
  (*start->body)();
  return nullptr;
}

// Owns one pthread attribute object; it is destroyed only when initialisation succeeded, and
// copying is deleted so it is never destroyed twice.
class ThreadAttr {
 public:
  ThreadAttr() { ok_ = pthread_attr_init(&attr_) == 0; }
  ~ThreadAttr() {
    if (ok_) pthread_attr_destroy(&attr_);
  }
  ThreadAttr(const ThreadAttr&) = delete;
  ThreadAttr& operator=(const ThreadAttr&) = delete;
  bool ok() const { return ok_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool ok_ = false;
};

platform::Error failure(int err) {
  return platform::make_error(
      "unable to create thread with 8MiB stack: " + std::string(std::strerror(err)) +
      " (os error " + std::to_string(err) + ")");
}

}  // namespace

platform::Expected<void> run_on_own_thread(const std::function<void()>& body,
                                           std::size_t stack_size, const char* name) {
  ThreadAttr attr;
  // A failed attribute initialisation is reported as ENOMEM, not with the code that
  // pthread_attr_init returned.
  if (!attr.ok()) return failure(ENOMEM);
  if (int err = pthread_attr_setstacksize(attr.get(), stack_size)) return failure(err);
  ThreadBody data{&body, name};
  pthread_t thread;
  if (int err = pthread_create(&thread, attr.get(), thread_main, &data)) return failure(err);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace app
