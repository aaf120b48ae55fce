/*
 * Runs worker bodies on detached threads and keeps the state of each in one process-wide list
 * until its body has ended. The handle, the thread and the list share ownership of that state, so
 * a handle stays usable after its thread is gone. Stopping is cooperative: the request travels
 * through the body's stop token, and StopAllWorkers sleeps until the list is empty.
 */
#include "komumikacna/workers/worker.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace komumikacna {

struct WorkerHandle::State {
  std::stop_source stop;
  std::atomic<bool> running{true};
};

namespace {

struct Registry {
  std::mutex lock;
  std::condition_variable ended;
  std::list<std::shared_ptr<WorkerHandle::State>> running;
};

// Never destroyed: detached workers may still end while the process exits.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

}  // namespace

void WorkerHandle::RequestStop() {
  if (state_) state_->stop.request_stop();
}

bool WorkerHandle::Running() const { return state_ && state_->running.load(); }

WorkerHandle LaunchWorker(std::function<void(std::stop_token)> body) {
  auto state = std::make_shared<WorkerHandle::State>();
  Registry& registry = TheRegistry();
  std::list<std::shared_ptr<WorkerHandle::State>>::iterator position;
  {
    // The entry goes in before the thread starts, so a StopAllWorkers right after the launch sees
    // it. List iterators survive other insertions and erasures, which lets the thread erase its
    // own entry later.
    std::lock_guard guard(registry.lock);
    position = registry.running.insert(registry.running.end(), state);
  }
  std::thread([state, position, body = std::move(body)]() mutable {
    body(state->stop.get_token());
    body = nullptr;  // the worker object dies here, on its own thread
    Registry& owner = TheRegistry();
    std::lock_guard guard(owner.lock);
    state->running = false;
    owner.running.erase(position);
    owner.ended.notify_all();
  }).detach();
  return WorkerHandle(state);
}

bool StopAllWorkers(std::chrono::milliseconds wait) {
  Registry& registry = TheRegistry();
  std::unique_lock guard(registry.lock);
  for (const auto& state : registry.running) state->stop.request_stop();
  return registry.ended.wait_for(guard, wait, [&] { return registry.running.empty(); });
}

}  // namespace komumikacna
