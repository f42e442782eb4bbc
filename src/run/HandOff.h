#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace zelmor {

// Runs actions of the worker on the window thread, in the order handed over, while the
// worker waits for each. The window thread carries them out from its event loop
// (ServePending, prompted by the notifier) and from inside its waits for the worker
// (ServeUntil), so a worker blocked in a hand-off can always finish.
class HandOff {
 public:
  HandOff() = default;
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;
  ~HandOff();

  // Worker side: runs `action` on the window thread and returns once it has run.
  void Run(const std::function<void()>& action);
  // Worker side: queues `action` for the window thread and returns at once. For what
  // only shows progress, where the worker has no reason to wait for the window.
  void Post(std::function<void()> action);

  // Window side: carries out every action handed over so far.
  void ServePending();
  // Window side: carries out actions until `done` holds. `done` is tested under the
  // hand-off's lock whenever an action has run or Wake is called.
  void ServeUntil(const std::function<bool()>& done);
  // Makes ServeUntil test its condition again.
  void Wake();

  // Called on the worker thread each time an action is handed over, so that an event
  // loop can schedule ServePending. Set it before any worker starts.
  void SetNotifier(std::function<void()> notifier) { notifier_ = std::move(notifier); }

 private:
  struct Request {
    const std::function<void()>* action;
    bool done = false;
    // Set for a posted action: the request owns it and nobody waits for it.
    std::unique_ptr<std::function<void()>> owned;
  };
  void ServeOne(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request*> queue_;
  std::function<void()> notifier_;
};

}  // namespace zelmor
