// Channel subscriptions and broadcasts: the order in which subscribers are reached, links freed
// and channels released while a broadcast runs, nested broadcasts, sends to a list, and state
// changes that natives make to a dispatched subscriber.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::test {
namespace {

using script::ChannelTable;
using script::kChainEnd;
using tools::ScriptAssembler;

constexpr uint32_t kChannel = 7;
constexpr uint32_t kOtherChannel = 8;
constexpr uint8_t kFired = 1;  // the state that a subscription runs

// Each subscriber is a scripted object known by a small tag. Its fired state records the tag and
// then runs the shared hook, so records() gives the order of dispatch and the hook lets a test act
// in the middle of a broadcast.
class ChannelBroadcastTest : public ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    table_ = script::ChannelTableCreate();
    ASSERT_NE(table_, 0u);
    *script::g_channel_table = table_;
    // Both channels are declared by writing their fields, with no parameter block. Subscribing
    // needs the declared flag, and the head has to be kChainEnd because a head of 0 would name
    // link 0.
    for (const uint32_t ch : {kChannel, kOtherChannel}) {
      T().channels[ch].channel_flags = script::ChannelFlags::kDeclared;
      T().channels[ch].link_head = kChainEnd;
    }
    // The script frame job's reset of the depths.
    T().broadcast_depth = -1;
    // A depth is the index of the innermost level in use, so -1 means none and the first broadcast
    // runs at level 0.
    T().dispatch_depth = -1;
  }
  ChannelTable& T() { return At<ChannelTable>(table_); }

  // An object whose fired state records tag and runs the hook; entry 0 idles in state 0.
  ScriptedObject NewSubscriber(uint16_t tag) {
    // The order given to NewScripted makes idle state 0 and fired state 1, which is kFired.
    // Recording comes before the hook, so a subscriber's tag stands ahead of those from a
    // broadcast that its hook starts.
    ScriptAssembler idle, fired;
    idle.FunctionHead(0);
    End(idle, 0);
    fired.FunctionHead(0);
    Record(fired, tag);
    Hook(fired);
    End(fired, 0);
    ScriptedObject o = NewScripted({idle, fired}, {0});
    tags_.push_back({o.object, tag});
    return o;
  }
  // Gives 0 for an object that NewSubscriber did not make, so 0 must not be used as a tag.
  uint16_t TagOf(uint32_t object) {
    for (const auto& [o, tag] : tags_) {
      if (o == object) return tag;
    }
    return 0;
  }
  void Subscribe(const ScriptedObject& o, uint32_t channel = kChannel, uint8_t state = kFired) {
    script::ChannelSubscribe(o.object, o.descriptor, channel, state);
  }
  void Unsubscribe(const ScriptedObject& o, uint32_t channel = kChannel) {
    script::ChannelUnsubscribe(o.object, o.descriptor, channel, kFired);
  }
  // Lists a channel's subscribers from the head of its chain. The limit of 20 ends the walk on a
  // chain that loops, so the comparison fails instead of the test hanging.
  std::vector<uint16_t> ChainTags(uint32_t channel) {
    std::vector<uint16_t> tags;
    for (uint16_t h = T().channels[channel].link_head; h != kChainEnd && tags.size() < 20;
         h = T().links[h].channel_next) {
      tags.push_back(TagOf(T().links[h].object));
    }
    return tags;
  }
  // Free links are chained through channel_next, like subscribed ones. On a looped list the count
  // stops at kChannelLinkCount + 1, which no expected value equals.
  uint32_t FreeLinks() {
    uint32_t n = 0;
    for (uint16_t h = T().link_free_head; h != kChainEnd && n <= script::kChannelLinkCount; h = T().links[h].channel_next) {
      ++n;
    }
    return n;
  }
  // Runs f when the subscriber with the tag fires.
  void OnFire(uint16_t tag, std::function<void()> f) { on_fire_.push_back({tag, std::move(f)}); }
  void InstallHook() {
    hook() = [this] {
      const uint16_t tag = TagOf(Vm().self_object);
      // A handler may broadcast and so enter this loop again, but it must not call OnFire: growing
      // the vector would invalidate the iterators in use here.
      for (auto& [t, f] : on_fire_) {
        if (t == tag && f) f();
      }
    };
  }

  uint32_t table_ = 0;
  std::vector<std::pair<uint32_t, uint16_t>> tags_;
  std::vector<std::pair<uint16_t, std::function<void()>>> on_fire_;
};

