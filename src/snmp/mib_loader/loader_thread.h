// The one thread on which MIB modules are loaded. Loads run in the order asked, one at a
// time; each result goes to its callback, on this thread, so the asker never waits.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "snmp/mib_loader/mib_loader.h"

namespace snmp::mib {

class LoaderThread {
 public:
  using Done = std::function<void(LoadResult)>;

  // The process's one loader.
  static LoaderThread& Instance();

  void Load(std::vector<std::string> paths, Done done);

  LoaderThread(const LoaderThread&) = delete;
  LoaderThread& operator=(const LoaderThread&) = delete;
  ~LoaderThread();

 private:
  LoaderThread() = default;
  void Run(std::stop_token stop);

  struct Job {
    std::vector<std::string> paths;
    Done done;
  };
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  std::jthread thread_;  // started by the first load
};

}  // namespace snmp::mib
