// Discovery end to end, inside network namespaces this test makes, so that no datagram ever
// reaches the machine's real interfaces.
//
// Each scenario forks a "host" process that moves into a fresh network namespace (only a
// loopback device, left down). The host forks a "device" process that moves into a second
// fresh namespace. The host then links the two with a veth pair: kd0 on the host side carries
// the host's addresses (10.77.0.1, 10.77.0.2, ...), kd1 on the device side carries 10.77.0.10,
// all in 10.77.0.0/24 with broadcast 10.77.0.255. The device plays the controllers: it answers
// every discovery request on UDP 30303 with the scenario's datagrams and serves status.xml on
// TCP ports. The host runs the real TDiscoveryTH (its pass list comes from net::LocalAddresses(),
// i.e. the namespace's interfaces), records every post, optionally queries each row's model
// and firmware, then reports the posts and what the device received back to the test process
// through a pipe. The assertions run here, in the test process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "komumikacna/discovery/discovery.h"
#include "komumikacna/discovery/model_firmware.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "test_support.h"

using enum komumikacna::NotifyCode;

namespace komumikacna {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kDeviceAddress = "10.77.0.10";
constexpr const char* kSubnetBroadcast = "10.77.0.255";
constexpr auto kRunLimit = 40s;

// ---- records passed between the processes ------------------------------------------

enum RecordKind : char {
  kPost = 'P',        // a post of the worker: code and text
  kDatagram = 'U',    // a datagram the device received: "sender:port" and bytes
  kTcpRequest = 'T',  // a TCP request the device received: port and bytes
  kModel = 'M',       // model and firmware of one row, in row order
  kFirmware = 'F',
  kSkip = 'S',     // the namespaces could not be made: the reason
  kFailure = 'E',  // the fixture failed: the reason
};

struct Record {
  char kind;
  std::int32_t code;
  std::string text;
};

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void WriteRecord(int fd, const Record& record) {
  const auto size = static_cast<std::uint32_t>(record.text.size());
  WriteAll(fd, &record.kind, 1);
  WriteAll(fd, &record.code, sizeof record.code);
  WriteAll(fd, &size, sizeof size);
  WriteAll(fd, record.text.data(), record.text.size());
}

// Reads until end of file or the deadline; false when the deadline came first.
bool ReadUntilEof(int fd, Clock::time_point deadline, std::string& out) {
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

std::vector<Record> ParseRecords(const std::string& bytes) {
  std::vector<Record> records;
  std::size_t at = 0;
  constexpr std::size_t kHeader = 1 + sizeof(std::int32_t) + sizeof(std::uint32_t);
  while (bytes.size() - at >= kHeader) {
    Record record{bytes[at], 0, {}};
    std::uint32_t size = 0;
    std::memcpy(&record.code, bytes.data() + at + 1, sizeof record.code);
    std::memcpy(&size, bytes.data() + at + 1 + sizeof record.code, sizeof size);
    at += kHeader;
    if (bytes.size() - at < size) break;
    record.text = bytes.substr(at, size);
    at += size;
    records.push_back(std::move(record));
  }
  return records;
}

// Waits for one byte on a pipe; the byte, or 0 on end of file or time-out.
char WaitByte(int fd, std::chrono::milliseconds limit) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) return 0;
  char byte = 0;
  return ::read(fd, &byte, 1) == 1 ? byte : 0;
}

// ---- the ip tool, by fixed argv ------------------------------------------------------

std::optional<std::string> IpTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return std::string(path);
  }
  return std::nullopt;
}

// Runs the ip tool with the given arguments in the caller's namespace; "" on success, else
// what failed.
std::string RunIp(const std::vector<std::string>& args) {
  const auto tool = IpTool();
  if (!tool) return "no ip tool";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool->c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execv(tool->c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::string command = "ip";
    for (const std::string& arg : args) command += " " + arg;
    return "failed: " + command;
  }
  return {};
}

// True once the interface carries traffic. A veth end reports its carrier a moment after both
// ends are up, and until then the system drops what is sent through it.
bool WaitUntilRunning(const char* interface, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    ifaddrs* list = nullptr;
    bool running = false;
    if (::getifaddrs(&list) == 0) {
      for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (std::strcmp(entry->ifa_name, interface) == 0 && (entry->ifa_flags & IFF_RUNNING) != 0) {
          running = true;
        }
      }
      ::freeifaddrs(list);
    }
    if (running) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// ---- the scenario --------------------------------------------------------------------

