// The InfluxDB and MQTT outlets against servers of the test's own on 127.0.0.1 that speak only
// TLS, with a certificate of a throwaway CA, and take only the right password: with the CA
// file and the password the data arrives; without the CA file, or with a wrong password, it
// is held and the status says why. No secret ever reaches the status or the log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "free_port.h"
#include "influx_server.h"
#include "komumikacna/outlets/influx_outlet.h"
#include "komumikacna/outlets/mqtt_outlet.h"
#include "mqtt_broker.h"
#include "run_program.h"

namespace komumikacna::outlets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Broker;
using testing_support::BrokerSecurity;
using testing_support::InfluxSecurity;
using testing_support::InfluxServer;
using testing_support::Message;
using testing_support::RunProgram;
using testing_support::Subscriber;
using testing_support::WaitUntil;

// Both servers are set up with this user. The name is not among the strings ExpectNoSecret looks
// for, so it may show in a status, a log line or the broker's URL.
constexpr char kUser[] = "kovraf";
// The servers are given this password alone. The wrong one goes to outlets only, so a refusal
// comes from the server comparing the two.
constexpr char kPassword[] = "Pw-right-5d1e7c";
constexpr char kWrongPassword[] = "Pw-wrong-a27c40";
constexpr char kToken[] = "Tk-secret-93bf1a";
// Readings are stamped one millisecond apart from this base. InfluxDB keeps one point for a series
// and timestamp, so two readings with the same time would be counted as one.
constexpr std::int64_t kBaseMs = 1'700'000'000'000;

// mkdtemp writes the chosen name over the six X characters, so the pattern has to be a writable
// array and not a pointer to a literal. An empty path stands for failure.
fs::path TemporaryDirectory() {
  char pattern[] = "/tmp/kovraf-tls-XXXXXX";
  return mkdtemp(pattern) != nullptr ? fs::path(pattern) : fs::path();
}

// A throwaway CA and a certificate for 127.0.0.1 that it signed.
class TestCa {
 public:
  explicit TestCa(const fs::path& directory) : directory_(directory) {
    made_ = Make(File("ca.key"), CaFile(), "/CN=Kovraf test CA", {}) &&
            Make(PrivateKey(), Certificate(), "/CN=127.0.0.1",
                 {"-addext", "subjectAltName=IP:127.0.0.1", "-addext",
                  "basicConstraints=critical,CA:FALSE", "-CA", CaFile(), "-CAkey", File("ca.key")});
  }
  // False when either openssl run failed. The fixtures assert it before they start a server, which
  // needs the files.
  bool Made() const { return made_; }
  std::string CaFile() const { return File("ca.pem"); }
  std::string Certificate() const { return File("server.pem"); }
  std::string PrivateKey() const { return File("server.key"); }

 private:
  std::string File(const char* name) const { return (directory_ / name).string(); }
  // A new key and its certificate, valid for a day: signed by the CA when `more` says so.
  static bool Make(const std::string& key, const std::string& certificate,
                   const std::string& subject, const std::vector<std::string>& more) {
    // The first string is the program's own argv[0]. With -nodes the key is written unencrypted,
    // so a server can load it without a passphrase.
    std::vector<std::string> arguments = {"openssl", "req", "-x509", "-nodes", "-days", "1"};
    arguments.insert(arguments.end(),
                     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"});
    arguments.insert(arguments.end(), {"-keyout", key, "-out", certificate, "-subj", subject});
    // With `more` empty nothing names another signer, so the certificate is signed with its own
    // new key; that is how the CA itself is made.
    arguments.insert(arguments.end(), more.begin(), more.end());
    // The function returns a bool, so a failed run is recorded with EXPECT, which lets it go on,
    // and is passed to the caller as false. The tool's output goes into the failure message.
    const auto result = RunProgram("/usr/bin/openssl", std::move(arguments), {}, 20s);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.exit_code == 0;
  }

  fs::path directory_;
  bool made_ = false;
};

// What an outlet said in its log, and whether a secret is in it or in a status.
class SaidLines {
 public:
  // The callback keeps a pointer to this object, so the object must outlive the outlet that was
  // given it: the tests declare `said` before the outlet, which is then destroyed first. The lock
  // lets an outlet log from another thread while the test reads Lines().
  OutletLog Recorder() {
    return [this](std::string_view level, std::string_view text) {
      std::lock_guard guard(lock_);
      // The views are copied into one string, "level: text", because the characters they point at
      // need not outlive the call.
      lines_.push_back(std::string(level) + ": " + std::string(text));
    };
  }
  // Returns a copy made under the lock, so the caller can walk through it while more lines come
  // in.
  std::vector<std::string> Lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Looks for all three secrets whatever the case at hand used, so a value that turns up where it
// was not even configured is found too. The match is verbatim, and an empty text passes.
void ExpectNoSecret(const std::string& text) {
  for (const char* secret : {kPassword, kWrongPassword, kToken}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}
// An outlet that logged nothing passes: the check is about what lines contain, not whether there
// are some.
void ExpectNoSecret(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) ExpectNoSecret(line);
}

// The servers, their CA and the outlets' spools, made once for each suite.
class TlsPeers {
 public:
  // The directory has to exist before the CA writes into it. Members are initialised in the order
  // of their declaration, so directory_ must stay declared above ca_.
  TlsPeers() : directory_(TemporaryDirectory()), ca_(directory_) {}
  // Takes the keys, certificates and spools with it, so whatever uses those files has to be gone
  // first; the fixtures delete their server before this object.
  ~TlsPeers() { fs::remove_all(directory_); }
  const TestCa& Ca() const { return ca_; }
  const fs::path& Directory() const { return directory_; }
  // A spool directory that no outlet used before.
  std::string NewSpool() { return (directory_ / ("spool-" + std::to_string(++spools_))).string(); }

