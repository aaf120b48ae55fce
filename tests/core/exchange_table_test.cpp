// The poller's table of polls under way: each found by its descriptor after others came and
// went around it, and after it connected anew on another one.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "komumikacna/watch/exchange_table.h"

namespace {

using komumikacna::watch::ExchangeTable;
using komumikacna::watch::PollExchange;
using komumikacna::watch::PollTime;

// A poll with no socket behind it: its descriptor is a plain number that the test picks and can
// change, and the rest are fixed answers.
class FakeExchange final : public PollExchange {
 public:
  explicit FakeExchange(int descriptor) : descriptor_(descriptor) {}
  int Descriptor() const override { return descriptor_; }
  short Events() const override { return 0; }
  std::optional<PollTime> Deadline() const override { return std::nullopt; }
  bool Ready(short, PollTime) override { return false; }
  bool Expire(PollTime) override { return false; }
  // Changes the number without telling the table, which must then be told through Moved.
  void Reconnect(int descriptor) { descriptor_ = descriptor; }

 private:
  int descriptor_;
};

// Collects into a set because removals may reorder the table.
std::set<int> Walked(const ExchangeTable& table) {
  std::set<int> walked;
  table.ForEach([&walked](int descriptor, const PollExchange& exchange) {
    EXPECT_EQ(descriptor, exchange.Descriptor());
    walked.insert(descriptor);
  });
  return walked;
}

TEST(ExchangeTable, FindsEachByItsDescriptorWhileOthersComeAndGo) {
  ExchangeTable table;
  for (int descriptor : {3, 9, 5, 12}) table.Add(std::make_unique<FakeExchange>(descriptor));
  table.Remove(3);  // the last one takes its place
  EXPECT_EQ(table.Find(3), nullptr);
  ASSERT_NE(table.Find(12), nullptr);
  EXPECT_EQ(table.Find(12)->Descriptor(), 12);
  EXPECT_EQ(Walked(table), (std::set<int>{5, 9, 12}));

  // The table still owns the object, so this pointer must not be used once the entry is removed.
  auto* moving = static_cast<FakeExchange*>(table.Find(9));
  moving->Reconnect(40);
  // Takes the old descriptor, as the exchange itself already reports the new one, 40.
  table.Moved(9);
  EXPECT_EQ(table.Find(9), nullptr);
  EXPECT_EQ(table.Find(40), moving);

  // Drops 5 and also 40, the entry that moved.
  table.RemoveIf([](const PollExchange& exchange) { return exchange.Descriptor() != 12; });
  EXPECT_EQ(Walked(table), (std::set<int>{12}));
  EXPECT_EQ(table.Find(5), nullptr);
  EXPECT_EQ(table.Find(40), nullptr);
  EXPECT_EQ(table.Find(12)->Descriptor(), 12);
  // Numbers outside the range in use must give null too.
  EXPECT_EQ(table.Find(-1), nullptr);
  EXPECT_EQ(table.Find(1000), nullptr);
}

}  // namespace
