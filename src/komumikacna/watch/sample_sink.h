// Where samples go: the one way out of the poller, and what a recorder, the window or another
// outlet implements.
#pragma once

#include <vector>

#include "komumikacna/watch/sample.h"

namespace komumikacna::watch {

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // One sample; a sink may keep it until the next Flush.
  virtual void Add(const Sample& sample) = 0;
  // The samples added since the last Flush form a batch: pass them on now.
  virtual void Flush() = 0;
};

// Hands a batch to a sink: each sample, then Flush.
inline void AddBatch(SampleSink& sink, const std::vector<Sample>& batch) {
  for (const Sample& sample : batch) sink.Add(sample);
  sink.Flush();
}

}  // namespace komumikacna::watch
