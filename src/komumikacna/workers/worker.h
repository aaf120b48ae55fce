// The one worker pattern: a worker object runs on its own detached thread, polls its stop
// request between waits and is destroyed on that thread when its run ends (its destructor
// posts the idle code). The window keeps only a WorkerHandle to ask it to stop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

namespace komumikacna {

class WorkerHandle {
 public:
  struct State;
  WorkerHandle() = default;
  explicit WorkerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Asks the worker to stop; it notices at its next poll. No effect once it has ended.
  void RequestStop();
  bool Running() const;

 private:
  std::shared_ptr<State> state_;
};

// Runs body(stop_token) on a new detached thread that every other worker can be told about.
WorkerHandle LaunchWorker(std::function<void(std::stop_token)> body);

// Asks every running worker to stop and waits up to `wait` for all of them to end; true
// when none is left.
bool StopAllWorkers(std::chrono::milliseconds wait);

// Creates the worker (not yet running) here, then runs worker->Execute(stop_token) on its
// own thread and destroys it there, so its destructor's idle code follows everything it posted.
template <class Worker, class... Args>
WorkerHandle StartWorker(Args&&... args) {
  std::shared_ptr<Worker> worker = std::make_shared<Worker>(std::forward<Args>(args)...);
  return LaunchWorker([owned = std::move(worker)](std::stop_token stop) mutable {
    owned->Execute(stop);
    owned.reset();
  });
}

}  // namespace komumikacna
