/*
 * Sends each line to standard output under one shared mutex, and lets event lines through only
 * while the verbose flag is set.
 */
#include "sim/event_log.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "komumikacna/text_helpers.h"
#include "net/clock.h"

namespace sim {
namespace {
std::atomic<bool> verbose{false};
std::mutex output_lock;
}  // namespace

void PrintLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::lock_guard guard(output_lock);
  // One write per line, so that a pipe reader never sees half a line.
  std::string_view rest = line;
  // write may take only part of the line, so the loop sends the rest while still holding the lock;
  // an error drops what remains.
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void SetVerbose(bool on) { verbose = on; }
bool Verbose() { return verbose; }

void EventLine(std::string_view address, std::string_view text) {
  if (!verbose) return;
  PrintLine(net::TimeStamp() + " " + std::string(address) + " " + std::string(text));
}

}  // namespace sim
