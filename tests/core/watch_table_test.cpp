// The Watch table without a window: what samples do to their rows, scale and offset
// re-expressing what is held, pausing, the rows pushes reach, and its sinks (a recording among
// them) receiving what was applied.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "komumikacna/watch/csv_recorder.h"
#include "komumikacna/watch/watch_table.h"

namespace {

using namespace komumikacna::watch;

// Fields not set here keep WatchRequest's defaults. The recording test depends on them: its
// expected lines show port 502 and word order ABCD, neither of which is passed in.
WatchRequest Modbus(std::uint16_t address, ValueFormat format) {
  WatchRequest request;
  request.host = "127.0.0.2";
  request.register_address = address;
  request.format = format;
  return request;
}

WatchRequest Pushed(const std::string& device, const std::string& element) {
  WatchRequest request;
  request.kind = SourceKind::Push;
  request.host = device;
  request.element = element;
  return request;
}

// The helpers fill Sample by position, so a change in the order of its fields has to be carried
// into all three.
Sample Value(std::uint32_t row, std::int64_t time_ms, double value) {
  return {row, SampleStatus::Value, time_ms, 0, value, {}};
}
Sample Failed(std::uint32_t row, std::int64_t time_ms, const std::string& why) {
  return {row, SampleStatus::Failed, time_ms, 0, 0, why};
}
Sample Skipped(std::uint32_t row, std::int64_t time_ms) {
  return {row, SampleStatus::Skipped, time_ms, 0, 0, {}};
}

// Binary mode keeps the CR LF line ends for an exact comparison. A file that cannot be opened
// reads as an empty string, so the comparison fails and not the helper.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps what it is given, a batch per Flush.
struct KeptBatches : SampleSink {
  // One empty batch is there from the start, so Add can use back() before the first Flush. After n
  // flushes the list holds n + 1 batches, the last one still open.
  std::vector<std::vector<Sample>> batches{{}};
  void Add(const Sample& sample) override { batches.back().push_back(sample); }
  void Flush() override { batches.emplace_back(); }
};

TEST(WatchTable, SamplesCountKeepTheRangeAndScalingReExpressesWhatIsHeld) {
  WatchTable table;
  const std::uint32_t id = table.Add(Modbus(1000, ValueFormat::Int16), 1000).id;
  EXPECT_EQ(table.Find(id)->name, "Register 1000");
  AddBatch(table, {Value(id, 1000, 10), Value(id, 2000, 20), Skipped(id, 3000),
                   Failed(id, 4000, "timeout"), Value(id, 5000, 15)});
  const WatchRow& row = *table.Find(id);
  EXPECT_EQ(row.samples, 4u);
  EXPECT_EQ(row.errors, 1u);
  EXPECT_EQ(row.skipped, 1u);
  EXPECT_EQ(row.updated_ms, 5000);
  EXPECT_EQ(row.last_error, "");  // a value since clears it
  EXPECT_EQ(row.ShownValue(), 15);
  EXPECT_EQ(row.ShownMin(), 10);
  EXPECT_EQ(row.ShownMax(), 20);
  ASSERT_EQ(row.history->Size(), 4u);  // the failed poll a gap; the skipped turn none
  // The history holds 10, 20, NaN, 15: a failure takes a place of its own, here index 2.
  EXPECT_TRUE(std::isnan(row.history->ValueAt(2)));

  // A negative scale turns the range over; the history shows in the new units too.
  EXPECT_TRUE(table.SetScaling(id, -2, 1));
  EXPECT_FALSE(table.SetScaling(id, -2, 1));
  // Shown is the held value * scale + offset: 15 * -2 + 1 = -29. The held maximum 20 becomes the
  // shown minimum -39, and the held minimum 10 the shown maximum -19.
  EXPECT_EQ(row.ShownValue(), -29);
  EXPECT_EQ(row.ShownMin(), -39);
  EXPECT_EQ(row.ShownMax(), -19);
  // The history keeps the value as it came, 10, and Shown converts it on reading, so a new scale
  // needs no rewrite of the points.
  EXPECT_EQ(row.Shown(row.history->ValueAt(0)), -19);

  AddBatch(table, {Failed(id, 6000, "no answer")});
  EXPECT_EQ(row.ShownValue(), std::nullopt);
  EXPECT_EQ(row.last_error, "no answer");
  EXPECT_EQ(row.ShownMin(), -39);  // the range stays

  // Another interval keeps the history; another word order starts the range again, and only
  // for a row that reads two registers.
  EXPECT_TRUE(table.SetInterval(id, 250));
  EXPECT_EQ(table.Find(id)->history->Size(), 5u);
  // An Int16 fits one register, so there are no words to reorder and the call returns false.
  EXPECT_FALSE(table.SetWordOrder(id, WordOrder::CDAB));
  const std::uint32_t wide = table.Add(Modbus(1002, ValueFormat::Float32), 1000).id;
  AddBatch(table, {Value(wide, 1000, 1.5)});
  EXPECT_TRUE(table.SetWordOrder(wide, WordOrder::CDAB));
  EXPECT_EQ(table.Find(wide)->request.order, WordOrder::CDAB);
  // The 1.5 was read in the old word order, so it cannot stand in the range of the new one.
  EXPECT_EQ(table.Find(wide)->ShownMin(), std::nullopt);
}

TEST(WatchTable, SinksGetWhatWasAppliedAndNothingForPausedOrRemovedRows) {
  WatchTable table;
  KeptBatches kept;
  table.AddSink(kept);
  const std::uint32_t a = table.Add(Pushed("A", "Temperature"), 1000).id;
  const std::uint32_t b = table.Add(Pushed("B", "Temperature"), 1000).id;
  const std::uint32_t c = table.Add(Pushed("C", "Temperature"), 1000).id;
  EXPECT_TRUE(table.SetPaused(b, true));
  AddBatch(table, {Value(a, 1000, 1), Value(b, 1000, 2), Skipped(a, 2000), Value(c, 1000, 3)});
  table.RemoveRun(2, 2);  // c
  AddBatch(table, {Value(c, 2000, 4)});
  EXPECT_TRUE(table.SetPaused(b, false));
  AddBatch(table, {Value(b, 3000, 5)});

  // One Flush ends each AddBatch. The sample of the paused b is left out of the first batch, the
  // batch for the removed c flushes with nothing in it, and the last empty entry is the one opened
  // by the third Flush.
  const std::vector<std::vector<Sample>> want{
      {Value(a, 1000, 1), Skipped(a, 2000), Value(c, 1000, 3)}, {}, {Value(b, 3000, 5)}, {}};
  EXPECT_EQ(kept.batches, want);
  EXPECT_EQ(table.Find(b)->samples, 1u);  // the paused one not taken
  EXPECT_EQ(table.Find(c), nullptr);

  table.RemoveSink(kept);
  AddBatch(table, {Value(a, 4000, 6)});
  EXPECT_EQ(kept.batches, want);
}

TEST(WatchTable, RemovesRunsFromTheLast) {
  WatchTable table;
  std::vector<std::uint32_t> ids;
  for (std::uint16_t i = 0; i < 6; ++i) {
    ids.push_back(table.Add(Modbus(i, ValueFormat::Int16), 1000).id);
  }
  // The ids sit at positions 5, 1, 2 and 4; neighbours join into runs with both ends included,
  // whatever order the ids are given in.
  const auto runs = table.RunsOf({ids[5], ids[1], ids[2], ids[4]});
  EXPECT_EQ(runs, (std::vector<std::pair<std::size_t, std::size_t>>{{4, 5}, {1, 2}}));
  // Removing from the end keeps the remaining positions valid. Taking out 1 to 2 first would move
  // the rows at 4 and 5 to 2 and 3.
  for (const auto& [first, last] : runs) table.RemoveRun(first, last);
  ASSERT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.At(0).id, ids[0]);
  EXPECT_EQ(table.At(1).id, ids[3]);
  EXPECT_EQ(table.PositionOf(ids[3]), 1);
  EXPECT_EQ(table.Find(ids[4]), nullptr);
}

