// The poller's outlet in the window: each batch travels to the window's thread as one
// WatchSamples notification. Called on the poller's thread only.
#pragma once

#include "komumikacna/watch/sample_sink.h"
#include "komumikacna/workers/ui_channel.h"

class WindowSampleOutlet : public komumikacna::watch::SampleSink {
 public:
  void Add(const komumikacna::watch::Sample& sample) override;
  void Flush() override;

 private:
  komumikacna::SampleBatch batch_;
};
