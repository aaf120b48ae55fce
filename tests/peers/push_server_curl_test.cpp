// The push server on a loopback port, with curl as the controller and raw clients of our
// own socket layer for the misbehaving ones.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "komumikacna/http/chunked.h"
#include "komumikacna/http/push_connection.h"
#include "komumikacna/http/push_server.h"
#include "komumikacna/http/push_summary.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "recorded_events.h"
#include "run_program.h"
#include "test_support.h"

using enum komumikacna::NotifyCode;

namespace komumikacna {
namespace {

using namespace std::chrono_literals;
using testing_support::Notification;
using testing_support::RecordedEvents;
using testing_support::RecordingSink;

// Upper bound for the receive loops below. It is tested before each Receive, so a server that
// never stopped sending would still let the test end.
constexpr std::size_t kMaxReply = 1 << 20;

// Binding to port "0" lets the system choose an unused port. The number is read while the probe is
// still bound; the probe goes out of scope on return, before the caller starts a server there.
int FreeLoopbackPort() {
  net::TcpListener probe;
  EXPECT_TRUE(probe.Bind("127.0.0.1", "0"));
  return probe.LocalPort();
}

// Counts this process's entries in Linux's /proc/self/fd. Walking the directory needs a descriptor
// of its own, which is counted too, so a result is useful only when compared with another result
// of this function.
int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Runs curl with these arguments (no shell), loopback only, bounded in time; its output is
// the reply (--silent keeps it free of progress and error texts).
testing_support::ProgramResult RunCurl(std::vector<std::string> arguments) {
  // These go in front of the caller's arguments: "curl" is argv[0], and curl honours -q, which
  // skips the user's configuration file, only as the first option. The 15 s of --max-time lie
  // below the 20 s given to RunProgram, so a stuck transfer ends with curl's own exit code first.
  arguments.insert(arguments.begin(),
                   {"curl", "-q", "--silent", "--noproxy", "*", "--max-time", "15"});
  return testing_support::RunProgram("/usr/bin/curl", std::move(arguments), {},
                                     std::chrono::seconds(20));
}

// Sends the request, half-closes (so the server need not wait for a pause) and collects the
// reply until the server closes.
std::string Exchange(int port, std::string_view request) {
  net::TcpClient client;
  EXPECT_TRUE(client.Connect("127.0.0.1", std::to_string(port)));
  client.SendAll(request);
  client.ShutdownSending();
  std::string reply;
  // Receive adds to the reply and gives false once nothing more comes, so the empty body is
  // enough. A server silent for 5000 ms ends the loop as well.
  while (reply.size() < kMaxReply && client.Receive(5000, reply)) {
  }
  return reply;
}

// `pattern` with each '#' standing for one decimal digit.
bool MatchesPattern(std::string_view text, std::string_view pattern) {
  // Each pattern character stands for exactly one character of text, so unequal lengths can't
  // match, and the loop may index both by i.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // The conditional picks the test: under '#' any non-digit fails, elsewhere any difference
    // fails. So "##.#" matches "12.5" but not "1a.5" or "12-5".
    if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// Makes a predicate for the sink's WaitFor. Code and text are captured by value because the
// callers pass temporary strings.
auto IsPost(komumikacna::NotifyCode code, const std::string& text) {
  return [code, text](const Notification& post) { return post.code == code && post.text == text; };
}

// Like IsPost, but only the beginning must match, for posts that go on with a port or a time.
// ServedConnection also hands it to std::find_if.
auto StartsWith(komumikacna::NotifyCode code, const std::string& prefix) {
  return [code, prefix](const Notification& post) {
    return post.code == code && post.text.starts_with(prefix);
  };
}

// A post of this code with this line among its lines.
auto HasLine(komumikacna::NotifyCode code, const std::string& line) {
  // Both the text and the line get "\r\n" on either side before the search. That way the first and
  // last lines match too, and "Read Error: 10060" isn't found inside a longer line.
  return [code, line](const Notification& post) {
    return post.code == code &&
           ("\r\n" + post.text + "\r\n").find("\r\n" + line + "\r\n") != std::string::npos;
  };
}

// Polls a condition that no post announces, bounded in time.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 10s) {
  // The steady clock keeps the limit right when the system time is changed. The condition is
  // tested before the deadline, so it is tried at least once, and once more after the last sleep.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Gives each test its own server on a fresh loopback port. The server reads its settings from
// globals and reports through posts, which sink_ records; tests act as clients and then examine
// those posts. Tests that expect an exact set of posts call sink_.Clear() first, since the start
// itself posts a "Listen at port " line under the same code as the connection blocks.
class PushServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    port_ = FreeLoopbackPort();
    // Has to come after ResetSettings and before StartWorker: the worker is handed only events_,
    // so it learns its port from this global.
    ServerPort = port_;
    server_ = StartWorker<TPostServerTH>(events_);
    // The line is posted when the server listens. Without this wait a test's first connection
    // could be refused.
    ASSERT_TRUE(sink_.WaitFor(IsPost(PushLogAdd, "Listen at port " + std::to_string(port_))));
  }

  // Waits for the idle post before the settings are reset, so that a server still at work doesn't
  // see them change. A test that has already stopped its server passes too, because the earlier
  // idle post is still recorded.
  void TearDown() override {
    server_.RequestStop();
    EXPECT_TRUE(sink_.WaitForCode(HttpServerIdle, 5s));
    DebugLog = false;
    ResetSettings();
  }

