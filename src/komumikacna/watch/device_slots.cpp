/*
 * Counts the slots in use per device and overall, and keeps idle connections in the order they
 * were put there. An idle connection still counts in load and total_, so TakeIdle and PutIdle
 * change neither. Closing one here goes with a Release, which must come before the entry holding
 * its device is erased.
 */
#include "komumikacna/watch/device_slots.h"

#include <algorithm>
#include <utility>

namespace komumikacna::watch {

DeviceSlots::DeviceId DeviceSlots::Intern(const std::string& host) {
  const auto [found, added] = ids_.try_emplace(host, static_cast<DeviceId>(devices_.size()));
  if (added) devices_.push_back({host, 0});
  return found->second;
}

bool DeviceSlots::Reserve(DeviceId device) {
  // A device at its own limit is refused before anything is closed for it.
  if (devices_[device].load >= kMaxPerDevice) return false;
  if (total_ >= kMaxOverall) {
    const auto other = std::find_if(idle_.begin(), idle_.end(),
                                    [&](const Idle& idle) { return idle.device != device; });
    if (other == idle_.end()) return false;
    Release(other->device);
    idle_.erase(other);  // closes it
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
  for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
    if (it->device != device || it->port != port) continue;
    net::TcpClient connection = std::move(it->connection);
    // next(it).base() is the forward iterator to the element `it` stands on.
    idle_.erase(std::next(it).base());
    return connection;
  }
  return std::nullopt;
}

void DeviceSlots::PutIdle(DeviceId device, std::uint16_t port, net::TcpClient connection,
                          Clock::time_point now) {
  idle_.push_back({device, port, std::move(connection), now});
}

void DeviceSlots::CloseIdleSince(Clock::time_point before) {
  // Stopping at the first recent entry relies on PutIdle being given times that do not go back.
  while (!idle_.empty() && idle_.front().since < before) {
    Release(idle_.front().device);
    idle_.pop_front();
  }
}

}  // namespace komumikacna::watch