TEST(WatchTable, PushedValuesReachTheRowsOfTheirDeviceAndFollowedElementsGetRows) {
  WatchTable table;
  const std::uint32_t a = table.Add(Pushed("A", "Temperature"), 1000).id;
  const std::uint32_t b = table.Add(Pushed("B", "Temperature"), 1000).id;
  // Following an element adds no row by itself: Counter gives no sample until the row from
  // MissingPushRows is added.
  table.FollowOnAllDevices("Counter");
  const PushedNumbers numbers{{"Temperature", 21.5}, {"Counter", 7}, {"Counter", 8}};

  EXPECT_EQ(table.PushSamples("A", numbers, 1000), std::vector<Sample>{Value(a, 1000, 21.5)});
  EXPECT_EQ(table.PushSamples("B", numbers, 2000), std::vector<Sample>{Value(b, 2000, 21.5)});
  EXPECT_TRUE(table.PushSamples("Z", numbers, 2000).empty());

  const std::vector<WatchRequest> missing = table.MissingPushRows("A", numbers);
  ASSERT_EQ(missing.size(), 1u);  // named twice, one row
  EXPECT_TRUE(SameRequest(missing[0], Pushed("A", "Counter")));
  const std::uint32_t counter = table.Add(missing[0], 1000).id;
  EXPECT_TRUE(table.MissingPushRows("A", numbers).empty());
  // A number pushed twice gives two samples for its row, so Counter yields 7 and then 8, although
  // it needed only one row.
  EXPECT_EQ(table.PushSamples("A", numbers, 3000),
            (std::vector<Sample>{Value(a, 3000, 21.5), Value(counter, 3000, 7),
                                 Value(counter, 3000, 8)}));

  // The element of the request decides, so the host "?" plays no part; C drops out because it has
  // no Temperature row.
  EXPECT_EQ(table.WatchedOn(Pushed("?", "Temperature"), {"A", "C", "B"}),
            (std::unordered_set<std::string>{"A", "B"}));
}

