// The InfluxDB outlet against a real influxd of the test's own on 127.0.0.1: what is written
// arrives and reads back equal, through an outage and a restart; a refused batch is set
// aside; a full spool counts what it drops.
#include "komumikacna/outlets/influx_outlet.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "child_process.h"
#include "influx_server.h"
#include "run_program.h"
#include "snmp/snmp_ber.h"

namespace komumikacna::outlets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::FreePort;
using testing_support::InfluxServer;
using testing_support::Json;
using testing_support::RunProgram;
using testing_support::WaitUntil;

// The InfluxDB server and its database outlive each test, while the table, the spool directory and
// the log are fresh for each one. Points written by one test therefore stay visible to later ones,
// which is why the tests write samples to different measurements. Both trap tests share snmp_trap,
// and the first expects exactly one row there, so it has to run before the refusal test. A test
// that stops the server must start it again for those that follow.
class InfluxOutletTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new InfluxServer;
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(server_->CreateDatabase());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kovraf-outlet-XXXXXX";
    // The spool is a subdirectory that does not exist yet, so the outlet has to create it.
    spool_directory_ = std::string(mkdtemp(pattern)) + "/spool";
  }
  // Removes the directory made by mkdtemp, the parent of the spool. The outlets are locals of the
  // test bodies and are already destroyed here.
  void TearDown() override { fs::remove_all(fs::path(spool_directory_).parent_path()); }

  // The short batch wait and backoff let deliveries, and retries after an outage, happen quickly
  // enough for the waits in the tests.
  InfluxOptions Options(const std::string& measurement) const {
    InfluxOptions options;
    options.write_url = server_->WriteUrl();
    options.measurement = measurement;
    options.spool.directory = spool_directory_;
    options.batch_wait = 100ms;
    options.backoff_first = 100ms;
    options.backoff_limit = 500ms;
    return options;
  }
  // The callback captures the fixture, so an outlet using it must not outlive the test. Both views
  // are copied into one string of the form "level: text", which the tests later search.
  OutletLog Recorder() {
    return [this](std::string_view level, std::string_view text) {
      std::lock_guard guard(log_lock_);
      log_.push_back(std::string(level) + ": " + std::string(text));
    };
  }
  // Returns a copy taken under the lock, so the caller can look through it while an outlet may
  // still be logging.
  std::vector<std::string> Logged() {
    std::lock_guard guard(log_lock_);
    return log_;
  }
  std::uint32_t AddRow(const std::string& name, const std::string& device,
                       const std::string& element) {
    watch::WatchRequest request;
    request.kind = watch::SourceKind::Push;
    request.host = device;
    request.element = element;
    const std::uint32_t id = table_.Add(request, 1000).id;
    table_.Rename(id, name);
    return id;
  }
  // Both conditions are needed: the count alone could be reached with records still waiting, and
  // an empty spool alone says nothing about how many arrived. More lines than asked for also pass,
  // so a test that cares about duplicates must compare the exact count itself.
  static bool Delivered(const InfluxOutlet& outlet, std::uint64_t lines) {
    return WaitUntil([&] {
      const OutletStatus status = outlet.Status();
      return status.delivered >= lines && status.records_held == 0;
    });
  }

  static InfluxServer* server_;
  watch::WatchTable table_;
  std::string spool_directory_;
  std::mutex log_lock_;
  std::vector<std::string> log_;
};

InfluxServer* InfluxOutletTest::server_ = nullptr;

constexpr std::int64_t kBaseMs = 1'700'000'000'000;

