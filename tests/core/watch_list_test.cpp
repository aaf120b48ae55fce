// Watch lists in YAML files: what a list may say and the exact place and words of what it may
// not, a list of every kind of row and outlet read whole, secrets files refused by their
// permissions, and lists written back with and without their secrets.
#include "komumikacna/watchlist/watch_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "komumikacna/settings.h"

namespace {

using komumikacna::DefaultReadCommunity;
using komumikacna::watch::SourceKind;
using komumikacna::watch::ValueFormat;
using komumikacna::watch::WordOrder;
using namespace komumikacna::watchlist;

TEST(WatchListCheck, SaysWhatIsWrongAndWhere) {
  const struct {
    const char* text;
    const char* error;  // empty: the list loads
  } cases[] = {
      {"rows: []\n", ""},
      {"{}\n", ""},
      {"rows: [{device: h, modbus: {function: 3, register: 0, format: Float32, order: dcba}}]", ""},
      {"users: [{name: ops, auth: sha, auth_password: 12345678, priv: aes, "
       "priv_password: 87654321}]\n"
       "rows: [{device: h, snmp: {oid: 1.3.6.1.2.1.1.3.0, version: V3, user: ops}}]",
       ""},
      {"", "site.yaml:1:1: a watch list is a map of users, rows, receivers and outlets"},
      {"# nothing\n", "site.yaml:1:1: a watch list is a map of users, rows, receivers and outlets"},
      {"- rows\n", "site.yaml:1:1: a watch list is a map of users, rows, receivers and outlets"},
      {"rows: [\n", "site.yaml:2:1: end of sequence flow not found"},
      {"rows: []\n---\nrows: []\n", "site.yaml:2:1: a watch list is one YAML document"},
      {"rowz: []\n", "site.yaml:1:1: unknown key \"rowz\""},
      {"rows: []\nrows: []\n", "site.yaml:2:1: key \"rows\" is given twice"},
      {"rows: {device: h}\n", "site.yaml:1:7: \"rows\" must be a list"},
      {"rows:\n  - device: h\n    intervall: 5\n", "site.yaml:3:5: unknown key \"intervall\""},
      {"rows:\n  - name: x\n    modbus: {function: 3, register: 1, format: int16}\n",
       "site.yaml:2:5: a row needs \"device\""},
      {"rows:\n  - device: \"\"\n", "site.yaml:2:13: \"device\" is empty"},
      {"rows:\n  - device: h\n", "site.yaml:2:5: a row needs one of modbus, snmp or push"},
      {"rows:\n  - device: h\n    modbus: {function: 3, register: 1, format: int16}\n"
       "    snmp: {oid: 1.3, version: v1}\n",
       "site.yaml:4:5: a row has one of modbus, snmp or push, not two"},
      {"rows:\n  - device: h\n    interval_ms: 50\n",
       "site.yaml:3:18: \"interval_ms\" must be a whole number from 100 to 3600000"},
      {"mibs: [mibs, /usr/share/snmp/mibs/IF-MIB.txt]\n", ""},
      {"mibs: mibs\n", "site.yaml:1:7: \"mibs\" must be a list"},
      {"mibs: [[a]]\n", "site.yaml:1:8: a path of \"mibs\" must be a string"},
      {"mibs: [\"\"]\n", "site.yaml:1:8: a path of \"mibs\" is empty"},
      {"mibs:\n  - a\n  - b\n  - a\n", "site.yaml:4:5: MIB path \"a\" is given twice"},
      {"rows: [{device: h, scale: x1, push: {element: t}}]",
       "site.yaml:1:27: \"scale\" must be a number"},
      {"rows: [{device: h, offset: .inf, push: {element: t}}]",
       "site.yaml:1:28: \"offset\" must be a number"},
      {"rows: [{device: h, port: 0, modbus: {function: 3, register: 1, format: int16}}]",
       "site.yaml:1:26: \"port\" must be a whole number from 1 to 65535"},
      {"rows: [{device: h, port: 1080, push: {element: t}}]",
       "site.yaml:1:20: \"port\" is not for a push row"},
      {"rows: [{device: h, push: {element: \"\"}}]", "site.yaml:1:36: \"element\" is empty"},
      {"rows:\n  - device: h\n    modbus:\n      function: 3\n      register: -1\n",
       "site.yaml:5:17: \"register\" must be a whole number from 0 to 65535"},
      {"rows: [{device: h, modbus: {function: 5, register: 1, format: int16}}]",
       "site.yaml:1:39: \"function\" must be a whole number from 1 to 4"},
      {"rows: [{device: h, modbus: {function: 3, register: 010x, format: int16}}]",
       "site.yaml:1:52: \"register\" must be a whole number from 0 to 65535"},
      {"rows: [{device: h, modbus: {function: 3, register: 1}}]",
       "site.yaml:1:28: \"modbus\" needs \"format\""},
      {"rows:\n  - device: h\n    modbus:\n      function: 3\n      register: 1\n"
       "      format: float64\n",
       "site.yaml:6:15: \"float64\" is not a format (int16, uint16, int32, uint32, float32)"},
      {"rows: [{device: h, modbus: {function: 3, register: 1, format: int32, order: ACBD}}]",
       "site.yaml:1:77: \"ACBD\" is not a word order (ABCD, CDAB, BADC, DCBA)"},
      {"rows: [{device: h, modbus: {function: 3, register: 1, format: int16, order: CDAB}}]",
       "site.yaml:1:70: \"order\" is only for 32-bit formats"},
      {"rows: [{device: h, modbus: {function: 3, register: 1, format: uint32, length: 1}}]",
       "site.yaml:1:79: \"length\" must be a whole number from 2 to 125"},
      {"rows: [{device: h, modbus: {function: 2, register: 1, format: int16}}]",
       "site.yaml:1:55: a bit read (function 1 or 2) has no format"},
      {"rows: [{device: h, snmp: {oid: 1.3.6.x, version: v2c}}]",
       "site.yaml:1:32: \"1.3.6.x\" is not a numeric OID (like 1.3.6.1.2.1.1.3.0)"},
      {"rows: [{device: h, snmp: {oid: 1.3, version: v4}}]",
       "site.yaml:1:46: \"v4\" is not an SNMP version (v1, v2c, v3)"},
      {"rows: [{device: h, snmp: {oid: 1.3}}]", "site.yaml:1:26: \"snmp\" needs \"version\""},
      {"rows: [{device: h, snmp: {oid: 1.3, version: v2c, user: ops}}]",
       "site.yaml:1:51: \"user\" is for SNMPv3 rows"},
      {"rows: [{device: h, snmp: {oid: 1.3, version: v3, community: c}}]",
       "site.yaml:1:50: \"community\" is for SNMPv1 and v2c; SNMPv3 rows name a user"},
      {"rows: [{device: h, snmp: {oid: 1.3, version: v3}}]",
       "site.yaml:1:26: \"snmp\" needs \"user\""},
      {"rows: [{device: h, snmp: {oid: 1.3, version: v3, user: ops}}]",
       "site.yaml:1:56: no user \"ops\" in \"users\""},
      {"rows: [{device: h, snmp: {oid: 1.3, version: v2c, community: c, community_file: f}}]",
       "site.yaml:1:65: give \"community\" or \"community_file\", not both"},
      {"users: ops\n", "site.yaml:1:8: \"users\" must be a list"},
      {"users: [{auth: MD5}]\n", "site.yaml:1:9: a user needs \"name\""},
      {"users: [{name: ops, auth: SHA-3}]\n",
       "site.yaml:1:27: \"SHA-3\" is not an authentication protocol "
       "(MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512)"},
      {"users: [{name: ops, auth: MD5, priv: 3DES}]\n",
       "site.yaml:1:38: \"3DES\" is not a privacy protocol (DES, AES-128, AES-192, AES-256)"},
      {"users: [{name: ops, priv: DES}]\n",
       "site.yaml:1:9: user \"ops\": privacy needs authentication"},
      {"users: [{name: ops, priv_password: 12345678}]\n",
       "site.yaml:1:21: \"priv_password\" needs \"priv\""},
      {"users: [{name: ops, auth: MD5, auth_password: short}]\n",
       "site.yaml:1:9: user \"ops\": the authentication password has fewer than 8 characters "
       "(SNMPv3 needs at least 8)"},
      {"users: [{name: ops}, {name: ops}]\n", "site.yaml:1:22: user \"ops\" is given twice"},
      {"receivers: {traps: {port: 0}}\n",
       "site.yaml:1:27: \"port\" must be a whole number from 1 to 65535"},
      {"receivers: {pushes: {}}\n", "site.yaml:1:21: \"pushes\" needs \"port\""},
      {"receivers:\n  traps:\n", "site.yaml:2:3: \"traps\" must be a map"},
      {"outlets: {metrics: 127.0.0.1}\n",
       "site.yaml:1:20: \"metrics\" must be ADDR:PORT, like 127.0.0.1:9464"},
      {"outlets: {csv: [a]}\n", "site.yaml:1:16: \"csv\" must be a string"},
      {"outlets: {spool: \"\"}\n", "site.yaml:1:18: \"spool\" is empty"},
      {"outlets:\n  influx: {url: \"http://[::1]:8086/write?db=site&u=kovraf#x\"}\n"
       "  mqtt: {urls: [mqtt://127.0.0.1, \"mqtts://kovraf@[::1]:8883/\"], version: 5}\n",
       ""},
      {"outlets: {influx: {user: kovraf}}\n", "site.yaml:1:19: \"influx\" needs \"url\""},
      {"outlets: {influx: {url: \"\"}}\n", "site.yaml:1:25: \"url\" is empty"},
      {"outlets: {influx: {url: \"ftp://127.0.0.1/write?db=site\"}}\n",
       "site.yaml:1:25: \"url\" must start with http:// or https://"},
      {"outlets: {influx: {url: \"http://kovraf:pw@127.0.0.1/write?db=site\"}}\n",
       "site.yaml:1:25: \"url\" holds a password, which would be kept in the clear: give it as "
       "\"password\" or \"password_file\""},
      {"outlets: {influx: {url: \"http://127.0.0.1/write?db=site&p=pw\"}}\n",
       "site.yaml:1:25: \"url\" holds a password (p=), which would be kept in the clear: give it "
       "as \"password\" or \"password_file\""},
      {"outlets: {influx: {url: \"http://127.0.0.1:80860/write?db=site\"}}\n",
       "site.yaml:1:25: \"url\" has a port that is not a whole number from 1 to 65535"},
      {"outlets: {influx: {url: \"http://:8086/write?db=site\"}}\n",
       "site.yaml:1:25: \"url\" names no host"},
      {"outlets: {influx: {url: \"http://127.0.0.1:8086/query?db=site\"}}\n",
       "site.yaml:1:25: \"url\" must name /write (InfluxDB 1.x) or /api/v2/write (2.x)"},
      {"outlets: {influx: {url: \"http://127.0.0.1:8086/write?dbx=site&db=\"}}\n",
       "site.yaml:1:25: \"url\" names /write, which needs db= in its query"},
      {"outlets: {influx: {url: \"http://127.0.0.1:8086/api/v2/write?db=site\"}}\n",
       "site.yaml:1:25: \"url\" names /api/v2/write, which needs org= and bucket= in its query"},
      {"outlets: {influx: {url: \"http://127.0.0.1:8086/api/v2/write?org=o\"}}\n",
       "site.yaml:1:25: \"url\" names /api/v2/write, which needs bucket= in its query"},
      {"outlets:\n  influx:\n    url: http://127.0.0.1:8086/write?db=site\n    user: kovraf\n"
       "    token_file: influx.token\n",
       "site.yaml:5:5: give \"token_file\" or \"user\", not both"},
      {"outlets: {influx: {url: \"http://127.0.0.1/write?db=site\", password_file: p}}\n",
       "site.yaml:1:59: \"password_file\" needs \"user\""},
      {"outlets: {influx: {url: \"http://127.0.0.1/write?db=site\", token: \"\"}}\n",
       "site.yaml:1:66: \"token\" is empty"},
      {"outlets: {influx: {url: \"http://127.0.0.1/write?db=site\", measurement: \"\"}}\n",
       "site.yaml:1:72: \"measurement\" is empty"},
      {"outlets: {influx: {url: \"http://127.0.0.1/write?db=site\", org: o}}\n",
       "site.yaml:1:59: unknown key \"org\""},
      {"outlets: {mqtt: {prefix: site}}\n", "site.yaml:1:17: \"mqtt\" needs \"url\" or \"urls\""},
      {"outlets: {mqtt: {url: \"tcp://127.0.0.1:1883\"}}\n",
       "site.yaml:1:23: \"url\" must start with mqtt:// or mqtts://"},
      {"outlets: {mqtt: {url: \"mqtt://kovraf:pw@127.0.0.1\"}}\n",
       "site.yaml:1:23: \"url\" holds a password, which would be kept in the clear: give it as "
       "\"password\" or \"password_file\""},
      {"outlets: {mqtt: {url: \"mqtt://@127.0.0.1\"}}\n",
       "site.yaml:1:23: \"url\" has an empty user before @"},
      {"outlets: {mqtt: {url: \"mqtt://127.0.0.1/site\"}}\n",
       "site.yaml:1:23: \"url\" has a path or query: a broker URL is mqtt://[USER@]HOST[:PORT] or "
       "mqtts://[USER@]HOST[:PORT]"},
      {"outlets:\n  mqtt:\n    urls:\n      - mqtt://127.0.0.1\n      - \"mqtts://[::1]:\"\n",
       "site.yaml:5:9: a URL of \"urls\" has a port that is not a whole number from 1 to 65535"},
      {"outlets: {mqtt: {urls: [\"mqtt://127.0.0.1:0\"]}}\n",
       "site.yaml:1:25: a URL of \"urls\" has a port that is not a whole number from 1 to 65535"},
      {"outlets: {mqtt: {urls: [[mqtt://127.0.0.1]]}}\n",
       "site.yaml:1:25: a URL of \"urls\" must be a string"},
      {"outlets: {mqtt: {url: \"mqtt://127.0.0.1\", urls: [\"mqtt://127.0.0.2\"]}}\n",
       "site.yaml:1:43: give \"url\" or \"urls\", not both"},
      {"outlets: {mqtt: {urls: []}}\n", "site.yaml:1:24: \"urls\" is empty"},
      {"outlets: {mqtt: {urls: mqtt://127.0.0.1}}\n", "site.yaml:1:24: \"urls\" must be a list"},
      {"outlets: {mqtt: {url: \"mqtt://127.0.0.1\", version: 4.0}}\n",
       "site.yaml:1:52: \"4.0\" is not an MQTT version (5, 3.1.1)"},
      {"outlets: {mqtt: {url: \"mqtt://127.0.0.1\", prefix: \"site/#\"}}\n",
       "site.yaml:1:51: \"prefix\" must not hold +, # or NUL"},
      {"outlets: {mqtt: {url: \"mqtt://127.0.0.1\", prefix: \"site\\0a\"}}\n",
       "site.yaml:1:51: \"prefix\" holds a control character"},
      // Texts that could not be written back as they were read.
      {"users: [{name: \"op\\r\"}]\n", "site.yaml:1:16: \"name\" holds a control character"},
      {"users: [{name: \"op\xAA \"}]\n", "site.yaml:1:19: the list is not UTF-8 text"},
      {"users: [{name: N\x7FN}]\n", "site.yaml:1:17: the list holds a control character"},
      // yaml-cpp 0.7 reads this as documents without end.
      {",\n", "site.yaml:1:1: a watch list is one YAML document"},
      {"outlets: {mqtt: {url: \"mqtt://127.0.0.1\", prefix: site/}}\n",
       "site.yaml:1:51: \"prefix\" must not start or end with /"},
      {"outlets: {mqtt: {url: \"mqtt://127.0.0.1\", password: \"\"}}\n",
       "site.yaml:1:53: \"password\" is empty"},
      {"outlets: {mqtt: {urls: [\"mqtt://u@127.0.0.1\", \"mqtt://127.0.0.2\"], password: pw, "
       "version: 3.1.1}}\n",
       "site.yaml:1:68: with MQTT 3.1.1, \"password\" needs a user in every broker URL "
       "(mqtt://USER@HOST)"},
  };
  for (const auto& c : cases) {
    // The texts are parsed from memory, and "site.yaml" is the name the messages start with. Cases
    // that name a secrets file beside a conflicting or missing key expect the complaint about the
    // key, so that check has to come before a failure to read the file is reported.
    const LoadResult result = ParseWatchList(c.text, "site.yaml");
    EXPECT_EQ(result.error, c.error) << c.text;
    // Ties the two halves of the result together: a list is there exactly when the error is empty.
    // A parser that reported an error and still handed out a half-read list would pass the line
    // above and fail here.
    EXPECT_EQ(result.list.has_value(), std::string(c.error).empty()) << c.text;
  }
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder
// holding nothing but an empty "secrets" folder. The tests rely on that: one expects a file to be
// absent before it writes it, another lists the folder at its end.
class WatchListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp puts the name it chose in
    // place of the six X's.
    char pattern[] = "/tmp/watch_list_test.XXXXXX";
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to write its
    // files under an unset folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Write() creates files but no folders, and the site list keeps its secrets under "secrets/",
    // so the folder has to be there first.
    std::filesystem::create_directory(dir_ + "/secrets");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `text` to the folder's `name` with exactly `mode`, whatever the umask.
  std::string Write(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    // O_TRUNC lets a test write the same name again with other text. A file made with mode 0400
    // can still be written through this descriptor, since the mode given at creation governs later
    // opens and not this one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // open() applies its mode only when it creates the file, and then less the umask. Setting it
    // again on the descriptor is what turns "ops-auth" from 0644 to 0640 to 0600 when it is
    // rewritten in place.
    EXPECT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
    // Handing back the path lets a caller write a list and load it in one expression.
    return path;
  }

  // Gives the permission bits alone. st_mode also carries the file type, so a regular file with
  // 0600 reads as 0100600 until the mask cuts it down. The mask keeps the set-id and sticky bits,
  // so one of those set by mistake would show too. After a failed stat the zeroed struct gives 0.
  static unsigned Mode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return static_cast<unsigned>(status.st_mode) & 07777u;
  }

