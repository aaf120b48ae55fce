#include "hlavna/window/notify_queue.h"

#include <gtest/gtest.h>

#include <vector>

using komumikacna::NotifyCode;

TEST(NotifyQueue, OneWakeUpServesEverythingPostedUntilTheWindowSettles) {
  NotifyQueue queue;
  const auto codes = [](const std::deque<Notification>& taken) {
    std::vector<int> out;
    for (const Notification& notification : taken) out.push_back(static_cast<int>(notification.code));
    return out;
  };
  EXPECT_TRUE(queue.Push({NotifyCode{1}, "a", {}, std::nullopt}));
  EXPECT_FALSE(queue.Push({NotifyCode{2}, "b", {}, std::nullopt}));
  EXPECT_EQ(codes(queue.TakeAll()), (std::vector<int>{1, 2}));
  // Posted while the window handles what it took: served by the same wake-up, next turn.
  EXPECT_FALSE(queue.Push({NotifyCode{3}, "c", {}, std::nullopt}));
  EXPECT_TRUE(queue.Settle());
  EXPECT_EQ(codes(queue.TakeAll()), (std::vector<int>{3}));
  EXPECT_FALSE(queue.Settle());
  EXPECT_TRUE(queue.Push({NotifyCode{4}, "d", {}, std::nullopt}));  // the window sleeps: wake it
}
