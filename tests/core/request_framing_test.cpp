// Where a request ends, as its framing says: one table of requests, each scanned whole and
// scanned again as it would arrive a byte at a time (every byte in a buffer of its own size,
// so that a sanitizer sees any read past the end).
#include "komumikacna/http/request_framing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace komumikacna {
namespace {

using Kind = RequestFraming::Kind;

// `kind` and `complete` are separate because a request can have known framing and still lack
// bytes: Length with complete false means that more is to come.
struct FramingCase {
  const char* name;
  std::string request;
  Kind kind;
  bool complete;
  // Where the request ends when complete: the bytes after it are not part of it.
  std::size_t trailing = 0;
};

// It ends with a line end but without the empty line that closes a header, so a case can append
// framing headers first. In NoFraming the appended "\r\n" is that empty line.
const std::string kHeader = "POST /push HTTP/1.1\r\nHost: 10.0.0.5\r\nContent-Type: text/xml\r\n";

// Unknown means that the header has not ended yet, None that its framing gives no usable end.
// Chunk sizes are hexadecimal: "A" announces 10 bytes and "1f" 31. With size 2 and data "abc", the
// c stands where the line end must be, so the kind falls back to None. The 19-digit length would
// fit 64 bits and is refused all the same.
const FramingCase kCases[] = {
    {"LengthWhole", kHeader + "Content-Length: 5\r\n\r\n<a/>\n", Kind::Length, true},
    {"LengthShort", kHeader + "Content-Length: 6\r\n\r\n<a/>\n", Kind::Length, false},
    {"LengthZero", kHeader + "Content-Length: 0\r\n\r\n", Kind::Length, true},
    {"LengthAnyCaseWithBlanks", kHeader + "content-LENGTH: \t 3 \r\n\r\nabc", Kind::Length, true},
    {"LengthBareLineEnds", "POST / HTTP/1.1\nContent-Length: 2\n\nab", Kind::Length, true},
    {"LengthRepeatedSame", kHeader + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab",
     Kind::Length, true},
    {"LengthsDisagree", kHeader + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", Kind::None,
     false},
    {"LengthNotANumber", kHeader + "Content-Length: 2x\r\n\r\nab", Kind::None, false},
    {"LengthNegative", kHeader + "Content-Length: -1\r\n\r\n", Kind::None, false},
    {"LengthTooLong", kHeader + "Content-Length: 1234567890123456789\r\n\r\n", Kind::None, false},
    {"HeaderNotEnded", kHeader + "Content-Length: 5\r\n", Kind::Unknown, false},
    {"EmptyLinesBeforeTheRequestLine", "\r\n\r\n" + kHeader + "Content-Length: 1\r\n\r\nx",
     Kind::Length, true},
    {"OnlyEmptyLines", "\r\n\r\n\n", Kind::Unknown, false},
    {"NoFraming", kHeader + "\r\n<ID>1</ID>", Kind::None, false},
    {"Get", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Get, true},
    {"GetAnyCaseAfterEmptyLines", "\n\nget /status.xml HTTP/1.0\r\n\r\n", Kind::Get, true},
    {"GetHeaderNotEnded", "GET / HTTP/1.1\r\nHost: x\r\n", Kind::Unknown, false},
    {"GetInTheBodyIsNoGet", "POST / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", Kind::None, false},
    {"Chunked",
     kHeader + "Transfer-Encoding: chunked\r\n\r\n4\r\n<a/>\r\nA\r\n0123456789\r\n0\r\n\r\n",
     Kind::Chunked, true},
    {"ChunkedExtensionsAndTrailer",
     kHeader +
         "Transfer-Encoding: gzip, Chunked\r\n\r\n"
         "4;name=\"v;1\"\r\n<a/>\r\n1f ; x=y\r\n" +
         std::string(31, 'b') + "\r\n000;last\r\nX-Checksum: 1234\r\nX-Other: 5\r\n\r\n",
     Kind::Chunked, true},
    {"ChunkedWithLengthTakesTheChunks",
     kHeader + "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
     Kind::Chunked, true},
    {"ChunkedBareLineEnds", "POST / HTTP/1.1\nTransfer-Encoding: chunked\n\n2\nab\n0\n\n",
     Kind::Chunked, true},
    {"ChunkedWithoutItsTrailerEnd", kHeader + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n",
     Kind::Chunked, false},
    {"ChunkedInTheMiddleOfAChunk", kHeader + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc",
     Kind::Chunked, false},
    {"ChunkSizeNotHex", kHeader + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
     Kind::None, false},
    {"ChunkDataLongerThanItsSize",
     kHeader + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", Kind::None, false},
    {"ChunkSizeTooLarge", kHeader + "Transfer-Encoding: chunked\r\n\r\n1000000000000000\r\n",
     Kind::None, false},
    {"ChunkSizeLineTooLong",
     kHeader + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(kMaxFramingLine, 'e'),
     Kind::None, false},
    {"EncodingNotChunkedLast", kHeader + "Transfer-Encoding: chunked, gzip\r\n\r\nabc", Kind::None,
     false},
    {"MoreAfterTheEnd", kHeader + "Content-Length: 2\r\n\r\nabPOST", Kind::Length, true, 4},
};

class RequestFramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(RequestFramingTest, WholeAndByteByByte) {
  const FramingCase& c = GetParam();
  // Without an earlier result the scan starts from the first byte; this is the outcome which the
  // stepwise scan has to reach as well.
  const RequestFraming whole = ScanRequest(c.request);
  EXPECT_EQ(whole.kind, c.kind);
  EXPECT_EQ(whole.complete, c.complete);

  RequestFraming scan;
  std::size_t complete_at = 0;
  for (std::size_t size = 0; size <= c.request.size(); ++size) {
    // A new buffer for every size also means that the result carried over cannot rely on pointers
    // into the previous one.
    const auto exact = std::make_unique<char[]>(size);
    c.request.copy(exact.get(), size);
    // The previous result goes back in, so a scan may resume where the last one stopped. It must
    // be the result for a shorter part of the same request.
    scan = ScanRequest(std::string_view(exact.get(), size), scan);
    // The first size that completes is kept. Zero can stand for "not yet" because no request is
    // complete with no bytes.
    if (scan.complete && complete_at == 0) complete_at = size;
  }
  EXPECT_EQ(scan.kind, c.kind);
  EXPECT_EQ(scan.complete, c.complete);
  if (c.complete) {
    // Ending early would cut off the body, ending late would leave the sender waiting. In
    // MoreAfterTheEnd the four bytes of "POST" follow the body, so the scan completes 4 bytes
    // before the end of the data.
    EXPECT_EQ(complete_at, c.request.size() - c.trailing) << "ends at its last byte, not before";
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestFramingTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FramingCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(RequestFramingTest, BodyStartsAfterTheHeadersEmptyLine) {
  const std::string request = "\r\n" + kHeader + "Content-Length: 3\r\n\r\nabc";
  // The offset counts from the first received byte, so the empty line before the request line is
  // included; the three bytes from there on are "abc".
  EXPECT_EQ(ScanRequest(request).body_start, request.size() - 3);
}

}  // namespace
}  // namespace komumikacna
