/*
 * Runs TCPExchange against a scripted loopback server and checks the reply it collects, when it
 * stops and what it reports. A reply ends when the peer falls silent or closes, or when a byte or
 * time bound is reached. Status and log texts reach the tests through a RecordingSink, which is
 * created before the exchange; the log tests also switch the global DebugLog on and must switch it
 * off again for the tests that follow. Address splitting and chunked decoding are tested on plain
 * strings, without a server.
 */
#include "komumikacna/tcp_exchange.h"

#include <gtest/gtest.h>

#include "komumikacna/http/chunked.h"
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

// Bounds the exchanges below never reach.
constexpr ReplyBounds kRoomy{65536, 10000};

// A loopback port with nothing listening on it.
std::string ClosedPort() {
  // The system picks a free port for "0". The listener closes when the function returns, after the
  // port number has been copied into the result.
  net::TcpListener probe;
  probe.Bind("127.0.0.1", "0");
  return std::to_string(probe.LocalPort());
}

}  // namespace

TEST(TCPExchange, RefusedConnectionShowsTheFailureInTheStatusBar) {
  RecordingSink sink;
  EXPECT_EQ(TCPExchange("127.0.0.1", ClosedPort(), 1000, "x", kRoomy), "");
  const auto status = sink.Texts(StatusText);
  ASSERT_EQ(status.size(), 1u);
  // 111 is ECONNREFUSED on Linux, so the expected text is tied to that platform.
  EXPECT_EQ(status[0], "TCP connect failed with error code 111 : " + net::ErrorDescription(111));
}

TEST(TCPExchange, SilentPeerGivesEmptyReplyAndNoRecvError) {
  RecordingSink sink;
  DebugLog = true;
  // The server sends nothing but keeps the connection open for 1500 ms, so the exchange meets
  // silence and not a close, which the next test covers.
  ScriptedTcpServer server({}, 1500ms);
  EXPECT_EQ(TCPExchange("127.0.0.1", server.Port(), 1000, "hello", kRoomy), "");
  DebugLog = false;
  EXPECT_EQ(server.Request(), "hello");
  // rfind with position 0 matches only at the very start, so this says that no log line begins
  // with "Recv error: ".
  for (const auto& line : sink.Texts(LogStamped))
    EXPECT_EQ(line.rfind("Recv error: ", 0), std::string::npos);
  const auto lines = sink.Texts(LogStamped);
  // Guards the indexing below. Only the first two and last two lines are fixed; those between may
  // vary.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "TCP send to: 127.0.0.1 " + server.Port());
  EXPECT_EQ(lines[1], "TCP Send status: 0");
  EXPECT_EQ(lines[lines.size() - 2], "TCP Free");
  EXPECT_EQ(lines.back(), "TCP End");
}

TEST(TCPExchange, PeerClosingAtOnceLogsRecvError10054) {
  RecordingSink sink;
  DebugLog = true;
  ScriptedTcpServer server({});
  EXPECT_EQ(TCPExchange("127.0.0.1", server.Port(), 1000, "x", kRoomy), "");
  DebugLog = false;
  const auto lines = sink.Texts(LogStamped);
  // An orderly close by the peer is logged under 10054, the Winsock number for a reset connection,
  // whatever the platform's own error numbers are.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Recv error: 10054" + net::ErrorDescription(net::kErrClosedByPeer)),
            lines.end());
}

TEST(TCPExchange, CollectsPiecesUntilSilenceOf100ms) {
  {
    // Gaps of 50 ms stay under the 100 ms of silence, so all three pieces join. The server lingers
    // for 300 ms, so that silence ends the reply before the close does.
    ScriptedTcpServer server({{0ms, "one "}, {50ms, "two "}, {50ms, "three"}}, 300ms);
    EXPECT_EQ(TCPExchange("127.0.0.1", server.Port(), 1000, "q", kRoomy), "one two three");
  }
  {
    // The 150 ms gap is longer than the allowed silence, so the exchange has returned before
    // "late" is sent.
    ScriptedTcpServer server({{0ms, "first"}, {150ms, "late"}}, 100ms);
    EXPECT_EQ(TCPExchange("127.0.0.1", server.Port(), 1000, "q", kRoomy), "first");
  }
}

