// The MQTT outlet against a real mosquitto broker on loopback, with mosquitto_sub as the
// subscriber: what arrives, through a broker outage and an outlet restart, the retained
// values and the Last Will.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "mqtt_broker.h"
#include "komumikacna/outlets/mqtt_outlet.h"
#include "run_program.h"

namespace {

using komumikacna::outlets::MqttOptions;
using komumikacna::outlets::MqttOutlet;
using komumikacna::outlets::MqttVersion;
using komumikacna::outlets::OutletState;
using komumikacna::outlets::OutletStatus;
using komumikacna::watch::Sample;
using komumikacna::watch::SampleStatus;
using komumikacna::watch::WatchRequest;
using komumikacna::watch::WatchTable;
using namespace std::chrono_literals;
using testing_support::Broker;
using testing_support::Message;
using testing_support::SeqOf;
using testing_support::Subscriber;
using testing_support::WaitUntil;


// The payload with the time of its arrival, once checked to be ISO 8601 UTC ms, as "T".
std::string WithoutTime(const std::string& payload) {
  // Matches four-digit years, exactly three digits of milliseconds and a Z. A time in another form
  // is left as it stands, and the comparison with "T" then fails.
  static const std::regex time(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")");
  return std::regex_replace(payload, time, "\"time\":\"T\"");
}

// Gives each test a directory, a broker and a watch table of its own. Outlets and subscribers are
// locals of the test body, so they are gone before TearDown stops the broker.
class MqttOutletTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kovraf-mqtt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // The broker gets a subdirectory, which keeps its files apart from the outlet's spool beside
    // it.
    std::filesystem::create_directory(directory_ / "broker");
    broker_ = std::make_unique<Broker>(directory_ / "broker");
    ASSERT_TRUE(broker_->Start());
  }
  void TearDown() override {
    // The broker goes before its directory is removed, so that it is not left running on deleted
    // files.
    broker_.reset();
    std::filesystem::remove_all(directory_);
  }

  // Calls within one test name the same spool directory, and that is how a second outlet finds
  // what the first one left. The short backoff, 100 ms up to 500 ms, lets an outlet reconnect well
  // within the waits of the tests.
  MqttOptions Options(const std::string& client = "kovraf-test") const {
    MqttOptions options;
    options.brokers = {broker_->Url()};
    options.client_id = client;
    options.spool.directory = (directory_ / "spool").string();
    options.backoff_first = 100ms;
    options.backoff_limit = 500ms;
    options.connect_timeout = 2s;
    options.keepalive_s = 5;
    return options;
  }

  // Sets no port, so the request's default applies; it appears as ":502" in the topics. The name
  // is given after Add, because Rename needs the id that Add returns.
  std::uint32_t Row(const std::string& host, const std::string& name) {
    WatchRequest request;
    request.host = host;
    const std::uint32_t id = table_.Add(request, 1000).id;
    table_.Rename(id, name);
    return id;
  }

  // Leaves the status at its default, which the outlet publishes. Tests that need a failed or
  // skipped sample change it afterwards.
  static Sample Reading(std::uint32_t row, std::int64_t time_ms, double value) {
    Sample sample;
    sample.row = row;
    sample.time_ms = time_ms;
    sample.value = value;
    return sample;
  }

  std::filesystem::path directory_;
  std::unique_ptr<Broker> broker_;
  WatchTable table_;
};

class MqttOutletVersionTest : public MqttOutletTest,
                              public testing::WithParamInterface<MqttVersion> {};