TEST_F(InfluxOutletTest, SamplesTrapsAndPushesArriveAndReadBackEqual) {
  struct Row {
    const char* name;
    const char* device;
    const char* element;
    const char* stored_name;  // what the protocol can carry of the name
  };
  // Separators, quotes and backslashes inside a name come back unchanged. A trailing backslash is
  // lost, since in line protocol it would escape the separator after it, and each CR or LF becomes
  // a space because a newline ends the line: "\r\n" at the end turns into two spaces. The "\xB0"
  // and "C" literals are split because a hex escape would otherwise swallow the C.
  const Row rows[] = {
      {"plain", "127.0.0.2", "Temperature", "plain"},
      {"a,b=c d", "dev,ice=1 x", "El ement", "a,b=c d"},
      {R"(say "hi")", R"("quoted")", R"(q"e)", R"(say "hi")"},
      {R"(back\slash \, \= \ )", R"(C:\dir\x)", R"(x\y)", R"(back\slash \, \= \ )"},
      {R"(ends in\)", "d", "e", "ends in"},
      {"Teplota \xC2\xB0"
       "C \xC5\xBE\xE2\x82\xAC",
       "\xC5\xA1"
       "tart",
       "\xC4\x8D",
       "Teplota \xC2\xB0"
       "C \xC5\xBE\xE2\x82\xAC"},
      {"line\nbreak\r\n", "d2", "e2", "line break  "},
  };
  // These are compared without tolerance after the round trip, so the outlet must write enough
  // digits: 1.0 / 3 needs 17 significant ones.
  const double values[] = {21.5, 1.0 / 3, -1e21, 0, 123456789.125};
  InfluxOutlet outlet(table_, Options("kovraf"), Recorder());
  // Keyed by the stored name, as that is what the query returns, so the stored names must differ
  // from each other.
  std::map<std::string, std::pair<std::string, std::string>> expected;  // by name
  std::int64_t time = kBaseMs;
  for (const Row& row : rows) {
    const std::uint32_t id = AddRow(row.name, row.device, row.element);
    const watch::WatchRow& watched = *table_.Find(id);
    expected[row.stored_name] = {watch::DeviceText(watched.request),
                                 watch::SourceText(watched.request)};
    for (const double value : values)
      outlet.Add(watch::Sample{id, watch::SampleStatus::Value, time++, 0, value, ""});
    // A failed sample uses up a millisecond but must produce no line, which leaves a gap in the
    // times that the check below accounts for.
    outlet.Add(watch::Sample{id, watch::SampleStatus::Failed, time++, 0, 0, "timeout"});
  }

  const std::vector<snmp::Varbind> varbinds = {
      {"1.3.6.1.2.1.1.3.0", "4242", snmp::kTypeTimeTicks},
      {"1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.99.0.7", snmp::kTypeOid},
      {"1.3.6.1.4.1.99.1", "-7", snmp::kTypeInteger},
      {"1.3.6.1.4.1.99.2", "door \"A\" \\ \xC5\xBE", snmp::kTypeOctetString}};
  TrapRecord trap;
  trap.agent = "127.0.0.9";
  trap.version = snmp::kVersion3;
  trap.user_name = "ops";
  trap.trap_oid = "1.3.6.1.4.1.99.0.7";
  trap.varbinds = varbinds;
  outlet.Add(trap);
  PushRecord push;
  push.device = "PLC 7";
  push.key = "k,1";
  push.body = R"({"ID":"PLC 7","Level":0.1,"Flow":-3})";
  outlet.Add(push);

  // Seven rows of five values, plus one trap and one push, make 37 lines; the seven failed samples
  // are not counted.
  const std::uint64_t lines = std::size(rows) * std::size(values) + 2;
  ASSERT_TRUE(Delivered(outlet, lines)) << outlet.Status().last_error;

  const Json samples = server_->Series("SELECT * FROM kovraf");
  ASSERT_EQ(samples["values"].Size(), std::size(rows) * std::size(values));
  std::vector<std::string> columns;
  for (std::size_t i = 0; i < samples["columns"].Size(); ++i)
    columns.push_back(samples["columns"][i].Text());
  // The checks below index into each point by position, and this pins the order they rely on.
  EXPECT_EQ(columns, (std::vector<std::string>{"time", "device", "name", "source", "value"}));
  for (std::size_t i = 0; i < samples["values"].Size(); ++i) {
    const Json& point = samples["values"][i];
    const std::string name = point[2].Text();
    ASSERT_TRUE(expected.contains(name)) << name;
    EXPECT_EQ(point[1].Text(), expected[name].first);
    EXPECT_EQ(point[3].Text(), expected[name].second);
    EXPECT_EQ(point[4].Number(), values[i % std::size(values)]) << name;
    // Each row took six timestamps but stored five points, so one is skipped per completed row.
    // For i = 5, the first point of the second row, the offset is 5 + 5 / 5 = 6. Millisecond times
    // of this size are exact in a double.
    EXPECT_EQ(point[0].Number(),
              static_cast<double>(kBaseMs) + static_cast<double>(i + i / std::size(values)));
  }

  const Json traps = server_->Series("SELECT * FROM snmp_trap");
  ASSERT_EQ(traps["values"].Size(), 1u);
  // Fields are looked up by column name, so their order does not matter. The pointers refer into
  // traps, which must stay alive while the map is used.
  std::map<std::string, const Json*> trap_fields;
  for (std::size_t i = 0; i < traps["columns"].Size(); ++i)
    trap_fields[traps["columns"][i].Text()] = &traps["values"][0][i];
  EXPECT_EQ(trap_fields["agent"]->Text(), "127.0.0.9");
  EXPECT_EQ(trap_fields["security_name"]->Text(), "ops");
  EXPECT_EQ(trap_fields["trap_oid"]->Text(), "1.3.6.1.4.1.99.0.7");
  EXPECT_EQ(trap_fields["version"]->Text(), "3");
  EXPECT_EQ(trap_fields["1.3.6.1.2.1.1.3.0"]->Number(), 4242);
  EXPECT_EQ(trap_fields["1.3.6.1.4.1.99.1"]->Number(), -7);
  EXPECT_EQ(trap_fields["1.3.6.1.4.1.99.2"]->Text(), "door \"A\" \\ \xC5\xBE");
  EXPECT_EQ(trap_fields["1.3.6.1.6.3.1.1.4.1.0"]->Text(), "1.3.6.1.4.1.99.0.7");

  // Naming the columns fixes their positions; InfluxDB puts time first, so device is at index 1.
  const Json pushes = server_->Series("SELECT \"device\", \"key\", \"Level\", \"Flow\" FROM push");
  ASSERT_EQ(pushes["values"].Size(), 1u);
  EXPECT_EQ(pushes["values"][0][1].Text(), "PLC 7");
  EXPECT_EQ(pushes["values"][0][2].Text(), "k,1");
  EXPECT_EQ(pushes["values"][0][3].Number(), 0.1);
  EXPECT_EQ(pushes["values"][0][4].Number(), -3);
  EXPECT_TRUE(Logged().empty());
}

