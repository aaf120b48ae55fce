#include "hlavna/watch/window_sample_outlet.h"

#include <utility>

void WindowSampleOutlet::Add(const komumikacna::watch::Sample& sample) {
  batch_.samples.push_back(sample);
}

void WindowSampleOutlet::Flush() {
  if (batch_.samples.empty()) return;
  komumikacna::PostUiCode(komumikacna::NotifyCode::WatchSamples, std::exchange(batch_, {}));
}