  // Waits until the server has finished a connection and returns what it posted since the
  // last Clear up to the connection's block of log lines, which comes last: the first
  // connection's, or the one from this client port.
  std::vector<Notification> ServedConnection(int client_port = 0) {
    // The semicolon closes the port number: a search for port 4012 must not find the block of port
    // 40123. With client_port 0 the prefix fits any connection's block.
    const std::string from =
        "Connection from: " +
        (client_port == 0 ? "" : "127.0.0.1:" + std::to_string(client_port) + ";");
    std::vector<Notification> posts;
    // Each try takes a new copy of all posts, so the result is one consistent snapshot. On a
    // timeout the expectation fails and the last copy is returned untrimmed.
    EXPECT_TRUE(WaitUntil([&] {
      posts = sink_.All();
      const auto block = std::find_if(posts.begin(), posts.end(), StartsWith(PushLogAdd, from));
      if (block == posts.end()) return false;
      // Cuts off what came after the block, such as another connection's posts. Posts made before
      // it stay, including those of connections that were served at the same time.
      posts.erase(block + 1, posts.end());
      return true;
    })) << from;
    return posts;
  }

  // The connection's block in the log, as its three parts: the "Connection from: " line, what
  // came (a read error, or "Received: " and the summary), and the "End... " line with its
  // line end. The block closes with the "Listen at port " line.
  std::vector<std::string> LogBlock(const std::vector<Notification>& posts) {
    std::vector<std::string> blocks;
    for (const auto& post : posts) {
      if (post.code == PushLogAdd) blocks.push_back(post.text);
    }
    // More than one block means that the caller did not clear the sink or that several connections
    // were served; the parts would then come from the last one.
    EXPECT_EQ(blocks.size(), 1u);
    if (blocks.empty()) return {};
    const std::string& block = blocks.back();
    const std::string listen = "\r\nListen at port " + std::to_string(port_);
    const std::size_t first_end = block.find("\r\n");
    // Searched from the back, because the summary in the middle part holds text taken from the
    // request and could contain the same words.
    const std::size_t end_line = block.rfind("\r\nEnd... ");
    EXPECT_TRUE(block.ends_with(listen)) << block;
    // A block of another shape is returned whole, as a single element. Callers assert three parts
    // before they index, so they stop there and don't read past the end.
    if (first_end == std::string::npos || end_line == std::string::npos || end_line < first_end ||
        !block.ends_with(listen)) {
      return {block};
    }
    // For "Connection from: A\r\nReceived: 29 Bytes\r\nEnd... T\r\n\r\nListen at port N" the parts
    // are "Connection from: A", "Received: 29 Bytes" and "End... T\r\n". The + 2 steps skip a line
    // end; the last length leaves out only the listen suffix, which begins with the second of the
    // two line ends.
    return {block.substr(0, first_end), block.substr(first_end + 2, end_line - first_end - 2),
            block.substr(end_line + 2, block.size() - listen.size() - end_line - 2)};
  }

  RecordingSink sink_;
  std::shared_ptr<RecordedEvents> events_ = std::make_shared<RecordedEvents>();
  WorkerHandle server_;
  int port_ = 0;
};

// Keeps the order of posting, so callers can compare the result with an exact list and thereby
// also check how many posts there were.
std::vector<std::string> TextsOf(const std::vector<Notification>& posts, komumikacna::NotifyCode code) {
  std::vector<std::string> texts;
  for (const auto& post : posts) {
    if (post.code == code) texts.push_back(post.text);
  }
  return texts;
}

// The code is checked before the payload is read: std::get throws when the variant holds something
// else, so a PushSize post without a PushProgress fails the test.
std::vector<PushProgress> SizesOf(const std::vector<Notification>& posts) {
  std::vector<PushProgress> sizes;
  for (const auto& post : posts) {
    if (post.code == PushSize) sizes.push_back(std::get<PushProgress>(post.payload));
  }
  return sizes;
}

// Follows one GET through everything the server shows for it: the reply, the three parts of the
// log block, the request text, the status line and the size posts.
TEST_F(PushServerTest, CurlGetReceivesTheNoticePageAndTheConnectionCloses) {
  // Drops the "Listen at port " post from SetUp, which LogBlock would otherwise count as a second
  // block.
  sink_.Clear();
  const auto curl = RunCurl({"--include", "http://127.0.0.1:" + std::to_string(port_) + "/"});
  EXPECT_EQ(curl.exit_code, 0);  // a reply without a length ends only when the server closes
  EXPECT_EQ(curl.output, GetReply());

  const auto posts = ServedConnection();
  const auto log = LogBlock(posts);
  const auto last_data = TextsOf(posts, PushLastData);
  ASSERT_EQ(log.size(), 3u);
  const std::string from = "Connection from: 127.0.0.1:";
  const std::size_t stamp = log[0].find("; ");
  ASSERT_TRUE(log[0].starts_with(from) && stamp != std::string::npos) << log[0];
  EXPECT_GT(std::stoi(log[0].substr(from.size(), stamp - from.size())), 0) << log[0];
  EXPECT_TRUE(MatchesPattern(log[0].substr(stamp + 2), "########-######.###")) << log[0];
  ASSERT_EQ(last_data.size(), 1u);
  EXPECT_TRUE(last_data[0].starts_with("GET / HTTP/1.1\r\nHost: 127.0.0.1:")) << last_data[0];
  // A GET has no chunks to decode, so the bytes received and the length of the shown text are the
  // same number.
  EXPECT_EQ(log[1], "Received: " + std::to_string(last_data[0].size()) + " Bytes");
  EXPECT_TRUE(MatchesPattern(log[2], "End... ########-######.###\r\n")) << log[2];
  EXPECT_EQ(TextsOf(posts, StatusText), std::vector<std::string>{"HTTP from: 127.0.0.1"});

  // While reading, the size shows the bytes so far as still arriving; at the end the total.
  const auto sizes = SizesOf(posts);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), (PushProgress{static_cast<std::int64_t>(last_data[0].size()), true}));
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_FALSE(sizes[i].complete) << i;
}

