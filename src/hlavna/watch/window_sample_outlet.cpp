/*
 * Collects samples in a batch without locking, as one thread fills it, and posts the whole batch
 * on Flush.
 */
#include "hlavna/watch/window_sample_outlet.h"

#include <QMetaObject>
#include <utility>

using komumikacna::watch::Sample;

WindowSampleOutlet::WindowSampleOutlet(QObject* context, komumikacna::watch::SampleSink& receiver)
    : context_(context), receiver_(receiver) {}

void WindowSampleOutlet::Add(const Sample& sample) { batch_.push_back(sample); }

void WindowSampleOutlet::Flush() {
  if (batch_.empty()) return;
  // Held across both the check and the post, so once Close has returned no further batch can be
  // posted.
  std::lock_guard guard(lock_);
  if (context_ == nullptr) {
    batch_.clear();
    return;
  }
  QMetaObject::invokeMethod(
      context_,
      [&receiver = receiver_, batch = std::exchange(batch_, {})] {
        komumikacna::watch::AddBatch(receiver, batch);
      },
      Qt::QueuedConnection);
}

void WindowSampleOutlet::Close() {
  std::lock_guard guard(lock_);
  context_ = nullptr;
}