TEST(TCPExchange, PastItsBoundsAReplyEndsAsIfThePeerHadPaused) {
  // A peer that never pauses, in large pieces and trickling: the exchange ends at the byte
  // bound or the time bound, keeping what came, and the rest of the stream is left unread.
  const struct {
    const char* name;
    std::size_t piece_size;
    std::chrono::milliseconds every;
    ReplyBounds bounds;
    // A first piece of 4096 bytes already exceeds the 260 allowed, so exactly 260 are kept. The
    // trickle would need 87 pieces, about 1740 ms, to reach 260 bytes, so its 500 ms bound comes
    // first: about 25 pieces or 75 bytes, with 30 to 120 accepted to allow for scheduling.
    std::size_t shortest, longest;  // of the reply kept
  } cases[] = {
      {"large pieces hit the byte bound", 4096, 10ms, {260, 1000}, 260, 260},
      // Pieces 20 ms apart stay well inside the 100 ms of silence that ends a reply, even on
      // a busy machine.
      {"a trickle hits the time bound", 3, 20ms, {260, 500}, 3 * 10, 3 * 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ReplyPiece> script;
    std::string stream;
    for (int i = 0; i < 100; ++i) {
      // The letter changes from piece to piece, so a lost or repeated piece shows up in the prefix
      // comparison below.
      const std::string piece(c.piece_size, static_cast<char>('a' + i % 26));
      script.push_back({c.every, piece});
      stream += piece;
    }
    ScriptedTcpServer server(script);
    const auto started = std::chrono::steady_clock::now();
    const std::string reply = TCPExchange("127.0.0.1", server.Port(), 1000, "q", c.bounds);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(reply.size(), c.shortest);
    EXPECT_LE(reply.size(), c.longest);
    EXPECT_EQ(reply, stream.substr(0, reply.size()));
    // The trickle's script lasts 100 * 20 ms = 2 s, beyond the 1.3 s allowed here, so reading it
    // to the end would fail.
    EXPECT_LT(took, std::chrono::milliseconds(c.bounds.max_collect_ms) + 800ms);
  }
}

TEST(SplitAddress, HostAndPort) {
  // The port is "80" only if no colon follows the host. Once there is one, the digits after it are
  // taken, even if there are none, so "://dev1:" gives an empty port. The host ends at the first
  // colon after any "://", as "://h:12:34" shows.
  const struct {
    const char* address;
    const char* host;
    const char* port;
  } cases[] = {
      {"://192.168.1.2", "192.168.1.2", "80"},
      {"http://192.168.1.2:8080/x", "192.168.1.2", "8080"},
      {"://dev1:", "dev1", ""},
      {"://dev1:80/a1", "dev1", "80"},  // the port ends at the first non-digit
      {"://dev1:-8\b0", "dev1", ""},
      {"://h:12:34", "h", "12"},
      {"", "", "80"},
      {"plainhost:81", "plainhost", "81"},
  };
  for (const auto& c : cases) {
    const DeviceEndpoint endpoint = SplitAddress(c.address);
    EXPECT_EQ(endpoint.DeviceHost, c.host) << c.address;
    EXPECT_EQ(endpoint.DevicePort, c.port) << c.address;
  }
}

TEST(DecodeChunked, Cases) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Decoding needs a blank line and the word "chunked" before it, in any case and under any header
  // name. The head is kept as it is. Sizes are hexadecimal, so 1a means 26 bytes. 7fffffff is the
  // largest accepted and yields whatever data is there, while 80000000 or a malformed size line
  // ends the decoding.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"no separator chunked", "no separator chunked"},
      {"HTTP/1.1 200 OK\r\n\r\n5\r\nHello\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK\r\n\r\n5\r\nHello\r\n0\r\n\r\n"},  // not chunked: unchanged
      {head + "5\r\nHello\r\n0\r\n\r\n", head + "Hello"},
      {"X-A: ChUnKeD\r\n\r\n5\r\nHello\r\n0\r\n\r\n", "X-A: ChUnKeD\r\n\r\nHello"},
      {head + "1a\r\n" + std::string(26, 'x') + "\r\n0\r\n\r\n", head + std::string(26, 'x')},
      {head + "1A\r\n" + std::string(26, 'y') + "\r\n0\r\n\r\n", head + std::string(26, 'y')},
      {head + "5;x=y\r\nHello\r\n0\r\n\r\n", head},  // an extension stops the decoding
      {head + "5\r\nHel", head + "Hel"},             // cut inside a chunk
      {head + "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\ntrailer", head + "abcdefg"},
      {head + "80000000\r\nx", head},  // larger than a signed 32-bit size
      {head + "7fffffff\r\nxyz", head + "xyz"},
      {head + "ffffffffff\r\nx", head},  // ten digits, still too large
      {head + "-5\r\nHello\r\n", head},
      {head, head},
      {head + "5", head},
      {head + "5\r", head},
      {head + "2\r\nab", head + "ab"},
      {head + "2\r\nab\r\n3\r\ncd", head + "abcd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeChunked(c.in), c.out) << c.in;
    // As the message arrives: every separator, size line and chunk split between pieces.
    for (std::size_t piece = 1; piece <= 4; ++piece) {
      // Each piece size needs a fresh stream, because it carries its position from one Add to the
      // next. No closing call follows, so Add must pass on text as it comes, even when no
      // separator ever arrives.
      ChunkedStream stream;
      std::string out;
      for (std::size_t at = 0; at < c.in.size(); at += piece) {
        stream.Add(std::string_view(c.in).substr(at, piece), out);
      }
      EXPECT_EQ(out, c.out) << c.in << " in pieces of " << piece;
    }
  }
}

TEST(DecodeChunked, EveryTruncationStaysInBounds) {
  const std::string message =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n";
  for (std::size_t n = 0; n <= message.size(); ++n) {
    // A heap block of exactly n bytes with no terminator, so that a memory checker can notice a
    // read past the end. A view into message would hide it, as more text follows there.
    const auto exact = std::make_unique<char[]>(n);
    std::copy_n(message.data(), n, exact.get());
    const std::string out = DecodeChunked(std::string_view(exact.get(), n));
    // Decoding only drops size lines and line ends, so the result cannot be longer than its input.
    EXPECT_LE(out.size(), n);
  }
}
