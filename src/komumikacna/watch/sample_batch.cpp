/*
 * Packs samples into one byte string and unpacks them again, field by field with no padding.
 * Numbers keep the machine's own byte order, so both ends must agree on it, and on the order and
 * width of the fields.
 */
#include "komumikacna/watch/sample_batch.h"

#include <cstring>

namespace komumikacna::watch {
namespace {

template <class T>
void Put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
bool Take(std::string_view& in, T& value) {
  if (in.size() < sizeof value) return false;
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return true;
}

}  // namespace

void AppendSample(std::string& batch, const Sample& sample) {
  Put(batch, sample.row);
  Put(batch, sample.status);
  Put(batch, sample.time_ms);
  Put(batch, sample.late_us);
  Put(batch, sample.value);
  // The length goes before the text so the decoder knows where the next sample starts: 29 bytes of
  // fields, then the error, so "timeout" makes 36.
  Put(batch, static_cast<std::uint32_t>(sample.error.size()));
  batch += sample.error;
}

std::vector<Sample> DecodeBatch(std::string_view batch) {
  std::vector<Sample> samples;
  while (!batch.empty()) {
    Sample sample;
    std::uint32_t error_size = 0;
    if (!Take(batch, sample.row) || !Take(batch, sample.status) || !Take(batch, sample.time_ms) ||
        !Take(batch, sample.late_us) || !Take(batch, sample.value) || !Take(batch, error_size) ||
        batch.size() < error_size) {
      break;
    }
    sample.error.assign(batch.substr(0, error_size));
    batch.remove_prefix(error_size);
    samples.push_back(std::move(sample));
  }
  return samples;
}

}  // namespace komumikacna::watch
