/*
 * Checks the channel through which threads post codes, text and typed payloads to the main
 * window's sink. Delivery is immediate: a post reaches the sink set at that moment, or is dropped
 * when there is none. The sink is shared by the whole process, so a test has to take its own away
 * before it goes out of scope.
 */
#include "komumikacna/workers/ui_channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.h"

using namespace komumikacna;
using enum NotifyCode;
using testing_support::RecordingSink;

namespace {

class CountingSink : public UiSink {
 public:
  void Deliver(NotifyCode, std::string, Payload) override { ++count; }
  int count = 0;
};

}  // namespace

TEST(UiChannel, PostsWithoutWindowAreDropped) {
  SetMainWindowHandle(nullptr);
  PostUiText("nobody listens", LogStamped);
  PostUiCode(DiscoveryBusy);
  CountingSink sink;
  SetMainWindowHandle(&sink);
  EXPECT_EQ(sink.count, 0);
  PostUiCode(DiscoveryBusy);
  EXPECT_EQ(sink.count, 1);
  SetMainWindowHandle(nullptr);
}

TEST(UiChannel, TextTravelsWholeAndValuesAsTypedPayload) {
  RecordingSink sink;
  // The length keeps the zero byte, which would otherwise end the string at ab.
  const std::string with_zero("ab\0cd", 5);
  PostUiText(with_zero, LogStamped);
  PostUiText("", LogStamped);
  PostUiCode(DataSize, ByteSize{-1500});
  PostUiText("M1", DeviceModel, DeviceRowTicket{7, 3});
  const auto posts = sink.All();
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[0].text, with_zero);
  EXPECT_EQ(posts[0].code, LogStamped);
  EXPECT_EQ(posts[1].text, "");
  EXPECT_EQ(posts[2].code, DataSize);
  EXPECT_EQ(posts[2].payload, Payload(ByteSize{-1500}));
  EXPECT_EQ(posts[3].text, "M1");
  EXPECT_EQ(posts[3].payload, Payload(DeviceRowTicket{7, 3}));
  EXPECT_EQ(posts[0].payload, Payload());
}

TEST(UiChannel, EachThreadsPostsKeepTheirOrder) {
  RecordingSink sink;
  constexpr int kThreads = 4;
  constexpr int kPosts = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // The code carries the thread's number and the payload its counter, so the loop below can
      // follow each thread by itself; how the threads mix is left open.
      for (int i = 0; i < kPosts; ++i) PostUiCode(static_cast<NotifyCode>(1000 + t), ByteSize{i});
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::int64_t> next(kThreads, 0);
  const auto posts = sink.All();
  ASSERT_EQ(posts.size(), static_cast<std::size_t>(kThreads * kPosts));
  for (const auto& post : posts) {
    const auto t = static_cast<std::size_t>(static_cast<int>(post.code) - 1000);
    EXPECT_EQ(std::get<ByteSize>(post.payload).bytes, next[t]++);
  }
}

TEST(UiChannel, DebugLinesOnlyWhileDebugLogIsOn) {
  RecordingSink sink;
  DebugLog = false;
  PostDebugLine("hidden");
  DebugLog = true;
  PostDebugLine("shown");
  // DebugLog is shared with the other tests, so it is switched off again.
  DebugLog = false;
  EXPECT_EQ(sink.Texts(LogStamped), std::vector<std::string>{"shown"});
}
