// What the push server makes of a received request: the summary fields, the GET rule and
// the exact bytes of its two replies.
#include "komumikacna/http/push_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace komumikacna {
namespace {

using namespace std::string_literals;

// `decoded` is the whole received text, header included, because the fields are searched for
// anywhere in it. `summary` is the exact expected output with its separators.
struct SummaryCase {
  const char* name;
  std::string decoded;
  std::string summary;
};

// Each label carries its own separator: "ID: ", then "\tKey: ", then "\r\nDevice: ". A missing
// field takes its separator with it, so a push with nothing but a key gives a summary that starts
// with a tab.
class PushSummaryTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(PushSummaryTest, GivesTheFieldsInOrder) {
  // An XML field appears once its closing tag is found, even if the value comes out empty; an
  // opening tag alone gives nothing. A JSON field appears once its quoted name and colon are
  // found, and stays empty when no quote followed by a comma ends the value.
  EXPECT_EQ(PushSummary(GetParam().decoded), GetParam().summary);
}

const std::string kXmlPush =
    "POST /push HTTP/1.1\r\nHost: 10.0.0.1:1080\r\nContent-Type: text/xml\r\n\r\n"
    "<?xml version=\"1.0\"?><Dazuzer><ID>00:C0:3D:12:34:56</ID><Key>tajne</Key>"
    "<DeviceName>Web-IO 2x Digital</DeviceName><Input number=\"0\">ON</Input></Dazuzer>";

const std::string kJsonPush =
    "POST /push HTTP/1.1\r\nContent-Type: application/json\r\n\r\n"
    "{\"iostate\": {\"id\": \"00:C0:3D:AB:CD:EF\", \"key\": \"k-17\", "
    "\"devicename\": \"Dvor Sever\", \"input\": [{\"number\": 0, \"state\": 1}]}}";

// Positions in the tag cases count from 1. In "abcdef</ID>" the closing tag is at b = 7, so 7 - 4
// = 3 bytes from position 4 give "def". A JSON value starts a fixed distance after its name: in
// "id":"abc", that distance includes a blank which is not there, so the first letter is lost and
// "bc" remains; with two blanks the opening quote is taken as part of the value.
INSTANTIATE_TEST_SUITE_P(
    Pushes, PushSummaryTest,
    testing::Values(
        SummaryCase{"Xml", kXmlPush, "ID: 00:C0:3D:12:34:56\tKey: tajne\r\nDevice: Web-IO 2x Digital"},
        SummaryCase{"Json", kJsonPush, "ID: 00:C0:3D:AB:CD:EF\tKey: k-17\r\nDevice: Dvor Sever"},
        SummaryCase{"TagsInAnyCaseValuesInTheirOwn", "<id>aB</Id><kEY>cD</KEY><devicename>eF</DEVICENAME>",
                    "ID: aB\tKey: cD\r\nDevice: eF"},
        SummaryCase{"JsonNamesInAnyCase", "\"Id\": \"x\", \"KEY\": \"y\", \"DeviceName\": \"z\",",
                    "ID: x\tKey: y\r\nDevice: z"},
        SummaryCase{"None", "POST / HTTP/1.1\r\nHost: a\r\n\r\n<Other>1</Other>", ""},
        SummaryCase{"Empty", "", ""},
        SummaryCase{"OnlyKey", "<key>k</key>", "\tKey: k"},
        SummaryCase{"OnlyDeviceName", "<DeviceName>d</DeviceName>", "\r\nDevice: d"},
        SummaryCase{"FirstOccurrenceCounts", "<ID>1</ID><ID>2</ID>", "ID: 1"},
        SummaryCase{"OpeningTagWithoutClosingTag", "<ID>abc<Key>k</Key>", "\tKey: k"},
        // Without an opening tag a is 0: the value is the b - 4 bytes from position 4.
        SummaryCase{"ClosingTagWithoutOpeningTag", "abcdef</ID>", "ID: def"},
        SummaryCase{"ClosingTagBeforeOpeningTag", "</ID><ID>v", "ID: "},
        SummaryCase{"EmptyElements", "<ID></ID><KEY></KEY><DEVICENAME></DEVICENAME>",
                    "ID: \tKey: \r\nDevice: "},
        SummaryCase{"JsonIdReplacesXmlId", "<ID>x</ID>\"id\": \"y\",", "ID: y"},
        SummaryCase{"XmlAndJsonKeyBothShown", "<KEY>a</KEY>\"key\": \"b\",", "\tKey: a\tKey: b"},
        SummaryCase{"XmlAndJsonDeviceBothShown", "<DeviceName>a</DeviceName>\"devicename\": \"b\",",
                    "\r\nDevice: a\r\nDevice: b"},
        // The JSON rule expects exactly one blank after the colon; without it the cut is off by one.
        SummaryCase{"JsonWithoutBlank", "\"id\":\"abc\",", "ID: bc"},
        SummaryCase{"JsonWithTwoBlanks", "\"id\":  \"abc\",", "ID: \"abc"},
        SummaryCase{"JsonLastMemberHasNoComma", "{\"devicename\": \"X\"}", "\r\nDevice: "},
        SummaryCase{"JsonCommaFoundFurtherOn", "{\"id\": \"a\"}, {\"b\": \"c\",", "ID: a\"}, {\"b\": \"c"},
        SummaryCase{"JsonNameAtTheEnd", "\"id\":", "ID: "},
        SummaryCase{"JsonValueCutByTheEnd", "\"key\": \"abc", "\tKey: "},
        SummaryCase{"LongerNamesDoNotMatch", "<IDENT>a</IDENT>\"DeviceID\": \"b\",", ""},
        SummaryCase{"ControlBytesLeaveTheValues", "<ID>a\tb\r\nc\x1e\x1f\x7f\xc3\xa9</ID>"s,
                    "ID: abc\x1f\x7f\xc3\xa9"},
        SummaryCase{"ZeroBytesLeaveTheValues", "<KEY>a\0b</KEY>"s, "\tKey: ab"}),
    [](const testing::TestParamInfo<SummaryCase>& param_info) {
      // GoogleTest builds the test's name from this text, so every case needs a unique name of
      // letters, digits or underscores.
      return std::string(param_info.param.name);
    });

TEST(PushSummaryCutsTest, EveryTruncationOfAPushStaysInRange) {
  // Each prefix in a buffer of its own size, so a sanitizer build sees any over-read.
  for (const std::string& push : {kXmlPush, kJsonPush}) {
    // The bounds take in length 0 and the whole push, so tags, names and values are each cut at
    // every byte, the final one included.
    for (std::size_t length = 0; length <= push.size(); ++length) {
      const std::string prefix = push.substr(0, length);
      const std::string summary = PushSummary(prefix);
      // The values come out of the input, so the summary can outgrow it by no more than its
      // labels: 4 for one ID, 2 x 6 for two keys and 2 x 10 for two devices make 36, which is
      // within the 40 allowed.
      EXPECT_LE(summary.size(), prefix.size() + 40) << length;
    }
  }
}

TEST(StripControlCharsTest, DropsBytesUpTo30AndKeepsTheRest) {
  std::string every_byte;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  // Afterwards each byte stands at the index equal to its value.
  for (int value = 0; value < 256; ++value) every_byte += static_cast<char>(value);
  // Index and value agree, so substr(31) is exactly the bytes 31 to 255. The limit lies between 30
  // and 31: 0x1f is kept although ASCII counts it as a control character.
  EXPECT_EQ(StripControlChars(every_byte), every_byte.substr(31));
  EXPECT_EQ(StripControlChars("\x1e"), "");
  EXPECT_EQ(StripControlChars("\x1f"), "\x1f");
}

struct GetRuleCase {
  const char* name;
  std::string received;
  bool is_get;
};

// Leading CR and LF bytes are passed over before the method is looked at, but a leading blank or
// tab is not. GET must come next, in any case, with a blank behind it.
class GetRuleTest : public testing::TestWithParam<GetRuleCase> {};

TEST_P(GetRuleTest, OnlyARequestLineStartingWithGetCounts) {
  EXPECT_EQ(IsGetRequest(GetParam().received), GetParam().is_get);
}

// Position counts from 1: after 198 line feeds GET stands at 199 and counts, after 199 it stands
// at 200 and no longer does. Later occurrences in the path, a header or the body do not make a
// POST a GET.
INSTANTIATE_TEST_SUITE_P(
    Requests, GetRuleTest,
    testing::Values(
        GetRuleCase{"Get", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
        GetRuleCase{"LowerCase", "get /status.xml HTTP/1.0\r\n", true},
        GetRuleCase{"MixedCase", "gEt /", true},
        GetRuleCase{"OnlyTheMethodYet", "GET ", true},
        GetRuleCase{"AfterEmptyLines", "\r\n\r\nGET / HTTP/1.1\r\n", true},
        GetRuleCase{"AfterBareLineFeeds", "\n\nGET /", true},
        GetRuleCase{"AtPosition199", std::string(198, '\n') + "GET / HTTP/1.1", true},
        GetRuleCase{"AtPosition200", std::string(199, '\n') + "GET / HTTP/1.1", false},
        GetRuleCase{"AtPosition400", std::string(399, '\n') + "GET / HTTP/1.1", false},
        GetRuleCase{"Post", "POST / HTTP/1.1\r\n\r\n<ID>1</ID>", false},
        GetRuleCase{"InThePath", "POST /GET HTTP/1.1\r\n", false},
        GetRuleCase{"InThePathWithBlank", "POST /target GET HTTP/1.1\r\n", false},
        GetRuleCase{"InAHeader", "POST / HTTP/1.1\r\nX-Note: GET this\r\n\r\n", false},
        GetRuleCase{"InTheBody", "POST / HTTP/1.1\r\n\r\nGET /status.xml", false},
        GetRuleCase{"NoBlankAfterGet", "GET", false},
        GetRuleCase{"GetFollowedByALetter", "GETX / HTTP/1.1", false},
        GetRuleCase{"LeadingBlank", " GET / HTTP/1.1", false},
        GetRuleCase{"LeadingTab", "\tGET / HTTP/1.1", false},
        GetRuleCase{"OnlyEmptyLines", "\r\n\r\n", false},
        GetRuleCase{"Empty", "", false}),
    [](const testing::TestParamInfo<GetRuleCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(ReceivedLineTest, CountFollowedByTheSummaryOnItsOwnLine) {
  // An empty summary adds no line break, so the line ends right after "Bytes".
  EXPECT_EQ(ReceivedLine(0, ""), "Received: 0 Bytes");
  EXPECT_EQ(ReceivedLine(1234, ""), "Received: 1234 Bytes");
  EXPECT_EQ(ReceivedLine(57, "ID: a\tKey: b\r\nDevice: c"),
            "Received: 57 Bytes\r\nID: a\tKey: b\r\nDevice: c");
  // The line break belongs to this function, not to the summary. A summary starting with a tab
  // keeps it, so the key is indented on the second line.
  EXPECT_EQ(ReceivedLine(9, "\tKey: b"), "Received: 9 Bytes\r\n\tKey: b");
}

TEST(RepliesTest, PostReplyIsTheFixedHeadersAndTheResponseTextAsIs) {
  const std::string headers =
      "HTTP/1.1 200 OK\r\nServer: Dazuzer HTTP Server\r\nCache-Control: no-cache, private\r\n"
      "Connection: close\r\n\r\n";
  // The headers name no Content-Length; with "Connection: close" it is the closing of the
  // connection that tells the client where the text ends.
  EXPECT_EQ(PostReply("set FIN\r\n"), headers + "set FIN\r\n");
  EXPECT_EQ(PostReply("OK\r\n"), headers + "OK\r\n");
  EXPECT_EQ(PostReply(""), headers);
  // The s suffix keeps the zero byte in the literal; as a plain C string it would end after "a"
  // and the case would test nothing about embedded zeros.
  EXPECT_EQ(PostReply("a\0b"s), headers + "a\0b"s);
}

TEST(RepliesTest, GetReplyIsTheNoticePageOnOneLine) {
  const std::string headers =
      "HTTP/1.1 200 OK\r\nServer: Dazuzer HTTP Server\r\nContent-type: text/html\r\n"
      "Connection: close\r\n\r\n";
  const std::string page =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
      "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\">"
      "<title>Notice</title><style type=\"text/css\">.vystredene {position:fixed;top:45%;"
      "left:30%;width:40%;font-family:sans-serif;font-size:14pt;color:#412a7c;line-height:1.5em;"
      "text-align: center;}body {background-color:#e0e0e0;}</style></head><body>"
      "<div class=\"vystredene\">I am not here for your GET!<br>You have to POST data to me!<br>"
      "</div></body></html>";
  // The page is followed by an empty line that is part of the body, so a change to the page text
  // must leave these four bytes in place.
  EXPECT_EQ(GetReply(), headers + page + "\r\n\r\n");
  // This checks the expected text itself: a line break slipped into the literals above would
  // otherwise go unnoticed if the reply had the same one.
  EXPECT_EQ(page.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace komumikacna