// One push sent by curl. Each header goes out with its own -H; summary is what must follow the
// "Received: " line, empty when no field is found; chunked tells that more bytes arrive than the
// decoded text has.
struct PushCase {
  const char* name;
  std::vector<std::string> headers;
  std::string body;
  std::string summary;
  bool chunked;
};

// The PushServerTest fixture, run once for each PushCase.
class CurlPushTest : public PushServerTest, public testing::WithParamInterface<PushCase> {};

TEST_P(CurlPushTest, IsAnsweredDecodedAndSummarised) {
  const PushCase& push = GetParam();
  sink_.Clear();
  // --data-binary makes curl send a POST with the body unchanged. "Expect:" without a value
  // removes that header, so curl doesn't hold back a body to wait for an interim 100 reply, which
  // would also show up in the output.
  std::vector<std::string> arguments{"--include", "--data-binary", push.body, "-H", "Expect:"};
  for (const std::string& header : push.headers) arguments.insert(arguments.end(), {"-H", header});
  arguments.push_back("http://127.0.0.1:" + std::to_string(port_) + "/push");
  const auto curl = RunCurl(arguments);
  EXPECT_EQ(curl.exit_code, 0);
  // Written out in full instead of calling PostReply, so that a change to the reply's headers is
  // noticed here.
  EXPECT_EQ(curl.output,
            "HTTP/1.1 200 OK\r\nServer: Dazuzer HTTP Server\r\nCache-Control: no-cache, private\r\n"
            "Connection: close\r\n\r\nset FIN\r\n");

  const auto posts = ServedConnection();
  const auto last_data = TextsOf(posts, PushLastData);
  ASSERT_EQ(last_data.size(), 1u);
  const std::string& shown = last_data[0];
  EXPECT_TRUE(shown.starts_with("POST /push HTTP/1.1\r\n")) << shown;
  EXPECT_TRUE(shown.ends_with("\r\n\r\n" + push.body)) << shown;  // decoded: the body whole

  const auto log = LogBlock(posts);
  ASSERT_EQ(log.size(), 3u);
  // The count is that of the decoded text, also for a chunked push. The summary adds a line end
  // only when there is one to show.
  std::string received = "Received: " + std::to_string(shown.size()) + " Bytes";
  if (!push.summary.empty()) received += "\r\n" + push.summary;
  EXPECT_EQ(log[1], received);

  // The size label ends on the bytes that came in: more than the decoded ones when chunked.
  const auto sizes = SizesOf(posts);
  ASSERT_FALSE(sizes.empty());
  // The chunk size lines and the closing zero chunk arrive as bytes but are not in the decoded
  // text, which makes the raw count strictly larger.
  if (push.chunked) {
    EXPECT_GT(sizes.back().bytes, static_cast<std::int64_t>(shown.size()));
  } else {
    EXPECT_EQ(sizes.back().bytes, static_cast<std::int64_t>(shown.size()));
  }
  EXPECT_TRUE(sizes.back().complete);
}

