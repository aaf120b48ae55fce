// The poller's connection budget: at most kMaxPerDevice connections or SNMP requests under
// way per device and a budget in all (kMaxOverall unless told). A Modbus connection that
// answered stays open, idle, for its device's next read; when the budget is spent the oldest
// idle connection of another device is closed to make room, and one idle for too long is
// closed anyway.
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
// A fleet's budget at most: beyond it a poll's few reads per connection no longer pay.
inline constexpr int kMaxFleetOverall = 4096;

// The overall budget for a fleet: a quarter of the process's descriptor limit (the rest is
// for SNMP, receivers, outlets and files), within kMaxOverall and kMaxFleetOverall.
int FleetMaxOverall(std::uint64_t descriptor_limit);
int FleetMaxOverall();  // for the process's soft limit now

class DeviceSlots {
 public:
  using Clock = std::chrono::steady_clock;
  using DeviceId = std::uint32_t;

  explicit DeviceSlots(int max_overall = kMaxOverall) : max_overall_(max_overall) {}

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

  int MaxOverall() const { return max_overall_; }
  int Load(DeviceId device) const { return devices_[device].load; }
  int TotalLoad() const { return total_; }
  std::size_t IdleCount() const { return idle_.size(); }

 private:
  struct Idle {
    DeviceId device;
    std::uint16_t port;
    net::TcpClient connection;
    Clock::time_point since;
  };
  using IdleList = std::list<Idle>;
  struct Device {
    std::string host;
    int load = 0;
    // Its entries of idle_, oldest first: no more than its slots, so a fleet's search for one
    // device's connection walks these few instead of every idle connection.
    std::vector<IdleList::iterator> idle;
  };

  // Closes an idle connection, releasing its slot.
  void Close(IdleList::iterator idle);
  // Drops the entry from its device's index and from idle_.
  void Forget(IdleList::iterator idle);

  int max_overall_;
  std::vector<Device> devices_;
  std::unordered_map<std::string, DeviceId> ids_;
  IdleList idle_;  // oldest first; never more than max_overall_
  int total_ = 0;
};

}  // namespace komumikacna::watch
