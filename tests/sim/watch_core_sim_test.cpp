// The Watch without a window: rows in a WatchTable, the poller on a thread of its own driven by
// a clock of the test's, its samples handed to the table and on to a CSV recording, against
// kovraf-sim on loopback. The clock moves only when the test moves it, so turns, lateness,
// skipped turns and time-outs are exact and nothing sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "komumikacna/settings.h"
#include "komumikacna/watch/csv_recorder.h"
#include "komumikacna/watch/poll_clock.h"
#include "komumikacna/watch/watch_poller.h"
#include "komumikacna/watch/watch_table.h"
#include "net/socket.h"
#include "sim_process.h"
#include "snmp/snmp_message.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace komumikacna::watch;

constexpr char kAddress[] = "127.0.0.71";
constexpr std::uint16_t kModbusPort = 15071;
constexpr std::uint16_t kSnmpPort = 16171;
constexpr std::uint16_t kSilentPort = 16172;  // the test's own socket, which never answers

// Time that moves only when the test moves it. Wall time starts at 2026-01-01T00:00:00Z.
class TestClock final : public PollClock {
 public:
  static constexpr std::int64_t kStartWallMs = 1'767'225'600'000;

  TimePoint Now() const override { return TimePoint(std::chrono::milliseconds(elapsed_ms_)); }
  std::int64_t WallMs() const override { return kStartWallMs + elapsed_ms_; }
  void Advance(std::chrono::milliseconds by) { elapsed_ms_ += by.count(); }

 private:
  std::atomic<std::int64_t> elapsed_ms_{0};
};

// The poller's outlet: each sample handed to the test's thread as it comes, as the window's
// outlet hands batches to the window's thread.
class Handover final : public SampleSink {
 public:
  void Add(const Sample& sample) override {
    {
      std::lock_guard guard(lock_);
      waiting_.push_back(sample);
    }
    arrived_.notify_all();
  }
  void Flush() override {}

