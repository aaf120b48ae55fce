/*
 * Runs the HTTP GET worker against local sockets and checks the notifications it posts. Each test
 * sets up its RecordingSink before the worker starts and waits for HttpGetIdle, the closing post,
 * before it reads what was recorded. DataSet posts carry the reply so far, DataAdd posts single
 * lines added to it, and DataSize posts the byte count. The last test starts the worker itself in
 * order to pass a smaller bound.
 */
#include "komumikacna/http/http_get_worker.h"

#include <gtest/gtest.h>

#include "komumikacna/http/http_requests.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "scripted_server.h"
#include "test_support.h"

using namespace komumikacna;
using enum NotifyCode;
using namespace std::chrono_literals;
using testing_support::RecordingSink;
using testing_support::ReplyPiece;
using testing_support::ScriptedTcpServer;

namespace {

// On a time-out the ASSERT leaves only this helper, and the calling test goes on to its own
// checks.
void RunRequest(const std::string& port, const std::string& request, RecordingSink& sink) {
  StartWorker<TGetHTTPTH>("127.0.0.1", port, request);
  ASSERT_TRUE(sink.WaitForCode(HttpGetIdle, 30s));
}

}  // namespace

TEST(HttpGetWorker, SendsTheRequestAndShowsTheWholeReply) {
  RecordingSink sink;
  const std::string reply = "HTTP/1.1 200 OK\r\n\r\n<status><FWVER>1.2</FWVER></status>";
  ScriptedTcpServer server({{0ms, reply}});
  RunRequest(server.Port(), StatusXmlRequest("admin", "tupol"), sink);
  EXPECT_EQ(server.Request(), "GET /status.xml?a=admin:tupol HTTP/1.1\r\n\r\n");
  const auto posts = sink.All();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.front().code, HttpGetBusy);
  EXPECT_EQ(posts.back().code, HttpGetIdle);
  const auto shown = sink.Texts(DataSet);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), reply);
  // No reply has this size, so the check below also fails if no DataSize was posted.
  std::int64_t last_size = -1;
  for (const auto& post : posts) {
    if (post.code == DataSize) last_size = std::get<ByteSize>(post.payload).bytes;
  }
  EXPECT_EQ(last_size, static_cast<std::int64_t>(reply.size()));
}

TEST(HttpGetWorker, ConnectFailureAddsALineToTheDataMemo) {
  RecordingSink sink;
  // Bound but never listening: the port stays taken by this socket, and a connection to it is
  // refused, which is error 111 on Linux.
  net::TcpListener probe;
  probe.Bind("127.0.0.1", "0");
  RunRequest(std::to_string(probe.LocalPort()), "GET / HTTP/1.1\r\n\r\n", sink);
  EXPECT_EQ(sink.Texts(DataAdd),
            std::vector<std::string>{"Get connect failed with error code 111 : " +
                                     net::ErrorDescription(111)});
  EXPECT_TRUE(sink.Texts(DataSet).empty());
}

TEST(HttpGetWorker, LargeSlowReplyStreamsCopiesOnlyBelowOneMebibyte) {
  RecordingSink sink;
  constexpr std::size_t kPiece = 128 * 1024;
  std::vector<ReplyPiece> script;
  std::string whole;
  for (int i = 0; i < 16; ++i) {  // 2 MiB in pieces 150 ms apart
    // Each piece has its own letter, 'a' to 'p', so a lost or misplaced piece shows in the final
    // comparison.
    std::string piece(kPiece, static_cast<char>('a' + i));
    whole += piece;
    script.push_back({150ms, piece});
  }
  ScriptedTcpServer server(script);
  RunRequest(server.Port(), "GET /big HTTP/1.1\r\n\r\n", sink);
  const auto shown = sink.Texts(DataSet);
  ASSERT_GE(shown.size(), 2u) << "intermediate copies and the final one";
  // Leaves out the last copy, which is the whole 2 MiB. The limit equals 8 of the 16 pieces.
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) EXPECT_LT(shown[i].size(), 1048576u);
  EXPECT_EQ(shown.back(), whole);
  // The size label follows every receive and ends at the total.
  std::vector<std::int64_t> sizes;
  for (const auto& post : sink.All()) {
    if (post.code == DataSize) sizes.push_back(std::get<ByteSize>(post.payload).bytes);
  }
  ASSERT_FALSE(sizes.empty());
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  EXPECT_EQ(sizes.back(), static_cast<std::int64_t>(whole.size()));
}

TEST(HttpGetWorker, SilentDeviceLeavesOnlyTheStatusLine) {
  RecordingSink sink;
  DebugLog = true;
  ScriptedTcpServer server({}, 5500ms);
  RunRequest(server.Port(), "GET / HTTP/1.1\r\n\r\n", sink);
  // The flag is global, so it is put back for the tests that follow.
  DebugLog = false;
  EXPECT_TRUE(sink.Texts(DataSet).empty());
  EXPECT_TRUE(sink.Texts(DataAdd).empty());
  for (const auto& line : sink.Texts(LogStamped)) {
    // With position 0, rfind only tries the start of the line, so this checks that the line does
    // not begin with the text.
    EXPECT_EQ(line.rfind("Recv error", 0), std::string::npos) << "a time-out is not logged";
  }
}

TEST(HttpGetWorker, AReplyPastTheBoundIsCutThereAndTheMemoSaysSo) {
  // The real bound is 1 GiB; a smaller one shows the same handling without sending that much.
  constexpr std::size_t kBound = 10000;
  // In the first case a single piece of 65536 bytes already passes the bound. In the second, 40
  // pieces of 1000 bytes reach it with the tenth and go on. In the third, 10 times 1000 is exactly
  // 10000, which must not count as cut.
  const struct {
    const char* name;
    std::size_t piece_size;
    int pieces;
    std::chrono::milliseconds every;
    bool cut;
  } cases[] = {
      {"a peer that never pauses", 65536, 64, 0ms, true},
      {"a trickle past the bound", 1000, 40, 20ms, true},
      {"a trickle that ends exactly at the bound", 1000, 10, 20ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    std::vector<ReplyPiece> script;
    std::string stream;
    for (int i = 0; i < c.pieces; ++i) {
      // Wraps after 'z', as the first case has 64 pieces.
      const std::string piece(c.piece_size, static_cast<char>('a' + i % 26));
      script.push_back({c.every, piece});
      stream += piece;
    }
    ScriptedTcpServer server(script);
    StartWorker<TGetHTTPTH>("127.0.0.1", server.Port(), "GET /big HTTP/1.1\r\n\r\n", kBound);
    ASSERT_TRUE(sink.WaitForCode(HttpGetIdle, 30s));
    const auto shown = sink.Texts(DataSet);
    ASSERT_FALSE(shown.empty());
    // For the reply that ends at the bound this is the whole stream.
    EXPECT_EQ(shown.back(), stream.substr(0, kBound));
    const auto added = sink.Texts(DataAdd);
    if (c.cut) {
      EXPECT_EQ(added, std::vector<std::string>{"Reply cut after 10000 bytes"});
      // The line comes after the reply, so it is the memo's last line.
      const auto posts = sink.All();
      // Searches from the end and passes over posts that add no text, such as the size and the
      // idle notice. It always finds one, as `shown` is not empty.
      const auto last_text = std::find_if(
          posts.rbegin(), posts.rend(),
          [](const auto& post) { return post.code == DataSet || post.code == DataAdd; });
      EXPECT_EQ(last_text->code, DataAdd);
    } else {
      EXPECT_TRUE(added.empty());
    }
  }
}
