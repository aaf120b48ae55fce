// The poller's connection budget: at most kMaxPerDevice connections or SNMP requests under
// way per device and kMaxOverall in all. A Modbus connection that answered stays open, idle,
// for its device's next read; when the budget is spent the oldest idle connection of another
// device is closed to make room, and one idle for too long is closed anyway.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/socket.h"

namespace komumikacna::watch {

inline constexpr int kMaxPerDevice = 8;
inline constexpr int kMaxOverall = 64;

class DeviceSlots {
 public:
  using Clock = std::chrono::steady_clock;
  using DeviceId = std::uint32_t;

  // The same id for the same host, from 0 on.
  DeviceId Intern(const std::string& host);
  const std::string& Host(DeviceId device) const { return devices_[device].host; }
  std::size_t DeviceCount() const { return devices_.size(); }

  // A slot for a new connection or request of the device, closing another device's oldest
  // idle connection if that is what it takes; false when there is no room.
  bool Reserve(DeviceId device);
  void Release(DeviceId device);
  // The device's idle connection to `port`, its slot still held, or nothing.
  std::optional<net::TcpClient> TakeIdle(DeviceId device, std::uint16_t port);
  // Keeps a connection that answered (its slot held) for the device's next read.
  void PutIdle(DeviceId device, std::uint16_t port, net::TcpClient connection, Clock::time_point now);
  // Closes connections idle since before `before`, releasing their slots.
  void CloseIdleSince(Clock::time_point before);

  int Load(DeviceId device) const { return devices_[device].load; }
  int TotalLoad() const { return total_; }
  std::size_t IdleCount() const { return idle_.size(); }

 private:
  struct Device {
    std::string host;
    int load = 0;
  };
  struct Idle {
    DeviceId device;
    std::uint16_t port;
    net::TcpClient connection;
    Clock::time_point since;
  };

  std::vector<Device> devices_;
  std::unordered_map<std::string, DeviceId> ids_;
  std::list<Idle> idle_;  // oldest first; never more than kMaxOverall
  int total_ = 0;
};

}  // namespace komumikacna::watch