TEST_F(InfluxOutletTest, AnOutageHoldsTheSamplesAndEachArrivesOnceAfterIt) {
  const std::uint32_t id = AddRow("outage", "127.0.0.3", "T");
  InfluxOutlet outlet(table_, Options("outage"), Recorder());
  std::int64_t n = 0;
  // The counter n serves as both time offset and value, so each sample has its own timestamp and
  // no point overwrites another.
  const auto add = [&](int count) {
    for (int i = 0; i < count; ++i)
      outlet.Add(watch::Sample{id, watch::SampleStatus::Value, kBaseMs + n, 0,
                               static_cast<double>(n), ""}),
          ++n;
  };
  // Delivered before the stop, so the outage hits an outlet that was already working.
  add(100);
  ASSERT_TRUE(Delivered(outlet, 100));
  server_->Stop();
  // A minute down while samples keep coming.
  const auto down_until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < down_until) {
    add(10);
    std::this_thread::sleep_for(50ms);
  }
  const OutletStatus held = outlet.Status();
  EXPECT_EQ(held.state, OutletState::Holding);
  EXPECT_GT(held.holding_since_ms, 0);
  EXPECT_GT(held.records_held, 0u);
  EXPECT_NE(held.last_error.find("Cannot reach InfluxDB"), std::string::npos) << held.last_error;
  ASSERT_TRUE(server_->Start());
  // These are added while the backlog may still be draining, so new samples and held ones must
  // both get through.
  add(50);
  ASSERT_TRUE(Delivered(outlet, static_cast<std::uint64_t>(n))) << outlet.Status().last_error;
  // The server's count alone could not show a repeat, because InfluxDB overwrites a point with the
  // same series and time. The outlet's own counter has to match exactly as well.
  EXPECT_EQ(outlet.Status().delivered, static_cast<std::uint64_t>(n));  // none sent twice
  EXPECT_EQ(server_->Count("outage"), static_cast<std::size_t>(n));
  EXPECT_EQ(outlet.Status().dropped, 0u);
  // Said once while down, once when it took data again.
  const std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("warning: Cannot reach InfluxDB at http://127.0.0.1:"),
            std::string::npos);
  EXPECT_NE(logged[1].find("takes data again"), std::string::npos);
}

TEST_F(InfluxOutletTest, WhatOneRunLeftInTheSpoolTheNextDelivers) {
  const std::uint32_t id = AddRow("restart", "127.0.0.4", "T");
  // Stopped before the first outlet exists, so it can deliver nothing and all 50 samples must come
  // out of the spool.
  server_->Stop();
  // An optional lets the test destroy the outlet at a chosen moment.
  std::optional<InfluxOutlet> outlet;
  outlet.emplace(table_, Options("restart"));
  for (int i = 0; i < 50; ++i)
    outlet->Add(watch::Sample{id, watch::SampleStatus::Value, kBaseMs + i, 0, i * 0.5, ""});
  ASSERT_TRUE(WaitUntil([&] { return outlet->Status().state == OutletState::Holding; }));
  const auto before = std::chrono::steady_clock::now();
  outlet.reset();  // as a killed collector would, delivering nothing
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  ASSERT_TRUE(server_->Start());
  // Uses the same spool directory as the first outlet, which is how it finds the records left
  // there. Its delivered counter covers only its own work, so 50 means the whole backlog.
  InfluxOutlet next(table_, Options("restart"));
  ASSERT_TRUE(Delivered(next, 50)) << next.Status().last_error;
  EXPECT_EQ(server_->Count("restart"), 50u);
}

