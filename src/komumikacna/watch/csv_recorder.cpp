/*
 * Turns samples into CSV lines, gathers them in one memory buffer and appends that buffer to a
 * file on demand. Add formats a line and AddLine queues it in pending_; it reaches the file
 * through Write, which Close also calls. Write first checks that the descriptor still belongs to
 * path_, reopening through OpenAt if not, then drains pending_ from the front. A non-empty path_
 * marks a recording in progress, even while fd_ is -1 after a failed reopening.
 */
#include "komumikacna/watch/csv_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace komumikacna::watch {

std::string IsoUtcMs(std::int64_t time_ms) {
  // Rounds down, also before 1970, so millis stays within 0 to 999: -1 gives second -1 and 999 ms,
  // printed as 1969-12-31T23:59:59.999Z.
  const std::int64_t seconds = time_ms >= 0 ? time_ms / 1000 : (time_ms - 999) / 1000;
  const auto millis = static_cast<int>(time_ms - seconds * 1000);
  const auto clock = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&clock, &utc);
  char text[96];  // room for any int the format could print
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string CsvLine(std::int64_t time_ms, std::string_view name, std::string_view device,
                    std::string_view source, std::optional<double> value) {
  std::string line = IsoUtcMs(time_ms) + "," + CsvField(name) + "," + CsvField(device) + "," +
                     CsvField(source) + ",";
  if (value) {
    char number[32];
    // Shortest digits that read back to the same double, with a point whatever the locale; no
    // terminating NUL is written, hence the append up to result.ptr.
    const auto result = std::to_chars(number, number + sizeof number, *value);
    line.append(number, result.ptr);
  }
  line += "\r\n";
  return line;
}

CsvRecorder::~CsvRecorder() { Close(); }

bool CsvRecorder::Open(const std::string& path) {
  // Comes before path_ changes, so that lines still waiting go to the file they were recorded for.
  Close();
  path_ = path;
  pending_.clear();
  written_ = 0;
  dropped_ = 0;
  lines_waiting_ = 0;
  lines_written_ = 0;
  error_.clear();
  return OpenAt();
}

bool CsvRecorder::OpenAt() {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = "Cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return true;
  char last = '\n';
  if (status.st_size == 0) {
    // Goes in front of the lines already waiting, which matters when Write reopens a file that
    // vanished.
    pending_.insert(written_, kCsvHeader);
  } else if (pread(fd_, &last, 1, status.st_size - 1) == 1 && last != '\n') {
    // The last line was cut (a recorder killed while writing, a full disk): it ends here, so
    // that the lines that follow stay whole.
    pending_.insert(written_, "\r\n");
  }
  return true;
}

// A descriptor keeps pointing at its file after a rename or removal, so device and inode are
// compared with what the path names now; a missing path counts as a change.
bool CsvRecorder::StillAtPath() const {
  struct stat at_path {};
  struct stat open_file {};
  if (stat(path_.c_str(), &at_path) != 0 || fstat(fd_, &open_file) != 0) return false;
  return at_path.st_dev == open_file.st_dev && at_path.st_ino == open_file.st_ino;
}

void CsvRecorder::Add(const Sample& sample) {
  if (!IsOpen() || sample.status == SampleStatus::Skipped) return;
  const WatchRow* row = rows_.Find(sample.row);
  if (row == nullptr) return;
  const double shown = row->Shown(sample.status == SampleStatus::Value
                                      ? sample.value
                                      : std::numeric_limits<double>::quiet_NaN());
  AddLine(CsvLine(sample.time_ms, row->name, DeviceText(row->request), SourceText(row->request),
                  std::isnan(shown) ? std::nullopt : std::optional<double>(shown)));
}

void CsvRecorder::AddLine(std::string line) {
  if (path_.empty()) return;
  pending_ += line;
  ++lines_waiting_;
  if (PendingBytes() <= kMaxPendingBytes) return;
  // Over the bound: the oldest whole lines go, counted.
  std::size_t cut = written_;
  // Moves the cut from line end to line end and erases once afterwards, so that a long backlog is
  // not shifted for each line.
  while (pending_.size() - cut > kMaxPendingBytes) {
    const std::size_t end = pending_.find('\n', cut);
    if (end == std::string::npos) break;
    cut = end + 1;
    ++dropped_;
    if (lines_waiting_ > 0) --lines_waiting_;
  }
  pending_.erase(written_, cut - written_);
}

bool CsvRecorder::Write() {
  if (path_.empty()) return true;
  if (fd_ >= 0 && !StillAtPath()) {  // removed or replaced: made again at its path
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0 && !OpenAt()) return false;
  while (written_ < pending_.size()) {
    const ssize_t wrote = ::write(fd_, pending_.data() + written_, pending_.size() - written_);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_ = "Cannot write " + path_ + ": " + std::strerror(wrote < 0 ? errno : ENOSPC);
      // Keep only what is not written; what was written stays written.
      pending_.erase(0, written_);
      // What is left may begin inside a line; the next Write to the same open file completes it.
      written_ = 0;
      return false;
    }
    written_ += static_cast<std::size_t>(wrote);
  }
  pending_.clear();
  written_ = 0;
  lines_written_ += lines_waiting_;
  lines_waiting_ = 0;
  error_.clear();
  return true;
}

bool CsvRecorder::Close() {
  bool ok = true;
  if (!path_.empty()) ok = Write();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // An empty path_ turns AddLine and Write into no-ops until the next Open; error_ stays readable.
  path_.clear();
  return ok;
}

}  // namespace komumikacna::watch
