/*
 * Checks a queue of records kept in segment files, from append through peek to acknowledge, and
 * what of it survives closing and reopening. Each test works in its own temporary directory, and
 * inner blocks end one spool's life before the next opens the same directory or the test edits its
 * files. Expected contents are rebuilt from record numbers, so a lost, repeated or reordered
 * record shows up as a mismatch. The later tests cover the size limits, the fallback to memory,
 * exclusive use of a directory and waiting for records.
 */
#include "komumikacna/outlets/spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace komumikacna::outlets {
namespace {

namespace fs = std::filesystem;

// The number identifies the record and the stars vary its length: Record(6) ends in six, Record(7)
// in none. Frames therefore do not fall at regular offsets.
std::string Record(int n) {
  return "record " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 7), '*');
}

class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kovraf-spool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  // Names a subdirectory that SetUp does not create, so the spool has to make it. The default
  // segment of 16 MiB keeps small tests within one file.
  SpoolOptions Options(std::uint64_t segment_bytes = 16u << 20) const {
    SpoolOptions options;
    options.directory = directory_ + "/spool";
    options.segment_bytes = segment_bytes;
    return options;
  }
  // Limits far above what the tests store, so this returns everything waiting. Peeking removes
  // nothing; only Acknowledge does.
  static std::vector<std::string> All(const Spool& spool) { return spool.Peek(1u << 20, 1u << 30); }
  static std::vector<std::string> Records(int from, int to) {
    std::vector<std::string> records;
    for (int n = from; n < to; ++n) records.push_back(Record(n));
    return records;
  }
  // Directory order is unspecified, so the paths are sorted; callers take back() as the newest
  // segment, which relies on names that sort by age. The extension test leaves out the "ack" file.
  std::vector<fs::path> Segments() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(directory_ + "/spool"))
      if (entry.path().extension() == ".spool") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  }

  std::string directory_;
};

TEST_F(SpoolTest, RecordsComeBackInOrderAcrossReopenAndAcknowledgedOnesNever) {
  {
    Spool spool(Options(4096));
    EXPECT_EQ(spool.Problem(), "");
    for (int n = 0; n < 1000; ++n) spool.Append(Record(n));
    EXPECT_EQ(spool.Records(), 1000u);
    EXPECT_GT(Segments().size(), 3u);
  }
  const std::size_t segments_before = Segments().size();
  {
    Spool spool(Options(4096));
    EXPECT_EQ(All(spool), Records(0, 1000));
    // Delivered in two batches; the second is cut by its byte size.
    EXPECT_EQ(spool.Peek(600, 1u << 20), Records(0, 600));
    spool.Acknowledge(600);
    // Record(600) alone is 15 bytes, so 100 bytes admit only a handful of records although 1000
    // are allowed. The check below is a loose bound, not an exact count.
    const std::vector<std::string> next = spool.Peek(1000, 100);
    ASSERT_FALSE(next.empty());
    EXPECT_LT(next.size(), 20u);
    EXPECT_EQ(next.front(), Record(600));
    // Fewer than were peeked: only record 600 is taken, which leaves 1000 - 601 = 399, and the
    // rest of the batch must come again after reopening.
    spool.Acknowledge(1);
    EXPECT_EQ(spool.Records(), 399u);
  }
  EXPECT_LT(Segments().size(), segments_before);  // wholly acknowledged segments are deleted
  Spool spool(Options(4096));
  EXPECT_EQ(spool.Records(), 399u);
  EXPECT_EQ(All(spool), Records(601, 1000));
  spool.Append(Record(1000));
  EXPECT_EQ(All(spool), Records(601, 1001));
  EXPECT_EQ(spool.Dropped(), 0u);
}

