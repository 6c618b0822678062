// The event queue: posts with argument groups, takes by id range, removal at the head, compaction
// of a full ring, expiry, removal for a set, the pending counts, and its collector step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "game/app/script_runtime.h"
#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "game/script/object_detach.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_objects_fixture.h"

namespace tarn::test {
namespace {

using script::EventQueue;
using script::kEventRemoved;

class EventQueueTest : public ScriptObjectsTest {
 protected:
  void SetUp() override {
    ScriptObjectsTest::SetUp();
    queue_ = script::EventQueueCreate();
    ASSERT_NE(queue_, 0u);
    *script::g_event_queue = queue_;
    // EventArgPush takes the address of an argument, not the value, so the fixture keeps one heap
    // word for Push to fill each time.
    word_ = NewZeroed(4);
    set_ = script::ComponentSetCreate(script::kStreamEntryCount);
    other_ = script::ComponentSetCreate(script::kStreamEntryCount);
  }
  // Goes through the global and not through queue_, so it still finds the queue after the
  // collector has moved it. A reference taken before a collection must not be used after it.
  EventQueue& Q() { return At<EventQueue>(*script::g_event_queue); }
  void Push(uint32_t value) {
    At<orvix::be<uint32_t>>(word_) = value;
    script::EventArgPush(queue_, word_);
  }
  bool Post(uint32_t target, uint16_t id, std::vector<uint32_t> args = {}, uint16_t tick = 0) {
    // Arguments are pushed first and gather in an open group, which the post then closes and gives
    // to its event. A post without pushes has an empty group.
    for (uint32_t a : args) Push(a);
    return script::EventPost(queue_, target, 0x5E0D, id, tick) == 1;
  }
  uint16_t Pending(uint32_t set) { return Set(set).reset_word; }
  // The live ids of the ring from its read index on.
  std::vector<uint16_t> LiveIds() {
    std::vector<uint16_t> ids;
    // The ring runs from the read index up to but not including the write index, with the mask
    // wrapping 511 to 0. Equal indexes mean an empty ring.
    for (uint32_t i = Q().read_index; i != Q().write_index; i = (i + 1) & script::kEventRingMask) {
      if (Q().events[i].event_id != kEventRemoved) ids.push_back(Q().events[i].event_id);
    }
    return ids;
  }
  // The live marks are packed 32 to a word: argument 40 is bit 8 of word 1.
  bool ArgLive(uint32_t i) { return (uint32_t(Q().arg_live[i >> 5]) >> (i & 31)) & 1; }

