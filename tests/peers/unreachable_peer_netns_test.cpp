// Peers that cannot be reached, inside a network namespace this test makes: an address whose
// packets a route swallows without an answer, and a name no resolver can be asked about.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "komumikacna/discovery/model_firmware.h"
#include "komumikacna/http/http_get_worker.h"
#include "komumikacna/modbus/modbus.h"
#include "komumikacna/tcp_exchange.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "private_network.h"
#include "test_support.h"

using enum komumikacna::NotifyCode;

namespace komumikacna {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::RecordingSink;
using testing_support::RunInPrivateNetwork;

// Packets to 10.78.0.0/24 go to the loopback device and are dropped there (this namespace
// forwards nothing): a SYN to such an address is never answered.
const std::vector<std::vector<std::string>> kSilentRoute = {
    {"link", "set", "lo", "up"},
    {"route", "add", "10.78.0.0/24", "dev", "lo"},
};
constexpr const char* kSilentAddress = "10.78.0.2";

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(UnreachablePeer, EveryTcpConnectGivesUpAfter21sWith10060) {
  RecordingSink sink;
  int error = 0;
  std::string error_text;
  Clock::duration connect_took{};
  const std::string skipped = RunInPrivateNetwork(kSilentRoute, [&] {
    // The paths run side by side, so the test takes one limit, not four.
    std::vector<std::jthread> paths;
    paths.emplace_back([] { SendModbusRequest(ModbusRequest{kSilentAddress, "502", 4, 6, 2}); });
    paths.emplace_back(
        [] { FetchModelFirmware(std::string("http://") + kSilentAddress, "a", "b"); });
    paths.emplace_back(
        [] { StartWorker<TGetHTTPTH>(kSilentAddress, "80", "GET / HTTP/1.1\r\n\r\n"); });
    const auto started = Clock::now();
    net::TcpClient client;
    EXPECT_FALSE(client.Connect(kSilentAddress, "80"));
    connect_took = Clock::now() - started;
    error = client.LastError();
    error_text = client.LastErrorText();
    EXPECT_TRUE(sink.WaitForCode(HttpGetIdle, 10s));
  });
  if (!skipped.empty()) GTEST_SKIP() << skipped;

  EXPECT_EQ(error, net::kErrTimeout);
  EXPECT_EQ(error_text, net::ErrorDescription(net::kErrTimeout));
  EXPECT_GE(connect_took, 20900ms);
  EXPECT_LE(connect_took, 23s);
  const std::string failure = "10060 : " + net::ErrorDescription(net::kErrTimeout);
  const auto status = sink.Texts(StatusText);
  EXPECT_EQ(
      std::count(status.begin(), status.end(), "TCP connect failed with error code " + failure), 2)
      << "Modbus and the model query";
  EXPECT_TRUE(Contains(sink.Texts(DataAdd), "Get connect failed with error code " + failure));
}

TEST(UnreachablePeer, AFailedResolutionIsHostNotFound11001) {
  RecordingSink sink;
  std::vector<std::pair<int, std::string>> failures;
  const std::string skipped = RunInPrivateNetwork({{"link", "set", "lo", "up"}}, [&] {
    // No resolver can be reached from here, so the look-up fails without leaving the namespace.
    net::TcpClient tcp;
    EXPECT_FALSE(tcp.Connect("no-such-device.invalid", "80"));
    failures.emplace_back(tcp.LastError(), tcp.LastErrorText());
    net::UdpSocket udp;
    EXPECT_FALSE(udp.SetDestination("no-such-device.invalid", "161"));
    failures.emplace_back(udp.LastError(), udp.LastErrorText());
    EXPECT_EQ(TCPExchange("no-such-device.invalid", "502", 1000, "x", ReplyBounds{260, 1000}), "");
  });
  if (!skipped.empty()) GTEST_SKIP() << skipped;

  for (const auto& [code, text] : failures) {
    EXPECT_EQ(code, net::kErrHostNotFound);
    EXPECT_EQ(text, "Host not found");
  }
  EXPECT_EQ(sink.Texts(StatusText),
            std::vector<std::string>{"TCP connect failed with error code 11001 : Host not found"});
}

}  // namespace
}  // namespace komumikacna