// An acknowledged place whose check fails (a machine that went down while writing it) sends
// what the segments still hold again rather than skip any of it.
TEST_F(SpoolTest, ADamagedAcknowledgementSendsAgainAndLosesNothing) {
  {
    Spool spool(Options(1u << 20));
    for (int n = 0; n < 10; ++n) spool.Append(Record(n));
    // An acknowledgement covers only records already peeked, so the peek has to come first.
    spool.Peek(4, 1u << 20);
    spool.Acknowledge(4);
  }
  // Shows that the acknowledgement holds before it is damaged. The temporary spool is destroyed at
  // the end of the statement, which frees the directory for the edit below.
  EXPECT_EQ(All(Spool(Options(1u << 20))), Records(4, 10));
  {
    std::fstream ack(directory_ + "/spool/ack", std::ios::in | std::ios::out | std::ios::binary);
    ack.seekp(12);
    ack.put('9');  // a digit of the offset
  }
  // All ten return because the single segment was never wholly acknowledged and so still holds
  // records 0 to 3.
  EXPECT_EQ(All(Spool(Options(1u << 20))), Records(0, 10));
}

// Where a segment is damaged after its fifth record of eight was written.
enum class Damage { CutMidRecord, FlippedPayloadByte, FlippedLengthByte, FlippedEarlierRecord };

TEST_F(SpoolTest, ADamagedFrameEndsTheSegmentThereAndWhatFollowsIsCountedDropped) {
  struct Case {
    Damage damage;
    int kept;
  };
  for (const Case& test :
       {Case{Damage::CutMidRecord, 7}, Case{Damage::FlippedPayloadByte, 7},
        Case{Damage::FlippedLengthByte, 7}, Case{Damage::FlippedEarlierRecord, 4}}) {
    SCOPED_TRACE(static_cast<int>(test.damage));
    fs::remove_all(directory_ + "/spool");
    std::uintmax_t size_before_last = 0;
    std::uintmax_t size_before_fifth = 0;
    {
      Spool spool(Options());
      for (int n = 0; n < 8; ++n) {
        // Taken just before the append, each size is the offset where that record's frame will
        // start. This works only if appended bytes reach the file while the spool is still open.
        if (n == 4) size_before_fifth = fs::file_size(Segments().back());
        if (n == 7) size_before_last = fs::file_size(Segments().back());
        spool.Append(Record(n));
      }
    }
    const fs::path segment = Segments().back();
    const std::uintmax_t size = fs::file_size(segment);
    if (test.damage == Damage::CutMidRecord) {
      fs::resize_file(segment, size - 3);
    } else {
      std::fstream file(segment, std::ios::in | std::ios::out | std::ios::binary);
      // The first two offsets fall in the last frame, in its payload and in its length, and cost
      // one record. The third falls in the fifth frame, so the intact records after it are lost
      // too: 8 - 4 = 4 dropped.
      const std::uintmax_t at = test.damage == Damage::FlippedPayloadByte  ? size - 2
                                : test.damage == Damage::FlippedLengthByte ? size_before_last + 4
                                                                           : size_before_fifth + 14;
      file.seekg(static_cast<std::streamoff>(at));
      char byte = 0;
      file.get(byte);
      // Reading moved the file's shared position on by one, so it is set back before writing. The
      // XOR below is sure to change the byte, which a fixed replacement might not.
      file.seekp(static_cast<std::streamoff>(at));
      file.put(static_cast<char>(byte ^ 0x20));
    }
    Spool spool(Options());
    EXPECT_EQ(All(spool), Records(0, test.kept));
    EXPECT_EQ(spool.Dropped(), static_cast<std::uint64_t>(8 - test.kept));
    EXPECT_EQ(fs::file_size(segment),
              test.kept == 7 ? size_before_last : size_before_fifth);  // cut to the last good one
    // A new record must land directly after the last good frame; behind leftover damaged bytes it
    // could not be read back.
    spool.Append("after");
    std::vector<std::string> expected = Records(0, test.kept);
    expected.push_back("after");
    EXPECT_EQ(All(spool), expected);
  }
}

