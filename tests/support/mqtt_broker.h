// A mosquitto broker of the test's own on 127.0.0.1, and mosquitto_sub as a subscriber whose
// messages the test reads.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "free_port.h"
#include "run_program.h"

namespace testing_support {

inline constexpr char kMosquitto[] = "/usr/sbin/mosquitto";
inline constexpr char kMosquittoSub[] = "/usr/bin/mosquitto_sub";
inline constexpr char kMosquittoPub[] = "/usr/bin/mosquitto_pub";

// Whether something accepts TCP connections on the loopback port.
inline bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// What makes a broker ask for TLS and a password; empty: plain TCP, anyone may connect.
struct BrokerSecurity {
  std::string ca_file;  // PEM files: the listener speaks TLS when certificate is set
  std::string certificate;
  std::string private_key;
  std::string user;  // the one user it takes when set, anonymous clients refused
  std::string password;
};

// mosquitto on 127.0.0.1 with its sessions kept in a directory of its own, so that they
// outlive its restart.
class Broker {
 public:
  // `more_config`: lines after the defaults, which a later line of the same key overrides.
  explicit Broker(const std::filesystem::path& directory, const std::string& more_config = {})
      : port_(FreePort()), config_((directory / "mosquitto.conf").string()) {
    std::ofstream config(config_);
    config << "listener " << port_ << " 127.0.0.1\n"
           << "allow_anonymous true\n"
           << "persistence true\n"
           << "persistence_location " << directory.string() << "/\n"
           << "max_queued_messages 100000\n"
           << "log_dest file " << (directory / "mosquitto.log").string() << "\n";
    if (geteuid() == 0) config << "user root\n";
    config << more_config;
  }
  Broker(const std::filesystem::path& directory, const BrokerSecurity& security,
         const std::string& more_config = {})
      : Broker(directory, SecurityConfig(directory, security) + more_config) {
    security_ = security;
  }

  bool Start() {
    process_ = std::make_unique<ChildProcess>(
        kMosquitto, std::vector<std::string>{"-c", config_});
    return WaitUntil([&] { return Accepts(port_); }, std::chrono::seconds(5));
  }
  void Stop() {
    if (process_ != nullptr) process_->Stop(std::chrono::seconds(5));  // SIGTERM: the sessions are saved
    process_.reset();
  }

  int Port() const { return port_; }
  std::string Url() const {
    return (security_.certificate.empty() ? "mqtt://" : "mqtts://") +
           (security_.user.empty() ? "" : security_.user + "@") +
           "127.0.0.1:" + std::to_string(port_);
  }
  // What mosquitto_sub and mosquitto_pub need to connect to it.
  std::vector<std::string> ClientArguments() const {
    std::vector<std::string> arguments;
    if (!security_.certificate.empty()) {
      arguments.insert(arguments.end(), {"--cafile", security_.ca_file});
    }
    if (!security_.user.empty()) {
      arguments.insert(arguments.end(), {"-u", security_.user, "-P", security_.password});
    }
    return arguments;
  }

 private:
  // The listener's TLS files and the password file (made here) as configuration lines.
  static std::string SecurityConfig(const std::filesystem::path& directory,
                                    const BrokerSecurity& security) {
    std::string config;
    if (!security.certificate.empty()) {
      config += "cafile " + security.ca_file + "\ncertfile " + security.certificate + "\nkeyfile " +
                security.private_key + "\n";
    }
    if (!security.user.empty()) {
      const std::string passwords = (directory / "passwords").string();
      RunProgram("/usr/bin/mosquitto_passwd",
                 {"mosquitto_passwd", "-b", "-c", passwords, security.user, security.password}, {},
                 std::chrono::seconds(10));
      config += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    return config;
  }

  int port_;
  std::string config_;
  BrokerSecurity security_;
  std::unique_ptr<ChildProcess> process_;
};

struct Message {
  bool retained = false;
  std::string topic;
  std::string payload;
};

// mosquitto_sub printing "retained<TAB>topic<TAB>payload" a line.
class Subscriber {
 public:
  // `connection`: what both it and the probes' publisher need to connect (Broker's
  // ClientArguments()); `more`: for it alone.
  Subscriber(int port, const std::string& filter, std::vector<std::string> more = {},
             std::vector<std::string> connection = {})
      : port_(port),
        filter_(filter),
        connection_(connection),
        process_(kMosquittoSub, Arguments(port, filter, Joined(std::move(more), connection))) {}

  // Until a message published now to `probe` (under the filter) comes: then it subscribes.
  bool Ready(const std::string& probe) {
    for (int attempt = 0; attempt < 25; ++attempt) {
      RunProgram(kMosquittoPub,
                 Joined({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port_), "-q", "1",
                         "-t", probe, "-m", "probe"},
                        connection_),
                 {}, std::chrono::seconds(5));
      if (WaitUntil([&](const std::vector<Message>& messages) {
            for (const Message& message : messages) {
              if (message.topic == probe && message.payload == "probe") return true;
            }
            return false;
          }, std::chrono::milliseconds(200))) {
        return true;
      }
    }
    return false;
  }

  bool WaitUntil(const std::function<bool(const std::vector<Message>&)>& done,
                 std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      process_.TakeLines([&](std::string_view line) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) return;
        messages_.push_back({line.substr(0, first) == "1",
                             std::string(line.substr(first + 1, second - first - 1)),
                             std::string(line.substr(second + 1))});
      });
      if (done(messages_)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      process_.WaitForLine("\n", std::chrono::milliseconds(100));
    }
  }

  const std::vector<Message>& All() const { return messages_; }
  // The messages on topics other than the probes' and the status.
  std::vector<Message> Data() const {
    std::vector<Message> data;
    for (const Message& message : messages_) {
      if (message.payload != "probe" && !message.topic.ends_with("/status")) {
        data.push_back(message);
      }
    }
    return data;
  }

 private:
  static std::vector<std::string> Arguments(int port, const std::string& filter,
                                            std::vector<std::string> more) {
    std::vector<std::string> arguments = {"-h", "127.0.0.1", "-p", std::to_string(port),
                                          "-t", filter,      "-q", "1",
                                          "-F", "%r\t%t\t%p"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  static std::vector<std::string> Joined(std::vector<std::string> first,
                                         const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }

  int port_;
  std::string filter_;
  std::vector<std::string> connection_;
  ChildProcess process_;
  std::vector<Message> messages_;
};

// The "seq" of a payload of the MQTT outlet; 0 when it has none.
inline std::uint64_t SeqOf(const std::string& payload) {
  const std::size_t at = payload.rfind("\"seq\":");
  std::uint64_t seq = 0;
  if (at != std::string::npos) {
    std::from_chars(payload.data() + at + 6, payload.data() + payload.size(), seq);
  }
  return seq;
}

}  // namespace testing_support