 private:
  fs::path directory_;
  TestCa ca_;
  // Raised before use, so the first name is spool-1. A fresh name keeps an outlet from finding
  // records that an earlier one still held.
  int spools_ = 0;
};

// Returns the id that a reading must carry to belong to this row. The name matters in the MQTT
// test, where it is the last level of the topic.
std::uint32_t AddRow(watch::WatchTable& table, const std::string& name) {
  watch::WatchRequest request;
  request.host = "127.0.0.2";
  const std::uint32_t id = table.Add(request, 1000).id;
  table.Rename(id, name);
  return id;
}

// The tests hand these readings straight to an outlet, so value and time are known exactly and
// nothing has to be polled.
watch::Sample Reading(std::uint32_t row, std::int64_t time_ms, double value) {
  return watch::Sample{row, watch::SampleStatus::Value, time_ms, 0, value, ""};
}

class InfluxTlsTest : public testing::Test {
 protected:
  // A failed assertion leaves this function early with ready_ still false, and SetUp then fails
  // the test before its body can use a server that is not running.
  static void SetUpTestSuite() {
    peers_ = new TlsPeers;
    ASSERT_TRUE(peers_->Ca().Made());
    server_ = new InfluxServer(InfluxSecurity{peers_->Ca().Certificate(), peers_->Ca().PrivateKey(),
                                              peers_->Ca().CaFile(), kUser, kPassword});
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(server_->CreateDatabase());
    ready_ = true;
  }
  static void TearDownTestSuite() {
    // The server goes first, since deleting peers_ removes the directory with its certificate and
    // key. Deleting a null pointer does nothing, so this also works after a setup that stopped
    // early.
    delete server_;
    delete peers_;
  }
  void SetUp() override { ASSERT_TRUE(ready_); }

  // Options with which delivery succeeds; the failing cases start from them and spoil one thing.
  // Each call takes a new spool directory, so two outlets do not share records.
  InfluxOptions Options(const std::string& measurement) const {
    InfluxOptions options;
    options.write_url = server_->WriteUrl();
    options.user = kUser;
    options.password = kPassword;
    options.ca_file = peers_->Ca().CaFile();
    options.measurement = measurement;
    options.spool.directory = peers_->NewSpool();
    // Short waits, so that a batch goes out soon and a refused one is tried again without holding
    // up the test.
    options.batch_wait = 50ms;
    options.backoff_first = 100ms;
    options.backoff_limit = 200ms;
    return options;
  }

