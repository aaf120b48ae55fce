// kovraf-collect: runs a watch list around the clock, without a window.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "collect/collect_log.h"
#include "collect/collect_options.h"
#include "collect/collector.h"
#include "komumikacna/settings.h"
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
