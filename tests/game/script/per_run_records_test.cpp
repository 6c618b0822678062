// What a set holds only while it runs: its channel links, its objects in component queries and
// its state-handler record, all given back when the set is reset or destroyed.
#include <gtest/gtest.h>

#include <vector>

#include "game/script/channel_table.h"
#include "game/script/component_queries.h"
#include "game/script/component_set.h"
#include "game/script/state_layers.h"
#include "tests/support/script_objects_fixture.h"

namespace tarn::test {
namespace {

using script::kChainEnd;
using script::kChainFirst;

// Each of the two sets has one object, so a test can drop what belongs to set_ and check in the
// same tables that the entries of other_ are left alone.
class PerRunRecordsTest : public ScriptObjectsTest {
 protected:
  void SetUp() override {
    ScriptObjectsTest::SetUp();
    set_ = script::ComponentSetCreate(script::kStreamEntryCount);
    other_set_ = script::ComponentSetCreate(script::kStreamEntryCount);
    object_ = NewGameObject(set_);
    other_ = NewGameObject(other_set_);
  }
  uint32_t set_ = 0, other_set_ = 0, object_ = 0, other_ = 0;
};

class ChannelLinksTest : public PerRunRecordsTest {
 protected:
  void SetUp() override {
    PerRunRecordsTest::SetUp();
    table_ = NewZeroed(sizeof(script::ChannelTable));
    *script::g_channel_table = table_;
    // Links 0 to 3 stay off the free list, for the tests to place by index.
    T().link_free_head = 4;
    // -1 stands for no broadcast running; at depth 0 the next link to visit is in level_cursor[0].
    T().broadcast_depth = -1;
    // Zeroed heads would read as link 0, a valid index, and not as empty chains.
    for (auto& channel : T().channels) channel.link_head = kChainEnd;
  }
  script::ChannelTable& T() { return At<script::ChannelTable>(table_); }
  // Links are put on their chains' fronts, as subscriptions are.
  void Link(uint16_t k, uint32_t object, uint16_t channel) {
    // A link is on two doubly linked chains at once, its channel's and that of its object's set.
    // On both, the old head is read into the next field before the head becomes k, and its prev,
    // until then kChainFirst, is pointed at k.
    script::ChannelLink& l = T().links[k];
    l.object = object;
    l.channel = channel;
    l.channel_prev = kChainFirst;
    l.channel_next = uint16_t(T().channels[channel].link_head);
    if (l.channel_next != kChainEnd) T().links[l.channel_next].channel_prev = k;
    T().channels[channel].link_head = k;
    script::ComponentSet& s = Set(objects::GameObjectComponentSet(object));
    l.set_prev = kChainFirst;
    l.set_next = uint16_t(s.event_chain);
    if (l.set_next != kChainEnd) T().links[l.set_next].set_prev = k;
    s.event_chain = k;
  }
  // Follows the next fields alone, so a wrong channel_prev does not show here and is checked on
  // the link itself.
  std::vector<uint16_t> Chain(uint16_t channel) {
    std::vector<uint16_t> links;
    for (uint16_t h = T().channels[channel].link_head; h != kChainEnd; h = T().links[h].channel_next) links.push_back(h);
    return links;
  }
  uint32_t table_ = 0;
};

TEST_F(ChannelLinksTest, DropSetFreesItsLinksOnEveryChannelAndMovesABroadcastOn) {
  // Link 3 goes on first, so that on channel 6 the set's link 1 is the head and the other set's
  // link follows it. Freeing 1 must make 3 the head.
  Link(3, other_, 6);
  Link(0, object_, 5);
  Link(1, object_, 6);  // channel 6: 1, 3
  Link(2, object_, 7);
  T().broadcast_depth = 0;
  T().level_cursor[0] = 1;  // a broadcast of channel 6 is about to visit link 1

  script::ChannelLinksDropSet(set_);
  EXPECT_EQ(Set(set_).event_chain, script::kNoChannelLink);
  EXPECT_EQ(Chain(5), std::vector<uint16_t>{});
  EXPECT_EQ(Chain(6), std::vector<uint16_t>{3});
  EXPECT_EQ(T().links[3].channel_prev, kChainFirst);
  EXPECT_EQ(Chain(7), std::vector<uint16_t>{});
  EXPECT_EQ(T().level_cursor[0], 3) << "the broadcast goes on with the freed link's successor";
  EXPECT_EQ(Set(other_set_).event_chain, 3);
  std::vector<uint16_t> free_links;
  // The count ends this walk, not kChainEnd: link 4 was never given a next, and its zero would
  // lead back to link 0.
  for (uint16_t h = T().link_free_head; free_links.size() < 4; h = T().links[h].channel_next) free_links.push_back(h);
  EXPECT_EQ(free_links, (std::vector<uint16_t>{0, 1, 2, 4})) << "the set's chain runs 2, 1, 0: link 0 goes last";
  for (const uint16_t k : {0, 1, 2}) {
    EXPECT_EQ(T().links[k].object, 0u);
    EXPECT_EQ(T().links[k].channel, script::kNoChannel);
  }
}

TEST_F(ChannelLinksTest, ALinkWhoseObjectLostItsSetStillGoesBackToThePool) {
  Link(0, object_, 5);
  // Without its set the object no longer leads to event_chain, so the link has to leave its
  // channel and reach the pool without that head.
  At<objects::ObjectExtension>(At<objects::GameObject>(object_).ext).component_set = 0;
  script::ChannelLinkFree(table_, table_ + uint32_t(offsetof(script::ChannelTable, links)));
  EXPECT_EQ(Chain(5), std::vector<uint16_t>{});
  EXPECT_EQ(T().link_free_head, 0);
  EXPECT_EQ(T().links[0].object, 0u);
}

TEST_F(PerRunRecordsTest, QueriesDropEveryWordAndCloneOfTheSet) {
  const uint32_t table = NewZeroed(sizeof(script::ComponentQueryTable));
  *script::g_component_query_table = table;
  auto& t = At<script::ComponentQueryTable>(table);
  // Words are zeroed where they stand and not closed up: other_ stays at index 1 between two
  // zeros, and the count of 3 in queries[0] still fits.
  t.object_words[0] = object_;
  t.object_words[1] = other_;
  t.object_words[2] = object_;
  t.object_word_count = 3;
  t.queries[0] = {other_, 0, {}, 0, 3, 0, 0, {}};
  t.built_count = 1;
  const uint32_t owned = NewWords({other_, object_});
  const uint32_t kept = NewWords({object_});
  // Clones lie at the top of the table, and clone_mark is the index just below the lowest one,
  // here 97 under 98.
  t.queries[99] = {object_, 0, {}, owned, 2, 0, script::ComponentQuery::kClone, {}};
  t.queries[98] = {other_, 0, {}, kept, 1, 0, script::ComponentQuery::kClone, {}};
  t.clone_mark = 97;

  script::ComponentQueriesDropSet(set_);
  EXPECT_EQ(t.object_words[0], 0u);
  EXPECT_EQ(t.object_words[1], other_);
  EXPECT_EQ(t.object_words[2], 0u);
  EXPECT_EQ(t.queries[0].owner, other_) << "built queries stay";
  EXPECT_EQ(At<orvix::be<uint32_t>>(kept), 0u);
  EXPECT_EQ(t.queries[99].owner, 0u) << "the clone the set's object owned is freed";
  EXPECT_TRUE(Freed(owned));
  // Freeing 99 leaves a hole above clone 98, so the mark stays; once 98 goes too, it moves past
  // both.
  EXPECT_EQ(t.clone_mark, 97);
  script::ComponentQueryFree(table, 98);
  EXPECT_EQ(t.clone_mark, 99) << "no clone left";
}

TEST_F(PerRunRecordsTest, PoolRecordGoesBackWithItsTopLayer) {
  const uint32_t pool = NewZeroed(sizeof(script::StateLayerPool));
  *script::g_state_layer_pool = pool;
  auto& p = At<script::StateLayerPool>(pool);
  p.free_handler = 2;
  p.free_layer = 3;
  script::StateHandlerRecord& h = p.handlers[5];
  h.top = 7;
  h.depth = 2;
  h.owner = object_;
  h.flags = script::kRecordInUse;
  h.slot_mask = 0x3;
  p.layers[7].flags = script::kRecordInUse;
  p.layers[7].below = 6;
  p.layers[6].flags = script::kRecordInUse;
  // The set holds the record's address, not its index.
  Set(set_).pool_record = pool + uint32_t(offsetof(script::StateLayerPool, handlers)) + 5 * uint32_t(sizeof(script::StateHandlerRecord));

  script::ComponentSetResetHeader(set_);
  EXPECT_EQ(Set(set_).pool_record, 0u);
  EXPECT_EQ(p.free_handler, 5);
  // A free handler keeps the next free index in slot_mask, so the mask 3 gives way to the old head
  // 2. A free layer does the same with below: 6 gives way to 3, and layer 7 no longer leads to
  // layer 6.
  EXPECT_EQ(h.slot_mask, 2u) << "the free link";
  EXPECT_EQ(h.owner, 0u);
  EXPECT_EQ(h.flags, 0);
  EXPECT_EQ(p.free_layer, 7);
  EXPECT_EQ(p.layers[7].below, 3);
  EXPECT_EQ(p.layers[7].flags, 0);
  EXPECT_EQ(p.layers[6].flags, script::kRecordInUse) << "further layers stay until the pool is reset";
}

}  // namespace
}  // namespace tarn::test