TEST_F(InfluxOutletTest, ARefusedBatchIsSetAsideAndNotSentAgain) {
  // Only traps are added here, and they go to snmp_trap, so the measurement given in the options
  // gets no points.
  InfluxOutlet outlet(table_, Options("unused"), Recorder());
  const auto trap_with = [&](const char* value, std::int32_t type) {
    const std::vector<snmp::Varbind> varbinds = {{"1.3.6.1.4.1.99.77", value, type}};
    TrapRecord trap;
    trap.agent = "127.0.0.10";
    trap.varbinds = varbinds;
    outlet.Add(trap);
  };
  trap_with("5", snmp::kTypeInteger);
  // Waiting here makes the server settle the field as an integer first and keeps the string value
  // out of the same batch.
  ASSERT_TRUE(Delivered(outlet, 1));
  trap_with("five", snmp::kTypeOctetString);  // the field is an integer already
  // The next trap is held back until the refusal is counted, otherwise it could share the refused
  // batch.
  ASSERT_TRUE(WaitUntil([&] { return outlet.Status().rejected == 1; }));
  trap_with("6", snmp::kTypeInteger);
  // Delivered counts the two integers only. It also needs an empty spool, so a refused line that
  // stayed queued would fail here.
  ASSERT_TRUE(Delivered(outlet, 2));
  EXPECT_EQ(outlet.Status().rejected, 1u);
  EXPECT_EQ(server_->Count("snmp_trap", "1.3.6.1.4.1.99.77"), 2u);

  std::ifstream reject(spool_directory_ + "/rejected.lp");
  std::stringstream read;
  read << reject.rdbuf();
  const std::string set_aside = read.str();
  EXPECT_NE(set_aside.find("1.3.6.1.4.1.99.77=\"five\""), std::string::npos) << set_aside;
  // One newline means one line set aside: neither accepted trap is in the file, and the refused
  // one was not written twice.
  EXPECT_EQ(std::count(set_aside.begin(), set_aside.end(), '\n'), 1);
  const std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("refused 1 lines (HTTP 400: "), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("field type conflict"), std::string::npos) << logged[0];
}

TEST_F(InfluxOutletTest, AFullSpoolDropsTheOldestAndCountsThem) {
  const std::uint32_t id = AddRow("full", "127.0.0.5", "T");
  InfluxOptions options = Options("full");
  options.write_url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/write?db=t";  // none
  // Room for about 8 bytes per sample (16384 / 2000), less than the 13 digits of a timestamp
  // alone, so the spool must overflow.
  options.spool.max_bytes = 16384;
  InfluxOutlet outlet(table_, options);
  const auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i)
    outlet.Add(watch::Sample{id, watch::SampleStatus::Value, kBaseMs + i, 0, 1, ""});
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);  // never waits for the server
  const OutletStatus status = outlet.Status();
  EXPECT_GT(status.dropped, 0u);
  // With no server nothing is delivered, so each record is either held or dropped. Both numbers
  // come from one status snapshot, so they add up even if the outlet is still working.
  EXPECT_EQ(status.dropped + status.records_held, 2000u);
  EXPECT_LE(status.bytes_held, 16384u);
}

// Sample times are in milliseconds, so any precision already in the URL is removed wherever it
// stands and ms is appended. For logs the user info and the whole query are cut, as either can
// carry a password.
TEST(InfluxOutletUrls, PrecisionIsMsAndLogsShowNoCredentials) {
  EXPECT_EQ(WithPrecisionMs("http://h:8086/write?db=site"),
            "http://h:8086/write?db=site&precision=ms");
  EXPECT_EQ(WithPrecisionMs("http://h:8086/write?precision=s&db=a"),
            "http://h:8086/write?db=a&precision=ms");
  EXPECT_EQ(WithPrecisionMs("https://h/api/v2/write?org=o&bucket=b&precision=ms"),
            "https://h/api/v2/write?org=o&bucket=b&precision=ms");
  EXPECT_EQ(UrlForLog("http://u:secret@h:8086/write?db=a&u=x&p=secret"), "http://h:8086/write");
  EXPECT_EQ(UrlForLog("https://h/api/v2/write?org=o"), "https://h/api/v2/write");
  EXPECT_EQ(RetryAfter(" 7 ", 0), std::chrono::seconds(7));
  // The second argument is the current time in Unix seconds, here 07:28:00 on the same day, so the
  // date form gives 30 seconds. The plain number above does not depend on it, and text that is
  // neither gives no value.
  EXPECT_EQ(RetryAfter("Wed, 21 Oct 2015 07:28:30 GMT", 1445412480), std::chrono::seconds(30));
  EXPECT_EQ(RetryAfter("soon", 0), std::nullopt);
}

}  // namespace
}  // namespace komumikacna::outlets