// A TCP port of the simulated controllers: it answers status.xml with `reply`, or, when
// silent, accepts and sends nothing for longer than the first-reply wait.
struct TcpService {
  std::string port;
  std::string reply;
  bool silent = false;
};

struct Scenario {
  std::vector<std::string> host_addresses{"10.77.0.1"};
  bool bind_all_local = true;
  bool debug_log = false;
  std::string broadcast = kSubnetBroadcast;
  // Sent back to the requester, in this order, for every request the device receives.
  std::vector<std::string> replies;
  std::vector<TcpService> services;
  // After the run, query model and firmware of every row (as code 102 does with
  // "Automatically get Model and Firmware" ticked) with this login.
  bool query_models = false;
};

struct Outcome {
  std::string skip;
  std::string failure;
  std::vector<testing_support::Notification> posts;
  std::vector<std::string> datagrams;     // "sender:port|bytes"
  std::vector<std::string> tcp_requests;  // "port|bytes"
  std::vector<ModelFirmware> models;
};

// ---- the device process --------------------------------------------------------------

class Device {
 public:
  explicit Device(const Scenario& scenario) : scenario_(scenario) {}

  // Binds every socket; "" on success.
  std::string Open() {
    if (!udp_.Bind("0.0.0.0", kDiscoveryPort)) return "device UDP bind: " + udp_.LastErrorText();
    for (const TcpService& service : scenario_.services) {
      net::TcpListener& listener = listeners_.emplace_back();
      if (!listener.Bind(kDeviceAddress, service.port) || !listener.Listen()) {
        return "device TCP " + service.port + ": " + listener.LastErrorText();
      }
    }
    return {};
  }

  void Start() {
    threads_.emplace_back([this] { AnswerDiscovery(); });
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      threads_.emplace_back([this, i] { Serve(listeners_[i], scenario_.services[i]); });
    }
  }

  std::vector<Record> Stop() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
    std::lock_guard guard(lock_);
    return seen_;
  }

 private:
  void Note(char kind, std::string text) {
    std::lock_guard guard(lock_);
    seen_.push_back({kind, 0, std::move(text)});
  }

  void AnswerDiscovery() {
    std::string datagram;
    while (!stop_) {
      if (!udp_.ReceiveDatagram(50, datagram)) continue;
      const std::string sender = udp_.SenderAddress();
      const std::string port = std::to_string(udp_.SenderPort());
      Note(kDatagram, sender + ":" + port + "|" + datagram);
      udp_.SetDestination(sender, port);
      for (const std::string& reply : scenario_.replies) udp_.SendTo(reply);
    }
  }

  void Serve(net::TcpListener& listener, const TcpService& service) {
    while (!stop_) {
      if (!listener.WaitForConnection(50)) continue;
      net::TcpClient client = listener.Accept();
      std::string request;
      if (client.Receive(1000, request)) {
        while (client.Receive(100, request)) {
        }
      }
      Note(kTcpRequest, service.port + "|" + request);
      if (service.silent) {
        // Longer than the 1000 ms first-reply wait, so the query sees silence, not a close.
        const auto until = Clock::now() + 1500ms;
        while (!stop_ && Clock::now() < until) std::this_thread::sleep_for(20ms);
      } else {
        client.SendAll(service.reply);
      }
      client.CloseGracefully();
    }
  }

  const Scenario& scenario_;
  net::UdpSocket udp_;
  std::vector<net::TcpListener> listeners_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Record> seen_;
};

