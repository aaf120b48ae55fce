// What the collector's other threads hand to its main thread, which alone owns the Watch table:
// the poller's samples, batch by batch, and the pushes that may feed rows. A descriptor turns
// readable while something waits, so the main thread waits on it beside its signals.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "komumikacna/watch/sample_sink.h"

namespace collect {

struct ReceivedPush {
  std::string device;
  std::string body;
};

class CollectorInbox final : public komumikacna::watch::SampleSink {
 public:
  // Beyond this many samples waiting, the newest are dropped (counted): a main thread that
  // fell that far behind must not take the machine's memory.
  static constexpr std::size_t kMaxWaiting = 1'000'000;

  CollectorInbox();
  ~CollectorInbox() override;
  CollectorInbox(const CollectorInbox&) = delete;
  CollectorInbox& operator=(const CollectorInbox&) = delete;

  // The poller's thread.
  void Add(const komumikacna::watch::Sample& sample) override;
  void Flush() override;
  // A receiver's thread.
  void AddPush(ReceivedPush push);

  int Descriptor() const { return wake_fd_; }
  // The main thread: what waits, taken whole.
  struct Taken {
    std::vector<komumikacna::watch::Sample> samples;
    std::vector<ReceivedPush> pushes;
  };
  Taken Take();
  std::uint64_t Dropped() const;
  std::size_t Waiting() const;

 private:
  void Wake();

  std::vector<komumikacna::watch::Sample> batch_;  // the poller's own, until its Flush
  mutable std::mutex lock_;
  Taken waiting_;
  std::uint64_t dropped_ = 0;
  int wake_fd_ = -1;
};

}  // namespace collect
