// The Watch's logic without sockets: register decoding in every format and order, pushed
// values, the poller's connection budget, sample batches, the history's bound, the trend's columns with gaps, and CSV lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "komumikacna/modbus/modbus.h"
#include "komumikacna/watch/column_cache.h"
#include "komumikacna/watch/csv_recorder.h"
#include "komumikacna/watch/device_slots.h"
#include "komumikacna/watch/modbus_poll.h"
#include "komumikacna/watch/push_values.h"
#include "komumikacna/watch/sample_history.h"
#include "komumikacna/watch/value_decoding.h"

namespace {

using namespace komumikacna::watch;

// The four bytes A B C D of a 32-bit value as each order puts them on the wire.
std::string Wire(std::uint32_t value, WordOrder order) {
  const char a = static_cast<char>(value >> 24), b = static_cast<char>(value >> 16),
             c = static_cast<char>(value >> 8), d = static_cast<char>(value);
  switch (order) {
    case WordOrder::ABCD: return {a, b, c, d};
    case WordOrder::CDAB: return {c, d, a, b};
    case WordOrder::BADC: return {b, a, d, c};
    case WordOrder::DCBA: return {d, c, b, a};
  }
  return {};
}

TEST(DecodeRegisters, EveryFormatInEveryOrder) {
  struct Case {
    ValueFormat format;
    std::uint32_t bits;
    double expected;
  };
  const Case cases[] = {
      {ValueFormat::Int32, 0xFFFFFF85u, -123},
      {ValueFormat::UInt32, 0x89ABCDEFu, 2309737967.0},
      {ValueFormat::Float32, std::bit_cast<std::uint32_t>(21.5f), 21.5},
      {ValueFormat::Float32, std::bit_cast<std::uint32_t>(-0.015625f), -0.015625},
      // Shown as the float's shortest decimal, not its binary expansion (24.899999618...).
      {ValueFormat::Float32, std::bit_cast<std::uint32_t>(24.9f), 24.9},
  };
  for (const Case& c : cases) {
    for (const WordOrder order :
         {WordOrder::ABCD, WordOrder::CDAB, WordOrder::BADC, WordOrder::DCBA}) {
      const auto value = DecodeRegisters(Wire(c.bits, order), c.format, order);
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, c.expected) << FormatName(c.format) << " " << OrderName(order);
    }
  }
  EXPECT_EQ(DecodeRegisters(std::string("\xFF\xFE", 2), ValueFormat::Int16, WordOrder::ABCD), -2);
  EXPECT_EQ(DecodeRegisters(std::string("\xFF\xFE", 2), ValueFormat::UInt16, WordOrder::ABCD),
            65534);
  EXPECT_EQ(DecodeRegisters(std::string("\x01\x02", 2), ValueFormat::UInt16, WordOrder::BADC),
            0x0201);
  EXPECT_FALSE(DecodeRegisters(std::string("\x01\x02", 2), ValueFormat::Float32, WordOrder::ABCD));
}

TEST(ModbusPollReply, ValuesAndWhyNot) {
  WatchRequest request;
  request.function = 3;
  request.format = ValueFormat::Int32;
  // Header: transaction 7, protocol 0, length, unit 1; then function, count, data.
  const std::string good("\x00\x07\x00\x00\x00\x07\x01\x03\x04\xFF\xFF\xFF\x85", 13);
  EXPECT_EQ(komumikacna::ModbusFrameLength(good), 13u);
  EXPECT_EQ(komumikacna::ModbusFrameLength(good.substr(0, 5)), 0u);
  const PollOutcome value = ParseModbusPollReply(good, 7, request);
  EXPECT_TRUE(value.ok);
  EXPECT_EQ(value.value, -123);
  const std::string exception("\x00\x07\x00\x00\x00\x03\x01\x83\x02", 9);
  EXPECT_EQ(ParseModbusPollReply(exception, 7, request).error,
            "Modbus exception 2 (Illegal data address)");
  EXPECT_FALSE(ParseModbusPollReply(good, 8, request).ok);
  EXPECT_FALSE(ParseModbusPollReply(good.substr(0, 11), 7, request).ok);
  // The frame asks for as many registers as the format needs.
  EXPECT_EQ(ModbusPollFrame(7, request).substr(10, 2), std::string("\x00\x02", 2));
}