TEST_P(MqttOutletVersionTest, DeliversEachSampleTrapAndPushWithItsTopicAndPayload) {
  Subscriber subscriber(broker_->Port(), "kovraf/#");
  ASSERT_TRUE(subscriber.Ready("kovraf/probe"));
  const std::uint32_t plain = Row("127.0.0.2", "Temperature");
  // Slash, plus and hash have a meaning in MQTT topics and percent starts the escape itself, so
  // these four are escaped. The quote, the space and the valid UTF-8 stay. The lone byte FF is not
  // UTF-8 and arrives as U+FFFD, the bytes EF BF BD.
  const std::uint32_t hostile = Row("127.0.0.2", "a/b+c#d\"e %Ü°\xFF");
  table_.SetScaling(hostile, 1, 0.2);

  MqttOptions options = Options();
  options.version = GetParam();
  MqttOutlet outlet(table_, options);
  outlet.Add(Reading(plain, 1798943800564, 2121));
  outlet.Add(Reading(hostile, 1798943800565, 0.1));  // shown: 0.1 + 0.2
  // Neither this sample nor the skipped one is published, and they use up no number: the sample
  // before them has seq 2 and the trap after them seq 3.
  Sample failed = Reading(plain, 1798943800566, 0);
  failed.status = SampleStatus::Failed;
  outlet.Add(failed);
  Sample skipped = failed;
  skipped.status = SampleStatus::Skipped;
  outlet.Add(skipped);

  // The second value has a quote, a newline and a backslash, which must be escaped in the JSON.
  // Values go out as strings whatever their type, so the time ticks appear as "123".
  const std::vector<snmp::Varbind> varbinds = {{"1.3.6.1.2.1.1.3.0", "123", 0x43},
                                               {"1.3.6.1.2.1.1.5.0", "sw \"1\"\n\\", 0x04}};
  komumikacna::TrapRecord v2c;
  v2c.agent = "127.0.0.3";
  v2c.agent_port = 40000;
  // The version is the number SNMP sends, where 1 means v2c; the payload must say "v2c". The
  // community must not appear in it.
  v2c.version = 1;
  v2c.community = "secret-community";
  v2c.trap_oid = "1.3.6.1.6.3.1.1.5.1";
  v2c.varbinds = varbinds;
  outlet.Add(v2c);
  komumikacna::TrapRecord v3;
  v3.agent = "127.0.0.3";
  v3.agent_port = 40001;
  v3.version = 3;
  v3.user_name = "ops";
  v3.security = "authPriv (SHA-256, AES-128), authenticated";
  v3.authenticated = true;
  v3.trap_oid = "1.3.6.1.6.3.1.1.5.3";
  outlet.Add(v3);
  komumikacna::PushRecord push;
  push.sender = "127.0.0.4";
  push.device = "dev/1#+";
  push.key = "secret-key";
  // ID and Name do not appear among the published values, and the string "7" becomes the number 7.
  // The topic is built from the device, escaped like a row's name, and not from the sender.
  push.body = R"({"ID":"dev/1#+","Temperature":21.5,"Name":"x","Count":"7"})";
  outlet.Add(push);

  // One sequence runs through samples, traps and pushes alike, 1 to 5 in the order they were
  // added. 0.1 + 0.2 is written with all the digits needed to read the same double back.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"kovraf/127.0.0.2:502/Temperature",
       R"({"time":"2027-01-03T02:36:40.564Z","value":2121,"seq":1})"},
      {"kovraf/127.0.0.2:502/a%2Fb%2Bc%23d\"e %25Ü°\xEF\xBF\xBD",
       R"({"time":"2027-01-03T02:36:40.565Z","value":0.30000000000000004,"seq":2})"},
      {"kovraf/127.0.0.3/trap",
       R"({"time":"T","agent":"127.0.0.3","port":40000,"version":"v2c",)"
       R"("trap":"1.3.6.1.6.3.1.1.5.1","varbinds":{"1.3.6.1.2.1.1.3.0":"123",)"
       R"("1.3.6.1.2.1.1.5.0":"sw \"1\"\n\\"},"seq":3})"},
      {"kovraf/127.0.0.3/trap",
       R"({"time":"T","agent":"127.0.0.3","port":40001,"version":"v3","user":"ops",)"
       R"("security":"authPriv (SHA-256, AES-128), authenticated","authenticated":true,)"
       R"("trap":"1.3.6.1.6.3.1.1.5.3","varbinds":{},"seq":4})"},
      {"kovraf/dev%2F1%23%2B/push",
       R"({"time":"T","sender":"127.0.0.4","values":{"Temperature":21.5,"Count":7},"seq":5})"},
  };
  ASSERT_TRUE(subscriber.WaitUntil(
      [&](const std::vector<Message>&) { return subscriber.Data().size() >= expected.size(); },
      10s));
  const std::vector<Message> data = subscriber.Data();
  ASSERT_EQ(data.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(data[i].topic, expected[i].first) << i;
    // The two samples carry the time they were given and are compared whole. Traps and pushes are
    // stamped on arrival, so their time is masked first.
    EXPECT_EQ(i < 2 ? data[i].payload : WithoutTime(data[i].payload), expected[i].second) << i;
    EXPECT_EQ(data[i].payload.find("secret"), std::string::npos);
  }
  // The subscriber can have a message before the outlet has counted it as delivered, so the count
  // is waited for.
  EXPECT_TRUE(WaitUntil([&] { return outlet.Status().delivered == expected.size(); }, 5s));
  const OutletStatus status = outlet.Status();
  EXPECT_EQ(status.state, OutletState::Idle);
  EXPECT_EQ(status.records_held, 0u);
  EXPECT_EQ(status.last_error, "");
}