  // Has no slash at its end; paths are made by adding "/" and a name. The expected messages are
  // built from it in the same way, so the two must match to the character.
  std::string dir_;
};

// Every kind of row, users with passwords in the list and in a file, a community in a file.
constexpr const char* kSiteList = R"(# Site A
users:
  - name: ops
    auth: SHA-256
    auth_password: secret123
    priv: AES
    priv_password_file: secrets/ops-priv
  - name: watcher
    auth: md5
    auth_password: watchword
mibs: [mibs, vendor/ACME-MIB.txt]
rows:
  - name: Temperature
    device: 127.0.0.2
    port: 1502
    interval_ms: 250
    scale: 0.1
    offset: -40
    units: °C
    modbus:
      function: 4
      register: 1000
      format: float32
      order: CDAB
      length: 2
  - device: 127.0.0.3
    modbus: {function: 1, register: 7}
  - device: 127.0.0.2
    snmp:
      oid: .1.3.6.1.2.1.1.3.0
      version: v2c
      community_file: secrets/community
  - device: 127.0.0.2
    snmp: {oid: 1.3.6.1.2.1.1.5.0, version: v1}
  - name: Uptime
    device: 127.0.0.4
    port: 1161
    snmp: {oid: 1.3.6.1.2.1.1.3.0, version: v3, user: ops}
  - device: "02:6B:76:00:00:03"
    push: {element: Temperature}
