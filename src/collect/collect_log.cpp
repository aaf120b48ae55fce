/*
 * Turns log events into single lines on one descriptor and drops those above the level given at
 * construction. Text posted for a window goes the same way: the sink picks out event lines and the
 * port hint and hands them to the log at a fixed level. Lines are built before the lock is taken,
 * so the lock covers just the write and several threads can share one log.
 */
#include "collect/collect_log.h"

#include <unistd.h>

#include <cstdlib>

namespace collect {
namespace {

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
  }
  return "info";
}

// syslog's priorities, as the journal reads them from "<N>".
char JournalPriority(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return '3';
    case LogLevel::Warning: return '4';
    case LogLevel::Info: return '6';
    case LogLevel::Debug: return '7';
  }
  return '6';
}

// The event log's lines carry a local time stamp and a TAB; the journal stamps its own.
std::string_view WithoutStamp(std::string_view text) {
  // Cuts at the first TAB: "10:15:02\tpoll failed" gives "poll failed", and later TABs stay in the
  // text.
  const std::size_t tab = text.find('\t');
  return tab == std::string_view::npos ? text : text.substr(tab + 1);
}

}  // namespace

std::optional<LogLevel> LevelFromName(std::string_view name) {
  for (const LogLevel level : {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug}) {
    if (name == LevelName(level)) return level;
  }
  return std::nullopt;
}

Log::Log(LogLevel level, int descriptor)
    : level_(level), descriptor_(descriptor), journal_(std::getenv("JOURNAL_STREAM") != nullptr) {}

void Log::Write(LogLevel level, std::string_view text) {
  if (!Shows(level)) return;
  std::string line;
  // 16 covers the longest frame: "<4>" is 3, "warning" 7, ": " 2 and the line end 1, so 13.
  line.reserve(text.size() + 16);
  if (journal_) {
    line += '<';
    line += JournalPriority(level);
    line += '>';
  }
  line += LevelName(level);
  line += ": ";
  for (const char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  std::lock_guard guard(lock_);
  // write may take just part of the line; the loop sends the rest under the same lock, so another
  // thread's line cannot land in the middle.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = write(descriptor_, rest.data(), rest.size());
    if (written <= 0) return;  // a closed standard error loses the line, not the collector
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void LogUiSink::Deliver(komumikacna::NotifyCode code, std::string text,
                        komumikacna::Payload /*payload*/) {
  using komumikacna::NotifyCode;
  switch (code) {
    case NotifyCode::LogStamped:
    case NotifyCode::LogPlain:
      log_.Write(LogLevel::Info, WithoutStamp(text));
      break;
    case NotifyCode::PortPermissionDenied:
      log_.Write(LogLevel::Error,
                 "permission to bind a port below 1024 refused: run as root or give "
                 "kovraf-collect the capability to bind low ports (CAP_NET_BIND_SERVICE)");
      break;
    default:
      break;
  }
}

}  // namespace collect