INSTANTIATE_TEST_SUITE_P(Versions, MqttOutletVersionTest,
                         testing::Values(MqttVersion::V5, MqttVersion::V311),
                         [](const testing::TestParamInfo<MqttVersion>& version) {
                           // googletest accepts just letters, digits and underscores in these
                           // names, hence "Mqtt311" without dots.
                           return version.param == MqttVersion::V5 ? "Mqtt5" : "Mqtt311";
                         });

TEST_F(MqttOutletTest, EverySeqArrivesThroughABrokerOutage) {
  // A persistent session of its own, so that what comes while it reconnects waits for it.
  Subscriber subscriber(broker_->Port(), "kovraf/#",
                        {"-V", "mqttv311", "-c", "-i", "outage-subscriber", "-R"});
  ASSERT_TRUE(subscriber.Ready("kovraf/probe"));
  const std::uint32_t row = Row("127.0.0.2", "Level");
  MqttOutlet outlet(table_, Options());

  // Shared with the producer thread. `added` goes up after Add returns, so it can trail the outlet
  // by one record.
  std::atomic<std::uint64_t> added{0};
  std::atomic<bool> burst{false};
  std::atomic<bool> burst_done{false};
  // Declared after the outlet, so it is destroyed first: when an ASSERT leaves the test early, the
  // thread is stopped and joined while the outlet and the counters still exist.
  std::jthread producer([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // A burst keeps the window full of messages in flight when the broker goes.
      const bool bursting = burst.exchange(false);
      // exchange() above takes a request for a burst once, so 3000 samples follow it and then
      // single ones again, at most 200 a second with the 5 ms pause.
      for (int i = bursting ? 3000 : 1; i > 0; --i) {
        outlet.Add(Reading(row, 1798943800000 + static_cast<std::int64_t>(added.load()), 1));
        ++added;
      }
      if (bursting) burst_done = true;
      std::this_thread::sleep_for(5ms);
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return outlet.Status().delivered >= 100; }, 10s));
  burst = true;
  // Waiting until the whole burst is added puts the stop right behind it, with as many messages as
  // possible still unacknowledged.
  ASSERT_TRUE(WaitUntil([&] { return burst_done.load(); }, 10s));
  broker_->Stop();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const OutletStatus status = outlet.Status();
        return status.state == OutletState::Holding && status.holding_since_ms > 0 &&
               status.records_held > 0 && !status.last_error.empty();
      },
      5s));
  std::this_thread::sleep_for(60s);  // the outage: a minute down
  const std::uint64_t held = outlet.Status().records_held;
  ASSERT_TRUE(broker_->Start());
  // The producer is still adding, so the target moves with it; the one record of slack allows for
  // the sample just added.
  ASSERT_TRUE(WaitUntil([&] { return outlet.Status().delivered >= added.load() - 1; }, 20s));
  producer.request_stop();
  // Joined before the total is read, so that the number no longer changes and the expected
  // sequence is exactly 1 to total.
  producer.join();
  const std::uint64_t total = added.load();

  std::map<std::uint64_t, int> seen;
  ASSERT_TRUE(subscriber.WaitUntil(
      [&](const std::vector<Message>&) {
        // Rebuilt from the full list at each check, or earlier messages would be counted again.
        // Distinct numbers are compared, so a repeat cannot hide a gap: 1, 2, 2 out of three gives
        // a size of 2.
        seen.clear();
        for (const Message& message : subscriber.Data()) ++seen[SeqOf(message.payload)];
        return seen.size() >= total;
      },
      20s))
      << "arrived " << seen.size() << " of " << total;
  std::vector<std::uint64_t> missing;
  std::vector<std::uint64_t> twice;
  for (std::uint64_t seq = 1; seq <= total; ++seq) {
    if (seen.count(seq) == 0) missing.push_back(seq);
    // count() is asked first because seen[seq] would insert a missing number and spoil the size
    // check below. Repeats are reported and do not fail the test, since a message unacknowledged
    // at the cut may be sent again.
    if (seen.count(seq) != 0 && seen[seq] > 1) twice.push_back(seq);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
  // With 1 to total all present, an equal size means that no number beyond the total came.
  EXPECT_EQ(seen.size(), total);  // and nothing else
  std::string duplicates;
  for (const std::uint64_t seq : twice) duplicates += " " + std::to_string(seq);
  std::printf("outage: %llu messages, %llu held during it, %zu arrived more than once:%s\n",
              static_cast<unsigned long long>(total), static_cast<unsigned long long>(held),
              twice.size(), duplicates.c_str());
  RecordProperty("duplicates", static_cast<int>(twice.size()));
  EXPECT_TRUE(WaitUntil([&] { return outlet.Status().state == OutletState::Idle; }, 5s));
}

