// net-snmp's agent for tests and benchmarks: snmpd on 127.0.0.1 at a free high port with the
// configuration given (after its agentaddress line), no system configuration and a persistent
// directory of its own, so that a restart keeps its engine id and counts its boots.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "snmp/snmp_session.h"

namespace testing_support {

class SnmpdProcess {
 public:
  static constexpr const char* kSnmpd = "/usr/sbin/snmpd";

  static bool Installed() { return access(kSnmpd, X_OK) == 0; }

  // Writes the configuration and starts the agent; true once it answers a v2c Get with
  // `community`.
  bool Start(const std::string& configuration, const std::string& community) {
    char pattern[] = "/tmp/kovraf-snmpd-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    directory_ = pattern;
    community_ = community;
    net::UdpSocket probe;
    if (!probe.Bind("127.0.0.1", "0")) return false;
    port_ = std::to_string(probe.LocalPort());
    probe.Close();
    std::ofstream(directory_ / "snmpd.conf") << "agentaddress udp:127.0.0.1:" << port_ << "\n"
                                             << configuration;
    return Run();
  }

  // Stops the agent and starts it again with the same configuration and what it saved at its
  // end (engine id and boots: "-C" keeps it from reading its persistent directory itself).
  bool Restart() {
    Stop();
    std::error_code error;
    std::filesystem::copy_file(directory_ / "persist" / "snmpd.conf", directory_ / "saved.conf",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return false;
    saved_ = true;
    return Run();
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = 0;
  }

  ~SnmpdProcess() {
    Stop();
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }

  const std::string& Port() const { return port_; }
  std::filesystem::path Log() const { return directory_ / "snmpd.log"; }

 private:
  bool Run() {
    std::string config = (directory_ / "snmpd.conf").string();
    if (saved_) config += "," + (directory_ / "saved.conf").string();
    const std::string log = Log().string();
    std::vector<std::string> args{kSnmpd, "-f", "-C", "-c", config, "-Lf", log};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"SNMP_PERSISTENT_DIR=" + (directory_ / "persist").string(),
                                 "MIBS=", "PATH=/usr/sbin:/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, kSnmpd, nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    return pid_ > 0 && WaitUntilAnswering();
  }

  // The agent answers once its configuration is read (thousands of override lines take it
  // seconds on a busy machine); ask until it does, for at most 60 s.
  bool WaitUntilAnswering() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = 0;
        return false;
      }
      snmp::SnmpCredentials credentials;
      credentials.community = community_;
      snmp::SnmpSession probe("127.0.0.1", port_, credentials, 200);
      snmp::SnmpMessage query;
      query.PDUType = snmp::kPduGetRequest;
      query.AddVarbind("1.3.6.1.2.1.1.1.0", "", snmp::kTypeNull);
      snmp::SnmpMessage reply;
      if (probe.Exchange(query, reply).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  pid_t pid_ = 0;
  std::filesystem::path directory_;
  std::string port_;
  std::string community_;
  bool saved_ = false;
};

}  // namespace testing_support
