/*
 * Counts connection slots per device and in all, and keeps idle connections for reuse. An idle
 * connection still holds the slot that Reserve took: TakeIdle and PutIdle only move it between
 * caller and pool, while Close gives the slot back. Each idle entry sits in idle_ and in its
 * device's own index, and both must change together.
 */
#include "komumikacna/watch/device_slots.h"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

namespace komumikacna::watch {

int FleetMaxOverall(std::uint64_t descriptor_limit) {
  const std::uint64_t quarter = descriptor_limit / 4;
  // Clamped before the cast, so an unlimited descriptor limit gives 4096 and no overflow; 1024
  // gives 256, and 100 gives 64.
  return static_cast<int>(std::clamp<std::uint64_t>(quarter, kMaxOverall, kMaxFleetOverall));
}

int FleetMaxOverall() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kMaxOverall;
  return FleetMaxOverall(limit.rlim_cur);
}

DeviceSlots::DeviceId DeviceSlots::Intern(const std::string& host) {
  const auto [found, added] = ids_.try_emplace(host, static_cast<DeviceId>(devices_.size()));
  if (added) devices_.push_back({host, 0, {}});
  return found->second;
}

bool DeviceSlots::Reserve(DeviceId device) {
  if (devices_[device].load >= kMaxPerDevice) return false;
  if (total_ >= max_overall_) {
    // Stops within the device's own few idle connections at the front.
    const auto other = std::find_if(idle_.begin(), idle_.end(),
                                    [&](const Idle& idle) { return idle.device != device; });
    if (other == idle_.end()) return false;
    // Frees one slot, which the lines below take again: at a budget of 64, total_ goes 64, 63, 64.
    Close(other);
  }
  ++devices_[device].load;
  ++total_;
  return true;
}

void DeviceSlots::Release(DeviceId device) {
  --devices_[device].load;
  --total_;
}

std::optional<net::TcpClient> DeviceSlots::TakeIdle(DeviceId device, std::uint16_t port) {
  // The newest first: the one least likely to have been closed by the peer meanwhile.
  const std::vector<IdleList::iterator>& own = devices_[device].idle;
  const auto found = std::find_if(own.rbegin(), own.rend(),
                                  [port](IdleList::iterator idle) { return idle->port == port; });
  if (found == own.rend()) return std::nullopt;
  const IdleList::iterator idle = *found;
  // Moved out first, because Forget destroys the list entry.
  net::TcpClient connection = std::move(idle->connection);
  Forget(idle);
  return connection;
}

void DeviceSlots::PutIdle(DeviceId device, std::uint16_t port, net::TcpClient connection,
                          Clock::time_point now) {
  // Callers must pass times that never go back: CloseIdleSince stops at the first entry young
  // enough.
  idle_.push_back({device, port, std::move(connection), now});
  devices_[device].idle.push_back(std::prev(idle_.end()));
}

void DeviceSlots::CloseIdleSince(Clock::time_point before) {
  while (!idle_.empty() && idle_.front().since < before) Close(idle_.begin());
}

void DeviceSlots::Close(IdleList::iterator idle) {
  // Must precede Forget, which erases the entry that idle->device is read from.
  Release(idle->device);
  Forget(idle);  // closes it
}

void DeviceSlots::Forget(IdleList::iterator idle) {
  std::vector<IdleList::iterator>& own = devices_[idle->device].idle;
  own.erase(std::find(own.begin(), own.end(), idle));
  idle_.erase(idle);
}

}  // namespace komumikacna::watch
