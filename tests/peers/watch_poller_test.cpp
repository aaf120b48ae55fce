// The Watch's poller against real peers on loopback: a libmodbus server serving many
// connections (formats and word orders, a slow device, the connection limits, exceptions)
// and a small SNMP agent (value types, error status, silence); SNMPv3 against net-snmp's snmpd.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "komumikacna/watch/sample.h"
#include "komumikacna/watch/watch_poller.h"
#include "komumikacna/workers/worker.h"
#include "libmodbus_many_server.h"
#include "loopback_snmp_agent.h"
#include "snmp/snmp_message.h"
#include "snmp/usm_users.h"
#include "snmpd_process.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace komumikacna::watch;
using komumikacna::NotifyCode;
using testing_support::LibmodbusManyServer;
using testing_support::LoopbackSnmpAgent;
using testing_support::RecordingSink;
using testing_support::SnmpdProcess;

// The poller's outlet in these tests: what was flushed, kept for the test's thread.
class RecordedSamples : public SampleSink {
 public:
  // Runs on the poller's thread without the lock. A sample stays in pending_, unseen by the test,
  // until the next Flush moves the whole batch over.
  void Add(const Sample& sample) override { pending_.push_back(sample); }
  void Flush() override {
    {
      // The lock covers only flushed_, which both threads use. It is released before the
      // notification, so a woken waiter does not run straight into a lock still held here.
      std::lock_guard guard(lock_);
      flushed_.insert(flushed_.end(), pending_.begin(), pending_.end());
    }
    pending_.clear();
    changed_.notify_all();
  }
  // Returns a copy taken under the lock, so the test can walk through it while the poller goes on
  // flushing.
  std::vector<Sample> All() const {
    std::lock_guard guard(lock_);
    return flushed_;
  }
  // `seen` is the size of the copy the caller has already judged. Because the wait compares sizes,
  // a flush that came between that copy and this call ends the wait at once instead of being
  // missed. Nothing tells a new sample from a passed limit, so the caller has to look again.
  void WaitForMore(std::size_t seen, std::chrono::milliseconds limit) const {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, limit, [&] { return flushed_.size() > seen; });
  }

 private:
  std::vector<Sample> pending_;  // the poller's thread only
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Sample> flushed_;
};

// The poller on its worker thread, fed by the test, its samples recorded.
class Poller {
 public:
  Poller()
      : commands_(std::make_shared<WatchCommands>()),
        samples_(std::make_shared<RecordedSamples>()) {
    handle_ = komumikacna::StartWorker<TWatchPollerTH>(commands_, samples_);
  }
  // Asks the worker to stop, then waits up to 5 s for its idle notice. The wait is in the
  // destructor's body because the members, the sink that receives the notice among them, are
  // destroyed only after it.
  ~Poller() {
    handle_.RequestStop();
    sink_.WaitForCode(NotifyCode::WatchPollerIdle, 5s);
  }
  WatchCommands& Commands() { return *commands_; }

  std::vector<Sample> Samples() const { return samples_->All(); }
  std::vector<Sample> SamplesOf(std::uint32_t row) const {
    std::vector<Sample> of;
    // The copy that Samples() returns lives until the loop ends, so moving elements out of it
    // leaves the recorded samples untouched.
    for (Sample& sample : Samples()) {
      if (sample.row == row) of.push_back(std::move(sample));
    }
    return of;
  }
  // Waits (bounded) until `done` holds for the samples so far.
  bool WaitUntil(const std::function<bool(const std::vector<Sample>&)>& done,
                 std::chrono::milliseconds limit = 10s) const {
    // The deadline is fixed once on the steady clock, so neither a stream of new samples nor a
    // change of the system time can stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<Sample> so_far = Samples();
      if (done(so_far)) return true;
      // Sleeps until a sample beyond those just judged is flushed, or for 50 ms, so that the
      // deadline is looked at again even when the poller is silent.
      samples_->WaitForMore(so_far.size(), 50ms);
    }
    // One last look, for samples that arrived during the final wait.
    return done(Samples());
  }

 private:
  // Declared first, so that it exists before the constructor starts the worker and outlives the
  // other members when they are destroyed in reverse order.
  RecordingSink sink_;  // the poller's end, WatchPollerIdle
  std::shared_ptr<WatchCommands> commands_;
  std::shared_ptr<RecordedSamples> samples_;
  komumikacna::WorkerHandle handle_;
};