TEST(PushValues, XmlAndJsonNumbersAndTheDeviceId) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\r\n<root>\r\n<ID>02:6B:76:00:00:01</ID>\r\n<Key>k</Key>\r\n"
      "<Temperature>21.4</Temperature>\r\n<Counter>65531</Counter>\r\n</root>\r\n";
  const std::string json =
      "{\r\n  \"ID\": \"02:6B:76:00:00:02\",\r\n  \"Temperature\": -3.5,\r\n"
      "  \"Counter\": \"7\"\r\n}\r\n";
  using Numbers = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(PushNumbers(xml), (Numbers{{"Temperature", 21.4}, {"Counter", 65531}}));
  EXPECT_EQ(PushDeviceId(xml), "02:6B:76:00:00:01");
  EXPECT_EQ(PushNumbers(json), (Numbers{{"Temperature", -3.5}, {"Counter", 7}}));
  EXPECT_EQ(PushDeviceId(json), "02:6B:76:00:00:02");
  EXPECT_TRUE(PushNumbers("<a><b>1</b></a").size() == 1);
  EXPECT_EQ(PushDeviceId("no body at all"), "");
}

TEST(SampleHistory, KeepsTheLastDayAtTwelveBytesASample) {
  SampleHistory history(60'000);  // one a minute: 1440 a day
  ASSERT_EQ(history.Capacity(), 1440u);
  const std::int64_t start = 1'700'000'000'000;
  for (int i = 0; i < 2000; ++i) history.Append(start + i * 60'000LL, i);
  EXPECT_EQ(history.Size(), 1440u);
  EXPECT_EQ(history.Dropped(), 560u);
  EXPECT_EQ(history.TimeAt(0), start + 560 * 60'000LL);
  EXPECT_EQ(history.ValueAt(1439), 1999);
  EXPECT_EQ(history.LowerBound(start + 1000 * 60'000LL - 1), 440u);
  // Storage as allocated: a full history holds 12 bytes a sample and nothing beside.
  EXPECT_EQ(history.BytesHeld(), 12u * history.Size());

  SampleHistory dense(100);
  for (int i = 0; i < 1'000'000; ++i) dense.Append(start + i * 100LL, i);
  EXPECT_EQ(dense.Size(), 864'000u);
  EXPECT_EQ(dense.BytesHeld(), 12u * dense.Size());
  EXPECT_EQ(dense.ValueAt(0), 136'000);
}

// Times too far apart for one base (a clock set back or forward by months): the samples
// that still fit with the new one are kept in order, the others counted as dropped.
TEST(SampleHistory, TimesFarApartRebaseOrDropTheOldest) {
  const std::int64_t start = 1'700'000'000'000;
  constexpr std::int64_t kDay = 86'400'000;
  SampleHistory history(60'000);
  history.Append(start, 1);
  history.Append(start + 60'000, 2);
  history.Append(start - kDay, 3);  // set back a day: fits beside the others
  EXPECT_EQ(history.Size(), 3u);
  EXPECT_EQ(history.TimeAt(0), start);
  EXPECT_EQ(history.TimeAt(2), start - kDay);
  history.Append(start + 60 * kDay, 4);  // two months on: the earlier ones cannot stay
  EXPECT_EQ(history.Size(), 1u);
  EXPECT_EQ(history.Dropped(), 3u);
  EXPECT_EQ(history.TimeAt(0), start + 60 * kDay);
  history.Append(start + 60 * kDay + 60'000, 5);  // grows again after the drop
  EXPECT_EQ(history.ValueAt(0), 4);
  EXPECT_EQ(history.ValueAt(1), 5);
}

using Segments = std::vector<std::vector<TrendPoint>>;

bool Same(const Segments& a, const Segments& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t s = 0; s < a.size(); ++s) {
    if (a[s].size() != b[s].size()) return false;
    for (std::size_t i = 0; i < a[s].size(); ++i) {
      if (a[s][i].time_ms != b[s][i].time_ms || a[s][i].value != b[s][i].value) return false;
    }
  }
  return true;
}

// The columns of [from_ms, to_ms] read from scratch.
Segments FromScratch(const SampleHistory& history, std::int64_t from_ms, std::int64_t to_ms,
                     std::int64_t column_ms) {
  ColumnCache fresh;
  fresh.Update(history, from_ms, column_ms);
  return fresh.Segments(to_ms);
}

TEST(ColumnCache, PointsFollowTheColumnsAndGapsSplitSegments) {
  SampleHistory history(100);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 100'000; ++i) history.Append(i * 100LL, i % 1000 == 500 ? nan : i % 7);
  const auto segments = FromScratch(history, 0, 100'000LL * 100, 20'000);  // 500 columns
  EXPECT_EQ(segments.size(), 101u);  // 100 gaps
  std::size_t points = 0;
  for (const auto& segment : segments) {
    points += segment.size();
    for (std::size_t i = 1; i < segment.size(); ++i) {
      EXPECT_LT(segment[i - 1].time_ms, segment[i].time_ms);
    }
  }
  EXPECT_LE(points, 4u * (500 + 100));
  EXPECT_GE(points, 500u);
  // Narrow columns draw sample by sample; columns start at multiples of their width, so
  // the one holding 1000 starts there, not at `from`.
  const auto few = FromScratch(history, 1050, 1900, 100);
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0].size(), 10u);
  EXPECT_EQ(few[0][0].time_ms, 1000);
  EXPECT_EQ(few[0][3].value, (13 % 7));
  // A column failing every other poll keeps its first and last pieces joined to its
  // neighbours and one piece between them: a few points, however many gaps.
  SampleHistory flapping(100);
  for (int i = 0; i < 999; ++i) flapping.Append(i, i % 2 == 1 ? nan : i);
  const auto pieces = FromScratch(flapping, 0, 999, 1000);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 1u);  // 0
  EXPECT_EQ(pieces[1].front().value, 2);
  EXPECT_EQ(pieces[1].back().value, 996);
  EXPECT_EQ(pieces[2].size(), 1u);  // 998
}

// Drawn again and again as samples come, the kept columns draw what reading the history
// from scratch draws, and read only the new samples.
TEST(ColumnCache, IncrementalDrawsAsFromScratch) {
  struct Case {
    const char* name;
    std::size_t capacity;     // samples the history keeps (a smaller one wraps and drops)
    int gap_every;            // every n-th sample a failed poll (0: none)
    int batch;                // samples between drawings
    std::int64_t span_ms;     // the window, 300 columns wide
    int span_halved_at;       // the drawing from which the span is halved (-1: never)
    int moved_back_at;        // the drawing whose window lies an hour back (-1: never)
  };
  const Case cases[] = {
      {"appends", 100'000, 0, 7, 60'000, -1, -1},
      {"gaps", 100'000, 5, 13, 60'000, -1, -1},
      {"gaps many per column", 100'000, 2, 50, 600'000, -1, -1},
      {"span changes", 100'000, 11, 9, 60'000, 20, -1},
      {"window moved back", 100'000, 0, 9, 60'000, -1, 25},
      {"ring wraps, window wider than it", 400, 0, 17, 60'000, -1, -1},
      {"ring wraps with gaps", 400, 3, 23, 60'000, -1, -1},
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr std::int64_t kStart = 1'765'738'323'047;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleHistory history(static_cast<int>(kHistoryMs / static_cast<std::int64_t>(c.capacity)));
    ColumnCache cache;
    int sample = 0;
    for (int drawing = 0; drawing < 40; ++drawing) {
      for (int i = 0; i < c.batch; ++i, ++sample) {
        const bool gap = c.gap_every > 0 && sample % c.gap_every == 0;
        history.Append(kStart + sample * 100LL, gap ? nan : (sample * 37) % 101);
      }
      const std::int64_t span = c.span_halved_at >= 0 && drawing >= c.span_halved_at
                                    ? c.span_ms / 2 : c.span_ms;
      const std::int64_t to = kStart + sample * 100LL - (drawing == c.moved_back_at ? 3'600'000 : 0);
      const std::int64_t column_ms = span / 300;
      cache.Update(history, to - span, column_ms);
      ASSERT_TRUE(Same(cache.Segments(to), FromScratch(history, to - span, to, column_ms)))
          << "drawing " << drawing;
      const bool restarted = drawing == 0 || drawing == c.span_halved_at ||
                             drawing == c.moved_back_at;
      if (!restarted && history.Dropped() == 0) {
        EXPECT_EQ(cache.SamplesRead(), static_cast<std::size_t>(c.batch));
      }
    }
  }
}

// A history other than the one read (or one that dropped all that was read) is read anew;
// one that dropped samples never read is read from its oldest.
TEST(ColumnCache, AnotherHistoryIsReadAnew) {
  SampleHistory first(100);
  SampleHistory second(100);
  for (int i = 0; i < 50; ++i) first.Append(i * 100LL, 1);
  for (int i = 0; i < 60; ++i) second.Append(i * 100LL, 2);
  ColumnCache cache;
  cache.Update(first, 0, 10);
  cache.Update(second, 0, 10);
  EXPECT_EQ(cache.SamplesRead(), 60u);
  EXPECT_TRUE(Same(cache.Segments(6000), FromScratch(second, 0, 6000, 10)));
  // Drawn empty, then filled past its capacity before the next drawing.
  SampleHistory small(static_cast<int>(kHistoryMs / 10));
  ColumnCache from_empty;
  from_empty.Update(small, 0, 10);
  for (int i = 0; i < 25; ++i) small.Append(i * 100LL, i);
  from_empty.Update(small, 0, 10);
  EXPECT_EQ(from_empty.SamplesRead(), 10u);
  EXPECT_TRUE(Same(from_empty.Segments(2500), FromScratch(small, 0, 2500, 10)));
}

TEST(DeviceSlots, BudgetPerDeviceAndInAllAndTheOldestIdleOfAnotherGivesWay) {
  DeviceSlots slots;
  const auto start = DeviceSlots::Clock::now();
  std::vector<DeviceSlots::DeviceId> devices;
  for (int i = 0; i < 65; ++i) devices.push_back(slots.Intern("10.0.0." + std::to_string(i)));
  EXPECT_EQ(slots.Intern("10.0.0.3"), devices[3]);
  for (int i = 0; i < kMaxPerDevice; ++i) EXPECT_TRUE(slots.Reserve(devices[0]));
  EXPECT_FALSE(slots.Reserve(devices[0]));  // the device's own limit
  for (std::size_t i = 1; slots.TotalLoad() < kMaxOverall; ++i) ASSERT_TRUE(slots.Reserve(devices[i]));
  const DeviceSlots::DeviceId last = devices[static_cast<std::size_t>(kMaxOverall - kMaxPerDevice + 1)];
  EXPECT_FALSE(slots.Reserve(last));  // all in use, nothing idle

  // Two connections go idle; the oldest of another device is closed to make room.
  slots.PutIdle(devices[1], 502, {}, start);
  slots.PutIdle(devices[2], 502, {}, start + std::chrono::seconds(1));
  EXPECT_FALSE(slots.Reserve(devices[0]));  // its own limit still holds
  EXPECT_TRUE(slots.Reserve(last));
  EXPECT_EQ(slots.TotalLoad(), kMaxOverall);
  EXPECT_FALSE(slots.TakeIdle(devices[1], 502).has_value());
  EXPECT_FALSE(slots.TakeIdle(devices[2], 503).has_value());  // another port
  EXPECT_FALSE(slots.Reserve(devices[2]));  // only its own idle one is left: taken, not closed
  EXPECT_TRUE(slots.TakeIdle(devices[2], 502).has_value());
  EXPECT_EQ(slots.Load(devices[2]), 1);  // the taken connection keeps its slot

  // A connection idle too long is closed and its slot freed.
  slots.PutIdle(devices[2], 502, {}, start + std::chrono::seconds(2));
  slots.CloseIdleSince(start + std::chrono::seconds(2));
  EXPECT_EQ(slots.IdleCount(), 1u);
  slots.CloseIdleSince(start + std::chrono::seconds(3));
  EXPECT_EQ(slots.IdleCount(), 0u);
  EXPECT_EQ(slots.Load(devices[2]), 0);
  EXPECT_EQ(slots.TotalLoad(), kMaxOverall - 1);
}

TEST(DeviceSlots, ADeviceKeepsItsOtherIdleConnectionsWhenOneIsClosedForRoomOrAge) {
  DeviceSlots slots(3);
  const auto start = DeviceSlots::Clock::now();
  const DeviceSlots::DeviceId a = slots.Intern("10.0.0.1");
  const DeviceSlots::DeviceId b = slots.Intern("10.0.0.2");
  const DeviceSlots::DeviceId c = slots.Intern("10.0.0.3");
  ASSERT_TRUE(slots.Reserve(a) && slots.Reserve(a) && slots.Reserve(b));
  EXPECT_FALSE(slots.Reserve(c));  // the budget given, not kMaxOverall
  slots.PutIdle(a, 502, {}, start);
  slots.PutIdle(a, 503, {}, start + std::chrono::seconds(1));
  EXPECT_TRUE(slots.Reserve(c));  // closes a's oldest
  EXPECT_FALSE(slots.TakeIdle(a, 502).has_value());
  EXPECT_TRUE(slots.TakeIdle(a, 503).has_value());
  EXPECT_EQ(slots.IdleCount(), 0u);

  slots.PutIdle(a, 503, {}, start + std::chrono::seconds(2));
  slots.PutIdle(b, 502, {}, start + std::chrono::seconds(3));
  slots.PutIdle(c, 502, {}, start + std::chrono::seconds(4));
  slots.CloseIdleSince(start + std::chrono::seconds(4));
  EXPECT_FALSE(slots.TakeIdle(a, 503).has_value());
  EXPECT_FALSE(slots.TakeIdle(b, 502).has_value());
  EXPECT_TRUE(slots.TakeIdle(c, 502).has_value());
  EXPECT_EQ(slots.TotalLoad(), 1);
}

TEST(DeviceSlots, AFleetsBudgetIsAQuarterOfTheDescriptorLimitWithinBounds) {
  const struct {
    std::uint64_t descriptors;
    int budget;
  } cases[] = {{0, kMaxOverall}, {100, kMaxOverall}, {1024, 256}, {20'000, 4096},
               {1'048'576, kMaxFleetOverall}};
  for (const auto& [descriptors, budget] : cases) {
    EXPECT_EQ(FleetMaxOverall(descriptors), budget) << descriptors;
  }
}

TEST(Csv, LinesQuoteAndTimeAsRfc4180AndIso8601) {
  EXPECT_EQ(IsoUtcMs(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(IsoUtcMs(1765738323047), "2025-12-14T18:52:03.047Z");
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\r\nlines"), "\"two\r\nlines\"");
  EXPECT_EQ(CsvLine(1765738323047, "Boiler, top", "127.0.0.2:502", "Modbus 3:1000 float32 ABCD",
                    21.5),
            "2025-12-14T18:52:03.047Z,\"Boiler, top\",127.0.0.2:502,Modbus 3:1000 float32 ABCD,"
            "21.5\r\n");
  EXPECT_EQ(CsvLine(0, "n", "d", "s", std::nullopt), "1970-01-01T00:00:00.000Z,n,d,s,\r\n");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CsvRecorder, AppendsKeepsWhatTheFileCannotTakeAndMakesARemovedFileAgain) {
  const std::string path = ::testing::TempDir() + "watch_" + std::to_string(getpid()) + ".csv";
  std::remove(path.c_str());
  const WatchTable rows{};
  CsvRecorder recorder(rows);
  ASSERT_TRUE(recorder.Open(path));
  recorder.AddLine(CsvLine(1000, "a", "d", "s", 1.5));
  ASSERT_TRUE(recorder.Write());
  EXPECT_EQ(FileText(path), std::string(kCsvHeader) + "1970-01-01T00:00:01.000Z,a,d,s,1.5\r\n");

  // Removed while recording: the next lines go to a file made again at the path.
  std::remove(path.c_str());
  recorder.AddLine(CsvLine(2000, "a", "d", "s", 2));
  ASSERT_TRUE(recorder.Write());
  EXPECT_EQ(FileText(path), std::string(kCsvHeader) + "1970-01-01T00:00:02.000Z,a,d,s,2\r\n");
  EXPECT_TRUE(recorder.Close());

  // A line cut by a recorder killed while writing ends before the next one.
  std::FILE* cut = std::fopen(path.c_str(), "ab");
  std::fputs("1970-01-01T00:00:03.0", cut);
  std::fclose(cut);
  ASSERT_TRUE(recorder.Open(path));
  recorder.AddLine(CsvLine(4000, "a", "d", "s", 4));
  ASSERT_TRUE(recorder.Close());
  EXPECT_EQ(FileText(path), std::string(kCsvHeader) +
                                "1970-01-01T00:00:02.000Z,a,d,s,2\r\n1970-01-01T00:00:03.0\r\n"
                                "1970-01-01T00:00:04.000Z,a,d,s,4\r\n");
  std::remove(path.c_str());

  // A full disk: nothing is written, nothing is lost, the reason is given.
  CsvRecorder full(rows);
  ASSERT_TRUE(full.Open("/dev/full"));
  const std::string line = CsvLine(3000, "a", "d", "s", 3);
  full.AddLine(line);
  EXPECT_FALSE(full.Write());
  EXPECT_EQ(full.Error(), "Cannot write /dev/full: No space left on device");
  EXPECT_EQ(full.PendingBytes(), line.size());
  full.AddLine(line);
  EXPECT_FALSE(full.Write());
  EXPECT_EQ(full.PendingBytes(), 2 * line.size());

  // A file that cannot be made says why.
  CsvRecorder nowhere(rows);
  EXPECT_FALSE(nowhere.Open("/nonexistent-dir/x.csv"));
  EXPECT_EQ(nowhere.Error(), "Cannot open /nonexistent-dir/x.csv: No such file or directory");
}

}  // namespace