// The expected summaries show the layout: a tab between ID and Key, Device on a line of its own,
// and no Key part when the push has none, as in ChunkedXml. The lambda at the end names each test
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Pushes, CurlPushTest,
    testing::Values(
        PushCase{"Xml",
                 {"Content-Type: text/xml"},
                 "<?xml version=\"1.0\"?><Dazuzer><ID>00:C0:3D:12:34:56</ID><Key>tajne</Key>"
                 "<DeviceName>Web-IO 2x Digital</DeviceName><Input>ON</Input></Dazuzer>",
                 "ID: 00:C0:3D:12:34:56\tKey: tajne\r\nDevice: Web-IO 2x Digital",
                 false},
        PushCase{"Json",
                 {"Content-Type: application/json"},
                 "{\"iostate\": {\"id\": \"00:C0:3D:AB:CD:EF\", \"key\": \"k-17\", "
                 "\"devicename\": \"Dvor Sever\", \"input\": [{\"number\": 0, \"state\": 1}]}}",
                 "ID: 00:C0:3D:AB:CD:EF\tKey: k-17\r\nDevice: Dvor Sever",
                 false},
        PushCase{"ChunkedXml",
                 {"Content-Type: text/xml", "Transfer-Encoding: chunked"},
                 "<Dazuzer><ID>00:C0:3D:00:00:01</ID><DeviceName>Chunky</DeviceName></Dazuzer>",
                 "ID: 00:C0:3D:00:00:01\r\nDevice: Chunky",
                 true},
        PushCase{"GetInTheBodyIsStillAPush",
                 {"Content-Type: text/plain"},
                 "GET / HTTP/1.1 is what this controller would never send",
                 "",
                 false},
        PushCase{"NoneOfTheFields", {"Content-Type: text/plain"}, "input0=1&input1=0", "", false}),
    [](const testing::TestParamInfo<PushCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(PushServerTest, EditedResponseTextEndsTheReply) {
  // Set while the server is already running: the text must be taken up for the next reply without
  // a restart.
  PostResponse.Set("OK\r\n");
  const auto curl = RunCurl({"--include", "--data-binary", "<ID>1</ID>", "-H",
                             "Expect:", "http://127.0.0.1:" + std::to_string(port_) + "/"});
  EXPECT_EQ(curl.exit_code, 0);
  EXPECT_TRUE(curl.output.ends_with("Connection: close\r\n\r\nOK\r\n")) << curl.output;
}

// The owner's outlet gets each push as a record: the sender, the ID and key as the summary
// reads them, and the body as decoded. A GET is no push.
TEST_F(PushServerTest, EachPushReachesTheOutletAsARecord) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/";
  const std::string json = "{\"ID\": \"00:C0:3D:00:12:34\", \"Key\": \"k1\", \"Temp\": 22.5}";
  const std::string xml = "<Data><ID>7</ID><KEY>secret</KEY><Temp>21</Temp></Data>";
  // RunCurl returns only when curl has ended, so the requests go out one after another and the
  // records can be checked by index.
  EXPECT_EQ(RunCurl({"--data-binary", json, "-H", "Expect:", url}).exit_code, 0);
  // Given this header, curl sends the body in chunks, so the record can contain the XML in one
  // piece only if it was decoded first.
  EXPECT_EQ(RunCurl({"--data-binary", xml, "-H", "Transfer-Encoding: chunked", "-H", "Expect:", url})
                .exit_code,
            0);
  EXPECT_EQ(RunCurl({url}).exit_code, 0);
  ASSERT_TRUE(events_->WaitFor(0, 2));
  EXPECT_TRUE(sink_.WaitFor([](const Notification& post) {  // the GET has been served too
    return post.code == PushLastData && post.text.starts_with("GET / ");
  }));
  const std::vector<testing_support::CopiedPush> pushes = events_->Pushes();
  // Checked only after the GET's text has been posted. The GET came last, so two records here mean
  // that it added none.
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].sender, "127.0.0.1");
  EXPECT_EQ(pushes[0].device, "00:C0:3D:00:12:34");
  EXPECT_EQ(pushes[0].key, "k1");
  EXPECT_NE(pushes[0].body.find(json), std::string::npos);
  // The XML push spells the field "KEY" where the JSON one has "Key"; both have to be read as the
  // key.
  EXPECT_EQ(pushes[1].device, "7");
  EXPECT_EQ(pushes[1].key, "secret");
  EXPECT_NE(pushes[1].body.find(xml), std::string::npos);  // the chunks joined
}

// Pins the last place at which "GET" still makes a request a GET. Counted from 1, 199 line feeds
// put the G at position 200, which gets the push reply, and 198 put it at 199, which gets the
// notice page.
TEST_F(PushServerTest, GetAtPosition200GetsThePostReply) {
  const std::string late_get = std::string(199, '\n') + "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(Exchange(port_, late_get), PostReply("set FIN\r\n"));
  const std::string early_get = std::string(198, '\n') + "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(Exchange(port_, early_get), GetReply());
}

TEST_F(PushServerTest, SilentClientGetsReadError10060AfterFiveSecondsAndNoReply) {
  sink_.Clear();
  net::TcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(port_)));
  // Taken after Connect, when the server may already have begun its wait. That is why the lower
  // bound is 4900 ms and not the full 5000.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(sink_.WaitFor(HasLine(PushLogAdd, "Read Error: 10060"), 8s));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms);
  std::string reply;
  // Receive must fail without adding a byte. LastError then tells the close by the server apart
  // from a mere timeout of the 2000 ms.
  EXPECT_FALSE(client.Receive(2000, reply));
  EXPECT_EQ(client.LastError(), net::kErrClosedByPeer);
  EXPECT_EQ(reply, "");
  const auto posts = ServedConnection();
  // Nothing was received, so there is neither a request text nor a size to show; the connection
  // leaves only its log block.
  EXPECT_TRUE(TextsOf(posts, PushLastData).empty());
  EXPECT_TRUE(SizesOf(posts).empty());
}

TEST_F(PushServerTest, ClientThatClosesAtOnceGivesReadError10054) {
  sink_.Clear();
  {
    // The inner scope closes the connection right after it is made, before anything is sent. The
    // server should see this at once and report 10054, not wait for the 10060 of a silent client.
    net::TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(port_)));
  }
  const auto log = LogBlock(ServedConnection());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "Read Error: 10054");
  EXPECT_TRUE(log[2].starts_with("End... "));
}