// Builds a request for holding registers (function 3) on loopback. The port may be passed as 0 and
// filled in later, when the server is started after the requests are built.
WatchRequest ModbusRead(int port, std::uint16_t address, ValueFormat format, WordOrder order) {
  WatchRequest request;
  request.kind = SourceKind::Modbus;
  request.host = "127.0.0.1";
  request.port = static_cast<std::uint16_t>(port);
  request.function = 3;
  request.register_address = address;
  request.format = format;
  request.order = order;
  return request;
}

// The two registers that carry `bits` in `order` (A the most significant byte).
std::pair<std::uint16_t, std::uint16_t> RegistersFor(std::uint32_t bits, ValueFormat format,
                                                     WordOrder order) {
  // With bits 0x89ABCDEF, a is 0x89, b is 0xAB, c is 0xCD and d is 0xEF; each cast keeps the
  // lowest byte of the shifted value.
  const auto a = static_cast<std::uint8_t>(bits >> 24), b = static_cast<std::uint8_t>(bits >> 16),
             c = static_cast<std::uint8_t>(bits >> 8), d = static_cast<std::uint8_t>(bits);
  const auto word = [](std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
  };
  if (format == ValueFormat::Int16 || format == ValueFormat::UInt16) {  // c d: the 16 bits
    // A 16-bit value fills one register, so the order of words means nothing and only the swap of
    // bytes within a word counts. 0xFFFE is stored as 0xFFFE for ABCD and CDAB, and as 0xFEFF for
    // BADC and DCBA. The second register is a filler of 0.
    const bool swapped = order == WordOrder::BADC || order == WordOrder::DCBA;
    return {swapped ? word(d, c) : word(c, d), 0};
  }
  // For 0x89ABCDEF the pairs are 89AB CDEF (ABCD), CDEF 89AB (CDAB), AB89 EFCD (BADC) and EFCD
  // AB89 (DCBA).
  switch (order) {
    case WordOrder::ABCD: return {word(a, b), word(c, d)};
    case WordOrder::CDAB: return {word(c, d), word(a, b)};
    case WordOrder::BADC: return {word(b, a), word(d, c)};
    case WordOrder::DCBA: return {word(d, c), word(b, a)};
  }
  return {};
}

