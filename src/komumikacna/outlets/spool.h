// What a network outlet has not yet had acknowledged, kept in order on disk: appended by the
// thread that makes records, read and acknowledged by the thread that delivers them. It
// survives a restart, SIGKILL included, and a torn write: a record whose frame or check does
// not hold ends what is read there. Past its size limit the oldest records go, counted.
//
// On disk: segment files 00000001.spool, 00000002.spool, … in the directory, each a run of
// frames "KVS1" | length (4, little-endian) | CRC-32C of the payload (4) | payload; a new
// segment once the last one holds segment_bytes. The file "ack" names the segment and offset
// up to which records are acknowledged; segments wholly below it are deleted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace komumikacna::outlets {

struct SpoolOptions {
  std::string directory;                 // made when missing (0700)
  std::uint64_t max_bytes = 1ull << 30;  // on disk; past it the oldest records are dropped
  // When the directory cannot be used, records wait in memory up to this much.
  std::uint64_t max_memory_bytes = 64ull << 20;
  // A new segment file once the last one holds this much; at most max_bytes / 4, so that
  // dropping the oldest segment at the limit drops a part, not all.
  std::uint64_t segment_bytes = 16ull << 20;
};

// A record longer than this is refused (counted dropped); a frame that claims more is torn.
inline constexpr std::size_t kMaxSpoolRecord = 16u << 20;

// CRC-32C (Castagnoli) of `data`, as the frames carry it.
std::uint32_t Crc32c(std::string_view data);

class Spool {
 public:
  // Opens or makes the directory and takes up what an earlier run left there.
  explicit Spool(SpoolOptions options);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Empty while the directory serves; otherwise why not, naming it (the spool is in memory).
  std::string Problem() const;
  const std::string& Directory() const { return options_.directory; }

  // Any thread.
  void Append(std::string_view record);
  // The oldest records not yet acknowledged, at most `max_records` and about `max_bytes`
  // (at least one when any waits), left in place.
  std::vector<std::string> Peek(std::size_t max_records, std::size_t max_bytes) const;
  // The oldest `count` records are delivered: gone for good. The count refers to the last
  // Peek: records dropped at the limits since then are not taken twice.
  void Acknowledge(std::size_t count);
  // Waits until at least `records` wait, `timeout` passes or `stop` is requested; true when
  // they wait.
  bool WaitFor(std::size_t records, std::chrono::milliseconds timeout,
               std::stop_token stop = {}) const;

  std::uint64_t Records() const;  // waiting
  std::uint64_t Bytes() const;    // waiting
  std::uint64_t Dropped() const;  // records dropped past the limits since the start

 private:
  struct Segment {
    std::uint32_t number = 0;
    std::uint64_t bytes = 0;  // of whole frames
    std::uint64_t records = 0;
  };
  // Where reading starts: in segments_.front(), after `index` records.
  struct Position {
    std::uint32_t segment = 0;
    std::uint64_t offset = 0;
    std::uint64_t index = 0;
  };
  // After one peeked record: its position on disk, or its number in memory.
  struct Peeked {
    bool in_memory = false;
    Position after;
    std::uint64_t sequence = 0;
  };

  void Open();
  void Fail(const std::string& what, int error);
  void ReadAck();
  void WriteAck();
  void ScanSegment(Segment& segment);
  bool OpenActive();
  bool AppendToDisk(std::string_view record);
  void AppendToMemory(std::string_view record);
  void DropOldestSegment();
  void DeleteConsumedSegments();
  std::string SegmentPath(std::uint32_t number) const;
  std::uint64_t WaitingLocked() const;

  SpoolOptions options_;
  mutable std::mutex lock_;
  mutable std::condition_variable_any appended_;
  std::string problem_;
  bool on_disk_ = false;
  int lock_fd_ = -1;
  int active_fd_ = -1;  // the last segment, open for appending
  int ack_fd_ = -1;     // the ack file, kept open: the position is written in place
  std::deque<Segment> segments_;
  Position cursor_;
  std::uint64_t disk_bytes_ = 0;    // of all segments' frames
  std::uint64_t disk_records_ = 0;  // in all segments
  // Records that the disk did not take, after every record on disk.
  std::deque<std::string> memory_;
  std::uint64_t memory_front_ = 0;  // sequence number of memory_.front()
  std::uint64_t memory_bytes_ = 0;
  mutable std::vector<Peeked> peeked_;
  std::uint64_t dropped_ = 0;
};

}  // namespace komumikacna::outlets