  uint32_t queue_ = 0, word_ = 0, set_ = 0, other_ = 0;
};

TEST_F(EventQueueTest, RemovingARemovedRecordAgainLeavesReusedArgumentWordsAlone) {
  ASSERT_TRUE(Post(set_, 1, {0xA, 0xB, 0xC}));  // words 0 to 2
  script::EventRemoveAt(queue_, 0);
  // The three words before and these 2045 make up 2048, the whole argument ring, so the next group
  // begins at word 0 again.
  ASSERT_TRUE(Post(set_, 2, std::vector<uint32_t>(2045, 0x5)));  // words 3 to 2047
  script::EventRemoveAt(queue_, 1);
  ASSERT_TRUE(Post(set_, 3, {0xD, 0xE, 0xF}));  // words 0 to 2 again
  ASSERT_EQ(Q().events[2].arg_start, 0);
  // Record 0 was removed at the start but still names words 0 to 2, which now belong to record 2.
  // The second removal must neither free them nor lower the pending count again.
  script::EventRemoveAt(queue_, 0);
  EXPECT_TRUE(ArgLive(0) && ArgLive(1) && ArgLive(2)) << "the live event keeps its words";
  EXPECT_EQ(Pending(set_), 1);
}

TEST_F(EventQueueTest, ArgumentsGoWithTheirEventAndAreGivenBackWhenItIsTaken) {
  ASSERT_TRUE(Post(set_, 1));
  EXPECT_EQ(Q().events[0].arg_start, 0);
  // Equal bounds stand for an event without arguments.
  EXPECT_EQ(Q().events[0].arg_end, 0);
  EXPECT_EQ(script::EventTake(set_, 1, 1), 1);
  EXPECT_EQ(Q().arg_read_index, 0u) << "an event without arguments gives back no words";

  ASSERT_TRUE(Post(set_, 2, {0xA, 0xB, 0xC}));
  EXPECT_EQ(Q().events[1].arg_start, 0);
  EXPECT_EQ(Q().events[1].arg_end, 3);
  EXPECT_EQ(Pending(set_), 1);
  // The result is the id of the event and not its index. The taken event stays described by the
  // current_* fields, through which its arguments can be read.
  EXPECT_EQ(script::EventTake(set_, 0, 5), 2);
  EXPECT_EQ(Q().current_valid, 1);
  EXPECT_EQ(Q().current_index, 1u);
  EXPECT_EQ(Q().current_arg_start, 0u);
  EXPECT_EQ(Q().arg_read_index, 3u);
  EXPECT_FALSE(ArgLive(0) || ArgLive(1) || ArgLive(2));
  // Taking clears the live marks and moves the read index on, but leaves the words as they are.
  // They last until a later push writes over them.
  EXPECT_EQ(Q().args[1], 0xBu) << "a taken event's arguments stay readable";
  EXPECT_EQ(Pending(set_), 0);
  EXPECT_EQ(Q().read_index, Q().write_index);
}

TEST_F(EventQueueTest, TakeMatchesTheSetAndTheSignedIdRange) {
  ASSERT_TRUE(Post(set_, 10));
  ASSERT_TRUE(Post(other_, 7));
  ASSERT_TRUE(Post(set_, 0x8001));
  ASSERT_TRUE(Post(set_, 7));
  struct Case {
    int16_t lo, hi;
    int32_t taken;
  };
  const Case cases[] = {
      {5, 9, 7},            // past 10 of the set and 7 of the other set
      {5, 9, -1},           // taken already
      {0, 32767, 10},       // 0x8001 is negative
      {-32768, 0, 0x8001},  //
      {-1, -1, -1},         // removed records read as -1 but are no events
  };
  // The order of the rows matters, since each successful take changes what the next one finds.
  for (const Case& c : cases) EXPECT_EQ(script::EventTake(set_, c.lo, c.hi), c.taken) << c.lo << ".." << c.hi;
  EXPECT_EQ(Pending(set_), 0);
  EXPECT_EQ(LiveIds(), std::vector<uint16_t>{7});
  EXPECT_EQ(Pending(other_), 1);
}

TEST_F(EventQueueTest, RemovingTheHeadSkipsTheRemovedRecordsBehindIt) {
  for (uint16_t id = 1; id <= 5; ++id) ASSERT_TRUE(Post(set_, id));
  // Removing records behind the head only marks them, and the read index stays. When the head
  // goes, it skips both marked records and moves from 0 to 3 in one step.
  script::EventRemoveAt(queue_, 1);
  script::EventRemoveAt(queue_, 2);
  EXPECT_EQ(Q().read_index, 0u);
  script::EventRemoveAt(queue_, 0);
  EXPECT_EQ(Q().read_index, 3u);
  script::EventRemoveAt(queue_, 4);
  script::EventRemoveAt(queue_, 3);
  EXPECT_EQ(Q().read_index, Q().write_index) << "stops at the write index";
  EXPECT_EQ(Pending(set_), 0);
}

TEST_F(EventQueueTest, AFullRingIsCompactedAndAFullRingOfLiveEventsRefusesThePost) {
  // The ring starts mid-way, so the compaction also wraps.
  Q().read_index = Q().write_index = 400;
  // The ring has 512 places, and one stays free to tell a full ring from an empty one. From 400
  // the 511 events run past the end, leaving the write index at 399.
  for (uint16_t id = 0; id < 511; ++id) ASSERT_TRUE(Post(set_, id));
  // Place 10 holds id 122, as 400 + 122 is 522, or 10 after the wrap. Removing 400 moves the head
  // at once, while the other two leave gaps inside the ring.
  for (const uint32_t i : {400u, 10u, 398u}) script::EventRemoveAt(queue_, i);  // ids 0, 122, 510
  EXPECT_EQ(Q().read_index, 401u);
  std::vector<uint16_t> before = LiveIds();
  ASSERT_EQ(before.size(), 508u);

  ASSERT_TRUE(Post(set_, 1000, {0xD}));  // into the slot the head's removal gave back
  EXPECT_EQ(Q().read_index, 401u);
  // Closing the two gaps moves the read index up from 401 to 403 and leaves the write index where
  // it was. The events keep their order, and the new one goes behind them.
  ASSERT_TRUE(Post(set_, 1001));  // the ring is full: compacted first
  before.push_back(1000);
  before.push_back(1001);
  EXPECT_EQ(Q().read_index, 403u) << "two removed records left besides the head";
  EXPECT_EQ(LiveIds(), before);
  EXPECT_EQ(Pending(set_), 510);

  // 510 live events leave room for one more. After it there are 511 and no removed records, so
  // compaction can gain nothing for the next post.
  ASSERT_TRUE(Post(set_, 1002));
  EXPECT_EQ(Pending(set_), 511);
  orvix::test::LogCapture log;
  const uint32_t arg_write = Q().arg_write_index;
  EXPECT_FALSE(Post(other_, 2000, {0xE, 0xF}));
  EXPECT_EQ(Pending(other_), 0);
  EXPECT_EQ(LiveIds().size(), 511u);
  EXPECT_EQ(LiveIds().back(), 1002) << "no live event is written over";
  EXPECT_FALSE(ArgLive(arg_write) || ArgLive(arg_write + 1)) << "the refused post's arguments are given back";
  // The word just before is the argument of event 1000, which is still queued. Giving back the
  // refused group must stop short of it.
  EXPECT_TRUE(ArgLive(arg_write - 1));
  // The group has to be closed after a refusal too, or the next post would inherit its arguments.
  EXPECT_EQ(Q().group_open, 0);
  EXPECT_FALSE(log.lines().empty());
}

TEST_F(EventQueueTest, ArgumentsThatWouldReachWordsInUseRefuseTheirPost) {
  ASSERT_TRUE(Post(set_, 1, std::vector<uint32_t>(2000, 0x11)));
  orvix::test::LogCapture log;
  // The first event leaves 48 of the 2048 words free, so a group of 100 would run 52 words into
  // its arguments.
  EXPECT_FALSE(Post(set_, 2, std::vector<uint32_t>(100, 0x22)));
  EXPECT_FALSE(log.lines().empty());
  EXPECT_EQ(LiveIds(), std::vector<uint16_t>{1});
  EXPECT_EQ(Q().args[0], 0x11u) << "the queued event's arguments are intact";
  EXPECT_EQ(Q().args[1999], 0x11u);
  // Words 2000 to 2047 could be filled before the group failed. They must all be free again, and
  // not merely unused by an event.
  for (uint32_t i = 2000; i < script::kEventArgRingSize; ++i) EXPECT_FALSE(ArgLive(i)) << i;
  // Once the first event is gone the words are free again.
  EXPECT_EQ(script::EventTake(set_, 1, 1), 1);
  EXPECT_EQ(Q().arg_read_index, Q().arg_write_index);
  ASSERT_TRUE(Post(set_, 3, std::vector<uint32_t>(100, 0x33)));
  const uint32_t start = Q().events[Q().read_index].arg_start;
  // The end is compared after masking, because the group may run past the last word and go on at
  // 0.
  EXPECT_EQ(Q().events[Q().read_index].arg_end, (start + 100) & script::kEventArgRingMask);
}

TEST_F(EventQueueTest, AGroupFillingTheWholeArgumentRingIsRefusedAndGivenBack) {
  orvix::test::LogCapture log;
  // 2048 words would end where they began: the event would read as one without arguments.
  EXPECT_FALSE(Post(set_, 1, std::vector<uint32_t>(script::kEventArgRingSize, 0x11)));
  EXPECT_TRUE(LiveIds().empty());
  for (uint32_t i = 0; i < script::kEventArgRingSize; ++i) ASSERT_FALSE(ArgLive(i)) << i;
  // A small post after the refusal shows that the open group was dropped and that the event gets
  // its own argument, not one left from the big group.
  ASSERT_TRUE(Post(set_, 2, {0x22}));
  EXPECT_EQ(script::EventTake(set_, 2, 2), 2);
  EXPECT_EQ(Q().args[Q().current_arg_start], 0x22u);
}

TEST_F(EventQueueTest, ExpiryRemovesTheEventsOfItsTickOnly) {
  ASSERT_TRUE(Post(set_, 1, {}, 70));
  ASSERT_TRUE(Post(set_, 2, {}, 71));
  ASSERT_TRUE(Post(other_, 3, {5}, 70));
  ASSERT_EQ(script::EventTake(set_, 2, 2), 2);
  script::EventsExpire(70);
  // The event taken last had tick 71, yet expiring tick 70 ends its validity too. Arguments must
  // therefore be read before the next expiry.
  EXPECT_EQ(Q().current_valid, 0);
  EXPECT_EQ(LiveIds(), std::vector<uint16_t>{});
  ASSERT_TRUE(Post(set_, 4, {}, 71));
  // Expiry compares for equality: the event of tick 71 stays when 70 expires.
  script::EventsExpire(70);
  EXPECT_EQ(LiveIds(), std::vector<uint16_t>{4});
  EXPECT_EQ(Pending(set_), 1);
  EXPECT_EQ(Pending(other_), 0);
}

TEST_F(EventQueueTest, RemovalForASetTakesItsOldestEventsUpToTheLimit) {
  // Odd ids go to one set and even ids to the other, so that each removal has to pass over events
  // of the other set.
  for (uint16_t id = 1; id <= 4; ++id) ASSERT_TRUE(Post(id % 2 ? set_ : other_, id));
  ASSERT_TRUE(Post(set_, 5));
  // The limit 2 takes ids 1 and 3, the oldest of this set, and leaves 5.
  script::EventsRemoveForSet(set_, 2);
  EXPECT_EQ(LiveIds(), (std::vector<uint16_t>{2, 4, 5}));
  // A limit of 0 means no limit, so both events of the other set go.
  script::EventsRemoveForSet(other_, 0);
  EXPECT_EQ(LiveIds(), std::vector<uint16_t>{5});
  EXPECT_EQ(Pending(set_), 1);
  EXPECT_EQ(Pending(other_), 0);
}

// After any sequence of posts, takes, expiries and removals each set's pending count is the number
// of its live events, and the argument words in use are those of the live events.
TEST_F(EventQueueTest, PendingCountsFollowTheLiveEventsThroughAnySequence) {
  // The fixed seed gives the same sequence on each run, so a failing step number can be reached
  // again.
  std::mt19937 rng(39);
  const uint32_t sets[] = {set_, other_};
  for (int step = 0; step < 6000; ++step) {
    const uint32_t target = sets[rng() % 2];
    switch (rng() % 6) {
      case 0:
      case 1:
      case 2:
        // Results are not checked here. A post may be refused and a take may find nothing, and the
        // counts have to agree in either case.
        Post(target, uint16_t(rng() % 8), std::vector<uint32_t>(rng() % 5, 7), uint16_t(rng() % 4));
        break;
      case 3:
        script::EventTake(target, int16_t(rng() % 8), int16_t(rng() % 8));
        break;
      case 4:
        script::EventsExpire(uint16_t(rng() % 4));
        break;
      default:
        script::EventsRemoveForSet(target, int32_t(rng() % 3));
        break;
    }
    // The expected counts and live words are worked out from the ring alone after each step and
    // then compared with what the queue and the sets keep on the side.
    uint32_t counts[2] = {0, 0};
    std::vector<bool> live(script::kEventArgRingSize, false);
    for (uint32_t i = Q().read_index; i != Q().write_index; i = (i + 1) & script::kEventRingMask) {
      const script::EventRecord& r = Q().events[i];
      if (r.event_id == kEventRemoved) continue;
      ++counts[r.target == other_ ? 1 : 0];
      for (uint32_t a = r.arg_start; a != r.arg_end; a = (a + 1) & script::kEventArgRingMask) live[a] = true;
    }
    ASSERT_EQ(Pending(set_), counts[0]) << "step " << step;
    ASSERT_EQ(Pending(other_), counts[1]) << "step " << step;
    // Words that no event owns are compared as well, so a mark left behind fails just as a missing
    // one does.
    for (uint32_t a = 0; a < script::kEventArgRingSize; ++a) ASSERT_EQ(ArgLive(a), live[a]) << "step " << step;
  }
}

TEST_F(EventQueueTest, DetachRemovesTheObjectsEventsAndChannelLinks) {
  const uint32_t table = script::ChannelTableCreate();
  ASSERT_NE(table, 0u);
  *script::g_channel_table = table;
  const uint32_t object = NewGameObject(set_);
  const uint32_t descriptor = NewClass(16);
  ASSERT_EQ(script::ComponentSetFindOrAdd(set_, descriptor, 0), 0);
  Set(set_).entry_mask = 1;
  // The channel must be declared and its chain ended before the subscription. Detaching must then
  // bring the head back to that empty state.
  At<script::ChannelTable>(table).channels[3].channel_flags = script::ChannelFlags::kDeclared;
  At<script::ChannelTable>(table).channels[3].link_head = script::kChainEnd;
  script::ChannelSubscribe(object, descriptor, 3, 2);
  ASSERT_NE(Set(set_).event_chain, script::kNoChannelLink);
  for (uint16_t id = 1; id <= 3; ++id) ASSERT_TRUE(Post(set_, id));
  ASSERT_TRUE(Post(other_, 9));

  script::ObjectScriptDetach(object);
  EXPECT_EQ(Pending(set_), 0);
  EXPECT_EQ(LiveIds(), std::vector<uint16_t>{9});
  EXPECT_EQ(Set(set_).event_chain, script::kNoChannelLink);
  EXPECT_EQ(At<script::ChannelTable>(table).channels[3].link_head, script::kChainEnd);
  EXPECT_EQ(uint32_t(Vm().hook_flags) & 0x80, 0u);
}

TEST_F(EventQueueTest, CollectorMovesTheQueueAndRelocatesTargetsSendersAndLiveArguments) {
  const uint32_t slot = NewZeroed(4);  // in front of the gap: it stays where it is
  // Everything made after this block lies behind it. Freeing it before the collection opens the
  // hole that the queue, the set and the payload slide down into.
  const uint32_t gap = core::NewLocked(20000);
  ASSERT_NE(gap, 0u);
  const uint32_t queue = script::EventQueueCreate();
  ASSERT_NE(queue, 0u);
  const uint32_t target = script::ComponentSetCreate(2);
  const uint32_t payload = NewZeroed(64);
  *script::g_event_queue = queue_ = queue;
  // The payload's address and a plain 12 go in as arguments of one event. The first must be
  // rewritten when the payload moves, and the second must come through unchanged.
  Push(payload);
  Push(12);
  ASSERT_EQ(script::EventPost(queue, target, payload, 4, 0), 1);
  // The same address goes into word 2 for a second event, which is taken at once. The word keeps
  // its content but is no longer marked live.
  Push(payload);
  ASSERT_EQ(script::EventPost(queue, target, 0, 5, 0), 1);
  ASSERT_EQ(script::EventTake(target, 5, 5), 5);  // its argument word is free now
  At<orvix::be<uint32_t>>(slot) = payload;
  core::HeapFreeLocked(gap);

  // The roots must be set before the collection: the runtime's relocation covers the queue, and
  // the slot gives the test the payload's new address.
  SetRoots([slot] {
    app::ScriptRuntimeRelocate();
    script::GcRelocateSlot(slot);
  });
  core::GcCollect();

  // The queue's address is read again from the global, as the old one is stale. All the later
  // checks go through the new one.
  const uint32_t moved = *script::g_event_queue;
  EXPECT_LT(moved, queue);
  const uint32_t new_payload = At<orvix::be<uint32_t>>(slot);
  EXPECT_LT(new_payload, payload);
  const EventQueue& q = At<EventQueue>(moved);
  EXPECT_LT(uint32_t(q.events[0].target), target);
  EXPECT_EQ(q.events[0].sender, new_payload);
  EXPECT_EQ(q.args[0], new_payload);
  EXPECT_EQ(q.args[1], 12u);
  EXPECT_EQ(q.args[2], payload) << "a free word is not relocated";
  // The pending count is read through the relocated target. It is 1 because the second of the two
  // events has been taken.
  EXPECT_EQ(At<script::ComponentSet>(q.events[0].target).reset_word, 1);
  EXPECT_TRUE(test::CheckHeapInvariants());
}


TEST_F(EventQueueTest, CollectorRelocatesTheArgumentsOfARingFilledUpToItsReadIndex) {
  const uint32_t gap = core::NewLocked(20000);
  ASSERT_NE(gap, 0u);
  const uint32_t queue = script::EventQueueCreate();
  ASSERT_NE(queue, 0u);
  const uint32_t payload = NewZeroed(64);
  *script::g_event_queue = queue_ = queue;
  // The first event holds the payload's address in word 0. It stays queued, so that the collector
  // has a live argument to relocate.
  Push(payload);
  ASSERT_EQ(script::EventPost(queue, set_, 0, 1, 0), 1);
  // The remaining 2047 words: a group that takes them all brings the write index round to the
  // read index, and the collector's walk between the two would cover nothing.
  for (uint32_t k = 1; k < script::kEventArgRingSize; ++k) Push(0x22);
  script::EventPost(queue, set_, 0, 2, 0);
  // The result of the post is not checked. What counts is that the two indexes differ while an
  // event is live, since equal ones mean an empty ring to the collector.
  EXPECT_NE(At<EventQueue>(queue).arg_write_index, At<EventQueue>(queue).arg_read_index);
  core::HeapFreeLocked(gap);

  SetRoots([] { app::ScriptRuntimeRelocate(); });
  core::GcCollect();

  const EventQueue& q = At<EventQueue>(*script::g_event_queue);
  EXPECT_LT(uint32_t(q.args[0]), payload) << "the live argument follows the block it names";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::test