receivers:
  traps: {port: 1162}
  pushes: {port: 1080}
outlets:
  metrics: 127.0.0.1:9464
  csv: samples.csv
  spool: /var/spool/kovraf
  influx:
    url: https://127.0.0.1:8086/api/v2/write?org=site&bucket=kovraf
    token_file: secrets/influx-token
    ca_file: site-ca.pem
    measurement: plant
  mqtt:
    urls: [mqtt://kovraf@127.0.0.1, "mqtts://kovraf@[::1]:8883"]
    password: mqttword1
    ca_file: site-ca.pem
    prefix: site/a
    client_id: site-collector
    version: 3.1.1
)";

// Builds by hand what kSiteList must read as, and the two have to be changed together. The secrets
// that the text only points to stand here as values, so they must also match what the reading test
// writes to the files. Fields not set here are checked as well: they hold the defaults of their
// structs, and a key left out of the text has to give the same value. The Modbus rows, for one,
// leave `kind` alone.
WatchList SiteList() {
  WatchList list;
  // The outer braces make the ListedUser, the inner ones its `user`. The text says "SHA-256" and
  // "AES" here and "md5" in small letters for the next user, so the names are matched without
  // regard to case.
  list.users.push_back(
      {{"ops", snmp::AuthModes::AuthSHA256, "secret123", snmp::PrivModes::PrivAES, "privword1"}});
  // No privacy protocol goes with an empty privacy password: a user may authenticate without
  // encrypting, while the reverse is refused by the reader.
  list.users.push_back({{"watcher", snmp::AuthModes::AuthMD5, "watchword", std::nullopt, ""}});
  ListedRow temperature;
  temperature.name = "Temperature";
  temperature.request.host = "127.0.0.2";
  temperature.request.port = 1502;
  temperature.request.function = 4;
  temperature.request.register_address = 1000;
  // Two registers of 16 bits hold one 32-bit float. A 32-bit format with a length of 1 is refused
  // by a case of the table above.
  temperature.request.length = 2;
  temperature.request.format = ValueFormat::Float32;
  temperature.request.order = WordOrder::CDAB;
  temperature.interval_ms = 250;
  temperature.scale = 0.1;
  temperature.offset = -40;
  temperature.units = "°C";
  list.rows.push_back(temperature);
  // A bit read takes no format, and this row gives no port or interval either, so it checks that
  // the reader leaves these at their defaults.
  ListedRow coil;
  coil.request.host = "127.0.0.3";
  coil.request.function = 1;
  coil.request.register_address = 7;
  list.rows.push_back(coil);
  ListedRow v2c;
  v2c.request.kind = SourceKind::Snmp;
  v2c.request.host = "127.0.0.2";
  // The text gives this row no port, so 161, the standard SNMP port, has to come from the reader.
  // The copies made from this row below inherit it.
  v2c.request.port = 161;
  // The text writes this OID with a leading dot, which reading takes off.
  v2c.request.oid = "1.3.6.1.2.1.1.3.0";
  // The fields are the version, the community and the user. The version is the number SNMP
  // messages carry: 0 for v1, 1 for v2c and 3 for v3, so v2c is not 2.
  v2c.request.snmp = {1, "c0mmunity", ""};
  list.rows.push_back(v2c);
  ListedRow v1 = v2c;
  v1.request.oid = "1.3.6.1.2.1.1.5.0";
  // The row names no community in the text, and reading fills in the default one.
  v1.request.snmp = {0, DefaultReadCommunity(), ""};
  list.rows.push_back(v1);
  ListedRow v3 = v2c;
  v3.name = "Uptime";
  v3.request.host = "127.0.0.4";
  v3.request.port = 1161;
  // An SNMPv3 row is known by its user, and the reader refuses a community on it. The field is
  // still part of the comparison and has to hold "public".
  v3.request.snmp = {3, "public", "ops"};
  list.rows.push_back(v3);
  ListedRow push;
  // No port is set, as a push row that gives one is refused. Its device is the address of the
  // sender, quoted in the text because it is full of colons.
  push.request.kind = SourceKind::Push;
  push.request.host = "02:6B:76:00:00:03";
  push.request.element = "Temperature";
  list.rows.push_back(push);
  // Traps first, then pushes.
  list.receivers = {1162, 1080};
  list.outlets.metrics = "127.0.0.1:9464";
  list.outlets.csv = "samples.csv";
  list.outlets.spool = "/var/spool/kovraf";
  InfluxOutletSpec influx;
  influx.url = "https://127.0.0.1:8086/api/v2/write?org=site&bucket=kovraf";
  influx.token = "influx-t0ken";
  influx.ca_file = "site-ca.pem";
  influx.measurement = "plant";
  list.outlets.influx = influx;
  MqttOutletSpec mqtt;
  // Both brokers name the user because MQTT 3.1.1 allows no password without a user name, and the
  // reader checks this for every URL of the list.
  mqtt.urls = {"mqtt://kovraf@127.0.0.1", "mqtts://kovraf@[::1]:8883"};
  mqtt.password = "mqttword1";
  mqtt.ca_file = "site-ca.pem";
  mqtt.prefix = "site/a";
  mqtt.client_id = "site-collector";
  // The protocol level that MQTT 3.1.1 sends when it connects. The text has to say 3.1.1: a
  // version written as 4.0 is refused.
  mqtt.version = 4;
  list.outlets.mqtt = mqtt;
  list.mibs = {"mibs", "vendor/ACME-MIB.txt"};
  return list;
}

