// The discovery worker against more simulated controllers than the system's default receive
// buffer holds replies, all answering one request at once: every one of them is found, within
// seconds (the pass ends 1 s after the last reply). Runs in a network namespace of its own, so the
// loopback broadcast is this test's alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "komumikacna/discovery/discovery.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"
#include "sim_process.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace komumikacna;
using enum NotifyCode;

bool isolated = false;

TEST(SimDiscoveryTest, ABurstOfThreeHundredRepliesIsFoundWhole) {
  if (!isolated) GTEST_SKIP() << "needs a network namespace of its own (root)";
  testing_support::SimProcess sim({"--count", "300", "--interval", "0", "--http-port", "8080",
                                   "--modbus-port", "1502", "--snmp-port", "1161"});
  ASSERT_TRUE(sim.WaitForLine("Ctrl+C stops.")) << sim.Output();
  ResetSettings();
  BroadcastAddress.Set("127.255.255.255");
  // The namespace has only loopback, which discovery leaves out; this stands for the
  // machine's own interface.
  net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"127.0.0.1"}); });
  testing_support::RecordingSink sink;
  StartWorker<TDiscoveryTH>();
  EXPECT_TRUE(sink.WaitForCode(DiscoveryIdle, 10s));
  net::SetInterfaceLister({});
  EXPECT_EQ(sink.Texts(DeviceHostname).size(), 300u);
  const std::vector<std::string> log = sink.Texts(LogStamped);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Found: 300");
  EXPECT_EQ(sim.Stop(5s), 0);
}

}  // namespace

int main(int argc, char** argv) {
  isolated = testing_support::IsolateNetwork();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
