// The Watch's logic without sockets: register decoding in every format and order, pushed
// values, sample batches, the history's bound, decimation with gaps, and CSV lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <cmath>
#include <limits>
#include <string>

#include "komumikacna/watch/csv_recorder.h"
#include "komumikacna/watch/decimation.h"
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
  EXPECT_EQ(ModbusReplyLength(good), 13u);
  EXPECT_EQ(ModbusReplyLength(good.substr(0, 5)), 0u);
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

TEST(Decimate, PointsFollowThePixelsAndGapsSplitSegments) {
  SampleHistory history(100);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 100'000; ++i) history.Append(i * 100LL, i % 1000 == 500 ? nan : i % 7);
  const auto segments = Decimate(history, 0, 100'000LL * 100, 500);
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
  // A narrow span is drawn sample by sample.
  const auto few = Decimate(history, 1000, 1900, 500);
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0].size(), 10u);
  EXPECT_EQ(few[0][3].value, (13 % 7));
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
  CsvRecorder recorder;
  ASSERT_TRUE(recorder.Open(path));
  recorder.Add(CsvLine(1000, "a", "d", "s", 1.5));
  ASSERT_TRUE(recorder.Flush());
  EXPECT_EQ(FileText(path), std::string(kCsvHeader) + "1970-01-01T00:00:01.000Z,a,d,s,1.5\r\n");

  // Removed while recording: the next lines go to a file made again at the path.
  std::remove(path.c_str());
  recorder.Add(CsvLine(2000, "a", "d", "s", 2));
  ASSERT_TRUE(recorder.Flush());
  EXPECT_EQ(FileText(path), std::string(kCsvHeader) + "1970-01-01T00:00:02.000Z,a,d,s,2\r\n");
  EXPECT_TRUE(recorder.Close());
  std::remove(path.c_str());

  // A full disk: nothing is written, nothing is lost, the reason is given.
  CsvRecorder full;
  ASSERT_TRUE(full.Open("/dev/full"));
  const std::string line = CsvLine(3000, "a", "d", "s", 3);
  full.Add(line);
  EXPECT_FALSE(full.Flush());
  EXPECT_EQ(full.Error(), "Cannot write /dev/full: No space left on device");
  EXPECT_EQ(full.PendingBytes(), line.size());
  full.Add(line);
  EXPECT_FALSE(full.Flush());
  EXPECT_EQ(full.PendingBytes(), 2 * line.size());

  // A file that cannot be made says why.
  CsvRecorder nowhere;
  EXPECT_FALSE(nowhere.Open("/nonexistent-dir/x.csv"));
  EXPECT_EQ(nowhere.Error(), "Cannot open /nonexistent-dir/x.csv: No such file or directory");
}

}  // namespace
