/*
 * Holds records in order until they are acknowledged, in numbered segment files or, when the
 * directory cannot serve, in a bounded memory queue. Open rebuilds the counts from the ack file
 * and a scan of the segments; Append then frames each record onto the last segment. Peek copies
 * records from cursor_ onward and notes where each one ends, and Acknowledge moves cursor_ to such
 * an end and deletes the files behind it, so its count refers to the latest Peek. cursor_ lies in
 * the front segment, whose acknowledged part stays in disk_bytes_ and disk_records_ and is
 * subtracted when they are reported. lock_ guards this state: the public methods take it, the
 * private ones expect it held.
 */
#include "komumikacna/outlets/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace komumikacna::outlets {
namespace {

constexpr char kMagic[4] = {'K', 'V', 'S', '1'};
// Four bytes of magic, four of payload length and four of the payload's CRC, both numbers
// little-endian. The payload follows at once, so a record of 100 bytes takes 112 in the file.
constexpr std::size_t kFrameHeader = 12;
// The array counts its terminating NUL, hence the "- 1" wherever sizeof kSuffix gives a length.
constexpr char kSuffix[] = ".spool";

// Worked out at compile time, one entry for each byte value, by eight steps of the bit-reflected
// CRC-32C division. Entry 128 shifts down to 1 in seven steps, and the eighth gives the polynomial
// itself, 0x82F63B78.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// The byte order is fixed here, not taken from the machine: 300 is written as 2C 01 00 00.
void PutLe32(char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetLe32(const char* in) {
  std::uint32_t value = 0;
  // Without the cast a byte from 0x80 up would be sign-extended where char is signed, and would
  // set the higher bits too.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

// The payload's length when a whole, sound frame starts at `at`; -1 otherwise.
long long FrameAt(std::string_view data, std::size_t at) {
  // `at` must not lie past the end of `data`, or the unsigned subtraction wraps. At the very end
  // the remainder is 0, which ends a scan with -1.
  if (data.size() - at < kFrameHeader || std::memcmp(data.data() + at, kMagic, 4) != 0) return -1;
  const std::uint32_t length = GetLe32(data.data() + at + 4);
  // The length comes from the file and is checked before it is used. It is compared with what
  // remains after the header, a subtraction the line above has made possible: with 20 bytes left,
  // a length of 9 is refused because only 8 follow the header.
  if (length > kMaxSpoolRecord || data.size() - at - kFrameHeader < length) return -1;
  // The CRC covers the payload alone. A length of 0 can pass, so callers must test for a negative
  // result, not for zero.
  if (Crc32c(data.substr(at + kFrameHeader, length)) != GetLe32(data.data() + at + 8)) return -1;
  return length;
}

// On an error or an early end of file, `out` keeps the bytes that were read and the result is
// false. ReadAck relies on this: it asks for 64 bytes of a shorter file and uses what came.
bool ReadWhole(int fd, std::string& out, std::size_t size, std::uint64_t offset) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return got == size;
}

// The number of "00000012.spool", 0 for any other name.
std::uint32_t SegmentNumber(const std::string& name) {
  // The name must be 14 characters, eight digits and the suffix, so "lock" and "ack" in the same
  // directory are passed over.
  if (name.size() != 8 + sizeof kSuffix - 1 || name.substr(8) != kSuffix) return 0;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + static_cast<std::uint32_t>(name[i] - '0');
  }
  return number;
}

}  // namespace

// "SSSSSSSSSS OOOOOOOOOOOOOOOOOOOO": the acknowledged segment and offset in the ack file.
constexpr std::size_t kAckPositionChars = 31;

std::uint32_t Crc32c(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : data)
    crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

Spool::Spool(SpoolOptions options) : options_(std::move(options)) {
  // A segment is at most a quarter of max_bytes, because the limit is kept by dropping whole
  // segments: with max_bytes at 100 MiB and segments of 25 MiB, one drop loses about a quarter,
  // not everything. The lower bound of 1 covers a max_bytes under 4.
  options_.segment_bytes =
      std::max<std::uint64_t>(1, std::min(options_.segment_bytes, options_.max_bytes / 4));
  std::lock_guard guard(lock_);
  Open();
}