// Runs in the device process: own namespace, kd1 configured once the host says "go", the
// controllers until the host closes `stop_fd`, then what they received on `report_fd`.
[[noreturn]] void RunDevice(const Scenario& scenario, int status_fd, int go_fd, int stop_fd,
                            int report_fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::unshare(CLONE_NEWNET) != 0) {
    WriteRecord(report_fd, {kFailure, 0, std::string("device unshare: ") + std::strerror(errno)});
    WriteAll(status_fd, "F", 1);
    ::_exit(1);
  }
  WriteAll(status_fd, "U", 1);
  if (WaitByte(go_fd, 10s) != 'G') ::_exit(1);
  std::string failure =
      RunIp({"addr", "add", std::string(kDeviceAddress) + "/24", "brd", "+", "dev", "kd1"});
  if (failure.empty()) failure = RunIp({"link", "set", "kd1", "up"});
  if (failure.empty() && !WaitUntilRunning("kd1", 5s)) failure = "kd1 did not come up";
  Device device(scenario);
  if (failure.empty()) failure = device.Open();
  if (!failure.empty()) {
    WriteRecord(report_fd, {kFailure, 0, failure});
    WriteAll(status_fd, "F", 1);
    ::_exit(1);
  }
  device.Start();
  WriteAll(status_fd, "R", 1);
  std::string ignored;
  ReadUntilEof(stop_fd, Clock::now() + kRunLimit, ignored);
  for (const Record& record : device.Stop()) WriteRecord(report_fd, record);
  ::_exit(0);
}

// ---- the host process ----------------------------------------------------------------

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
};

// Makes both namespaces and the veth pair; "" on success. Fills `device_pid`.
std::string BuildNetwork(const Scenario& scenario, const Pipe& status, const Pipe& go,
                         const Pipe& stop, const Pipe& report, pid_t& device_pid) {
  device_pid = ::fork();
  if (device_pid < 0) return "fork of the device failed";
  if (device_pid == 0) {
    ::close(status.read_end);
    ::close(go.write_end);
    ::close(stop.write_end);
    ::close(report.read_end);
    RunDevice(scenario, status.write_end, go.read_end, stop.read_end, report.write_end);
  }
  ::close(status.write_end);
  ::close(go.read_end);
  ::close(stop.read_end);
  ::close(report.write_end);
  if (WaitByte(status.read_end, 10s) != 'U') return "the device did not make its namespace";
  std::string failure = RunIp({"link", "add", "kd0", "type", "veth", "peer", "name", "kd1", "netns",
                               std::to_string(device_pid)});
  for (const std::string& address : scenario.host_addresses) {
    if (failure.empty()) {
      failure = RunIp({"addr", "add", address + "/24", "brd", "+", "dev", "kd0"});
    }
  }
  if (failure.empty()) failure = RunIp({"link", "set", "kd0", "up"});
  if (!failure.empty()) return failure;
  WriteAll(go.write_end, "G", 1);
  if (WaitByte(status.read_end, 10s) != 'R') return "the device did not start";
  if (!WaitUntilRunning("kd0", 5s)) return "kd0 did not come up";
  return {};
}

// Runs one discovery as the window starts it, then the model queries; what they gave.
std::vector<Record> DiscoverAndQuery(const Scenario& scenario) {
  std::vector<testing_support::Notification> posts;
  {
    testing_support::RecordingSink sink;
    ResetSettings();
    BindAllLocal = scenario.bind_all_local;
    DebugLog = scenario.debug_log;
    BroadcastAddress.Set(scenario.broadcast);
    StartWorker<TDiscoveryTH>();
    if (!sink.WaitForCode(DiscoveryIdle, kRunLimit)) {
      return {{kFailure, 0, "the discovery did not end within its limit"}};
    }
    posts = sink.All();
  }
  std::vector<Record> records;
  for (const auto& post : posts) records.push_back({kPost, static_cast<std::int32_t>(post.code), post.text});
  for (const auto& post : posts) {
    if (!scenario.query_models || post.code != DeviceAddress) continue;
    const ModelFirmware found = FetchModelFirmware(post.text, "admin", "pw");
    records.push_back({kModel, 0, found.model});
    records.push_back({kFirmware, 0, found.firmware});
  }
  return records;
}

