// Process-wide settings: written on the window's thread, read by workers as whole values.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace komumikacna {

struct Credentials {
  std::string user;
  std::string password;
};

// The controllers' factory login; the one place these values live.
const Credentials& DefaultCredentials();

// The preset SNMP communities offered on the SNMP page.
const std::string& DefaultReadCommunity();
const std::string& DefaultWriteCommunity();

// A text that one thread replaces while others read it; a reader always sees one value whole.
class SharedText {
 public:
  explicit SharedText(std::string initial);
  std::string Get() const;
  void Set(std::string value);

 private:
  std::atomic<std::shared_ptr<const std::string>> value_;
};

// Destination of the discovery request (written at each discovery start).
extern SharedText BroadcastAddress;
// Discovery binds to every local address when true, otherwise makes one unbound pass.
inline std::atomic<bool> BindAllLocal{true};
// Body of the push server's reply to anything that is not a GET.
extern SharedText PostResponse;
// Whether HexDump frames its output in brackets; the Modbus page switches it.
inline std::atomic<bool> HexDumpBrackets{true};
// Whether the trap receiver answers the informs it decoded (off: it stays silent, as it always
// was; kovraf-collect turns it on).
inline std::atomic<bool> AnswerInforms{false};

// Puts every setting back to its start value (program start, and tests).
void ResetSettings();

}  // namespace komumikacna
