// An outlet for the trap receiver and the push server that keeps a copy of every record, for
// the test's thread to read and wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "komumikacna/events/event_sink.h"

namespace testing_support {

struct CopiedTrap {
  std::string agent;
  int agent_port = 0;
  int version = 0;
  std::string community, context_name, user_name, security;
  bool authenticated = false;
  std::string trap_oid;
  std::vector<snmp::Varbind> varbinds;
};

struct CopiedPush {
  std::string sender, device, key, body;
};

class RecordedEvents : public komumikacna::EventSink {
 public:
  void Add(const komumikacna::TrapRecord& trap) override {
    Keep([&] {
      traps_.push_back({std::string(trap.agent), trap.agent_port, trap.version,
                        std::string(trap.community), std::string(trap.context_name),
                        std::string(trap.user_name), std::string(trap.security),
                        trap.authenticated, std::string(trap.trap_oid),
                        {trap.varbinds.begin(), trap.varbinds.end()}});
    });
  }
  void Add(const komumikacna::PushRecord& push) override {
    Keep([&] {
      pushes_.push_back({std::string(push.sender), std::string(push.device), std::string(push.key),
                         std::string(push.body)});
    });
  }

  // Waits (bounded) until this many traps and pushes have come; true when they have.
  bool WaitFor(std::size_t traps, std::size_t pushes,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit,
                             [&] { return traps_.size() >= traps && pushes_.size() >= pushes; });
  }
  std::vector<CopiedTrap> Traps() const {
    std::lock_guard guard(lock_);
    return traps_;
  }
  std::vector<CopiedPush> Pushes() const {
    std::lock_guard guard(lock_);
    return pushes_;
  }

 private:
  template <typename Copy>
  void Keep(Copy copy) {
    {
      std::lock_guard guard(lock_);
      copy();
    }
    changed_.notify_all();
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<CopiedTrap> traps_;
  std::vector<CopiedPush> pushes_;
};

}  // namespace testing_support