TEST_F(PushServerTest, DebugLinesNameThePeerAndTheLength) {
  // Set before connecting, so that it holds for the whole connection. TearDown turns it off again
  // after the server has stopped.
  DebugLog = true;
  sink_.Clear();
  net::TcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(port_)));
  const std::string peer = "127.0.0.1:" + std::to_string(client.LocalPort());
  client.SendAll("POST / HTTP/1.1\r\n\r\n<ID>7</ID>");
  client.ShutdownSending();
  const auto posts = ServedConnection();
  // The length is that of the whole request: 19 bytes for "POST / HTTP/1.1" with its two line
  // ends, and 10 for "<ID>7</ID>".
  EXPECT_EQ(TextsOf(posts, LogStamped),
            std::vector<std::string>{"Received from: " + peer + " Length: 29"});
  // The closing line is a debug line too, so it is awaited while DebugLog is still on. TearDown
  // asks for the stop a second time, which does no harm to the test.
  server_.RequestStop();
  EXPECT_TRUE(sink_.WaitFor(IsPost(LogStamped, "HTTP thread stoped")));
}

TEST_F(PushServerTest, StopEndsTheIdleServerPromptlyAndQuietly) {
  sink_.Clear();
  const auto asked = std::chrono::steady_clock::now();
  server_.RequestStop();
  ASSERT_TRUE(sink_.WaitForCode(HttpServerIdle, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_TRUE(sink_.Texts(PushLogAdd).empty());
  const auto posts = sink_.All();
  // With the start posts cleared, the idle post must be the only one: a stop is not reported as an
  // error, nor with a closing log line.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].code, HttpServerIdle);
}

TEST_F(PushServerTest, MisbehavingClientsLeaveTheServerServingWithoutLeakedDescriptors) {
  // Taken while the server is listening and before the first client, so the listening socket is
  // part of the baseline and only sockets of connections can make a difference.
  const int descriptors_before = OpenDescriptorCount();
  const std::string push = "POST / HTTP/1.1\r\n\r\n<ID>1</ID>";
  const std::string reply = PostReply("set FIN\r\n");

  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Exchange(port_, push), reply) << "connection " << i;
    // Empties the sink at 0, 100 and so on up to 900, so that the record doesn't grow with all the
    // connections.
    if (i % 100 == 0) sink_.Clear();
  }

  // A fixed seed gives the same junk in every run, so a failure at "junk 17" can be repeated.
  std::mt19937 random(20240611);
  for (int i = 0; i < 50; ++i) {
    // Between 1 and 150000 bytes: never empty, so that junk[0] exists and there is a request to
    // answer.
    std::string junk(static_cast<std::size_t>(1 + random() % 150000), '\0');
    for (char& c : junk) c = static_cast<char>(random());
    junk[0] = '\x01';  // never a request line starting with GET
    ASSERT_EQ(Exchange(port_, junk), reply) << "junk " << i;
  }

  {
    // Never reads its reply, even a long one, and stays connected while others are served.
    PostResponse.Set(std::string(32767, 'R') + "\r\n");
    net::TcpClient deaf;
    ASSERT_TRUE(deaf.Connect("127.0.0.1", std::to_string(port_)));
    deaf.SendAll(push);
    // Waits for the block of this very client, picked by its port, since blocks of earlier
    // connections are still in the sink. Only then may the response text be changed back, as the
    // long one is meant for this client.
    ServedConnection(deaf.LocalPort());
    PostResponse.Set("set FIN\r\n");
    // The client above is still connected here and has read nothing, and another must get its
    // reply all the same.
    EXPECT_EQ(Exchange(port_, push), reply);
  }

  {
    // Leaves in the middle of its request.
    net::TcpClient leaving;
    ASSERT_TRUE(leaving.Connect("127.0.0.1", std::to_string(port_)));
    // The request breaks off inside a header name, and the end of the scope closes the connection
    // there.
    leaving.SendAll("POST /push HTTP/1.1\r\nContent-Le");
  }
  EXPECT_EQ(Exchange(port_, push), reply);

  // The server closes its side before the client sees the end of the reply; wait for it.
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() == descriptors_before; }))
      << OpenDescriptorCount() << " descriptors open, " << descriptors_before << " before";
}

TEST_F(PushServerTest, ClientThatReadsLateGetsTheWholeReplyThenAnOrderlyEnd) {
  // A raw socket, so that an orderly end (recv gives 0) and a reset (ECONNRESET) differ.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port_));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
  const std::string push = "POST / HTTP/1.1\r\n\r\n<ID>1</ID>";
  // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise SIGPIPE
  // could end the whole test program.
  ASSERT_EQ(::send(fd, push.data(), push.size(), MSG_NOSIGNAL), static_cast<ssize_t>(push.size()));
  // The server answers and closes its side; the client reads only 300 ms after that.
  ASSERT_TRUE(sink_.WaitFor(StartsWith(PushLogAdd, "Connection from: ")));
  std::this_thread::sleep_for(300ms);
  std::string reply;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    reply.append(buffer, static_cast<std::size_t>(got));
  // Saved at once, because the getsockopt and close calls that follow may change errno. It stays 0
  // after an orderly end.
  const int recv_errno = got < 0 ? errno : 0;
  // This system keeps data that came before a reset, and reports the reset only here; a
  // controller's stack may drop that data instead.
  int pending_error = 0;
  socklen_t size = sizeof pending_error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending_error, &size);
  ::close(fd);
  EXPECT_EQ(reply, PostReply("set FIN\r\n"));
  EXPECT_EQ(got, 0) << "the connection ended with: " << std::strerror(recv_errno);
  EXPECT_EQ(pending_error, 0) << "the server reset the connection: "
                              << std::strerror(pending_error);

  // No socket the server left behind keeps it from listening on the same port again.
  server_.RequestStop();
  // The first server must be gone before the second one binds the port. The Clear after it removes
  // the first server's posts, so that the "Listen at port " line awaited below can only be the
  // second's.
  ASSERT_TRUE(sink_.WaitForCode(HttpServerIdle, 5s));
  sink_.Clear();
  // The side that closes a TCP connection first keeps its socket in TIME_WAIT for a while, here on
  // the server's port. Storing the new handle in server_ lets TearDown stop this second server.
  server_ = StartWorker<TPostServerTH>();
  EXPECT_TRUE(sink_.WaitFor(IsPost(PushLogAdd, "Listen at port " + std::to_string(port_))));
}

