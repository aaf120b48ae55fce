// The poller's outlet in the window: each batch travels to the window's thread as one queued
// call, and is handed there to a sink of the window (the Watch table). Add and Flush are called
// on the poller's thread only.
#pragma once

#include <QObject>
#include <mutex>
#include <vector>

#include "komumikacna/watch/sample_sink.h"

class WindowSampleOutlet : public komumikacna::watch::SampleSink {
 public:
  // Batches are handed to `receiver` in the thread of `context`; both must stay until Close.
  WindowSampleOutlet(QObject* context, komumikacna::watch::SampleSink& receiver);

  void Add(const komumikacna::watch::Sample& sample) override;
  void Flush() override;
  // From the window's thread, before `context` or `receiver` goes: later batches are dropped
  // (one posted already goes with its context).
  void Close();

 private:
  std::vector<komumikacna::watch::Sample> batch_;
  std::mutex lock_;  // Close against Flush
  QObject* context_;
  komumikacna::watch::SampleSink& receiver_;
};