  static TlsPeers* peers_;
  static InfluxServer* server_;
  static bool ready_;
  // One table for each test, unlike the static members above. The outlets take it by name, and as
  // a fixture member it outlives an outlet local to the test body.
  watch::WatchTable table_;
};

TlsPeers* InfluxTlsTest::peers_ = nullptr;
InfluxServer* InfluxTlsTest::server_ = nullptr;
bool InfluxTlsTest::ready_ = false;

TEST_F(InfluxTlsTest, OverHttpsWithTheCaFileAndThePasswordTheSamplesArrive) {
  // Without this check the test could pass over plain HTTP and show nothing about TLS.
  ASSERT_TRUE(server_->WriteUrl().starts_with("https://"));
  const std::uint32_t row = AddRow(table_, "Temperature");
  SaidLines said;
  InfluxOutlet outlet(table_, Options("tls"), said.Recorder());
  for (int i = 0; i < 3; ++i) outlet.Add(Reading(row, kBaseMs + i, 20.5 + i));
  // One snapshot is taken for both conditions, so the counts belong to the same moment: three
  // records delivered and none left in the spool.
  ASSERT_TRUE(WaitUntil([&] {
    const OutletStatus status = outlet.Status();
    return status.delivered == 3 && status.records_held == 0;
  })) << outlet.Status().last_error;
  // Asks the server itself, so the outlet's own count is not the sole evidence. The three readings
  // have distinct times and stay three points.
  EXPECT_EQ(server_->Count("tls"), 3u);  // read back as the admin user
  EXPECT_TRUE(outlet.Status().last_error.empty());
  ExpectNoSecret(said.Lines());
}

TEST_F(InfluxTlsTest, WithoutTheCaFileOrTheRightCredentialsTheDataIsHeldAndTheStatusSaysWhy) {
  struct Case {
    const char* what;
    bool ca_file;
    const char* user;
    const char* password;
    const char* token;
    const char* said;  // in last_error
  };
  // The first case fails while the certificate is checked, although its password is right, hence
  // the different text. The others get past TLS and are turned away by the server's HTTP answer.
  const Case cases[] = {
      {"no CA file", false, kUser, kPassword, "", "certificate"},
      {"a wrong password", true, kUser, kWrongPassword, "", "refuses the credentials (HTTP 401)"},
      {"no credentials", true, "", "", "", "refuses the credentials (HTTP 401)"},
      // InfluxDB 1.6 reads no token: only that the token stays unsaid is shown here.
      {"a token", true, "", "", kToken, "refuses the credentials (HTTP 401)"},
  };
  const std::uint32_t row = AddRow(table_, "Temperature");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives held1 to held4, so the count of zero below speaks for this case alone.
    const std::string measurement = "held" + std::to_string(++n);
    InfluxOptions options = Options(measurement);
    if (!c.ca_file) options.ca_file.clear();
    // Options() has filled in the right user and password, so the empty strings of a case must
    // overwrite them too.
    options.user = c.user;
    options.password = c.password;
    options.token = c.token;
    SaidLines said;
    InfluxOutlet outlet(table_, options, said.Recorder());
    outlet.Add(Reading(row, kBaseMs, 1));
    outlet.Add(Reading(row, kBaseMs + 1, 2));
    // Waits until the state and the reason are both there in one snapshot. EXPECT is used so that
    // a case that fails does not keep the later ones from running.
    EXPECT_TRUE(WaitUntil([&] {
      const OutletStatus status = outlet.Status();
      return status.state == OutletState::Holding &&
             status.last_error.find(c.said) != std::string::npos;
    })) << outlet.Status().last_error;
    const OutletStatus status = outlet.Status();
    // Both readings must still be there after the refusal: a failed attempt may not drop or
    // deliver part of the batch.
    EXPECT_EQ(status.records_held, 2u);
    EXPECT_EQ(status.delivered, 0u);
    EXPECT_EQ(server_->Count(measurement), 0u);
    ExpectNoSecret(status.last_error);
    ExpectNoSecret(said.Lines());
  }
}

class MqttTlsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    peers_ = new TlsPeers;
    ASSERT_TRUE(peers_->Ca().Made());
    // The broker gets a directory inside the one that TlsPeers removes, so it needs no cleanup of
    // its own.
    const fs::path directory = peers_->Directory() / "broker";
    fs::create_directory(directory);
    broker_ =
        new Broker(directory, BrokerSecurity{peers_->Ca().CaFile(), peers_->Ca().Certificate(),
                                             peers_->Ca().PrivateKey(), kUser, kPassword});
    ASSERT_TRUE(broker_->Start());
    ready_ = true;
  }
  static void TearDownTestSuite() {
    delete broker_;
    delete peers_;
  }
  void SetUp() override { ASSERT_TRUE(ready_); }

  MqttOptions Options(const std::string& client) const {
    MqttOptions options;
    options.brokers = {broker_->Url()};
    options.password = kPassword;
    options.ca_file = peers_->Ca().CaFile();
    // An MQTT broker closes an existing connection when a second client comes with the same id, so
    // each outlet in these tests gets an id of its own.
    options.client_id = client;
    options.spool.directory = peers_->NewSpool();
    options.backoff_first = 100ms;
    options.backoff_limit = 200ms;
    options.connect_timeout = 2s;
    options.keepalive_s = 5;
    return options;
  }
  // The broker takes TLS and a password from its subscribers as well, so the test's subscriber
  // needs the matching arguments.
  static std::vector<std::string> SubscriberConnection() { return broker_->ClientArguments(); }

  static TlsPeers* peers_;
  static Broker* broker_;
  static bool ready_;
  watch::WatchTable table_;
};

