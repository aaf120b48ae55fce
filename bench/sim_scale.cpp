// What one kovraf-sim process holds and costs: it starts N controllers (default 1000) at the
// default interval, answers one discovery to all of them, receives their traps and pushes,
// and reports the simulator's resident memory and CPU use over a measured window.
//
//   build/src/sim/sim_scale [COUNT] [SECONDS]
//
// Runs in a network namespace of its own (root), so that the loopback broadcast and the
// controllers' addresses are its alone.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "komumikacna/discovery/discovery.h"
#include "komumikacna/http/request_framing.h"
#include "net/socket.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using net::TcpListener;
using net::UdpSocket;

// Resident set in KiB as the kernel reports it: the six characters of "VmRSS:" are cut off, and
// stol skips the blanks and stops before the unit. A process that is gone has no status file, so
// the loop never runs and the result is -1.
long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// User plus system time of the process and its threads, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field, the command name in parentheses, may itself hold spaces or parentheses, so
  // splitting starts after the last ')'. From "812 (sim) S 1 ..." this leaves "S 1 ...", whose
  // first word is field 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // i follows the 1-based field numbers of /proc/PID/stat, hence the start at 3; utime is field 14
  // and stime field 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  // Must come before any socket is opened, since a socket stays in the network namespace it was
  // created in.
  if (!testing_support::IsolateNetwork()) {
    std::fprintf(stderr, "sim_scale needs a network namespace of its own: run it as root.\n");
    return 1;
  }
  UdpSocket traps;
  TcpListener pushes;
  // Both ports listen before the simulator starts, so its first traps and pushes find a receiver.
  // The 8 MiB buffer holds bursts from many controllers; datagrams that overflow it are dropped
  // and would be missing from the count.
  if (!traps.Bind("127.0.0.1", "162") || !traps.SetReceiveBufferSize(8 << 20) ||
      !pushes.Bind("127.0.0.1", "1080") || !pushes.Listen()) {
    std::fprintf(stderr, "cannot listen for traps and pushes\n");
    return 1;
  }
  std::atomic<bool> stop{false};
  std::atomic<long> trap_count{0}, push_count{0};
  std::set<std::string> trap_senders;
  std::jthread trap_thread([&] {
    std::string datagram;
    // The receive has a timeout so that the flag is read again even when no traps arrive.
    while (!stop) {
      if (traps.ReceiveDatagram(100, datagram)) ++trap_count;
    }
  });
  // Answers pushes one at a time: read to the request's end as its framing says, reply, close.
  std::jthread push_thread([&] {
    while (!stop) {
      if (!pushes.WaitForConnection(100)) continue;
      net::TcpClient client = pushes.Accept();
      std::string request;
      komumikacna::RequestFraming framing;
      // Each scan is handed the previous framing. A failed receive also ends the loop, and the
      // connection is still answered and counted.
      while (!framing.complete && client.Receive(2000, request)) {
        framing = komumikacna::ScanRequest(request, framing);
      }
      client.SendAll("HTTP/1.1 200 OK\r\n\r\nset FIN\r\n");
      client.CloseGracefully();
      ++push_count;
    }
  });

  const auto started = Clock::now();
  testing_support::SimProcess sim({"--count", std::to_string(count)});
  if (!sim.WaitForLine("Ctrl+C stops.", 60s)) {
    std::fprintf(stderr, "the simulator did not start:\n%s\n", sim.Output().c_str());
    return 1;
  }
  const double start_s = std::chrono::duration<double>(Clock::now() - started).count();
  const pid_t pid = sim.Pid();
  // Taken before discovery, so it can be compared with the figure after the window.
  const long rss_started = RssKiB(pid);

  UdpSocket discovery;
  // All controllers answer one request at nearly the same time, so the replies need a large buffer
  // too.
  discovery.SetReceiveBufferSize(8 << 20);
  discovery.EnableBroadcast();
  discovery.Bind("127.0.0.1", "30303");
  discovery.SetDestination("127.255.255.255", "30303");
  const auto asked = Clock::now();
  discovery.SendTo(komumikacna::kDiscoveryRequest);
  // A set, so a controller that replies twice counts once.
  std::set<std::string> answered;
  std::string datagram;
  // Starting from the send time gives 0 ms when nobody answers. The silent wait that ends the loop
  // is left out: replies at 5 and 40 ms give 40.
  auto last_reply = asked;
  while (discovery.ReceiveDatagram(1000, datagram)) {
    answered.insert(discovery.SenderAddress());
    last_reply = Clock::now();
  }
  const double discovery_ms = std::chrono::duration<double, std::milli>(last_reply - asked).count();

  const long ticks_before = CpuTicks(pid);
  // The counters run from the start and are not reset; the window's share is the difference
  // between two readings.
  const long traps_before = trap_count, pushes_before = push_count;
  const auto measured_from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The rates divide by the time measured, as a sleep can last longer than asked.
  const double window_s = std::chrono::duration<double>(Clock::now() - measured_from).count();
  const long ticks = CpuTicks(pid) - ticks_before;
  const long rss_after = RssKiB(pid);
  const long traps_in_window = trap_count - traps_before;
  const long pushes_in_window = push_count - pushes_before;

  const auto stopping = Clock::now();
  const int exit_code = sim.Stop(10s);
  const double stop_ms = std::chrono::duration<double, std::milli>(Clock::now() - stopping).count();
  // Set only after the simulator has exited, so its pushes are still answered while it shuts down.
  // The jthread destructors then join both receivers when main returns.
  stop = true;

  std::printf("controllers:            %d (start took %.2f s)\n", count, start_s);
  std::printf(
      "discovery:              %zu of %d answered the broadcast, last reply after %.0f ms\n",
      answered.size(), count, discovery_ms);
  std::printf("RSS:                    %ld KiB after start, %ld KiB after %.0f s\n", rss_started,
              rss_after, window_s);
  // Ticks divided by ticks per second give CPU seconds: 150 ticks at 100 per second over 30 s are
  // 5 %. Several busy threads can exceed 100 %.
  std::printf(
      "CPU (interval 10 s):    %.2f %% of one core over %.0f s\n",
      100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / window_s,
      window_s);
  std::printf("traps received:         %ld in the window (%.0f per s)\n", traps_in_window,
              static_cast<double>(traps_in_window) / window_s);
  std::printf("pushes answered:        %ld in the window (%.0f per s)\n", pushes_in_window,
              static_cast<double>(pushes_in_window) / window_s);
  std::printf("SIGTERM to exit:        %.0f ms, exit code %d\n", stop_ms, exit_code);
  // The figures are reported, not judged: missing answers or a nonzero simulator exit code still
  // return 0.
  return 0;
}