TEST_F(MqttOutletTest, ANewOutletDeliversWhatTheLastOneLeft) {
  // -c and -i keep the subscriber's session across the broker's restart. -R leaves out retained
  // copies, which would show the last value a second time.
  Subscriber subscriber(broker_->Port(), "kovraf/#",
                        {"-V", "mqttv311", "-c", "-i", "restart-subscriber", "-R"});
  ASSERT_TRUE(subscriber.Ready("kovraf/probe"));
  const std::uint32_t row = Row("127.0.0.2", "Level");
  // Stopped before the first outlet exists, so none of the 50 records can have been delivered by
  // it.
  broker_->Stop();
  // An optional lets the test destroy this outlet at a chosen moment, before the second one opens
  // the same spool.
  std::optional<MqttOutlet> first;
  first.emplace(table_, Options());
  for (int i = 0; i < 50; ++i) first->Add(Reading(row, 1798943800000 + i, i));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const OutletStatus status = first->Status();
        return status.state == OutletState::Holding && status.records_held == 50;
      },
      5s));
  const auto stopping = std::chrono::steady_clock::now();
  first.reset();  // with the broker down
  // Stopping must not wait for a broker that is away: the records stay in the spool for the next
  // outlet.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
  ASSERT_TRUE(broker_->Start());
  MqttOutlet second(table_, Options());
  second.Add(Reading(row, 1798943900000, 99));
  ASSERT_TRUE(subscriber.WaitUntil(
      [&](const std::vector<Message>&) { return subscriber.Data().size() >= 51; }, 15s));
  const std::vector<Message> data = subscriber.Data();
  ASSERT_EQ(data.size(), 51u);
  // The 50 old records come first and in order, then the new one. It has seq 51, so the second
  // outlet goes on counting where the first left off.
  for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(SeqOf(data[i].payload), i + 1);
  EXPECT_EQ(data.back().payload, R"({"time":"2027-01-03T02:38:20.000Z","value":99,"seq":51})");
}