TlsPeers* MqttTlsTest::peers_ = nullptr;
Broker* MqttTlsTest::broker_ = nullptr;
bool MqttTlsTest::ready_ = false;

TEST_F(MqttTlsTest, OverTlsWithTheCaFileAndThePasswordTheRowsMessageArrives) {
  ASSERT_EQ(broker_->Url(), "mqtts://kovraf@127.0.0.1:" + std::to_string(broker_->Port()));
  // The subscriber is there and has passed its probe before the outlet exists, so the message
  // cannot be published ahead of the subscription.
  Subscriber subscriber(broker_->Port(), "kovraf/#", {}, SubscriberConnection());
  ASSERT_TRUE(subscriber.Ready("kovraf/probe"));
  const std::uint32_t row = AddRow(table_, "Temperature");
  SaidLines said;
  MqttOutlet outlet(table_, Options("kovraf-tls"), said.Recorder());
  outlet.Add(Reading(row, kBaseMs, 21.25));
  ASSERT_TRUE(subscriber.WaitUntil(
      [&](const std::vector<Message>&) { return !subscriber.Data().empty(); }, 10s))
      << outlet.Status().last_error;
  const Message message = subscriber.Data().front();
  EXPECT_TRUE(message.topic.ends_with("/Temperature")) << message.topic;
  // 21.25 is exact in binary, so its decimal text needs no rounding and can be searched for as it
  // stands.
  EXPECT_NE(message.payload.find("21.25"), std::string::npos) << message.payload;
  // The subscriber can have the message before the outlet has counted it as delivered, so this
  // needs a wait of its own.
  EXPECT_TRUE(WaitUntil([&] { return outlet.Status().delivered == 1; }));
  EXPECT_TRUE(outlet.Status().last_error.empty()) << outlet.Status().last_error;
  ExpectNoSecret(said.Lines());
}

TEST_F(MqttTlsTest, WithoutTheCaFileOrWithAWrongPasswordNothingIsDeliveredAndTheStatusSaysWhy) {
  struct Case {
    const char* what;
    bool ca_file;
    const char* password;
    const char* said;  // in last_error
  };
  // The first case fails on the certificate, before the broker can judge the password. In the
  // other two the broker itself refuses the login, once for a wrong password and once for an empty
  // one.
  const Case cases[] = {
      {"no CA file", false, kPassword, "certificate"},
      {"a wrong password", true, kWrongPassword, "refused: Not authorized"},
      {"no password", true, "", "refused: Not authorized"},
  };
  // A prefix of their own: the retained messages of the other test do not come.
  Subscriber subscriber(broker_->Port(), "held/#", {}, SubscriberConnection());
  ASSERT_TRUE(subscriber.Ready("held/probe"));
  const std::uint32_t row = AddRow(table_, "Temperature");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MqttOptions options = Options("kovraf-held-" + std::to_string(++n));
    if (!c.ca_file) options.ca_file.clear();
    options.password = c.password;
    // Puts the outlet's topics under the filter of the subscriber above, so a message that did get
    // through would be seen.
    options.topic_prefix = "held";
    SaidLines said;
    MqttOutlet outlet(table_, options, said.Recorder());
    outlet.Add(Reading(row, kBaseMs, 7));
    EXPECT_TRUE(WaitUntil([&] {
      const OutletStatus status = outlet.Status();
      return status.state == OutletState::Holding &&
             status.last_error.find(c.said) != std::string::npos;
    })) << outlet.Status().last_error;
    const OutletStatus status = outlet.Status();
    EXPECT_EQ(status.records_held, 1u);
    EXPECT_EQ(status.delivered, 0u);
    ExpectNoSecret(status.last_error);
    ExpectNoSecret(said.Lines());
  }
  // Each outlet was refused before it could publish: no message has come, or comes late.
  EXPECT_FALSE(subscriber.WaitUntil(
      [&](const std::vector<Message>&) { return !subscriber.Data().empty(); }, 500ms));
}

}  // namespace
}  // namespace komumikacna::outlets
