// Decoding the same SNMPv2c responses (1, 10 and 50 varbinds) with our Decode and with
// net-snmp's parser. Ours reuses one record, as the trap receiver does; net-snmp parses
// into a fresh PDU, as its own receive path does. The summary gives our time as a ratio
// to net-snmp's for each size.
#include <benchmark/benchmark.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "snmp/snmp_message.h"

namespace {

constexpr int kSizes[] = {1, 10, 50};

// A GetResponse whose varbinds cycle through the value types an agent typically returns.
std::string Response(int varbinds) {
  struct Value {
    std::int32_t type;
    const char* text;
  };
  static const Value kValues[] = {
      {snmp::kTypeOctetString, "Dazuzer I/O controller, input 3"},
      {snmp::kTypeInteger, "-12345"},
      {snmp::kTypeTimeTicks, "123456789"},
      {snmp::kTypeOid, "1.3.6.1.4.1.38783.3.1"},
      {snmp::kTypeCounter, "4000000000"},
      {snmp::kTypeIpAddress, "192.168.1.20"},
  };
  snmp::SnmpMessage message;
  message.Version = snmp::kVersion2c;
  message.Community = "quorin";
  message.PDUType = 0xA2;
  message.ID = 4711;
  for (int i = 0; i < varbinds; ++i) {
    const Value& value = kValues[i % std::size(kValues)];
    message.AddVarbind("1.3.6.1.4.1.38783.5.1." + std::to_string(i + 1) + ".0", value.text,
                       value.type);
  }
  return message.Encode();
}

void Ours(benchmark::State& state) {
  const int varbinds = static_cast<int>(state.range(0));
  const std::string datagram = Response(varbinds);
  snmp::SnmpMessage record;
  for (auto _ : state) {
    const bool decoded = record.Decode(datagram);
    benchmark::DoNotOptimize(decoded);
    benchmark::DoNotOptimize(record.VarbindAt(varbinds - 1));
  }
  if (record.VarbindCount() != varbinds) state.SkipWithError("our decoder lost varbinds");
  state.SetItemsProcessed(state.iterations());
}

void NetSnmp(benchmark::State& state) {
  const int varbinds = static_cast<int>(state.range(0));
  std::string datagram = Response(varbinds);
  netsnmp_session session;
  snmp_sess_init(&session);
  int parsed_varbinds = 0;
  for (auto _ : state) {
    auto* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    const int status = snmp_parse(nullptr, &session, pdu,
                                  reinterpret_cast<u_char*>(datagram.data()), datagram.size());
    benchmark::DoNotOptimize(status);
    parsed_varbinds = 0;
    for (auto* var = pdu->variables; var != nullptr; var = var->next_variable) ++parsed_varbinds;
    snmp_free_pdu(pdu);
  }
  if (parsed_varbinds != varbinds) state.SkipWithError("net-snmp's parser lost varbinds");
  state.SetItemsProcessed(state.iterations());
}

// The machine is shared: of ten short repetitions, the least disturbed (the minimum) is
// the one compared.
void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (const int size : kSizes) benchmark->Arg(size);
  benchmark->Repetitions(10)->MinTime(0.2)->ReportAggregatesOnly(true)->ComputeStatistics(
      "min", [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
      });
}

BENCHMARK(Ours)->Apply(Sizes);
BENCHMARK(NetSnmp)->Apply(Sizes);

// Keeps each benchmark's least CPU time per decode so that the ratios can be printed at
// the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        times_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    for (const int size : kSizes) {
      const std::string suffix = "/" + std::to_string(size);
      const auto ours = times_.find("Ours" + suffix);
      const auto theirs = times_.find("NetSnmp" + suffix);
      if (ours == times_.end() || theirs == times_.end()) continue;
      std::printf("%2d varbinds: ours %.0f ns, net-snmp %.0f ns, ours/net-snmp = %.2f (%.1fx faster)\n",
                  size, ours->second, theirs->second, ours->second / theirs->second,
                  theirs->second / ours->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