TEST_F(WatchListFiles, ReadsEveryKindOfRow) {
  // These files must be in place before the list is loaded, as loading reads them. Each ends in a
  // newline that SiteList() does not have, so the line end must not become part of the secret. The
  // modes 0600 and 0400 show that the owner's write permission makes no difference.
  Write("secrets/ops-priv", "privword1\n", 0600);
  Write("secrets/community", "c0mmunity\n", 0400);
  Write("secrets/influx-token", "influx-t0ken\n", 0600);
  // The list holds passwords of its own, so it too needs 0600 to be accepted. Its relative secrets
  // paths are followed from the folder the list lies in, not from the working folder of the test.
  const LoadResult result = LoadWatchList(Write("site.yaml", kSiteList, 0600));
  ASSERT_EQ(result.error, "");
  ASSERT_TRUE(result.list);
  EXPECT_EQ(*result.list, SiteList());
  // Neither MIB path exists at this point. Without the path of the list the call does not look for
  // them, so there is still nothing to warn of.
  EXPECT_TRUE(ListWarnings(*result.list).empty());
  // Its MIB paths are looked for beside it; only the one that is not there is named.
  std::filesystem::create_directory(dir_ + "/mibs");
  EXPECT_EQ(ListWarnings(*result.list, dir_ + "/site.yaml"),
            std::vector<std::string>{"MIB path \"vendor/ACME-MIB.txt\" is not there (" + dir_ +
                                     "/vendor/ACME-MIB.txt)"});
}