// ---- requests as controllers send them: the sending side stays open for the reply ---------

// A pause between a request's pieces, shorter than the shortest pause that ends a request
// without framing.
constexpr auto kPieceGap = 300ms;

// Sends the pieces with kPieceGap between them, keeps the sending side open and returns the
// reply, and how long after the last piece it had all come (the server closing).
std::string SendKeptOpen(int port, const std::vector<std::string>& pieces,
                         std::chrono::milliseconds& took) {
  net::TcpClient client;
  EXPECT_TRUE(client.Connect("127.0.0.1", std::to_string(port)));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(kPieceGap);
    client.SendAll(pieces[i]);
  }
  // The clock starts after the last piece, so the gaps between pieces are not in the measured
  // time; the wait for the server's close is.
  const auto sent = std::chrono::steady_clock::now();
  std::string reply;
  // Unlike Exchange, nothing was shut down before this loop, so the server has to find the end of
  // the request by its framing or by a pause.
  while (reply.size() < kMaxReply && client.Receive(5000, reply)) {
  }
  took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               sent);
  return reply;
}

// Builds a body of exactly size bytes, with dots as filling; the 7 is the length of "</root>".
// Body(300, "7") has 16 bytes up to "</ID>", 277 dots and the 7 closing ones. The size must leave
// room for the ID element and the end tag, or resize cuts into the element.
std::string Body(std::size_t size, std::string_view id) {
  std::string body = "<root><ID>" + std::string(id) + "</ID>";
  body.resize(size - 7, '.');
  return body + "</root>";
}

// One request, cut into the pieces in which it is sent. Joined, they are the full request that the
// server must have received; get selects which reply is expected.
struct FramingCase {
  const char* name;
  std::vector<std::string> pieces;
  bool get;
  // Without framing, only the pause after the last piece ends the request: 2000 ms, as the
  // requests here are 200 bytes or longer. With framing, the reply comes at once.
  bool ends_by_pause;
};

// 85 bytes of header and a 300-byte body, 385 in all. The Content-Length and the size given to
// Body have to stay equal, and the cuts of LengthInPieces rely on the total.
const std::string kLengthPush =
    "POST /push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
    "Content-Length: 300\r\n\r\n" +
    Body(300, "7");

// Runs the PushServerTest fixture once for each FramingCase.
class PushFramingTest : public PushServerTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(PushFramingTest, RequestEndsWhereItsFramingSays) {
  const FramingCase& framing = GetParam();
  sink_.Clear();
  std::chrono::milliseconds took{};
  const std::string reply = SendKeptOpen(port_, framing.pieces, took);
  EXPECT_EQ(reply, framing.get ? GetReply() : PostReply("set FIN\r\n"));
  // The limits lie on either side of the pause: 1900 ms allows for timer slack below 2000, and a
  // reply within 1000 ms can't have waited for it.
  if (framing.ends_by_pause) {
    EXPECT_GE(took, 1900ms);
  } else {
    EXPECT_LT(took, 1000ms) << "the server waited for a pause";
  }

  std::string request;
  for (const std::string& piece : framing.pieces) request += piece;
  // Uses the project's own decoder for the expected text. What is tested here is where the server
  // ends the request, while CurlPushTest compares a decoded body with its known text.
  const std::string decoded = DecodeChunked(request);
  const auto posts = ServedConnection();
  EXPECT_EQ(TextsOf(posts, PushLastData), std::vector<std::string>{decoded});
  const auto log = LogBlock(posts);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[1].starts_with("Received: " + std::to_string(decoded.size()) + " Bytes"))
      << log[1];
  ASSERT_FALSE(SizesOf(posts).empty());
  // The size counts the raw bytes of all pieces, with chunk lines and trailer, unlike the decoded
  // size in the log.
  EXPECT_EQ(SizesOf(posts).back(), (PushProgress{static_cast<std::int64_t>(request.size()), true}));
}