[[noreturn]] void RunHost(const Scenario& scenario, int result_fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::unshare(CLONE_NEWNET) != 0) {
    WriteRecord(result_fd,
                {kSkip, 0, std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno)});
    ::_exit(0);
  }
  Pipe status, go, stop, report;
  pid_t device_pid = -1;
  const std::string failure = BuildNetwork(scenario, status, go, stop, report, device_pid);
  const std::vector<Record> records =
      failure.empty() ? DiscoverAndQuery(scenario) : std::vector<Record>{{kFailure, 0, failure}};
  ::close(stop.write_end);  // the device ends and reports what it received
  std::string device_report;
  ReadUntilEof(report.read_end, Clock::now() + 10s, device_report);
  if (device_pid > 0) ::waitpid(device_pid, nullptr, 0);
  for (const Record& record : records) WriteRecord(result_fd, record);
  for (const Record& record : ParseRecords(device_report)) WriteRecord(result_fd, record);
  ::_exit(0);
}

// ---- the test side -------------------------------------------------------------------

Outcome RunInNamespaces(const Scenario& scenario) {
  Outcome outcome;
  Pipe result;
  const pid_t host = ::fork();
  if (host < 0) {
    outcome.failure = "fork failed";
    return outcome;
  }
  if (host == 0) {
    ::close(result.read_end);
    RunHost(scenario, result.write_end);
  }
  ::close(result.write_end);
  std::string bytes;
  const bool ended = ReadUntilEof(result.read_end, Clock::now() + kRunLimit + 20s, bytes);
  ::close(result.read_end);
  if (!ended) ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  if (!ended) outcome.failure = "the host process did not finish in time";
  for (Record& record : ParseRecords(bytes)) {
    switch (record.kind) {
      case kPost:
        outcome.posts.push_back({static_cast<NotifyCode>(record.code), std::move(record.text), {}});
        break;
      case kDatagram:
        outcome.datagrams.push_back(std::move(record.text));
        break;
      case kTcpRequest:
        outcome.tcp_requests.push_back(std::move(record.text));
        break;
      case kModel:
        outcome.models.push_back({std::move(record.text), {}});
        break;
      case kFirmware:
        outcome.models.back().firmware = std::move(record.text);
        break;
      case kSkip:
        outcome.skip = std::move(record.text);
        break;
      default:
        outcome.failure += record.text;
        break;
    }
  }
  return outcome;
}

class DiscoveryInNamespaceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
    if (!IpTool()) GTEST_SKIP() << "the ip tool (iproute2) is not installed";
  }
};

// Runs the scenario; skips when the system refuses to make a network namespace.
#define RUN_OR_SKIP(outcome, scenario)                                                     \
  const Outcome outcome = RunInNamespaces(scenario);                                       \
  if (!(outcome).skip.empty()) GTEST_SKIP() << "no network namespace: " << (outcome).skip; \
  ASSERT_EQ((outcome).failure, "")

using Post = std::pair<komumikacna::NotifyCode, std::string>;

std::vector<Post> PostsOf(const Outcome& outcome) {
  std::vector<Post> posts;
  for (const auto& post : outcome.posts) posts.emplace_back(post.code, post.text);
  return posts;
}

std::vector<std::string> TextsOf(const Outcome& outcome, komumikacna::NotifyCode code) {
  std::vector<std::string> texts;
  for (const auto& post : outcome.posts) {
    if (post.code == code) texts.push_back(post.text);
  }
  return texts;
}

// Rows (hostname, serial, address) as the window builds them from codes 100, 101, 102.
using Row = std::array<std::string, 3>;
std::vector<Row> RowsOf(const Outcome& outcome) {
  std::vector<Row> rows;
  for (const auto& post : outcome.posts) {
    if (post.code == DeviceHostname) rows.push_back({post.text, {}, {}});
    if (post.code == DeviceSerial && !rows.empty()) rows.back()[1] = post.text;
    if (post.code == DeviceAddress && !rows.empty()) rows.back()[2] = post.text;
  }
  return rows;
}

const std::string kRequestSeen = std::string("|") + std::string(kDiscoveryRequest);