TEST(WatchTable, ARecordingWritesTheRowsSamplesAsShown) {
  // The process id keeps test runs at the same time out of each other's file.
  const std::string path =
      ::testing::TempDir() + "watch_table_" + std::to_string(getpid()) + ".csv";
  std::remove(path.c_str());
  WatchTable table;
  CsvRecorder recorder(table);
  table.AddSink(recorder);
  const std::uint32_t id = table.Add(Modbus(1000, ValueFormat::Int16), 1000).id;
  ASSERT_TRUE(table.Rename(id, "Boiler, top"));
  const std::uint32_t paused = table.Add(Pushed("A", "Temperature"), 1000).id;
  table.SetPaused(paused, true);
  AddBatch(table, {Value(id, 0, 1)});  // not recording yet
  ASSERT_TRUE(recorder.Open(path));
  // The recording gets the shown value, not the held one: 3 * 0.5 + 1 = 2.5.
  table.SetScaling(id, 0.5, 1);
  AddBatch(table, {Value(id, 1000, 3), Skipped(id, 2000), Failed(id, 3000, "timeout"),
                   Value(paused, 3000, 9)});
  ASSERT_TRUE(recorder.Write());
  // The comma in the name makes it quoted. The failed poll gets a line with an empty value; the
  // skipped turn, the paused row and the sample from before Open get none.
  EXPECT_EQ(FileText(path), std::string(kCsvHeader) +
                                "1970-01-01T00:00:01.000Z,\"Boiler, top\",127.0.0.2:502,"
                                "Modbus 3:1000 int16 ABCD,2.5\r\n"
                                "1970-01-01T00:00:03.000Z,\"Boiler, top\",127.0.0.2:502,"
                                "Modbus 3:1000 int16 ABCD,\r\n");
  EXPECT_EQ(recorder.LinesWritten(), 2u);
  EXPECT_TRUE(recorder.Close());
  table.RemoveSink(recorder);
  std::remove(path.c_str());
}

// A row is the same request when it sends the same thing: the credentials its version uses.
TEST(SameRequest, SnmpComparesTheCredentialsItsVersionSends) {
  const auto get = [](int version, const std::string& community, const std::string& user) {
    WatchRequest request;
    request.kind = SourceKind::Snmp;
    request.host = "127.0.0.2";
    request.port = 161;
    request.oid = "1.3.6.1.2.1.1.3.0";
    request.snmp = {version, community, user};
    return request;
  };
  // Version 3 compares the user and ignores the community; version 1 does the reverse. The version
  // itself counts too, as the last pair shows.
  const struct {
    WatchRequest a, b;
    bool same;
  } cases[] = {
      {get(3, "public", "ops"), get(3, "other", "ops"), true},
      {get(3, "public", "ops"), get(3, "public", "lab"), false},
      {get(1, "public", ""), get(1, "private", ""), false},
      {get(1, "public", "ops"), get(1, "public", ""), true},
      {get(0, "public", ""), get(1, "public", ""), false},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(SameRequest(each.a, each.b), each.same)
        << each.a.snmp.version << " " << each.a.snmp.community << "/" << each.a.snmp.user
        << " against " << each.b.snmp.community << "/" << each.b.snmp.user;
  }
}

}  // namespace