// Runs an outlet for the Last Will test, in a process that test kills.
TEST(MqttOutletChild, PublishesUntilKilled) {
  const char* port = getenv("KOVRAF_MQTT_CHILD_PORT");
  const char* spool = getenv("KOVRAF_MQTT_CHILD_SPOOL");
  // In an ordinary run of the whole program these variables are unset and the test is skipped.
  if (port == nullptr || spool == nullptr) GTEST_SKIP() << "run by the Last Will test";
  WatchTable table;
  WatchRequest request;
  request.host = "127.0.0.5";
  const std::uint32_t row = table.Add(request, 1000).id;
  table.Rename(row, "Level");
  MqttOptions options;
  options.brokers = {std::string("mqtt://127.0.0.1:") + port};
  options.client_id = "kovraf-child";
  options.spool.directory = spool;
  MqttOutlet outlet(table, options);
  Sample sample;
  sample.row = row;
  sample.time_ms = 1798943800564;
  sample.value = 42.5;
  outlet.Add(sample);
  // Printed only after delivery, so the parent knows that the broker holds the value before it
  // kills this process.
  ASSERT_TRUE(WaitUntil([&] { return outlet.Status().delivered == 1; }, 10s));
  std::printf("DELIVERED\n");
  // Output to a pipe is buffered in blocks; without the flush the parent would not see the line
  // while this process sleeps.
  std::fflush(stdout);
  std::this_thread::sleep_for(30s);  // until killed
}

TEST_F(MqttOutletTest, KeepsTheLastValueAndSaysOfflineWhenCut) {
  Subscriber status(broker_->Port(), "kovraf/status");
  // The subscription covers this one topic, so the probe has to use it too.
  ASSERT_TRUE(status.Ready("kovraf/status"));
  // Counts what has arrived since the subscription began, not what is new, so the second "online"
  // is asked for with times = 2.
  const auto said = [&](const std::string& what, std::size_t times) {
    return status.WaitUntil(
        [&](const std::vector<Message>& messages) {
          std::size_t count = 0;
          for (const Message& message : messages) if (message.payload == what) ++count;
          return count >= times;
        },
        10s);
  };

  char self[4096] = {};
  // readlink adds no terminating zero. The buffer starts zeroed and one byte is held back, so the
  // path always ends in one.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The child inherits these when it starts, so they are set before it. They are removed straight
  // afterwards, which keeps the child's test skipped in this process.
  setenv("KOVRAF_MQTT_CHILD_PORT", std::to_string(broker_->Port()).c_str(), 1);
  setenv("KOVRAF_MQTT_CHILD_SPOOL", (directory_ / "child-spool").c_str(), 1);
  // Runs this same test binary again, with the filter picking the one test that plays the outlet.
  testing_support::ChildProcess child(
      self, {"--gtest_filter=MqttOutletChild.PublishesUntilKilled"});
  unsetenv("KOVRAF_MQTT_CHILD_PORT");
  unsetenv("KOVRAF_MQTT_CHILD_SPOOL");
  ASSERT_TRUE(child.WaitForLine("DELIVERED")) << child.Output();
  EXPECT_TRUE(said("online", 1));

  // A subscriber that comes later is given the row's last value, retained.
  Subscriber later(broker_->Port(), "kovraf/127.0.0.5:502/Level");
  // This subscription is made after the sample was delivered, so the value can come only from the
  // broker's retained copy.
  ASSERT_TRUE(later.WaitUntil([](const std::vector<Message>& m) { return !m.empty(); }, 10s));
  EXPECT_TRUE(later.Data().front().retained);
  EXPECT_EQ(later.Data().front().payload,
            R"({"time":"2027-01-03T02:36:40.564Z","value":42.5,"seq":1})");

  child.Signal(SIGKILL);  // no DISCONNECT: the broker sends the Will
  EXPECT_TRUE(said("offline", 1));

  {
    // The inner scope destroys the outlet before the next check, so the second "offline" comes
    // from an orderly stop and not from a Will.
    MqttOutlet outlet(table_, Options());
    EXPECT_TRUE(said("online", 2));
  }
  EXPECT_TRUE(said("offline", 2));  // said when stopping normally, not left "online"
  Subscriber last(broker_->Port(), "kovraf/status");
  // A new subscriber sees just the retained status, which shows that "offline" has replaced
  // "online" for those who connect later.
  ASSERT_TRUE(last.WaitUntil([](const std::vector<Message>& m) { return !m.empty(); }, 10s));
  EXPECT_TRUE(last.All().front().retained);
  EXPECT_EQ(last.All().front().payload, "offline");
}

}  // namespace