// Nothing needs flushing: records on disk were handed to the kernel by Append, and those in memory
// end with the object. Closing lock_fd_ releases the flock, so another spool can then take the
// directory.
Spool::~Spool() {
  if (active_fd_ >= 0) ::close(active_fd_);
  if (ack_fd_ >= 0) ::close(ack_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string Spool::SegmentPath(std::uint32_t number) const {
  char name[32];
  std::snprintf(name, sizeof name, "%08u%s", number, kSuffix);
  return options_.directory + "/" + name;
}

// From here on Append puts records in memory. segments_, cursor_ and the directory's lock are left
// as they are, so records already on disk can still be peeked and acknowledged.
void Spool::Fail(const std::string& what, int error) {
  on_disk_ = false;
  if (active_fd_ >= 0) ::close(active_fd_);
  active_fd_ = -1;
  problem_ = "Cannot use the spool directory " + options_.directory + ": " + what + ": " +
             std::strerror(error) + "; records wait in memory (up to " +
             std::to_string(options_.max_memory_bytes >> 20) + " MiB)";
}

void Spool::Open() {
  namespace fs = std::filesystem;
  if (options_.directory.empty()) {
    problem_ = "No spool directory given; records wait in memory (up to " +
               std::to_string(options_.max_memory_bytes >> 20) + " MiB)";
    return;
  }
  std::error_code error;
  // create_directories returns true only when it made the directory, so one that was there before
  // keeps its permissions.
  if (fs::create_directories(options_.directory, error)) ::chmod(options_.directory.c_str(), 0700);
  if (error) return Fail("cannot make it", error.value());
  lock_fd_ = ::open((options_.directory + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return Fail("cannot write in it", errno);
  // One spool per directory: a second one would deliver the same records twice.
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may change errno.
    const int busy = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    return Fail("in use by another spool", busy);
  }

  std::vector<std::uint32_t> numbers;
  for (const auto& entry : fs::directory_iterator(options_.directory, error)) {
    const std::uint32_t number = SegmentNumber(entry.path().filename().string());
    if (number != 0) numbers.push_back(number);
  }
  if (error) return Fail("cannot list it", error.value());
  // The directory is listed in no particular order, while the segments' numbers give the order in
  // which their records came.
  std::sort(numbers.begin(), numbers.end());

  // Must come before the scan: ScanSegment turns the acknowledged offset in cursor_ into a record
  // index.
  ReadAck();
  const Position acked = cursor_;
  for (const std::uint32_t number : numbers) {
    if (number < acked.segment) {  // wholly acknowledged: a deletion that did not happen
      ::unlink(SegmentPath(number).c_str());
      continue;
    }
    Segment segment{number, 0, 0};
    if (segments_.empty()) {
      // The first segment kept becomes the front. With segment 3 acknowledged up to byte 500,
      // reading resumes there if file 3 exists; if the first file left is 4, it starts at byte 0.
      cursor_ = {number, number == acked.segment ? acked.offset : 0, 0};
    }
    ScanSegment(segment);
    disk_bytes_ += segment.bytes;
    disk_records_ += segment.records;
    segments_.push_back(segment);
  }
  if (segments_.empty()) {
    // The number must lie above the acknowledged one. If the ack file says segment 7, byte 4096,
    // and a new segment took number 7 again, the next start would count its first 4096 bytes as
    // acknowledged.
    const std::uint32_t number = acked.segment + 1;
    segments_.push_back({number, 0, 0});
    cursor_ = {number, 0, 0};
  }
  if (!OpenActive()) return;
  on_disk_ = true;
  DeleteConsumedSegments();
}

void Spool::ReadAck() {
  cursor_ = {};
  const int fd = ::open((options_.directory + "/ack").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  ReadWhole(fd, text, 64, 0);
  ::close(fd);
  unsigned segment = 0;
  unsigned long long offset = 0;
  unsigned check = 0;
  // An ack file that cannot be read, or whose check does not hold (a machine that failed while
  // writing it), means nothing is acknowledged: records come twice rather than not at all.
  if (std::sscanf(text.c_str(), "%u %llu %x", &segment, &offset, &check) == 3 &&
      text.size() > kAckPositionChars &&
      Crc32c(std::string_view(text).substr(0, kAckPositionChars)) == check) {
    cursor_ = {segment, offset, 0};
  }
}

// The position, fixed in width with its check, written over the last one in place: one small
// write for each acknowledgement, which an outlet makes thousands of times a second, rather
// than a new file and a rename. No fsync: after a crash of the machine an old position only
// sends records again.
void Spool::WriteAck() {
  if (lock_fd_ < 0) return;  // the directory is not ours
  if (ack_fd_ < 0) {
    // Opened once and kept open, without O_TRUNC: each line has the same length and covers the one
    // before it.
    ack_fd_ = ::open((options_.directory + "/ack").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (ack_fd_ < 0) return;
  }
  char position[kAckPositionChars + 1];
  std::snprintf(position, sizeof position, "%010u %020llu", cursor_.segment,
                static_cast<unsigned long long>(cursor_.offset));
  char line[kAckPositionChars + 16];
  // For segment 3 and offset 500 the line is "0000000003 00000000000000000500", a space, eight hex
  // digits of CRC and a newline, 41 characters in all. The CRC is taken over the first 31, the
  // same span ReadAck checks.
  const int length = std::snprintf(line, sizeof line, "%s %08x\n", position,
                                   Crc32c(std::string_view(position, kAckPositionChars)));
  [[maybe_unused]] const auto written =
      ::pwrite(ack_fd_, line, static_cast<std::size_t>(length), 0);
}

void Spool::ScanSegment(Segment& segment) {
  const std::string path = SegmentPath(segment.number);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status {};
  std::string data;
  if (fstat(fd, &status) == 0) ReadWhole(fd, data, static_cast<std::size_t>(status.st_size), 0);
  const bool front = cursor_.segment == segment.number;
  std::size_t at = 0;
  for (long long length = FrameAt(data, at); length >= 0; length = FrameAt(data, at)) {
    at += kFrameHeader + static_cast<std::size_t>(length);
    ++segment.records;
    // Counts the frames that end at or before the acknowledged offset. With frames ending at 100,
    // 200 and 300 and an offset of 250, the index becomes 2 and the offset is then set back to
    // 200.
    if (front && at <= cursor_.offset) cursor_.index = segment.records;
  }
  if (front) {
    // The acknowledged offset falls on the last whole record before it.
    cursor_.offset = 0;
    std::size_t walk = 0;
    for (std::uint64_t i = 0; i < cursor_.index; ++i)
      walk += kFrameHeader + static_cast<std::size_t>(FrameAt(data, walk));
    cursor_.offset = walk;
  }
  if (at < data.size()) {
    // A torn or damaged frame ends the segment; the sound frames after it are counted with it.
    std::uint64_t lost = 1;
    // Starts one byte on, so that the damaged frame's own magic is not found again. A damaged
    // frame with two sound ones behind it gives a loss of 3.
    for (std::size_t probe = at + 1; probe + kFrameHeader <= data.size();) {
      const std::size_t next = data.find(std::string_view(kMagic, 4), probe);
      if (next == std::string::npos) break;
      const long long length = FrameAt(data, next);
      if (length >= 0) {
        ++lost;
        probe = next + kFrameHeader + static_cast<std::size_t>(length);
      } else {
        probe = next + 1;
      }
    }
    dropped_ += lost;
    // Cut to the last sound frame, because the last segment is appended to again and new records
    // must follow directly on sound ones.
    if (ftruncate(fd, static_cast<off_t>(at)) != 0) {
      // The segment cannot be mended in place: reading ends at `at` all the same.
    }
  }
  segment.bytes = at;
  ::close(fd);
}

bool Spool::OpenActive() {
  const Segment& last = segments_.back();
  active_fd_ =
      ::open(SegmentPath(last.number).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (active_fd_ < 0) {
    Fail("cannot write " + SegmentPath(last.number), errno);
    return false;
  }
  return true;
}

std::uint64_t Spool::WaitingLocked() const {
  // cursor_.index counts the acknowledged records of the front segment only. With segments of 40
  // and 10 records, an index of 15 and 3 records in memory, 38 wait.
  return disk_records_ - cursor_.index + memory_.size();
}

void Spool::Append(std::string_view record) {
  {
    std::lock_guard guard(lock_);
    if (record.size() > kMaxSpoolRecord) {
      ++dropped_;
      return;
    }
    // Once a record waits in memory, later ones join it there even if the disk would serve,
    // because Peek reads the segments first and the memory queue after them. A failed AppendToDisk
    // leaves the record to memory as well.
    if (!on_disk_ || !memory_.empty() || !AppendToDisk(record)) AppendToMemory(record);
  }
  // Notified after the lock is released, so that a woken waiter does not run straight into it.
  appended_.notify_all();
}

bool Spool::AppendToDisk(std::string_view record) {
  const std::uint64_t frame_size = kFrameHeader + record.size();
  // An empty segment takes a record of any size, so one larger than segment_bytes gets a segment
  // to itself instead of starting new ones without end.
  if (segments_.back().records > 0 &&
      segments_.back().bytes + frame_size > options_.segment_bytes) {
    const std::uint32_t number = segments_.back().number + 1;
    ::close(active_fd_);
    segments_.push_back({number, 0, 0});
    if (!OpenActive()) return false;
    // The last segment is never deleted, even when all of it is acknowledged. Now that another
    // follows, the previous one may go.
    DeleteConsumedSegments();
  }
  std::string frame(kFrameHeader, '\0');
  std::memcpy(frame.data(), kMagic, 4);
  PutLe32(frame.data() + 4, static_cast<std::uint32_t>(record.size()));
  PutLe32(frame.data() + 8, Crc32c(record));
  frame.append(record);
  // write(2) and no fsync: once it returns, the page cache holds the record, and a killed
  // process (SIGKILL included) loses nothing; only a crash of the machine can lose the last
  // ones, and a torn frame is found and cut when the spool is opened again.
  Segment& active = segments_.back();
  std::size_t written = 0;
  while (written < frame.size()) {
    const ssize_t n = ::write(active_fd_, frame.data() + written, frame.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so a full disk is reported in its place.
      const int error = n < 0 ? errno : ENOSPC;
      // active.bytes does not yet include this frame, so it is the length to cut back to.
      if (written > 0 && ftruncate(active_fd_, static_cast<off_t>(active.bytes)) != 0) {
        // Left torn: the next open cuts it.
      }
      Fail("cannot write " + SegmentPath(active.number), error);
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  active.bytes += frame_size;
  ++active.records;
  disk_bytes_ += frame_size;
  ++disk_records_;
  // Only unacknowledged bytes count toward the limit. The active segment is never dropped, so a
  // lone segment may exceed it.
  while (disk_bytes_ - cursor_.offset > options_.max_bytes && segments_.size() > 1)
    DropOldestSegment();
  return true;
}

void Spool::AppendToMemory(std::string_view record) {
  memory_.emplace_back(record);
  memory_bytes_ += record.size();
  // The oldest records go first: with a limit of 10 bytes and two records of 4 held, adding one of
  // 5 makes 13, and dropping the first leaves 9. A record larger than the whole limit is dropped
  // itself.
  while (memory_bytes_ > options_.max_memory_bytes && !memory_.empty()) {
    memory_bytes_ -= memory_.front().size();
    memory_.pop_front();
    // The sequence number of the front record moves on with each removal, so Acknowledge can tell
    // which peeked records are already gone.
    ++memory_front_;
    ++dropped_;
  }
}

void Spool::DropOldestSegment() {
  const Segment oldest = segments_.front();
  // Acknowledged records are not a loss: of 40 records with 15 acknowledged, 25 are counted.
  dropped_ += oldest.records - cursor_.index;
  ::unlink(SegmentPath(oldest.number).c_str());
  disk_bytes_ -= oldest.bytes;
  disk_records_ -= oldest.records;
  segments_.pop_front();
  cursor_ = {segments_.front().number, 0, 0};
  WriteAck();
}

void Spool::DeleteConsumedSegments() {
  // Leaves the ack file alone. If it still names a deleted segment, Open finds only higher numbers
  // and starts the first of them at byte 0, which is the position set here.
  while (segments_.size() > 1 && cursor_.index >= segments_.front().records) {
    const Segment consumed = segments_.front();
    ::unlink(SegmentPath(consumed.number).c_str());
    disk_bytes_ -= consumed.bytes;
    disk_records_ -= consumed.records;
    segments_.pop_front();
    cursor_ = {segments_.front().number, 0, 0};
  }
}

std::vector<std::string> Spool::Peek(std::size_t max_records, std::size_t max_bytes) const {
  std::lock_guard guard(lock_);
  peeked_.clear();
  std::vector<std::string> records;
  std::size_t bytes = 0;
  const auto room = [&] {
    // The size is tested before a record is added, not after: with max_bytes at 1000 and records
    // of 600 bytes, two are returned, 1200 bytes in all.
    return records.size() < max_records && (records.empty() || bytes < max_bytes);
  };
  for (const Segment& segment : segments_) {
    if (!room()) break;
    Position at = segment.number == cursor_.segment ? cursor_ : Position{segment.number, 0, 0};
    if (at.offset >= segment.bytes) continue;
    const int fd = ::open(SegmentPath(segment.number).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    std::string chunk;
    std::uint64_t chunk_offset = at.offset;
    while (room() && at.offset < segment.bytes) {
      std::size_t within = at.offset - chunk_offset;
      std::size_t need = kFrameHeader;
      if (chunk.size() >= within + kFrameHeader) need += GetLe32(chunk.data() + within + 4);
      if (chunk.size() < within + need) {
        chunk_offset = at.offset;
        within = 0;
        const std::size_t want =
            std::max<std::size_t>({need, std::min<std::size_t>(max_bytes, 1u << 20), 4096});
        ReadWhole(
            fd, chunk,
            static_cast<std::size_t>(std::min<std::uint64_t>(want, segment.bytes - at.offset)),
            at.offset);
      }
      const long long length = FrameAt(chunk, within);
      if (length < 0) break;  // changed under the spool: what follows is not read
      records.emplace_back(chunk.substr(within + kFrameHeader, static_cast<std::size_t>(length)));
      bytes += records.back().size();
      at.offset += kFrameHeader + static_cast<std::size_t>(length);
      ++at.index;
      // Stored after `at` has moved on, so it is the position just behind this record, which
      // Acknowledge can take over as the new cursor_.
      peeked_.push_back({false, at, 0});
    }
    ::close(fd);
    if (at.offset < segment.bytes) return records;  // the order stays: nothing after a gap
  }
  for (std::size_t i = 0; i < memory_.size() && room(); ++i) {
    records.push_back(memory_[i]);
    bytes += memory_[i].size();
    peeked_.push_back({true, {}, memory_front_ + i});
  }
  return records;
}

void Spool::Acknowledge(std::size_t count) {
  std::lock_guard guard(lock_);
  // A count beyond the last Peek is cut to it. peeked_ is emptied at the end, so a second call
  // without a new Peek changes nothing.
  const std::size_t taken = std::min(count, peeked_.size());
  const Peeked* last_disk = nullptr;
  const Peeked* last_memory = nullptr;
  for (std::size_t i = 0; i < taken; ++i)
    (peeked_[i].in_memory ? last_memory : last_disk) = &peeked_[i];
  if (last_disk != nullptr) {
    const Position& target = last_disk->after;
    // Records dropped at the limit since the Peek are gone already.
    if (target.segment > cursor_.segment ||
        (target.segment == cursor_.segment && target.offset > cursor_.offset)) {
      // Whole segments before the target go without a look at their index, since acknowledging a
      // record also acknowledges those before it.
      while (segments_.size() > 1 && segments_.front().number < target.segment) {
        ::unlink(SegmentPath(segments_.front().number).c_str());
        disk_bytes_ -= segments_.front().bytes;
        disk_records_ -= segments_.front().records;
        segments_.pop_front();
      }
      cursor_ = target;
      DeleteConsumedSegments();
      WriteAck();
    }
  }
  if (last_memory != nullptr) {
    // Compared by sequence number, not by count: if records 5 to 9 were peeked and the memory
    // limit has since dropped 5 to 7, acknowledging three of them removes nothing more.
    while (!memory_.empty() && memory_front_ <= last_memory->sequence) {
      memory_bytes_ -= memory_.front().size();
      memory_.pop_front();
      ++memory_front_;
    }
  }
  peeked_.clear();
}

bool Spool::WaitFor(std::size_t records, std::chrono::milliseconds timeout,
                    std::stop_token stop) const {
  std::unique_lock guard(lock_);
  // True when enough records wait, false when the timeout or a stop request comes first. Records
  // peeked but not acknowledged still count as waiting.
  return appended_.wait_for(guard, stop, timeout, [&] { return WaitingLocked() >= records; });
}

std::string Spool::Problem() const {
  std::lock_guard guard(lock_);
  return problem_;
}

std::uint64_t Spool::Records() const {
  std::lock_guard guard(lock_);
  return WaitingLocked();
}

std::uint64_t Spool::Bytes() const {
  std::lock_guard guard(lock_);
  // Bytes on disk include the frame headers and those in memory do not: a record of 100 bytes
  // counts as 112 or as 100.
  return disk_bytes_ - cursor_.offset + memory_bytes_;
}

std::uint64_t Spool::Dropped() const {
  std::lock_guard guard(lock_);
  // Covers records over the size limit, those pushed out at the disk or memory limit, and those
  // cut off behind a damaged frame at opening.
  return dropped_;
}

}  // namespace komumikacna::outlets
