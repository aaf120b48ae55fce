// This system's own SNMP engine, for the messages on which it is the authoritative one: the
// informs it receives (RFC 3414 2.2). An engine ID of its own, the count of its starts
// (engineBoots) and the seconds since this start (engineTime), and the counters its reports
// carry.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace snmp {

// The enterprise number in this system's engine IDs: the one whose arc (1.3.6.1.4.1.38783) the
// controllers' objects and notifications already live under, so the ID names no other
// product's enterprise.
inline constexpr std::uint32_t kEngineIdEnterprise = 38783;
// The ID's format octet: 5, administratively assigned octets (RFC 3411 SnmpEngineID); ours
// are random, so that two installations never share an ID.
inline constexpr unsigned char kEngineIdFormatOctets = 5;
inline constexpr std::size_t kEngineIdRandomOctets = 8;
// engineBoots stops here (RFC 3414 2.2.2): an engine at the limit is never in time.
inline constexpr std::int32_t kMostEngineBoots = 0x7FFFFFFF;

class LocalEngine {
 public:
  // A random ID that counts its first start: for a program that keeps nothing between runs.
  static std::shared_ptr<LocalEngine> ForThisRun();
  // The ID kept in the file at `path`, its starts counted up by one and the file rewritten
  // (a temporary file renamed over it, readable by its owner only); a missing file is made
  // with a new ID. Nothing, with the reason in `error`, when the file cannot be read or
  // written or is damaged: a damaged file is never replaced, as a new ID would make every
  // sender discover the engine again and lose what it kept of the old one.
  static std::shared_ptr<LocalEngine> LoadOrCreate(const std::filesystem::path& path,
                                                   std::string& error);
  // A random ID in this system's format: 80 00 97 7F 05 and the random octets.
  static std::string NewId();

  // The clock starts at `started_ms` (a net::TickMs reading).
  LocalEngine(std::string id, std::int32_t boots, std::int64_t started_ms);
  LocalEngine(const LocalEngine&) = delete;
  LocalEngine& operator=(const LocalEngine&) = delete;

  const std::string& Id() const { return id_; }
  std::int32_t Boots() const { return boots_; }
  // engineTime at tick `now_ms`: whole seconds since the clock started.
  std::int32_t Time(std::int64_t now_ms) const;

  // Counts one more report of each kind and gives the new count (Counter32, wrapping).
  std::uint32_t CountUnknownEngineId() { return ++unknown_engine_ids_; }
  std::uint32_t CountNotInTimeWindow() { return ++not_in_time_windows_; }
  // A privacy salt not given before under this engine's keys, 8 octets.
  std::string NextSalt();

 private:
  const std::string id_;
  const std::int32_t boots_;
  const std::int64_t started_ms_;
  std::atomic<std::uint32_t> unknown_engine_ids_{0};
  std::atomic<std::uint32_t> not_in_time_windows_{0};
  std::atomic<std::uint64_t> salt_;
};

}  // namespace snmp
