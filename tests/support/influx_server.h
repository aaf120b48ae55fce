// An influxd of the test's own on 127.0.0.1 (its own directories and ports), and just enough
// JSON to read its query answers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "child_process.h"
#include "free_port.h"
#include "run_program.h"

namespace testing_support {

// Just enough JSON for InfluxDB's query answers.
struct Json {
  // The first alternative is what a default-made Json holds, so `Json{}` stands for both JSON null
  // and a value that is not there.
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>,
               std::map<std::string, Json>>
      value;
  // A missing key, or a value that is no object, gives a shared null Json instead of throwing.
  // Lookups can therefore be chained through an answer of any shape, and only the last step needs
  // a check.
  const Json& operator[](const std::string& key) const {
    static const Json missing;
    const auto* object = std::get_if<std::map<std::string, Json>>(&value);
    if (object == nullptr || !object->contains(key)) return missing;
    return object->at(key);
  }
  const Json& operator[](std::size_t index) const {
    static const Json missing;
    const auto* array = std::get_if<std::vector<Json>>(&value);
    return array != nullptr && index < array->size() ? (*array)[index] : missing;
  }
  // Counts array elements only: an object, a string or null gives 0.
  std::size_t Size() const {
    const auto* array = std::get_if<std::vector<Json>>(&value);
    return array != nullptr ? array->size() : 0;
  }
  std::string Text() const {
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr ? *text : "<not a string>";
  }
  double Number() const {
    const auto* number = std::get_if<double>(&value);
    // A number far outside what the tests store, so a comparison with an expected value fails
    // rather than matching by chance.
    return number != nullptr ? *number : -1e300;
  }
};

// A recursive descent over one text: Read looks at the first character of a value, consumes that
// value and leaves at_ just behind it, calling itself for keys, members and elements. It expects
// well-formed JSON and reports no errors. The text is only viewed, so it must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  Json Read() {
    Skip();
    if (at_ >= text_.size()) return {};
    const char c = text_[at_];
    if (c == '{') {
      std::map<std::string, Json> object;
      ++at_;
      for (Skip(); at_ < text_.size() && text_[at_] != '}'; Skip()) {
        // A key is itself a JSON string, so the same reader takes it, escapes included.
        std::string key = Read().Text();
        Skip();
        ++at_;  // ':'
        object[key] = Read();
        Skip();
        // The comma is stepped over only if present, so the last member goes straight to the
        // loop's check for the closing brace.
        if (at_ < text_.size() && text_[at_] == ',') ++at_;
      }
      ++at_;
      return {std::move(object)};
    }
    if (c == '[') {
      std::vector<Json> array;
      ++at_;
      for (Skip(); at_ < text_.size() && text_[at_] != ']'; Skip()) {
        array.push_back(Read());
        Skip();
        if (at_ < text_.size() && text_[at_] == ',') ++at_;
      }
      ++at_;
      return {std::move(array)};
    }
    if (c == '"') return {ReadString()};
    if (text_.substr(at_, 4) == "null") return at_ += 4, Json{};
    if (text_.substr(at_, 4) == "true") return at_ += 4, Json{true};
    if (text_.substr(at_, 5) == "false") return at_ += 5, Json{false};
    // Whatever is left is taken as a number that runs up to the next delimiter: in `12.5,"a"` the
    // text `12.5` is converted and at_ stops on the comma.
    const std::size_t end = text_.find_first_of(",]} \n", at_);
    const std::string number(text_.substr(at_, end - at_));
    at_ = end;
    return {std::strtod(number.c_str(), nullptr)};
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  std::string ReadString() {
    std::string out;
    // Starts on the opening quote, which the first increment skips; the one after the loop skips
    // the closing quote.
    for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      if (text_[at_] != '\\') {
        out += text_[at_];
        continue;
      }
      const char e = text_[++at_];
      if (e == 'n')
        out += '\n';
      else if (e == 't')
        out += '\t';
      else if (e == 'r')
        out += '\r';
      else if (e == 'u') {
        // at_ is on the `u`, with the four hex digits behind it. Adding 4 leaves it on the last
        // digit, and the loop's own increment moves past that.
        const auto code =
            static_cast<unsigned>(std::stoul(std::string(text_.substr(at_ + 1, 4)), nullptr, 16));
        at_ += 4;
        // The code is written as UTF-8 in one, two or three bytes: 00e9 becomes C3 A9, and 20ac
        // becomes E2 82 AC.
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
      } else {
        // An escaped quote, backslash or slash stands for itself.
        out += e;
      }
    }
    ++at_;
    return out;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// What makes the server ask for HTTPS and credentials; empty: plain HTTP, anyone may write.
struct InfluxSecurity {
  std::string certificate;  // PEM files: HTTPS when set
  std::string private_key;
  std::string ca_file;  // what the server's own queries trust
  std::string user;     // authentication on, with this admin user, when set
  std::string password;
};

// An influxd of the test's own: its own directories and ports, on loopback only.
class InfluxServer {
 public:
  // Directory, ports and configuration are settled once here, so a Stop followed by Start comes
  // back at the same URL with the same data. Nothing runs until Start.
  explicit InfluxServer(InfluxSecurity security = {}) : security_(std::move(security)) {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/kovraf-influxd-XXXXXX";
    directory_ = mkdtemp(pattern);
    port_ = FreePort();
    std::ofstream config(directory_ + "/influxd.conf");
    config << "reporting-enabled = false\n"
           << "bind-address = \"127.0.0.1:" << FreePort() << "\"\n"
           << "[meta]\n  dir = \"" << directory_ << "/meta\"\n"
           << "[data]\n  dir = \"" << directory_ << "/data\"\n  wal-dir = \"" << directory_
           << "/wal\"\n  query-log-enabled = false\n"
           << "[monitor]\n  store-enabled = false\n"
           << "[http]\n  bind-address = \"127.0.0.1:" << port_ << "\"\n  log-enabled = false\n";
    // These lines belong to the [http] section opened last above, so they must come before
    // [logging].
    if (!security_.certificate.empty()) {
      config << "  https-enabled = true\n  https-certificate = \"" << security_.certificate
             << "\"\n  https-private-key = \"" << security_.private_key << "\"\n";
    }
    if (!security_.user.empty()) config << "  auth-enabled = true\n";
    config << "[logging]\n  level = \"warn\"\n";
  }
  // The server has to end before its directory is removed, or it could still be writing there.
  ~InfluxServer() {
    Stop();
    std::filesystem::remove_all(directory_);
  }