// Takes one secrets file through its states: missing, readable by others, and private to its
// owner. The list is passed as text at first, so site.yaml itself need not exist until the later
// part writes it.
TEST_F(WatchListFiles, RefusesSecretsOthersMayRead) {
  const std::string list_path = dir_ + "/site.yaml";
  const std::string list =
      "users:\n  - name: ops\n    auth: SHA-1\n    auth_password_file: ops-auth\n";
  const std::string secret = dir_ + "/ops-auth";
  EXPECT_EQ(ParseWatchList(list, list_path).error,
            list_path + ":4:25: cannot read " + secret + ": No such file or directory");
  // 0644 lets the group and everyone else read, 0640 the group alone; the group's permission by
  // itself must be enough to refuse the file.
  for (const mode_t mode : {0644u, 0640u}) {
    Write("ops-auth", "password1\n", mode);
    char octal[8];
    // Four digits with a leading zero, the form the message uses: 0640 gives "0640".
    std::snprintf(octal, sizeof octal, "%04o", mode);
    EXPECT_EQ(ParseWatchList(list, list_path).error,
              list_path + ":4:25: " + secret + ": permissions " + octal +
                  " are too open: this file holds secrets, so only its owner may read it "
                  "(chmod 600 " +
                  secret + ")");
  }
  Write("ops-auth", "password1\n", 0600);
  const LoadResult good = ParseWatchList(list, list_path);
  ASSERT_TRUE(good.list) << good.error;
  // Again without the newline that the file ends in.
  EXPECT_EQ(good.list->users.at(0).user.AuthPassword, "password1");

  // The list itself, holding a password, is refused the same way when read from its file.
  for (const char* holding_secrets :
       {"users: [{name: ops, auth: MD5, auth_password: password1}]\n",
        "outlets: {influx: {url: \"http://127.0.0.1/write?db=a\", user: u, password: pw}}\n",
        "outlets: {influx: {url: \"http://127.0.0.1/api/v2/write?org=o&bucket=b\", token: t}}\n",
        "outlets: {mqtt: {url: \"mqtt://u@127.0.0.1\", password: pw}}\n"}) {
    // One text for each kind of secret a list can hold inline here: an SNMPv3 password, an
    // InfluxDB password, an InfluxDB token and an MQTT password. Write() also sets the mode back
    // to 0644 after the previous round left it at 0600.
    Write("site.yaml", holding_secrets, 0644);
    // No line and column this time, since the fault lies with the file as a whole and not with a
    // place in its text.
    EXPECT_EQ(LoadWatchList(list_path).error,
              list_path +
                  ": permissions 0644 are too open: this file holds secrets, so only its owner "
                  "may read it (chmod 600 " +
                  list_path + ")")
        << holding_secrets;
    ::chmod(list_path.c_str(), 0600);
    // The same text loads once the mode alone has changed, which shows that the permissions were
    // the only thing refused.
    EXPECT_TRUE(LoadWatchList(list_path).list) << holding_secrets;
  }
  // The outlets' secrets files are held to the same rule.
  Write("influx.token", "t\n", 0604);
  // 0604 is the remaining combination: others may read although the group may not.
  EXPECT_EQ(
      ParseWatchList(
          "outlets: {influx: {url: \"http://h/api/v2/write?org=o&bucket=b\", token_file: "
          "influx.token}}",
          list_path)
          .error,
      list_path + ":1:77: " + dir_ +
          "/influx.token: permissions 0604 are too open: this file holds secrets, so only its "
          "owner may read it (chmod 600 " +
          dir_ + "/influx.token)");
}

