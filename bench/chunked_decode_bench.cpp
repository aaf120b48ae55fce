// DecodeChunked against a plain memcpy of the same decoded bytes, for several chunk sizes.
// The "ratio_to_memcpy" counter of each decode run is its time over the copy's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "komumikacna/http/chunked.h"

namespace {

constexpr std::size_t kBodyBytes = 4 * 1024 * 1024;

struct Message {
  std::string chunked;
  std::string plain;
};

Message MakeMessage(std::size_t chunk) {
  Message message;
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  message.chunked = head;
  message.plain = head;
  char size_line[32];
  for (std::size_t done = 0; done < kBodyBytes; done += chunk) {
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk);
    const std::string data(chunk, static_cast<char>('a' + done % 26));
    message.chunked += size_line + data + "\r\n";
    message.plain += data;
  }
  message.chunked += "0\r\n\r\n";
  return message;
}

const Message& MessageFor(std::size_t chunk) {
  static std::map<std::size_t, Message> cache;
  auto found = cache.find(chunk);
  if (found == cache.end()) found = cache.emplace(chunk, MakeMessage(chunk)).first;
  return found->second;
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  const Message& message = MessageFor(chunk);
  for (auto _ : state) {
    // A fresh output of the same size, as the decoder makes, filled by one memcpy.
    std::string out;
    out.reserve(message.plain.size());
    out.append(message.plain);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.plain.size()));
}

void BM_DecodeChunked(benchmark::State& state) {
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  const Message& message = MessageFor(chunk);
  if (komumikacna::DecodeChunked(message.chunked) != message.plain) {
    state.SkipWithError("decoding gave the wrong bytes");
    return;
  }
  for (auto _ : state) {
    std::string out = komumikacna::DecodeChunked(message.chunked);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.plain.size()));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1)->Arg(100)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeChunked)->Arg(1)->Arg(100)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// Prints, after the table, each decode CPU time as a ratio to the copy of the same bytes
// (CPU time, so that other load on a shared machine does not skew the ratio).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const auto slash = name.find('/');
      times_[name.substr(0, slash)][name.substr(slash + 1)] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nDecodeChunked time / memcpy time (same decoded bytes, same run):\n");
    for (const auto& [chunk, decode] : times_["BM_DecodeChunked"]) {
      const double copy = times_["BM_Memcpy"][chunk];
      if (copy > 0) std::printf("  chunk %6s B: %6.2fx\n", chunk.c_str(), decode / copy);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