  bool Start() {
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/influxd",
        std::vector<std::string>{"run", "-config", directory_ + "/influxd.conf"});
    // curl discards the body and prints just the status code; influxd answers /ping with 204 once
    // it serves HTTP.
    const bool up = WaitUntil([&] {
      return Curl({"-o", "/dev/null", "-w", "%{http_code}", Url("/ping")}) == "204";
    });
    // The admin is stored with the server's data, so a restart must not create it again.
    if (!up || security_.user.empty() || admin_made_) return up;
    // With authentication on and no user yet, the server takes this one statement from anyone.
    admin_made_ = Curl({"-XPOST", Url("/query"), "--data-urlencode",
                        "q=CREATE USER \"" + security_.user + "\" WITH PASSWORD '" +
                            security_.password + "' WITH ALL PRIVILEGES"},
                       false)
                      .find("error") == std::string::npos;
    return admin_made_;
  }
  void Stop() {
    if (process_) process_->Stop(std::chrono::seconds(10));
    process_.reset();
  }

  std::string Url(const std::string& path) const {
    return (security_.certificate.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
           std::to_string(port_) + path;
  }
  std::string WriteUrl() const { return Url("/write?db=t"); }
  bool CreateDatabase() {
    return Curl({"-XPOST", Url("/query"), "--data-urlencode", "q=CREATE DATABASE t"})
               .find("error") == std::string::npos;
  }
  // The first series of the answer to `query` on database t.
  Json Series(const std::string& query) {
    // -G sends the encoded fields as a GET query string, and epoch=ms makes the times come back as
    // numbers instead of date strings.
    const std::string answer =
        Curl({"-G", Url("/query"), "--data-urlencode", "db=t", "--data-urlencode", "q=" + query,
              "--data-urlencode", "epoch=ms"});
    // Returned by value: the copy is made before the parsed tree it points into goes away. An
    // empty or seriesless answer ends as null.
    return JsonReader(answer).Read()["results"][0]["series"][0];
  }
  std::size_t Count(const std::string& measurement, const std::string& field = "value") {
    const Json series = Series("SELECT count(\"" + field + "\") FROM \"" + measurement + "\"");
    // InfluxDB leaves the series out when no point matches, which counts as 0. Otherwise the
    // single row is [time, count], hence index 1.
    return series.Size() == 0 && series["values"].Size() == 0
               ? 0
               : static_cast<std::size_t>(series["values"][0][1].Number());
  }

 private:
  // As the admin user, when there is one and `authenticated`.
  std::string Curl(std::vector<std::string> arguments, bool authenticated = true) const {
    // Curl's own limit of 5 s is shorter than the 10 s given to RunProgram, so a stuck request
    // normally ends by itself.
    arguments.insert(arguments.begin(), {"curl", "-s", "--max-time", "5"});
    if (!security_.ca_file.empty()) {
      arguments.insert(arguments.end(), {"--cacert", security_.ca_file});
    }
    if (authenticated && !security_.user.empty()) {
      arguments.insert(arguments.end(), {"-u", security_.user + ":" + security_.password});
    }
    return RunProgram("/usr/bin/curl", std::move(arguments), {}, std::chrono::seconds(10)).output;
  }

  InfluxSecurity security_;
  bool admin_made_ = false;
  std::string directory_;
  std::uint16_t port_ = 0;
  // Null before Start and after Stop.
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace testing_support