  // The samples that came since the last call, once there are at least `count` (or 10 s
  // passed).
  std::vector<Sample> Take(std::size_t count) {
    std::unique_lock guard(lock_);
    arrived_.wait_for(guard, 10s, [&] { return waiting_.size() >= count; });
    return std::exchange(waiting_, {});
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Sample> waiting_;
};

WatchRequest Modbus(std::uint16_t address) {
  WatchRequest request;
  request.kind = SourceKind::Modbus;
  request.host = kAddress;
  request.port = kModbusPort;
  request.register_address = address;
  return request;
}

WatchRequest Snmp(std::uint16_t port, std::string oid) {
  WatchRequest request;
  request.kind = SourceKind::Snmp;
  request.host = kAddress;
  request.port = port;
  request.oid = std::move(oid);
  request.snmp.community = komumikacna::DefaultReadCommunity();
  return request;
}

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(WatchCoreAgainstTheSimulator, RowsPollerAndRecordingFollowTheClock) {
  testing_support::SimProcess sim({"--count", "1", "--first-address", kAddress, "--http-port",
                                   "18071", "--modbus-port", std::to_string(kModbusPort),
                                   "--snmp-port", std::to_string(kSnmpPort), "--interval", "0"});
  ASSERT_TRUE(sim.WaitForLine("Ctrl+C stops.")) << sim.Output();

  WatchTable table;
  // A register that keeps what is written to it: 0 until then, shown as 0 x 0.5 + 10.
  const std::uint32_t kept = table.Add(Modbus(1008), 1000).id;
  ASSERT_TRUE(table.SetScaling(kept, 0.5, 10));
  const std::uint32_t services = table.Add(Snmp(kSnmpPort, "1.3.6.1.2.1.1.7.0"), 1000).id;
  const std::uint32_t silent = table.Add(Snmp(kSilentPort, "1.3.6.1.2.1.1.7.0"), 1000).id;
  const fs::path folder = fs::temp_directory_path() / ("kovraf-watch-core-" + std::to_string(getpid()));
  fs::create_directories(folder);
  CsvRecorder recording(table);
  ASSERT_TRUE(recording.Open((folder / "watch.csv").string()));
  table.AddSink(recording);

  // Added together, the rows start spread over their interval: at 0, 333 and 666 ms.
  auto commands = std::make_shared<WatchCommands>();
  for (std::size_t i = 0; i < table.Count(); ++i) {
    commands->Add(table.At(i).id, table.At(i).request, table.At(i).interval_ms);
  }
  // The silent agent: it shows when the poller asks, and never answers.
  net::UdpSocket silent_agent;
  ASSERT_TRUE(silent_agent.Bind(kAddress, std::to_string(kSilentPort)));
  const auto asked = [&silent_agent] {
    std::string datagram;
    snmp::SnmpMessage get;
    return silent_agent.ReceiveDatagram(10'000, datagram) && get.Decode(datagram) &&
           get.PDUType == snmp::kPduGetRequest && get.VarbindCount() == 1 &&
           get.VarbindAt(0)->OID == "1.3.6.1.2.1.1.7.0";
  };
  auto handover = std::make_shared<Handover>();
  auto clock = std::make_shared<TestClock>();
  std::vector<Sample> samples;
  {
    TWatchPollerTH poller(commands, handover, clock);
    std::jthread thread([&poller](std::stop_token stop) { poller.Execute(stop); });
    // Each step moves the clock, then takes what it must bring before the next: samples, and
    // the silent row's Get.
    const struct {
      std::chrono::milliseconds advance;
      std::size_t samples;
      bool asks_silent_agent;
    } steps[] = {
        {0ms, 1, false},    //    0: the kept register
        {333ms, 1, false},  //  333: sysServices
        {333ms, 0, true},   //  666: the silent row asks and waits
        {334ms, 1, false},  // 1000: the kept register
        {333ms, 1, false},  // 1333: sysServices
        {333ms, 1, false},  // 1666: the silent row's turn while it still waits: skipped
        {334ms, 1, false},  // 2000
        {333ms, 1, false},  // 2333
        {333ms, 1, true},   // 2666: its wait ends (two intervals), and its turn asks again
    };
    for (const auto& step : steps) {
      clock->Advance(step.advance);
      if (step.asks_silent_agent) {
        ASSERT_TRUE(asked()) << "at " << clock->WallMs() - TestClock::kStartWallMs;
      }
      std::vector<Sample> taken = handover->Take(step.samples);
      ASSERT_EQ(taken.size(), step.samples) << "at " << clock->WallMs() - TestClock::kStartWallMs;
      for (const Sample& sample : taken) table.Add(sample);
      table.Flush();
      samples.insert(samples.end(), taken.begin(), taken.end());
    }
    thread.request_stop();
  }
  EXPECT_TRUE(handover->Take(0).empty());  // nothing more came
  ASSERT_TRUE(recording.Write()) << recording.Error();

  struct Expected {
    std::uint32_t row;
    SampleStatus status;
    std::int64_t at_ms;
    double value;
  };
  const Expected expected[] = {
      {kept, SampleStatus::Value, 0, 0},          {services, SampleStatus::Value, 333, 72},
      {kept, SampleStatus::Value, 1000, 0},       {services, SampleStatus::Value, 1333, 72},
      {silent, SampleStatus::Skipped, 1666, 0},   {kept, SampleStatus::Value, 2000, 0},
      {services, SampleStatus::Value, 2333, 72},  {silent, SampleStatus::Failed, 2666, 0},
  };
  ASSERT_EQ(samples.size(), std::size(expected));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].row, expected[i].row);
    EXPECT_EQ(samples[i].status, expected[i].status);
    EXPECT_EQ(samples[i].time_ms, TestClock::kStartWallMs + expected[i].at_ms);
    EXPECT_EQ(samples[i].late_us, 0);  // each poll went out at its turn's very time
    if (expected[i].status == SampleStatus::Value) {
      EXPECT_EQ(samples[i].value, expected[i].value);
    }
  }
  EXPECT_EQ(samples.back().error, "timeout: no reply within 2000 ms");

  const WatchRow& silent_row = *table.Find(silent);
  EXPECT_EQ(silent_row.skipped, 1u);
  EXPECT_EQ(silent_row.errors, 1u);
  EXPECT_EQ(table.Find(services)->samples, 3u);
  EXPECT_EQ(table.Find(kept)->ShownMax(), 10);

  const std::string device = std::string(kAddress) + ":";
  EXPECT_EQ(FileText(folder / "watch.csv"),
            "time,name,device,source,value\r\n"
            "2026-01-01T00:00:00.000Z,Register 1008," + device + "15071,Modbus 3:1008 int16 ABCD,10\r\n"
            "2026-01-01T00:00:00.333Z,1.3.6.1.2.1.1.7.0," + device + "16171,SNMP 1.3.6.1.2.1.1.7.0,72\r\n"
            "2026-01-01T00:00:01.000Z,Register 1008," + device + "15071,Modbus 3:1008 int16 ABCD,10\r\n"
            "2026-01-01T00:00:01.333Z,1.3.6.1.2.1.1.7.0," + device + "16171,SNMP 1.3.6.1.2.1.1.7.0,72\r\n"
            "2026-01-01T00:00:02.000Z,Register 1008," + device + "15071,Modbus 3:1008 int16 ABCD,10\r\n"
            "2026-01-01T00:00:02.333Z,1.3.6.1.2.1.1.7.0," + device + "16171,SNMP 1.3.6.1.2.1.1.7.0,72\r\n"
            "2026-01-01T00:00:02.666Z,1.3.6.1.2.1.1.7.0," + device + "16172,SNMP 1.3.6.1.2.1.1.7.0,\r\n");
  ASSERT_TRUE(recording.Close());
  fs::remove_all(folder);
  EXPECT_EQ(sim.Stop(5s), 0);
}

}  // namespace

// Each run in a network namespace of its own where it may (as root): the simulator's ports,
// its discovery port among them, are then its alone, whatever other tests run beside it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_support::IsolateNetwork();
  return RUN_ALL_TESTS();
}
