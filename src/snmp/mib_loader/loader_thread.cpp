/*
 * Load queues a job under the mutex and wakes Run, which takes jobs from the front and works on
 * them with the mutex released, so callers can queue more meanwhile.
 */
#include "snmp/mib_loader/loader_thread.h"

namespace snmp::mib {

LoaderThread& LoaderThread::Instance() {
  static LoaderThread loader;
  return loader;
}

void LoaderThread::Load(std::vector<std::string> paths, Done done) {
  const std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back({std::move(paths), std::move(done)});
  // Started under the lock, so two first callers cannot both start a thread.
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  wake_.notify_one();
}

LoaderThread::~LoaderThread() {
  // Loads still waiting are dropped; the one running finishes first (jthread's join).
  thread_.request_stop();
}

void LoaderThread::Run(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    LoadResult result = LoadModules(job.paths);
    if (job.done) job.done(std::move(result));
    // Frees the parser's own tree between loads, after the callback has its result.
    ReleaseParser();
  }
}

}  // namespace snmp::mib