TEST_F(WatchListFiles, WritesListsBackWithAndWithoutSecrets) {
  WatchList list = SiteList();
  // A third has no finite decimal form, and the offset below needs an exponent. Both must come
  // back exactly equal, so the writer has to put out enough digits; text rounded to six digits
  // would fail the comparison.
  list.rows[0].scale = 1.0 / 3;
  list.rows[0].offset = -273.15e-300;
  // With true the secrets are written into the text itself. This test creates no secrets files, so
  // the list can only read back equal if nothing in the text points to one.
  const std::string with_secrets = WatchListText(list, true);
  const LoadResult again = ParseWatchList(with_secrets, "site.yaml");
  ASSERT_TRUE(again.list) << again.error << "\n" << with_secrets;
  EXPECT_EQ(*again.list, list) << with_secrets;
  // Only the row that has units says so.
  EXPECT_EQ(with_secrets.find("units:"), with_secrets.rfind("units:")) << with_secrets;

  const std::string path = dir_ + "/saved.yaml";
  std::string error;
  ASSERT_TRUE(SaveWatchList(path, list, true, error)) << error;
  // The saved file holds passwords, and LoadWatchList would refuse it with wider permissions.
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(LoadWatchList(path).list, list);

  const std::string without_secrets = WatchListText(list, false);
  for (const char* secret :
       {"secret123", "privword1", "watchword", "c0mmunity", "influx-t0ken", "mqttword1"}) {
    EXPECT_EQ(without_secrets.find(secret), std::string::npos) << secret;
  }
  // Saves over the file from the first round, so the old text with its passwords has to be
  // replaced as a whole.
  ASSERT_TRUE(SaveWatchList(path, list, false, error)) << error;
  const LoadResult bare = LoadWatchList(path);
  ASSERT_TRUE(bare.list) << bare.error;
  // Starts from the full list and takes away just what a list without secrets loses; everything
  // else, user names and protocols included, must survive.
  WatchList expected = list;
  for (ListedUser& user : expected.users) {
    user.user.AuthPassword.clear();
    user.user.PrivPassword.clear();
    // Marks a user whose passwords this list does not have. Both users get the mark, but only
    // "ops" leads to a warning below, because no row uses "watcher".
    user.passwords_in_reach = false;
  }
  // The v2c row lost its "c0mmunity", and a row without a community reads as having the default
  // one. The v1 row after it had the default from the start.
  expected.rows[2].request.snmp.community = DefaultReadCommunity();
  expected.outlets.influx->token.clear();  // anonymous, as far as this list goes
  expected.outlets.mqtt->password.clear();
  EXPECT_EQ(*bare.list, expected);
  // One warning for the MQTT user, though both brokers name it.
  EXPECT_EQ(ListWarnings(*bare.list),
            (std::vector<std::string>{"row \"Uptime\": SNMPv3 user \"ops\" has no password here",
                                      "MQTT outlet: user \"kovraf\" has no password here"}));
  // Asking for secrets when the list has none must give a text that still parses, and the marks
  // for passwords out of reach must come back with it.
  EXPECT_EQ(ParseWatchList(WatchListText(*bare.list, true), "site.yaml").list, *bare.list);
  // Made in memory because the parser refuses a row whose user is not listed. Such a row gets a
  // warning of its own, in place of the one about a missing password, and clearing the outlets
  // takes the MQTT warning away.
  WatchList unlisted = *bare.list;
  unlisted.users.clear();
  unlisted.outlets = {};
  EXPECT_EQ(ListWarnings(unlisted),
            std::vector<std::string>{"row \"Uptime\": SNMPv3 user \"ops\" is not in the list"});

  // The outlets in their other shapes: InfluxDB 1.x with a user, one MQTT broker, and the
  // defaults, which are left out.
  WatchList other = list;
  other.outlets.spool = "spool";
  // The empty strings stand for keys that are not given, and the closing "kovraf" is the default
  // measurement. It is left out of the text and has to return on reading for the lists to be
  // equal.
  other.outlets.influx = InfluxOutletSpec{
      "http://127.0.0.1:8086/write?db=site", "kovraf", "influxword", "", "", "kovraf"};
  // A single broker is written as "url" and not as a list of one. The prefix "kovraf" and version
  // 5 are the defaults here.
  other.outlets.mqtt = MqttOutletSpec{{"mqtt://127.0.0.1"}, "", "", "kovraf", "", 5};
  const std::string other_text = WatchListText(other, true);
  EXPECT_EQ(ParseWatchList(other_text, "site.yaml").list, other) << other_text;
  // Only the part from the outlets on is searched, because the SNMP rows have a "version" of their
  // own. The newline in front makes the match a key at the start of a line.
  const std::string other_outlets = other_text.substr(other_text.find("\noutlets:"));
  for (const char* left_out : {"urls", "prefix", "version", "measurement", "token"}) {
    EXPECT_EQ(other_outlets.find(left_out), std::string::npos) << left_out << "\n" << other_text;
  }
  const LoadResult other_bare = ParseWatchList(WatchListText(other, false), "site.yaml");
  ASSERT_TRUE(other_bare.list) << other_bare.error;
  Outlets outlets_bare = other.outlets;
  // The InfluxDB password is the only outlet secret in this list, so it is all that may differ.
  // The broker URL names no user, which is why no MQTT warning follows.
  outlets_bare.influx->password.clear();
  EXPECT_EQ(other_bare.list->outlets, outlets_bare);
  EXPECT_EQ(ListWarnings(*other_bare.list),
            (std::vector<std::string>{"row \"Uptime\": SNMPv3 user \"ops\" has no password here",
                                      "InfluxDB outlet: user \"kovraf\" has no password here"}));

  // Nothing left beside the list but what was there.
  std::vector<std::string> names;
  // Saving wrote to this folder twice, so a helper file left behind by either save would turn up
  // here. The names are sorted before the comparison because a directory iterator promises no
  // order.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"saved.yaml", "secrets"}));
}

}  // namespace