// LengthInPieces sends 30, 150, 200 and 5 bytes: the first cut falls inside the Host line, the
// second inside the body. In the chunked case c8 is 200, the size of the Body, and a is 10,
// "<i>1</i>" with its line end; the zero chunk and the trailer follow in the same piece. The last
// case sends the header's end separately, so a GET must wait for it.
INSTANTIATE_TEST_SUITE_P(
    Framings, PushFramingTest,
    testing::Values(
        FramingCase{"LengthInOnePiece", {kLengthPush}, false, false},
        FramingCase{"LengthInPieces",
                    {kLengthPush.substr(0, 30), kLengthPush.substr(30, 150),
                     kLengthPush.substr(180, 200), kLengthPush.substr(380)},
                    false,
                    false},
        FramingCase{"ChunkedWithExtensionsAndTrailer",
                    {"POST /push HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "c8;part=1\r\n" +
                         Body(200, "8") + "\r\n",
                     "a\r\n<i>1</i>\r\n\r\n0;end\r\nX-Checksum: 99\r\n\r\n"},
                    false,
                    false},
        FramingCase{
            "NeitherEndsByThePause", {"POST /push HTTP/1.1\r\n\r\n" + Body(250, "9")}, false, true},
        FramingCase{
            "GetAtTheEndOfItsHeader",
            {"GET /status.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(200, 'a'), "\r\n\r\n"},
            true,
            false}),
    [](const testing::TestParamInfo<FramingCase>& param_info) {
      return std::string(param_info.param.name);
    });

// Announces and sends 4096 bytes more than the server keeps. The request counts as complete at
// kMaxPushBody, the log says so, and the client still gets its whole reply.
TEST_F(PushServerTest, BodyPastTheCutIsCutThereAndStillAnswered) {
  sink_.Clear();
  const std::size_t extra = 4096;
  const std::string header =
      "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxPushBody + extra) + "\r\n\r\n";
  net::TcpClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(port_)));
  ASSERT_TRUE(client.SendAll(header + std::string(kMaxPushBody + extra, 'x')));
  std::string reply;
  while (reply.size() < kMaxReply && client.Receive(5000, reply)) {
  }
  EXPECT_EQ(reply, PostReply("set FIN\r\n"));
  const auto posts = ServedConnection();
  const auto log = LogBlock(posts);
  ASSERT_EQ(log.size(), 3u);
  // The limit applies to the body alone, so the header's bytes are added to it. The message spells
  // out the number, so a new value for kMaxPushBody has to be made here as well.
  EXPECT_EQ(log[1], "Received: " + std::to_string(header.size() + kMaxPushBody) +
                        " Bytes\r\nBody cut at 67108864 Bytes: the rest was not read");
}

// ---- many connections at once ----------------------------------------------------------

TEST_F(PushServerTest, ClientThatSendsNothingDelaysNoOtherReply) {
  sink_.Clear();
  net::TcpClient silent;
  // Connects first and sends nothing. A server that took its clients in turn would sit out the
  // five-second read limit before it came to the next one.
  ASSERT_TRUE(silent.Connect("127.0.0.1", std::to_string(port_)));
  std::chrono::milliseconds took{};
  EXPECT_EQ(SendKeptOpen(port_, {kLengthPush}, took), PostReply("set FIN\r\n"));
  // Well below both the silent client's five seconds and the two-second pause for requests without
  // framing.
  EXPECT_LT(took, 1000ms);
  // The silent client is still being waited for: only the other's block is in the log.
  ASSERT_TRUE(sink_.WaitFor(StartsWith(PushLogAdd, "Connection from: ")));
  const auto blocks = sink_.Texts(PushLogAdd);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].starts_with("Connection from: 127.0.0.1:")) << blocks[0];
  // Makes sure that the single block isn't the silent client's. Its port is followed by ";" so
  // that a longer number doesn't match.
  EXPECT_EQ(blocks[0].find("127.0.0.1:" + std::to_string(silent.LocalPort()) + ";"),
            std::string::npos);
}

TEST_F(PushServerTest, ConnectionsServedTogetherPostOneWholeBlockEach) {
  sink_.Clear();
  constexpr int kClients = 40;
  std::vector<std::thread> clients;
  // Sized in advance, so each thread writes only its own element and the vector never moves while
  // they run; no lock is needed.
  std::vector<std::string> replies(kClients);
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value, since the loop goes on changing it while the threads run.
    clients.emplace_back([&, i] {
      const std::string body = Body(220, "client-" + std::to_string(i));
      const std::string request = "POST / HTTP/1.1\r\nContent-Length: 220\r\n\r\n" + body;
      std::chrono::milliseconds took{};
      // The header has 40 bytes, so the first piece ends with "<root><ID>" and the ID itself comes
      // in the second. The connections are thus open together, each with an incomplete request.
      replies[static_cast<std::size_t>(i)] = SendKeptOpen(
          port_, {request.substr(0, 50), request.substr(50, 100), request.substr(150)}, took);
    });
  }
  // All threads are joined before the replies are read, and before any expectation can fail.
  for (std::thread& client : clients) client.join();
  for (const std::string& reply : replies) EXPECT_EQ(reply, PostReply("set FIN\r\n"));

  std::vector<std::string> blocks;
  ASSERT_TRUE(WaitUntil([&] {
    blocks = sink_.Texts(PushLogAdd);
    return blocks.size() == kClients;
  }));
  std::set<std::string> ids;
  for (const std::string& block : blocks) {
    EXPECT_TRUE(block.starts_with("Connection from: 127.0.0.1:")) << block;
    // Searching from position 1 skips the block's own start; another hit would mean that two
    // connections' lines had been mixed.
    EXPECT_EQ(block.find("Connection from: ", 1), std::string::npos) << block;
    // The text up to "ID: " is 23 characters long: two line ends and "Received: 260 Bytes", 40 of
    // header plus 220 of body. So id + 23 is where the ID line starts, and id + 27 where its value
    // does, such as "client-17".
    const std::size_t id = block.find("\r\nReceived: 260 Bytes\r\nID: client-");
    ASSERT_NE(id, std::string::npos) << block;
    const std::size_t id_end = block.find("\r\n", id + 23);
    ids.insert(block.substr(id + 27, id_end - id - 27));
    EXPECT_EQ(block.substr(id_end, 9), "\r\nEnd... ") << block;
    EXPECT_TRUE(block.ends_with("\r\n\r\nListen at port " + std::to_string(port_))) << block;
  }
  // The set drops duplicates, so 40 entries from 40 blocks mean that each client's ID was logged
  // exactly once.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kClients));
}

