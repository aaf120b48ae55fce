// UDP discovery of the controllers: the request, the reply layout, and the worker that
// broadcasts from each local address and reports every distinct device to the window.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>

namespace komumikacna {

inline constexpr std::string_view kDiscoveryPort = "30303";
inline constexpr std::string_view kDiscoveryRequest = "Discovery: Who is out there?";
// Datagrams this long or shorter are not replies (the request itself is 28 bytes).
inline constexpr std::size_t kMaxIgnoredDatagram = 30;
// The one pass item when "Bind to all Local Addresses" is off: its socket is not bound.
inline constexpr std::string_view kUnboundPassItem = "255.255.255.255";

struct DiscoveryReply {
  std::string hostname;
  std::string serial;
  std::string address;
};

// Line 1 the hostname, line 2 the serial or MAC (separators "-" and "." shown as ":"),
// the rest the address; blanks are removed and lines may end in CR, LF or CR LF.
DiscoveryReply ParseDiscoveryReply(std::string_view reply);

// The serials of one run. Two serials are the same device when their first 17 characters
// match in any letter case; shorter serials never match, so each such reply is a new row.
class RunSerials {
 public:
  bool SerialKnown(std::string_view serial) const;
  void Remember(std::string_view serial);
  // Every serial remembered in the run, short ones included.
  std::size_t FoundCount() const { return found_count_; }

 private:
  std::unordered_set<std::string> keys_;
  std::size_t found_count_ = 0;
};

// One discovery run: a pass per local address (or one unbound pass), each sending the request
// to BroadcastAddress and collecting replies until 1000 ms pass without one. Posts 11 when it
// starts and 10 from its destructor.
class TDiscoveryTH {
 public:
  TDiscoveryTH() = default;
  TDiscoveryTH(const TDiscoveryTH&) = delete;
  TDiscoveryTH& operator=(const TDiscoveryTH&) = delete;
  ~TDiscoveryTH();

  void Execute(std::stop_token stop);

 private:
  void RunPass(const std::string& item, const std::string& broadcast, std::stop_token stop);
  void TakeReply(const std::string& datagram, const std::string& sender);

  RunSerials serials_;
};

}  // namespace komumikacna