TEST_F(DiscoveryInNamespaceTest, TwoLocalAddressesGiveTwoBoundPassesAndOneRowPerDevice) {
  Scenario scenario;
  scenario.host_addresses = {"10.77.0.1", "10.77.0.2"};
  scenario.replies = {"DEV280\r\n00-1A-2B-3C-4D-5E\r\nhttp://10.77.0.10\r\n"};
  RUN_OR_SKIP(outcome, scenario);

  EXPECT_EQ(outcome.datagrams, (std::vector<std::string>{"10.77.0.1:30303" + kRequestSeen,
                                                         "10.77.0.2:30303" + kRequestSeen}));
  EXPECT_EQ(PostsOf(outcome), (std::vector<Post>{
                                  {DiscoveryBusy, ""},
                                  {StatusText, "Discovering: 10.77.0.1"},
                                  {DeviceHostname, "DEV280"},
                                  {DeviceSerial, "00:1A:2B:3C:4D:5E"},
                                  {DeviceAddress, "http://10.77.0.10"},
                                  {StatusText, "Discovering: 10.77.0.2"},
                                  {StatusText, "Discovery done."},
                                  {LogStamped, "Found: 1"},
                                  {DiscoveryIdle, ""},
                              }));
}

// Pads the address of a reply so that the datagram is exactly `size` bytes long.
std::string Sized(std::string reply, std::size_t size) {
  reply.resize(size, 'a');
  return reply;
}

TEST_F(DiscoveryInNamespaceTest, RepliesOfEveryLayoutAndTheDebugLines) {
  Scenario scenario;
  scenario.debug_log = true;
  const std::string thirty = Sized("len30\nS30\nhttp://10.77.0.10/", 30);
  const std::string thirty_one = Sized("len31\nS31\nhttp://10.77.0.10/", 31);
  const std::string crlf = "DEV-A\r\nSN-0001\r\nhttp://10.77.0.10:8080\r\n";
  const std::string lf = "DEV-A\nSN-0001\nhttp://10.77.0.10:8080\n";
  scenario.replies = {
      thirty,
      thirty_one,
      crlf,
      lf,
      "Case a\n00-1a-2b-3c-4d-5e\nhttp://10.77.0.11\n",
      "CaseB\n00-1A-2B-3C-4D-5E\nhttp://10.77.0.12\n",     // same device: letter case
      "CaseC\n00.1A.2B.3C.4D.5E.77\nhttp://10.77.0.13\n",  // same device: after the 17th
      "Other\n00-1A-2B-3C-4D-5F\nhttp://10.77.0.14\n",
  };
  RUN_OR_SKIP(outcome, scenario);

  const Row same_device{"DEV-A", "SN:0001", "http://10.77.0.10:8080"};
  EXPECT_EQ(RowsOf(outcome), (std::vector<Row>{
                                 {"len31", "S31", "http://10.77.0.10/aaa"},
                                 same_device,  // CR LF reply
                                 same_device,  // LF reply: the same fields
                                 {"Casea", "00:1a:2b:3c:4d:5e", "http://10.77.0.11"},
                                 {"Other", "00:1A:2B:3C:4D:5F", "http://10.77.0.14"},
                             }));
  std::vector<std::string> log = {"Discovery thread started", "Bind to: 10.77.0.1,",
                                  "Discovering: 10.77.0.1"};
  for (std::size_t i = 1; i < scenario.replies.size(); ++i) {
    const std::string& reply = scenario.replies[i];
    log.push_back("Received from: 10.77.0.10  Length: " + std::to_string(reply.size()));
    std::string shown = reply;
    for (char& c : shown) c = (c == '\r' || c == '\n') ? ' ' : c;
    log.push_back("[" + shown + "]");
  }
  log.insert(log.end(), {"RECV Timeout", "Sender stopped", "Found: 5"});
  EXPECT_EQ(TextsOf(outcome, LogStamped), log);
  EXPECT_EQ(TextsOf(outcome, StatusText),
            (std::vector<std::string>{"Discovering: 10.77.0.1", "Discovery done."}));
}

TEST_F(DiscoveryInNamespaceTest, NothingAnsweringEndsWithNoDeviceFound) {
  Scenario scenario;
  RUN_OR_SKIP(outcome, scenario);

  EXPECT_EQ(outcome.datagrams, std::vector<std::string>{"10.77.0.1:30303" + kRequestSeen});
  EXPECT_EQ(PostsOf(outcome), (std::vector<Post>{
                                  {DiscoveryBusy, ""},
                                  {StatusText, "Discovering: 10.77.0.1"},
                                  {StatusText, "Discovery done."},
                                  {LogStamped, "Found: 0"},
                                  {StatusText, "No Dazuzer Device found!"},
                                  {DiscoveryIdle, ""},
                              }));
}

