// kovraf-collect's log: one line per event on standard error, with its level. Under systemd
// (JOURNAL_STREAM set) each line starts with the journal's priority prefix, so the journal
// files it at the right level.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/workers/ui_channel.h"

namespace collect {

enum class LogLevel { Error, Warning, Info, Debug };

std::optional<LogLevel> LevelFromName(std::string_view name);

class Log {
 public:
  Log(LogLevel level, int descriptor);
  bool Shows(LogLevel level) const { return level <= level_; }
  // One line; line breaks inside `text` become spaces, so an event stays one line.
  void Write(LogLevel level, std::string_view text);

 private:
  LogLevel level_;
  int descriptor_;
  bool journal_;
  std::mutex lock_;  // lines from several threads stay whole
};

// What the workers post to a window, as log lines: their event log lines, the port hint.
// Page texts (trap blocks, push summaries) are left out: the events' own lines say those.
class LogUiSink final : public komumikacna::UiSink {
 public:
  explicit LogUiSink(Log& log) : log_(log) {}
  void Deliver(komumikacna::NotifyCode code, std::string text,
               komumikacna::Payload payload) override;

 private:
  Log& log_;
};

}  // namespace collect