TEST_F(SpoolTest, PastTheSizeLimitTheOldestAreDroppedAndCounted) {
  SpoolOptions options = Options(1024);
  options.max_bytes = 4096;
  Spool spool(options);
  for (int n = 0; n < 500; ++n) spool.Append(Record(n));
  EXPECT_LE(spool.Bytes(), 4096u);
  EXPECT_GT(spool.Dropped(), 0u);
  EXPECT_EQ(spool.Dropped() + spool.Records(), 500u);
  // What is left is the newest, in order.
  EXPECT_EQ(All(spool), Records(static_cast<int>(spool.Dropped()), 500));
}

TEST_F(SpoolTest, AnAcknowledgementAfterADropTakesOnlyWhatWasPeeked) {
  SpoolOptions options = Options(1024);
  options.max_bytes = 4096;
  Spool spool(options);
  for (int n = 0; n < 10; ++n) spool.Append(Record(n));
  const std::vector<std::string> batch = spool.Peek(5, 1u << 20);
  ASSERT_EQ(batch, Records(0, 5));
  for (int n = 10; n < 200; ++n) spool.Append(Record(n));  // the peeked ones are dropped
  // More than five drops means that the whole peeked batch is gone before it is acknowledged.
  ASSERT_GT(spool.Dropped(), 5u);
  const std::uint64_t waiting = spool.Records();
  // Must remove nothing now: counting five from the current front would discard records that were
  // never handed out.
  spool.Acknowledge(batch.size());
  EXPECT_EQ(spool.Records(), waiting);
  EXPECT_EQ(All(spool).back(), Record(199));
}

TEST_F(SpoolTest, AnUnusableDirectoryIsSaidAndRecordsWaitInMemoryWithinTheirLimit) {
  const std::string file = directory_ + "/plain-file";
  // A regular file as the parent makes creating the directory fail with "Not a directory",
  // whatever rights the test runs with.
  std::ofstream(file) << "not a directory";
  SpoolOptions options;
  options.directory = file + "/spool";
  options.max_memory_bytes = 100;
  Spool spool(options);
  EXPECT_NE(spool.Problem().find(options.directory), std::string::npos) << spool.Problem();
  EXPECT_NE(spool.Problem().find("Not a directory"), std::string::npos) << spool.Problem();
  // Each record is 10 bytes against a limit of 100. They are identical, so the test fixes how many
  // are dropped but not which.
  for (int n = 0; n < 20; ++n) spool.Append("0123456789");  // 10 fit
  EXPECT_EQ(spool.Records(), 10u);
  EXPECT_EQ(spool.Dropped(), 10u);
  EXPECT_EQ(spool.Peek(3, 1000), std::vector<std::string>(3, "0123456789"));
  spool.Acknowledge(3);
  EXPECT_EQ(spool.Records(), 7u);
}

TEST_F(SpoolTest, ASecondSpoolOnTheSameDirectoryIsRefused) {
  Spool first(Options());
  // The first spool is still alive, and in the same process, so the directory's lock has to hold
  // between two objects of one process too.
  Spool second(Options());
  EXPECT_EQ(first.Problem(), "");
  EXPECT_NE(second.Problem().find("in use"), std::string::npos) << second.Problem();
}

TEST_F(SpoolTest, WaitForReturnsWhenRecordsComeOrTheTimeIsUp) {
  Spool spool(Options());
  EXPECT_FALSE(spool.WaitFor(1, std::chrono::milliseconds(20)));
  std::thread appender([&] {
    for (int n = 0; n < 3; ++n) spool.Append(Record(n));
  });
  // Not an ASSERT: returning early would destroy a thread not yet joined, which ends the program.
  // The ten seconds are only a ceiling, as the wait ends with the third record.
  EXPECT_TRUE(spool.WaitFor(3, std::chrono::seconds(10)));
  appender.join();
  std::stop_source stop;
  stop.request_stop();
  // Only three records exist, so a wait for ten can end only by the stop already requested or by
  // the time limit, and both give false.
  EXPECT_FALSE(spool.WaitFor(10, std::chrono::seconds(10), stop.get_token()));
}

}  // namespace
}  // namespace komumikacna::outlets
