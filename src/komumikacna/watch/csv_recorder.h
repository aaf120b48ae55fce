// Recording samples to a CSV file: one line per sample, "time,name,device,source,value",
// the time in ISO 8601 UTC with milliseconds, fields quoted as RFC 4180 says. The recorder is
// a sink of the Watch table: the row of each sample it is given is read there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/watch/watch_table.h"

namespace komumikacna::watch {

// "2026-12-14T18:52:03.047Z"
std::string IsoUtcMs(std::int64_t time_ms);
// The field as is, or in double quotes (inner quotes doubled) when it holds a comma, a quote,
// CR or LF.
std::string CsvField(std::string_view text);
// One line, CR LF ended; an empty value for a failed poll.
std::string CsvLine(std::int64_t time_ms, std::string_view name, std::string_view device,
                    std::string_view source, std::optional<double> value);

inline constexpr char kCsvHeader[] = "time,name,device,source,value\r\n";

// Lines wait in memory until Write writes them; what the file does not take stays for the
// next Write (a full disk, a failed write), within kMaxPendingBytes (the oldest go first,
// counted). A file removed or replaced while recording is made again at its path.
class CsvRecorder : public SampleSink {
 public:
  static constexpr std::size_t kMaxPendingBytes = 64u << 20;

  // The samples' rows are read from `rows`, which must outlive the recorder.
  explicit CsvRecorder(const WatchTable& rows) : rows_(rows) {}
  ~CsvRecorder() override;
  CsvRecorder(const CsvRecorder&) = delete;
  CsvRecorder& operator=(const CsvRecorder&) = delete;

  // Opens the file for appending (made when missing; the header first when empty).
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // While open, a line for a sample its row has taken: the row's name, device and source, and
  // the value as shown.
  void Add(const Sample& sample) override;
  // Nothing: lines reach the file when Write is called, not a system call for every batch.
  void Flush() override {}
  void AddLine(std::string line);
  // Writes what waits; false, with the reason in Error(), when the file did not take all.
  bool Write();
  // Writes and closes; false when lines could not be written.
  bool Close();

  const std::string& Error() const { return error_; }
  std::size_t PendingBytes() const { return pending_.size() - written_; }
  std::uint64_t LinesDropped() const { return dropped_; }
  // Lines the file has taken since Open (the header not counted).
  std::uint64_t LinesWritten() const { return lines_written_; }
  const std::string& Path() const { return path_; }

 private:
  bool OpenAt();
  bool StillAtPath() const;

  const WatchTable& rows_;
  std::string path_;
  int fd_ = -1;
  std::string pending_;
  std::size_t written_ = 0;  // bytes at the start of pending_ already in the file
  std::uint64_t dropped_ = 0;
  std::uint64_t lines_waiting_ = 0;  // added and neither written whole nor dropped
  std::uint64_t lines_written_ = 0;
  std::string error_;
};

}  // namespace komumikacna::watch