TEST(WatchPoller, ModbusFormatsAndWordOrdersEqualThePeersRegisters) {
  struct Case {
    ValueFormat format;
    std::uint32_t bits;
    double expected;
  };
  // The same 16 bits appear as -2 and as 65534 to tell signed from unsigned. 0x89ABCDEF has its
  // top bit set and four different bytes, so a signed reading or a wrong order changes the number.
  // -273.25 is exact in a float, which lets the comparison below be exact too.
  const Case cases[] = {
      {ValueFormat::Int16, 0xFFFEu, -2},
      {ValueFormat::UInt16, 0xFFFEu, 65534},
      {ValueFormat::Int32, 0xFFFFFF85u, -123},
      {ValueFormat::UInt32, 0x89ABCDEFu, 2309737967.0},
      {ValueFormat::Float32, std::bit_cast<std::uint32_t>(-273.25f), -273.25},
  };
  const WordOrder orders[] = {WordOrder::ABCD, WordOrder::CDAB, WordOrder::BADC, WordOrder::DCBA};
  std::vector<std::uint16_t> registers;
  std::map<std::uint32_t, double> expected;
  std::vector<WatchRequest> requests;
  for (const Case& c : cases) {
    for (const WordOrder order : orders) {
      const auto [first, second] = RegistersFor(c.bits, c.format, order);
      // The address is worked out before this case's two registers are appended, so each request
      // points at its own pair: 100, 102 and so on up to 138 for the twentieth. The port is still
      // 0, because the server starts only once the register list is complete.
      requests.push_back(ModbusRead(0, static_cast<std::uint16_t>(100 + registers.size()),
                                    c.format, order));
      // The size after the push is the row's number, counted from 1. It has to match the i + 1
      // given to Add below.
      expected[static_cast<std::uint32_t>(requests.size())] = c.expected;
      registers.push_back(first);
      registers.push_back(second);
    }
  }
  requests.back().host = "localhost";  // a name, looked up beside the poller
  LibmodbusManyServer server(100, registers);
  Poller poller;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    requests[i].port = static_cast<std::uint16_t>(server.Port());
    poller.Commands().Add(static_cast<std::uint32_t>(i + 1), requests[i], 200);
  }
  // Ends when each row has at least one value. A failed or skipped sample does not count towards
  // it, so a row that never reads runs into the limit.
  ASSERT_TRUE(poller.WaitUntil([&](const std::vector<Sample>& samples) {
    return std::all_of(expected.begin(), expected.end(), [&](const auto& row) {
      return std::any_of(samples.begin(), samples.end(), [&](const Sample& s) {
        return s.row == row.first && s.status == SampleStatus::Value;
      });
    });
  }));
  for (const auto& [row, value] : expected) {
    // Checks each value the row has delivered so far, not just the one that ended the wait.
    for (const Sample& sample : poller.SamplesOf(row)) {
      if (sample.status != SampleStatus::Value) continue;
      EXPECT_EQ(sample.value, value) << SourceText(requests[row - 1]);
    }
  }
}