TEST_F(DiscoveryInNamespaceTest, WithoutBindAllLocalOneUnboundPassToTheBroadcastAddress) {
  Scenario scenario;
  scenario.host_addresses = {"10.77.0.1", "10.77.0.2"};
  scenario.bind_all_local = false;
  scenario.replies = {"DEV280\n00-1A-2B-3C-4D-5E\nhttp://10.77.0.10\n"};
  RUN_OR_SKIP(outcome, scenario);

  ASSERT_EQ(outcome.datagrams.size(), 1u);
  const std::string& seen = outcome.datagrams[0];
  EXPECT_TRUE(seen.starts_with("10.77.0.1:")) << seen;
  EXPECT_TRUE(seen.ends_with(kRequestSeen)) << seen;
  EXPECT_FALSE(seen.starts_with("10.77.0.1:30303|")) << "the unbound socket must not use 30303";
  EXPECT_EQ(TextsOf(outcome, StatusText),
            (std::vector<std::string>{"Discovering: 255.255.255.255", "Discovery done."}));
  EXPECT_EQ(RowsOf(outcome),
            (std::vector<Row>{{"DEV280", "00:1A:2B:3C:4D:5E", "http://10.77.0.10"}}));
  EXPECT_EQ(TextsOf(outcome, LogStamped), std::vector<std::string>{"Found: 1"});
}

TEST_F(DiscoveryInNamespaceTest, UnresolvableBroadcastAddressFailsEachPassAndTheRunEnds) {
  Scenario scenario;
  scenario.host_addresses = {"10.77.0.1", "10.77.0.2"};
  scenario.broadcast = "no-such-device.invalid";
  scenario.replies = {"DEV280\n00-1A-2B-3C-4D-5E\nhttp://10.77.0.10\n"};
  RUN_OR_SKIP(outcome, scenario);

  EXPECT_TRUE(outcome.datagrams.empty());
  const auto log = TextsOf(outcome, LogStamped);
  ASSERT_EQ(log.size(), 3u);
  // The code and its text are the socket layer's (name resolution fails in the namespace).
  EXPECT_TRUE(
      std::regex_match(log[0], std::regex("!Sender failed with error code: [1-9][0-9]* : .+")))
      << log[0];
  EXPECT_EQ(log[1], log[0]);
  EXPECT_EQ(log[2], "Found: 0");
  EXPECT_EQ(TextsOf(outcome, StatusText),
            (std::vector<std::string>{"Discovering: 10.77.0.1", "Discovering: 10.77.0.2",
                                      "Discovery done.", "No Dazuzer Device found!"}));
  ASSERT_FALSE(outcome.posts.empty());
  EXPECT_EQ(outcome.posts.back().code, DiscoveryIdle);
}

TEST_F(DiscoveryInNamespaceTest, ModelAndFirmwareOfEachRowFromItsStatusXml) {
  Scenario scenario;
  scenario.replies = {
      "Good\n00-00-00-00-00-01\nhttp://10.77.0.10\n",
      "Locked\n00-00-00-00-00-02\nhttp://10.77.0.10:8081\n",
      "Mute\n00-00-00-00-00-03\nhttp://10.77.0.10:8082\n",
  };
  scenario.services = {
      {"80",
       "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<response><DeviceName>DEV280</DeviceName>"
       "<FwVer>1.4.2</FwVer></response>",
       false},
      {"8081", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", false},
      {"8082", "", true},
  };
  scenario.query_models = true;
  RUN_OR_SKIP(outcome, scenario);

  ASSERT_EQ(outcome.models.size(), 3u);
  const std::pair<std::string, std::string> expected[] = {
      {"DEV280", "1.4.2"}, {"?", "?"}, {"", ""}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(outcome.models[i].model, expected[i].first) << "row " << i + 1;
    EXPECT_EQ(outcome.models[i].firmware, expected[i].second) << "row " << i + 1;
  }
  const std::string request = "GET /status.xml?a=admin:pw HTTP/1.1\r\n\r\n";
  EXPECT_EQ(outcome.tcp_requests,
            (std::vector<std::string>{"80|" + request, "8081|" + request, "8082|" + request}));
}

}  // namespace
}  // namespace komumikacna
