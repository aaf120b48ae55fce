// An empty host names no device. The system would take it for this machine, so every path
// that sends must fail as for a host that cannot be resolved, and send nothing: listeners on
// this machine's loopback, on the ports each path would use, must see nothing arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "komumikacna/discovery/discovery.h"
#include "komumikacna/discovery/model_firmware.h"
#include "komumikacna/http/http_get_worker.h"
#include "komumikacna/modbus/modbus.h"
#include "komumikacna/settings.h"
#include "komumikacna/tcp_exchange.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "snmp/snmp_get_set.h"
#include "test_support.h"

using enum komumikacna::NotifyCode;

namespace komumikacna {
namespace {

using namespace std::chrono_literals;
using testing_support::RecordingSink;

const std::string kHostNotFound = "11001 : Host not found";
constexpr const char* kDiscoveryPort = "30303";

// What one path sends to the given port with an empty host; the lines it shows go to `sink`
// or, for the SNMP page, into `lines`.
struct PathCase {
  const char* name;
  bool udp;
  const char* listen_port;  // "0": any free port, handed to `run`
  std::function<void(const std::string& port, RecordingSink& sink, std::vector<std::string>& lines)>
      run;
  std::optional<komumikacna::NotifyCode> failure_code;  // where the failure line is posted (none: in `lines`)
  std::string failure_line;  // that line
};

std::vector<PathCase> Cases() {
  const std::string tcp_failure = "TCP connect failed with error code " + kHostNotFound;
  return {
      {"TCP exchange", false, "0",
       [](const std::string& port, RecordingSink&, std::vector<std::string>&) {
         EXPECT_EQ(TCPExchange("", port, 1000, "x", ReplyBounds{100, 100}), "");
       },
       StatusText, tcp_failure},
      {"Data page worker", false, "0",
       [](const std::string& port, RecordingSink& sink, std::vector<std::string>&) {
         StartWorker<TGetHTTPTH>("", port, "GET / HTTP/1.1\r\n\r\n");
         EXPECT_TRUE(sink.WaitForCode(HttpGetIdle));
       },
       DataAdd, "Get connect failed with error code " + kHostNotFound},
      {"model query", false, "0",
       [](const std::string& port, RecordingSink&, std::vector<std::string>&) {
         const ModelFirmware found = FetchModelFirmware("http://:" + port + "/", "admin", "pw");
         EXPECT_EQ(found.model, "");
         EXPECT_EQ(found.firmware, "");
       },
       StatusText, tcp_failure},
      {"Modbus", false, "0",
       [](const std::string& port, RecordingSink&, std::vector<std::string>&) {
         SendModbusRequest(ModbusRequest{"", port, 4, 6, 2});
       },
       StatusText, tcp_failure},
      {"discovery", true, kDiscoveryPort,
       [](const std::string&, RecordingSink& sink, std::vector<std::string>&) {
         BindAllLocal = false;
         BroadcastAddress.Set("");
         StartWorker<TDiscoveryTH>();
         EXPECT_TRUE(sink.WaitForCode(DiscoveryIdle, 10s));
       },
       LogStamped, "!Sender failed with error code: " + kHostNotFound},
      {"SNMP page", true, "0",
       [](const std::string& port, RecordingSink&, std::vector<std::string>& lines) {
         lines = snmp::SnmpGetAction(
             {"", port, "1.3.6.1.2.1.1", "5.0", "public", "private", "", 1, snmp::kVersion2c, ""});
       },
       std::nullopt, "SNMP Error:\t0 0"},
  };
}

TEST(EmptyHost, EveryPathFailsAsHostNotFoundAndSendsNothing) {
  for (const PathCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    RecordingSink sink;
    std::vector<std::string> lines;
    if (c.udp) {
      net::UdpSocket listener;
      ASSERT_TRUE(listener.Bind("127.0.0.1", c.listen_port)) << listener.LastErrorText();
      c.run(std::to_string(listener.LocalPort()), sink, lines);
      std::string datagram;
      EXPECT_FALSE(listener.ReceiveDatagram(300, datagram)) << "received: " << datagram;
    } else {
      net::TcpListener listener;
      ASSERT_TRUE(listener.Bind("127.0.0.1", c.listen_port));
      ASSERT_TRUE(listener.Listen());
      c.run(std::to_string(listener.LocalPort()), sink, lines);
      EXPECT_FALSE(listener.WaitForConnection(300)) << "a connection arrived";
    }
    const std::vector<std::string> shown = !c.failure_code ? lines : sink.Texts(*c.failure_code);
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.failure_line), shown.end())
        << "missing: " << c.failure_line;
  }
  ResetSettings();
}

TEST(EmptyHost, BindingToAnEmptyAddressStillMeansAnyInterface) {
  net::UdpSocket socket;
  ASSERT_TRUE(socket.Bind("", "0")) << socket.LastErrorText();
  EXPECT_NE(socket.LocalPort(), 0);
}

}  // namespace
}  // namespace komumikacna