// Sockets of this port in CLOSE_WAIT: closed by the client, never by the server.
int CloseWaitCount(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int count = 0;
  char local_port[8];
  // The table writes ports as four upper-case hex digits after the address, so 8080 is looked for
  // as ":1F90".
  std::snprintf(local_port, sizeof local_port, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // Only the local address is compared. Both ends of a loopback connection are in the table, and
    // the client's end has this port as its remote one.
    if (local.ends_with(local_port) && state == "08") ++count;
  }
  return count;
}

TEST_F(PushServerTest, ClientsThatAbortLeaveNoDescriptorBehind) {
  const int descriptors_before = OpenDescriptorCount();
  sink_.Clear();
  constexpr int kBatches = 10;
  constexpr int kPerBatch = 200;
  for (int batch = 0; batch < kBatches; ++batch) {
    // Lives for one batch: at the end of each round its 200 clients are destroyed, which closes
    // their connections.
    std::vector<net::TcpClient> clients(kPerBatch);
    for (int i = 0; i < kPerBatch; ++i) {
      net::TcpClient& client = clients[static_cast<std::size_t>(i)];
      ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(port_))) << client.LastErrorText();
      // Announces 500 bytes but sends four, so the request can't be completed. Every third client
      // sends nothing; together with the reset for even i this gives all four mixtures: silent or
      // partial, reset or orderly.
      if (i % 3 != 0) client.SendAll("POST /push HTTP/1.1\r\nContent-Length: 500\r\n\r\n<ID>");
      if (i % 2 == 0) {
        // SO_LINGER switched on with a time of zero makes close drop unsent data and send a reset.
        const linger reset{1, 0};  // aborts with a reset instead of an orderly end
        ::setsockopt(client.Descriptor(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
    }
  }
  const int total = kBatches * kPerBatch;
  // Each of the 2000 connections must leave one log block, however it ended. Once all are there,
  // the server has dealt with every client and the descriptors can be compared.
  ASSERT_TRUE(
      WaitUntil([&] { return static_cast<int>(sink_.Texts(PushLogAdd).size()) == total; }, 60s))
      << sink_.Texts(PushLogAdd).size() << " of " << total;
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() == descriptors_before; }))
      << OpenDescriptorCount() << " descriptors open, " << descriptors_before << " before";
  EXPECT_EQ(CloseWaitCount(port_), 0);
  std::chrono::milliseconds took{};
  // After all the aborted connections, an ordinary push must still be answered.
  EXPECT_EQ(SendKeptOpen(port_, {kLengthPush}, took), PostReply("set FIN\r\n"));
}

TEST(PushServerStartTest, PortInUseEndsTheServerWithTheListenFailure) {
  RecordingSink sink;
  net::TcpListener occupant;
  ASSERT_TRUE(occupant.Bind("127.0.0.1", "0"));
  // Binding alone may not be enough: Linux lets sockets with SO_REUSEADDR share a port as long as
  // none of them listens.
  ASSERT_TRUE(occupant.Listen());
  ServerPort = occupant.LocalPort();
  const WorkerHandle server = StartWorker<TPostServerTH>();
  ASSERT_TRUE(sink.WaitForCode(HttpServerIdle, 5s));

  const std::string failure = "HTTP Listen failed with error code: 98 : Address already in use";
  const auto posts = sink.All();
  // The exact list shows the order: the start message, the failure in the log, the same text as
  // status, then idle. No "Listen at port " line may appear.
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[0].code, StatusText);
  EXPECT_EQ(posts[0].text, "HTTP Server Start.");
  EXPECT_EQ(posts[1].code, LogStamped);
  EXPECT_EQ(posts[1].text, failure);
  EXPECT_EQ(posts[2].code, StatusText);
  EXPECT_EQ(posts[2].text, failure);
  EXPECT_EQ(posts[3].code, HttpServerIdle);
}

TEST(PushServerStartTest, RefusedPermissionAddsTheHint) {
  {
    net::TcpListener probe;
    // Port 1 is normally reserved for privileged processes. If the bind succeeds, or fails for
    // another reason, the refusal can't be provoked here, and the test is skipped. The inner scope
    // ends the probe before the server tries the same port.
    if (probe.Bind("0.0.0.0", "1") || probe.LastError() != net::kErrPermissionDenied) {
      GTEST_SKIP() << "this process may listen on port 1";
    }
  }
  RecordingSink sink;
  ServerPort = 1;
  // The handle isn't kept, because a server that can't listen ends by itself and needs no stop
  // request.
  StartWorker<TPostServerTH>();
  ASSERT_TRUE(sink.WaitForCode(HttpServerIdle, 5s));
  EXPECT_EQ(sink.Texts(LogStamped),
            std::vector<std::string>{"HTTP Listen failed with error code: 13 : Permission denied"});
  // A limit of 0 ms: the idle post has been seen, so the hint must already be recorded by now.
  EXPECT_TRUE(sink.WaitForCode(PortPermissionDenied, 0ms));
}

}  // namespace
}  // namespace komumikacna
