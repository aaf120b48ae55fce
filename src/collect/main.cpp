// kovraf-collect: runs a watch list around the clock, without a window.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "collect/collect_log.h"
#include "collect/collect_options.h"
#include "collect/collector.h"
#include "komumikacna/settings.h"
#include "komumikacna/watch/device_slots.h"
#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/workers/ui_channel.h"

namespace {

int Check(const std::string& path) {
  const komumikacna::watchlist::LoadResult loaded = komumikacna::watchlist::LoadWatchList(path);
  if (!loaded.list) {
    std::fprintf(stderr, "%s\n", loaded.error.c_str());
    return 1;
  }
  for (const std::string& warning : komumikacna::watchlist::ListWarnings(*loaded.list)) {
    std::printf("%s\n", warning.c_str());
  }
  std::printf("ok\n");
  return 0;
}

// A fleet keeps a connection open per device between reads, more than the usual soft limit of
// 1024 descriptors allows: the soft limit goes up to the hard one, which needs no privilege.
// Says how it went, and the budget of connections the poller takes from it.
std::string RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::string("cannot read the descriptor limit: ") + std::strerror(errno);
  }
  std::string said = "descriptor limit " + std::to_string(limit.rlim_cur);
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t was = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0) {
      said = "descriptor limit raised from " + std::to_string(was) + " to " +
             std::to_string(limit.rlim_cur);
    } else {
      said += " (not raised: " + std::string(std::strerror(errno)) + ")";
    }
  }
  return said + "; at most " + std::to_string(komumikacna::watch::FleetMaxOverall()) +
         " connections and SNMP requests in all";
}

}  // namespace

int main(int argc, char** argv) {
  const collect::ParsedOptions parsed =
      collect::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fprintf(stderr, "kovraf-collect: %s\n%s", parsed.error.c_str(), collect::UsageText());
    return 2;
  }
  const collect::CollectOptions& options = *parsed.options;
  if (options.help) {
    std::printf("%s", collect::UsageText());
    return 0;
  }
  if (options.version) {
    std::printf("kovraf-collect %s\n", KOVRAF_VERSION);
    return 0;
  }
  komumikacna::ResetSettings();
  if (options.check) return Check(options.list);

  // Before any thread starts, so that every thread leaves the signals to the main loop.
  collect::BlockSignals();
  collect::Log log(options.log_level, STDERR_FILENO);
  komumikacna::DebugLog = options.log_level == collect::LogLevel::Debug;
  log.Write(collect::LogLevel::Debug, RaiseDescriptorLimit());
  komumikacna::watchlist::LoadResult loaded = komumikacna::watchlist::LoadWatchList(options.list);
  if (!loaded.list) {
    log.Write(collect::LogLevel::Error, loaded.error);
    return 1;
  }
  collect::LogUiSink posts(log);
  komumikacna::SetMainWindowHandle(&posts);
  int status = 1;
  {
    collect::Collector collector(options, log);
    std::string error;
    if (collector.Start(*loaded.list, error)) {
      status = collector.Run();
    } else {
      log.Write(collect::LogLevel::Error, error);
    }
  }
  komumikacna::SetMainWindowHandle(nullptr);
  return status;
}