TEST_F(ChannelBroadcastTest, SubscribersAreReachedNewestFirstAndOnlyOnce) {
  ScriptedObject x = NewSubscriber(1), y = NewSubscriber(2), z = NewSubscriber(3);
  Subscribe(x);
  Subscribe(y);
  Subscribe(z);
  Subscribe(y);  // again: nothing changes
  EXPECT_EQ(ChainTags(kChannel), (std::vector<uint16_t>{3, 2, 1}));
  // Four calls took three links, as the repeated one for y found its subscription already there.
  EXPECT_EQ(FreeLinks(), script::kChannelLinkCount - 3);

  script::ChannelBroadcast(table_, kChannel, 0);
  EXPECT_EQ(records(), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(T().broadcast_depth, -1);
  EXPECT_EQ(T().dispatch_depth, -1);
  EXPECT_EQ(Entry(z.set, 0).state, 0) << "the dispatched call leaves the entry as it was";
}

// z is newest and fires first. Dropping y removes the link due next, so only x follows; dropping z
// frees the very link being dispatched, and the broadcast still has to go on to y and x.
TEST_F(ChannelBroadcastTest, LinksFreedDuringTheBroadcastAreNotVisited) {
  struct Case {
    const char* name;
    uint16_t drop;  // the subscriber that z's state unsubscribes
    std::vector<uint32_t> reached;
  };
  const Case cases[] = {
      {"another subscriber", 2, {3, 1}},
      {"itself", 3, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table per case also loses the declarations made in SetUp, so the channel is declared
    // again before anyone subscribes.
    script::ChannelTableInit(table_);
    T().channels[kChannel].channel_flags = script::ChannelFlags::kDeclared;
    T().channels[kChannel].link_head = kChainEnd;
    tags_.clear();
    // The handler holds references to objects local to one pass of this loop, so it must be gone
    // before the next pass fires anything.
    on_fire_.clear();
    records().clear();
    ScriptedObject x = NewSubscriber(1), y = NewSubscriber(2), z = NewSubscriber(3);
    for (const ScriptedObject* o : {&x, &y, &z}) Subscribe(*o);
    const ScriptedObject& dropped = c.drop == 2 ? y : z;
    OnFire(3, [&] { Unsubscribe(dropped); });
    InstallHook();
    script::ChannelBroadcast(table_, kChannel, 0);
    EXPECT_EQ(records(), c.reached);
    EXPECT_EQ(ChainTags(kChannel).size(), 2u);
  }
}

TEST_F(ChannelBroadcastTest, ActiveOnlyAndSendToChooseTheSubscribers) {
  ScriptedObject x = NewSubscriber(1), y = NewSubscriber(2), z = NewSubscriber(3);
  for (const ScriptedObject* o : {&x, &y, &z}) Subscribe(*o);
  // Only x and z carry the active flag. The 0x40 bit alone must not pass y as active, and beside
  // the flag it must not keep z out.
  At<objects::GameObject>(x.object).flags8 = script::kObjectActive;
  At<objects::GameObject>(y.object).flags8 = 0x40;
  At<objects::GameObject>(z.object).flags8 = script::kObjectActive | 0x40;
  // The middle word is no subscriber and must be passed over. y stands before x both here and in
  // the newest-first chain, so the expected {2, 1} fits either order.
  const uint32_t list = NewWords({y.object, 0x2222, x.object});

  struct Case {
    const char* name;
    uint8_t count;  // 0: broadcast
    uint8_t active_only;
    std::vector<uint32_t> reached;
  };
  const Case cases[] = {
      {"broadcast to active objects", 0, 1, {3, 1}},
      {"send to y", 1, 0, {2}},
      {"send to y and x", 3, 0, {2, 1}},
      {"send to active among y and x", 3, 1, {1}},
  };
  for (const Case& c : cases) {
    records().clear();
    if (c.count == 0) {
      script::ChannelBroadcast(table_, kChannel, c.active_only);
    } else {
      script::ChannelSendTo(table_, kChannel, list, c.count, c.active_only);
    }
    EXPECT_EQ(records(), c.reached) << c.name;
  }
  records().clear();
  script::ChannelSendTo(table_, kChannel, list, 0, 0);
  EXPECT_TRUE(records().empty()) << "an empty list reaches no one";
}

TEST_F(ChannelBroadcastTest, ANestedBroadcastKeepsItsOwnCursorAndAHeldReleaseRunsAtItsEnd) {
  ScriptedObject x = NewSubscriber(1), y = NewSubscriber(2), z = NewSubscriber(3);
  Subscribe(x);
  Subscribe(y);
  Subscribe(z, kOtherChannel);
  // x subscribes to channel 8 after z and is reached first there, so its release request comes
  // while z is still to be visited.
  Subscribe(x, kOtherChannel);
  std::vector<int32_t> depths;
  OnFire(2, [&] {
    depths.push_back(T().broadcast_depth);
    script::ChannelBroadcast(table_, kOtherChannel, 0);
  });
  OnFire(1, [&] {
    depths.push_back(T().broadcast_depth);
    // x fires twice, at level 1 from channel 8 and at level 0 from channel 7. Only the first asks
    // for the release, which is held, so z still fires.
    if (T().broadcast_depth == 1) script::ChannelRelease(table_, kOtherChannel);
  });
  InstallHook();
  script::ChannelBroadcast(table_, kChannel, 0);
  // Channel 7 reaches y, whose state broadcasts channel 8 (x, z), then x.
  EXPECT_EQ(records(), (std::vector<uint32_t>{2, 1, 3, 1}));
  // y at level 0, x at level 1, then x at level 0; z has no handler and adds no entry.
  EXPECT_EQ(depths, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(T().channels[kOtherChannel].channel_flags, 0) << "released when its broadcast ended";
  EXPECT_EQ(T().channels[kOtherChannel].link_head, kChainEnd);
  EXPECT_EQ(ChainTags(kChannel), (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(FreeLinks(), script::kChannelLinkCount - 2);
  EXPECT_EQ(T().broadcast_depth, -1);
}

// A native that changes the dispatched subscriber's state writes its level's stateNow and
// cancelWait; the change is left in the entry, and an outer dispatch of the same entry takes it.
TEST_F(ChannelBroadcastTest, AStateChangeDuringADispatchIsLeftInTheEntry) {
  ScriptedObject x = NewSubscriber(1);
  Subscribe(x);
  Subscribe(x, kOtherChannel);
  Entry(x.set, 0).entry_word = 3;  // waiting on routine 3
  // The upper four bits hold 1 here and must end as 0xF, the value for no lent scratch slot.
  Entry(x.set, 0).slot_byte = 0x10;
  std::vector<int32_t> levels;
  OnFire(1, [&] {
    const int32_t b = T().dispatch_depth;
    levels.push_back(b);
    // Both dispatches run this handler for the same entry, and the level tells them apart: the
    // outer one broadcasts again, the inner one makes the change. Without the test the nesting
    // would go on.
    if (b == 0) {
      script::ChannelBroadcast(table_, kOtherChannel, 0);
    } else {
      T().state_now[b] = 5;
      T().cancel_wait[b] = 1;
    }
  });
  InstallHook();
  script::ChannelBroadcast(table_, kChannel, 0);
  EXPECT_EQ(levels, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Entry(x.set, 0).state, 5);
  EXPECT_EQ(Entry(x.set, 0).entry_word, script::kEntryNotWaiting);
  EXPECT_EQ(Entry(x.set, 0).slot_byte, 0xF0);
  EXPECT_EQ(T().state_now[0], 5) << "the outer level took the change over";
  EXPECT_EQ(T().dispatch_depth, -1);
}

TEST_F(ChannelBroadcastTest, SubscriptionsThatCannotBeMadeAreRefused) {
  ScriptedObject x = NewSubscriber(1);
  const uint32_t stranger = NewClass(8);  // a class x has no component of
  const uint32_t bare = NewGameObject(0);
  orvix::test::LogCapture log;
  script::ChannelSubscribe(x.object, stranger, kChannel, kFired);
  script::ChannelSubscribe(x.object, x.descriptor, 30, kFired);  // not declared
  // Channels count from 0, so kChannelCount is the first number past the table.
  script::ChannelSubscribe(x.object, x.descriptor, script::kChannelCount, kFired);
  script::ChannelSubscribe(bare, x.descriptor, kChannel, kFired);
  EXPECT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(T().channels[kChannel].link_head, kChainEnd);
  EXPECT_EQ(FreeLinks(), script::kChannelLinkCount);

  // Emptying the free list by hand stands in for using up the links. The refused call must leave
  // both the channel's chain and the set's own chain empty, with no half-made subscription.
  T().link_free_head = kChainEnd;  // every link in use
  script::ChannelSubscribe(x.object, x.descriptor, kChannel, kFired);
  EXPECT_EQ(T().channels[kChannel].link_head, kChainEnd);
  EXPECT_EQ(Set(x.set).event_chain, script::kNoChannelLink);
  EXPECT_EQ(log.lines().size(), 5u);
}

TEST_F(ChannelBroadcastTest, BroadcastsNestedPastTheLevelsAreRefused) {
  ScriptedObject x = NewSubscriber(1);
  Subscribe(x);
  // The last level is taken, so one more broadcast would need an index past the level arrays. The
  // two depths are filled in turn to show that each limit refuses by itself.
  T().broadcast_depth = int8_t(script::kChannelLevelCount - 1);
  orvix::test::LogCapture log;
  script::ChannelBroadcast(table_, kChannel, 0);
  EXPECT_TRUE(records().empty());
  // A refusal must leave the depth alone; a step up without its step down would go on blocking
  // later broadcasts.
  EXPECT_EQ(T().broadcast_depth, int8_t(script::kChannelLevelCount - 1));
  T().broadcast_depth = -1;
  T().dispatch_depth = int8_t(script::kChannelLevelCount - 1);
  script::ChannelBroadcast(table_, kChannel, 0);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(ChannelBroadcastTest, DroppingASetTakesItsLinksOffEveryChannel) {
  ScriptedObject x = NewSubscriber(1), y = NewSubscriber(2);
  T().channels[9].channel_flags = script::ChannelFlags::kDeclared;
  T().channels[9].link_head = kChainEnd;
  // The u suffix gives the list one element type, without which its type could not be deduced.
  // Subscribing y before x puts x at the head of each chain, so dropping x has to move all three
  // heads to y.
  for (const uint32_t ch : {kChannel, kOtherChannel, 9u}) {
    Subscribe(y, ch);
    Subscribe(x, ch);
  }
  script::ChannelLinksDropSet(x.set);
  EXPECT_EQ(Set(x.set).event_chain, script::kNoChannelLink);
  for (const uint32_t ch : {kChannel, kOtherChannel, 9u}) EXPECT_EQ(ChainTags(ch), std::vector<uint16_t>{2});
  // Six links were taken and x's three came back.
  EXPECT_EQ(FreeLinks(), script::kChannelLinkCount - 3);
}

}  // namespace
}  // namespace tarn::test