TEST(WatchPoller, ASlowDeviceSkipsTurnsAndTheScheduleHolds) {
  // The device serves the number 42 at address 100 and takes 250 ms over a reply, longer than the
  // row's interval of 100 ms.
  LibmodbusManyServer server(100, {42}, 250ms);
  Poller poller;
  poller.Commands().Add(1, ModbusRead(server.Port(), 100, ValueFormat::UInt16, WordOrder::ABCD),
                        100);
  std::this_thread::sleep_for(2050ms);  // the span measured: 20 turns at 100 ms
  poller.Commands().Remove(1);
  const auto samples = poller.SamplesOf(1);
  const auto values = std::count_if(samples.begin(), samples.end(), [](const Sample& s) {
    return s.status == SampleStatus::Value;
  });
  const auto skips = std::count_if(samples.begin(), samples.end(), [](const Sample& s) {
    return s.status == SampleStatus::Skipped;
  });
  // Each poll takes 250 ms: it is followed by two turns skipped; polls stay on the schedule.
  EXPECT_GE(values, 5);
  // With polls starting at 0, 300, 600 ms and so on, seven start by 1800 ms, and the seventh is
  // answered just as the span ends. The bounds of 5 and 8 leave room for a loaded machine.
  EXPECT_LE(values, 8);
  // Two turns are skipped for each poll. The 2 taken off allows for a last poll whose skipped
  // turns had not yet passed when the row was removed.
  EXPECT_GE(skips, 2 * values - 2);
  // Together, values and skips account for the turns. Those at 0, 100, up to 2000 ms make 21,
  // hence the upper bound; 18 allows for a few that are late or still unanswered.
  EXPECT_GE(values + skips, 18);
  EXPECT_LE(values + skips, 21);
  for (const Sample& sample : samples) {
    if (sample.status == SampleStatus::Value) {
      EXPECT_EQ(sample.value, 42);
      // late_us is in microseconds, so the bound is 50 ms, half the row's interval.
      EXPECT_LT(sample.late_us, 50'000) << "sent late against its schedule";
    }
  }
}

// A reply on its way when the row's word order changes is read in the new order: the row's
// range, started again for the new order, never takes a number of the old one.
TEST(WatchPoller, AReplyInFlightIsReadInTheRowsCurrentWordOrder) {
  // The registers hold 0x1234 and 0x5678. Read as ABCD they give 0x12345678, read as CDAB they
  // give 0x56781234, so the number alone shows which order was used.
  const auto [high, low] = RegistersFor(0x12345678u, ValueFormat::UInt32, WordOrder::ABCD);
  // The reply is held back for 300 ms, well past the 100 ms pause below, so that the change of
  // order falls between the request and its reply.
  LibmodbusManyServer server(100, {high, low}, 300ms);
  Poller poller;
  poller.Commands().Add(1, ModbusRead(server.Port(), 100, ValueFormat::UInt32, WordOrder::ABCD),
                        1000);
  std::this_thread::sleep_for(100ms);  // the read is on its way
  // The same row number with a new request: this changes row 1 and does not add a second row.
  poller.Commands().Add(1, ModbusRead(server.Port(), 100, ValueFormat::UInt32, WordOrder::CDAB),
                        1000);
  // Waits for two values, so that the reply in flight at the change and a poll sent after it can
  // both be among those checked.
  ASSERT_TRUE(poller.WaitUntil([](const std::vector<Sample>& samples) {
    return std::count_if(samples.begin(), samples.end(), [](const Sample& s) {
             return s.status == SampleStatus::Value;
           }) >= 2;
  }));
  for (const Sample& sample : poller.SamplesOf(1)) {
    if (sample.status == SampleStatus::Value) {
      EXPECT_EQ(sample.value, 0x56781234u);
    }
  }
}

TEST(WatchPoller, AtMostEightConnectionsToOneDevice) {
  LibmodbusManyServer server(100, {7}, 20ms);
  Poller poller;
  // Thirty rows at 100 ms ask for 300 polls a second. At 20 ms a reply, one connection manages
  // about 50 a second, so the poller is pressed to open more.
  for (std::uint32_t row = 1; row <= 30; ++row) {
    poller.Commands().Add(row, ModbusRead(server.Port(), 100, ValueFormat::UInt16,
                                          WordOrder::ABCD), 100);
  }
  ASSERT_TRUE(poller.WaitUntil([](const std::vector<Sample>& samples) {
    return std::count_if(samples.begin(), samples.end(), [](const Sample& s) {
             return s.status == SampleStatus::Value;
           }) >= 60;
  }));
  // The server's peak is compared, not its count at this moment, so even a brief excess over the
  // limit would show.
  EXPECT_LE(server.PeakConnections(), kMaxPerDevice);
  // At least two connections at once prove that polls do run in parallel; a single connection
  // would meet the upper limit without testing it.
  EXPECT_GE(server.PeakConnections(), 2);
}

// An SNMP agent whose answer to a Get is the varbind or error status the case gives.
std::optional<std::string> Answer(const std::string& request, std::int32_t type,
                                  const std::string& value, std::int32_t error_status = 0) {
  snmp::SnmpMessage query;
  // A request that cannot be decoded gets no answer at all.
  if (!query.Decode(request)) return std::nullopt;
  snmp::SnmpMessage reply;
  reply.Version = query.Version;
  reply.Community = query.Community;
  reply.PDUType = snmp::kPduResponse;
  // Version, community and request ID are taken from the query, since a manager matches a response
  // to its request by that ID.
  reply.ID = query.ID;
  reply.ErrorStatus = error_status;
  reply.AddVarbind(query.VarbindAt(0)->OID, value, type);
  return reply.Encode();
}

TEST(WatchPoller, SnmpValuesAndWhyAPollFailed) {
  struct Case {
    std::int32_t type;
    std::string value;
    std::int32_t error_status;
    // Set for a poll that must give a value. When empty, the poll must fail with exactly the text
    // in `error`.
    std::optional<double> expected;
    std::string error;
  };
  // The counter holds the largest unsigned 32-bit number, which must not come out negative. Text
  // counts as a value when it reads as a number, as 21.5 does and "warm" does not. The last two
  // failures differ in kind: one is marked in the varbind's type, the other in the error status of
  // the message.
  const Case cases[] = {
      {snmp::kTypeInteger, "-214", 0, -214, ""},
      {snmp::kTypeCounter, "4294967295", 0, 4294967295.0, ""},
      {snmp::kTypeGauge, "65536", 0, 65536, ""},
      {snmp::kTypeTimeTicks, "123456", 0, 123456, ""},
      {snmp::kTypeOctetString, "21.5", 0, 21.5, ""},
      {snmp::kTypeOctetString, "warm", 0, std::nullopt, "SNMP value is not a number: warm"},
      {0x80, "", 0, std::nullopt, "SNMP noSuchObject"},
      {snmp::kTypeNull, "", 2, std::nullopt, "SNMP error status 2 (noSuchName)"},
  };
  // Declared before the poller, so that the agents are destroyed after it and still answer while
  // it stops.
  std::vector<std::unique_ptr<LoopbackSnmpAgent>> agents;
  Poller poller;
  std::uint32_t row = 0;
  for (const Case& c : cases) {
    // The case is captured by copy, so each agent keeps its own answer after the loop has moved
    // on.
    agents.push_back(std::make_unique<LoopbackSnmpAgent>([c](const std::string& request) {
      return Answer(request, c.type, c.value, c.error_status);
    }));
    WatchRequest request;
    request.kind = SourceKind::Snmp;
    request.host = "127.0.0.1";
    request.port = static_cast<std::uint16_t>(std::stoi(agents.back()->Port()));
    request.oid = "1.3.6.1.4.1.38783.3.1.0";
    // Case i is polled as row i + 1, each at the port of its own agent. The silent agent added
    // below becomes row 9, and `row` keeps that number for the checks.
    poller.Commands().Add(++row, request, 200);
  }
  // A silent agent: the poll times out.
  agents.push_back(std::make_unique<LoopbackSnmpAgent>(
      [](const std::string&) { return std::optional<std::string>(); }));
  WatchRequest silent;
  silent.kind = SourceKind::Snmp;
  silent.host = "127.0.0.1";
  silent.port = static_cast<std::uint16_t>(std::stoi(agents.back()->Port()));
  silent.oid = "1.3.6.1.2.1.1.3.0";
  poller.Commands().Add(++row, silent, 200);

  ASSERT_TRUE(poller.WaitUntil([&](const std::vector<Sample>& samples) {
    for (std::uint32_t r = 1; r <= row; ++r) {
      // Skipped turns do not count as an outcome. The silent row therefore holds this wait until
      // its poll has timed out.
      if (std::none_of(samples.begin(), samples.end(), [r](const Sample& s) {
            return s.row == r && s.status != SampleStatus::Skipped;
          })) {
        return false;
      }
    }
    return true;
  }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto samples = poller.SamplesOf(static_cast<std::uint32_t>(i + 1));
    // The wait above ensures that the row has a sample, so front() is valid.
    const Sample& first = samples.front();
    if (cases[i].expected) {
      EXPECT_EQ(first.status, SampleStatus::Value) << i << " " << first.error;
      EXPECT_EQ(first.value, *cases[i].expected) << i;
    } else {
      EXPECT_EQ(first.status, SampleStatus::Failed) << i;
      EXPECT_EQ(first.error, cases[i].error) << i;
    }
  }
  const auto silent_samples = poller.SamplesOf(row);
  const auto failed = std::find_if(silent_samples.begin(), silent_samples.end(),
                                   [](const Sample& s) { return s.status == SampleStatus::Failed; });
  ASSERT_NE(failed, silent_samples.end());
  EXPECT_EQ(failed->error, "timeout: no reply within 1000 ms");
  // Turns that came while it waited were skipped, not polled.
  EXPECT_EQ(silent_samples.front().status, SampleStatus::Skipped);
}

TEST(WatchPoller, ModbusExceptionAndRefusedConnectionSayWhy) {
  LibmodbusManyServer server(100, {1});
  int closed_port = 0;
  {
    LibmodbusManyServer gone(100, {1});
    // The port was in use a moment ago and is closed when the server leaves this scope, so a
    // connection to it is refused.
    closed_port = gone.Port();
  }
  Poller poller;
  // The server holds one register, at address 100. Address 999 lies outside it and is answered
  // with an exception.
  poller.Commands().Add(1, ModbusRead(server.Port(), 999, ValueFormat::UInt16, WordOrder::ABCD),
                        200);
  poller.Commands().Add(2, ModbusRead(closed_port, 100, ValueFormat::UInt16, WordOrder::ABCD),
                        200);
  ASSERT_TRUE(poller.WaitUntil([](const std::vector<Sample>& samples) {
    return std::count_if(samples.begin(), samples.end(), [](const Sample& s) {
             return s.status == SampleStatus::Failed;
           }) >= 2;
  }));
  EXPECT_EQ(poller.SamplesOf(1).front().error, "Modbus exception 2 (Illegal data address)");
  EXPECT_EQ(poller.SamplesOf(2).front().error, "Connection refused");
}

// SNMPv3 rows against snmpd: the poller learns the agent's engine and reads with each user's
// keys, again on later turns; a user the agent does not know, or this run does not have, fails.
TEST(WatchPoller, SnmpV3RowsReadWhatSnmpdHolds) {
  if (!SnmpdProcess::Installed()) GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
  SnmpdProcess agent;
  // The agent knows two users: one with authentication and encryption, one with authentication
  // alone. The overrides pin two objects to fixed and different numbers, so the expected values do
  // not depend on the machine.
  ASSERT_TRUE(agent.Start(
      "rocommunity quorin 127.0.0.1\n"
      "createUser sha256aes SHA-256 auth-pass-1 AES priv-pass-1\nrouser sha256aes priv\n"
      "createUser md5 MD5 auth-pass-2\nrouser md5 auth\n"
      "override 1.3.6.1.4.1.38783.9.1.0 integer 4242\n"
      "override 1.3.6.1.4.1.38783.9.2.0 integer -17\n",
      "quorin"))
      << agent.Log();
  using snmp::AuthModes;
  using snmp::PrivModes;
  // The user list is shared by the whole process, so it is filled before the poller starts and
  // emptied again below. "stranger" is listed here but unknown to snmpd, so the agent refuses it;
  // "nobody" is missing here, so the poll fails for want of keys.
  snmp::SnmpV3Users().Set({
      {"sha256aes", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES, "priv-pass-1"},
      {"md5", AuthModes::AuthMD5, "auth-pass-2", std::nullopt, ""},
      {"stranger", AuthModes::AuthSHA1, "auth-pass-3", std::nullopt, ""},
  });
  struct Case {
    std::string user;
    std::string oid;
    std::optional<double> expected;
    std::string error;
  };
  const Case cases[] = {
      {"sha256aes", "1.3.6.1.4.1.38783.9.1.0", 4242, ""},
      {"md5", "1.3.6.1.4.1.38783.9.2.0", -17, ""},
      {"stranger", "1.3.6.1.4.1.38783.9.1.0", std::nullopt,
       "SNMPv3 user \"stranger\": agent reports unknown user name (usmStatsUnknownUserNames)"},
      {"nobody", "1.3.6.1.4.1.38783.9.1.0", std::nullopt,
       "SNMPv3 user \"nobody\" is not among this run's users"},
  };
  Poller poller;
  std::uint32_t row = 0;
  for (const Case& c : cases) {
    WatchRequest request;
    request.kind = SourceKind::Snmp;
    request.host = "127.0.0.1";
    request.port = static_cast<std::uint16_t>(std::stoi(agent.Port()));
    request.oid = c.oid;
    request.snmp.version = snmp::kVersion3;
    request.snmp.user = c.user;
    poller.Commands().Add(++row, request, 200);
  }
  // Two polls of each row: the second uses the engine learnt by the first.
  const bool polled = poller.WaitUntil([&](const std::vector<Sample>& samples) {
    for (std::uint32_t r = 1; r <= row; ++r) {
      if (std::count_if(samples.begin(), samples.end(), [r](const Sample& s) {
            return s.row == r && s.status != SampleStatus::Skipped;
          }) < 2) {
        return false;
      }
    }
    return true;
  });
  // Emptied before the assertion, because a failed ASSERT leaves the test at once and would hand
  // these users on to later tests.
  snmp::SnmpV3Users().Set({});
  ASSERT_TRUE(polled);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto samples = poller.SamplesOf(static_cast<std::uint32_t>(i + 1));
    // Without the skipped turns at least two polls remain for each row, as the wait has shown, so
    // taking the first two is valid.
    std::erase_if(samples, [](const Sample& s) { return s.status == SampleStatus::Skipped; });
    // Only the first two polls are judged. The poller is still running after the users were taken
    // away, so later polls may fail for that reason.
    for (const Sample& sample : std::vector<Sample>(samples.begin(), samples.begin() + 2)) {
      if (cases[i].expected) {
        EXPECT_EQ(sample.status, SampleStatus::Value) << cases[i].user << " " << sample.error;
        EXPECT_EQ(sample.value, *cases[i].expected) << cases[i].user;
      } else {
        EXPECT_EQ(sample.status, SampleStatus::Failed) << cases[i].user;
        EXPECT_EQ(sample.error, cases[i].error) << cases[i].user;
      }
    }
  }
}

TEST(WatchPoller, AnSnmpV3RowFollowsARestartedAgentsClockWithinThePoll) {
  if (!SnmpdProcess::Installed()) GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
  SnmpdProcess agent;
  ASSERT_TRUE(agent.Start(
      "rocommunity quorin 127.0.0.1\ncreateUser md5 MD5 auth-pass-2\nrouser md5 auth\n"
      "override 1.3.6.1.4.1.38783.9.1.0 integer 4242\n",
      "quorin"))
      << agent.Log();
  snmp::SnmpV3Users().Set({{"md5", snmp::AuthModes::AuthMD5, "auth-pass-2", std::nullopt, ""}});
  WatchRequest request;
  request.kind = SourceKind::Snmp;
  request.host = "127.0.0.1";
  request.port = static_cast<std::uint16_t>(std::stoi(agent.Port()));
  request.oid = "1.3.6.1.4.1.38783.9.1.0";
  request.snmp.version = snmp::kVersion3;
  request.snmp.user = "md5";
  Poller poller;
  poller.Commands().Add(1, request, 200);
  const auto values = [](const std::vector<Sample>& samples) {
    return std::count_if(samples.begin(), samples.end(),
                         [](const Sample& s) { return s.status == SampleStatus::Value; });
  };
  // A first value means that the poller has learnt the agent's engine and clock, which the restart
  // then makes out of date.
  ASSERT_TRUE(poller.WaitUntil([&](const auto& samples) { return values(samples) > 0; }));
  // Restarted, the agent counts one more boot: it reports the poller's clock out of its time
  // window, and the Get goes out again with the clock that report tells.
  ASSERT_TRUE(agent.Restart()) << agent.Log();
  // Counted after the restart, so the wait below asks for a further value and is not satisfied by
  // those read earlier.
  const auto before = values(poller.Samples());
  const bool polled =
      poller.WaitUntil([&](const auto& samples) { return values(samples) > before; });
  snmp::SnmpV3Users().Set({});
  ASSERT_TRUE(polled);
  // Polls may fail while the agent is down, so the status is not judged. The time window report
  // must not appear in a sample, since the poll that receives it is to correct the clock and ask
  // again.
  for (const Sample& sample : poller.Samples()) {
    EXPECT_EQ(sample.error.find("not in time window"), std::string::npos) << sample.error;
  }
}

}  // namespace
