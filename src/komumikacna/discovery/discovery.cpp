#include "komumikacna/discovery/discovery.h"

#include <algorithm>

#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/local_addresses.h"
#include "net/socket.h"

namespace komumikacna {

using enum NotifyCode;
namespace {

constexpr int kReceiveWaitMs = 1000;
// Every controller answers the one request at once; the system's default buffer holds only
// about 256 such replies and drops the rest of a burst.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
// Serials are told apart by this many leading characters.
constexpr std::size_t kSerialKeyLength = 17;
// A pass list this short holds no address any more ("," alone, or nothing).
constexpr std::size_t kShortestPassList = 4;

// Cuts the text before the first LF off `rest`, LF included; empty when there is no LF.
std::string TakeLine(std::string& rest) {
  const auto lf = rest.find('\n');
  if (lf == std::string::npos) return {};
  std::string line = rest.substr(0, lf);
  rest.erase(0, lf + 1);
  return line;
}

std::string SerialKey(std::string_view serial) {
  return UpperAscii(serial.substr(0, kSerialKeyLength));
}

}  // namespace

DiscoveryReply ParseDiscoveryReply(std::string_view reply) {
  std::string text;
  text.reserve(reply.size());
  for (char c : reply) {
    if (c == ' ') continue;
    text += c == '\r' ? '\n' : c;
  }
  // Each pair of LFs becomes one, in one left-to-right pass: CR LF line ends (now LF LF)
  // read like LF ones.
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    lines += text[i];
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  DiscoveryReply parsed;
  parsed.hostname = TakeLine(lines);
  parsed.serial = TakeLine(lines);
  std::erase(lines, '\n');
  parsed.address = std::move(lines);
  std::replace(parsed.serial.begin(), parsed.serial.end(), '-', ':');
  std::replace(parsed.serial.begin(), parsed.serial.end(), '.', ':');
  return parsed;
}

bool RunSerials::SerialKnown(std::string_view serial) const {
  if (serial.size() < kSerialKeyLength) return false;
  return keys_.contains(SerialKey(serial));
}

void RunSerials::Remember(std::string_view serial) {
  if (serial.size() >= kSerialKeyLength) keys_.insert(SerialKey(serial));
  ++found_count_;
}

TDiscoveryTH::~TDiscoveryTH() { PostUiCode(DiscoveryIdle); }

void TDiscoveryTH::Execute(std::stop_token stop) {
  PostUiCode(DiscoveryBusy);
  PostDebugLine("Discovery thread started");
  std::string list = BindAllLocal.load() ? net::LocalAddresses() : std::string(kUnboundPassItem) + ",";
  PostDebugLine("Bind to: " + list);
  const std::string broadcast = BroadcastAddress.Get();
  while (list.size() > kShortestPassList && !stop.stop_requested()) {
    const auto comma = list.find(',');
    const std::string item = list.substr(0, comma);
    RunPass(item, broadcast, stop);
    list.erase(0, comma == std::string::npos ? list.size() : comma + 1);
  }
  PostUiText("Discovery done.", StatusText);
  PostUiText("Found: " + std::to_string(serials_.FoundCount()), LogStamped);
  if (serials_.FoundCount() == 0) PostUiText("No Dazuzer Device found!", StatusText);
}

void TDiscoveryTH::RunPass(const std::string& item, const std::string& broadcast,
                           std::stop_token stop) {
  PostUiText("Discovering: " + item, StatusText);
  PostDebugLine("Discovering: " + item);
  {
    net::UdpSocket socket;
    socket.EnableBroadcast();
    socket.SetReceiveBufferSize(kReceiveBufferBytes);
    // A failed bind is not reported: the system then picks the local address and port.
    if (item != kUnboundPassItem) socket.Bind(item, kDiscoveryPort);
    if (!socket.SetDestination(broadcast, kDiscoveryPort)) {
      PostUiText("!Sender failed with error code: " + std::to_string(socket.LastError()) + " : " +
                     socket.LastErrorText(),
                 LogStamped);
    } else {
      socket.SendTo(kDiscoveryRequest);
      std::string datagram;
      while (!stop.stop_requested()) {
        if (!socket.ReceiveDatagram(kReceiveWaitMs, datagram)) {
          PostDebugLine("RECV Timeout");
          break;
        }
        if (datagram.size() <= kMaxIgnoredDatagram) continue;
        TakeReply(datagram, socket.SenderAddress());
      }
      socket.Close();
    }
  }
  PostDebugLine("Sender stopped");
}

void TDiscoveryTH::TakeReply(const std::string& datagram, const std::string& sender) {
  PostDebugLine("Received from: " + sender + "  Length: " + std::to_string(datagram.size()));
  PostDebugLine("[" + BlankControlChars(datagram) + "]");
  DiscoveryReply reply = ParseDiscoveryReply(datagram);
  if (serials_.SerialKnown(reply.serial)) return;
  serials_.Remember(reply.serial);
  PostUiText(reply.hostname, DeviceHostname);
  PostUiText(reply.serial, DeviceSerial);
  PostUiText(reply.address, DeviceAddress);
}

}  // namespace komumikacna
