/*
 * Passes actions from a worker to the window thread through one locked queue of pointers. A
 * request that is waited for lives on the worker's stack; a posted one lives on the heap and is
 * freed once served. Actions run with the lock released, so more can be queued meanwhile.
 */
#include "run/HandOff.h"

namespace zelmor {

HandOff::~HandOff() {
  // Posted actions that no window thread served; a worker waiting in Run never outlives
  // its hand-off.
  for (Request* request : queue_) {
    if (request->owned != nullptr) delete request;
  }
}

void HandOff::Run(const std::function<void()>& action) {
  Request request{&action, false, nullptr};
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(&request);
  }
  changed_.notify_all();
  if (notifier_) notifier_();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return request.done; });
}

void HandOff::Post(std::function<void()> action) {
  auto request = std::make_unique<Request>();
  request->owned = std::make_unique<std::function<void()>>(std::move(action));
  request->action = request->owned.get();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(request.release());
  }
  changed_.notify_all();
  if (notifier_) notifier_();
}

void HandOff::ServeOne(std::unique_lock<std::mutex>& lock) {
  Request* request = queue_.front();
  queue_.pop_front();
  lock.unlock();
  std::exception_ptr error;
  try {
    (*request->action)();
  } catch (...) {
    // The worker must not wait for ever; the error goes on to the window thread's caller.
    error = std::current_exception();
  }
  lock.lock();
  if (request->owned != nullptr) {
    delete request;
  } else {
    // The request sits in Run's frame, which may be gone once the lock is released, so it is not
    // touched after this.
    request->done = true;
    changed_.notify_all();
  }
  if (error) {
    lock.unlock();
    std::rethrow_exception(error);
  }
}

void HandOff::ServePending() {
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) ServeOne(lock);
}

void HandOff::ServeUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      ServeOne(lock);
      continue;
    }
    // Tested only with the queue empty, so actions already handed over are served first.
    if (done()) return;
    changed_.wait(lock);
  }
}

// Passing through the lock closes the gap between ServeUntil's test and its wait, where a
// notification would be lost. Change what `done` reads before calling this.
void HandOff::Wake() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

}  // namespace zelmor
