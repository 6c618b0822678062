// The link-node filter over the acting character's queued events: the five filter kinds with
// their missing operands, the order of the five values in lists 0 and 1, the lists' limits, kinds
// past 4 and a missing filter word, a chain that loops or leaves the list, and characters
// without queued events.
#include "game/natives/link_node_filter_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/anim_events.h"
#include "game/characters/character_anim_update.h"
#include "game/characters/playback/anim_record.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using characters::EventList;
using characters::EventListEntry;

// Runs the link-node filter over a hand-built chain of queued events and reads what it leaves in
// the board's two lists. SetUp makes the character and a shared list of 64 entries, Chain fills
// and links nodes, and Filter posts the filter words as a message before calling the native. Chain
// must come before Filter, since the native starts from the first event named in the animation
// record. Node ids are this base plus the entry's index, so 0x102 is entry 2.
constexpr uint16_t kBase = 0x100;

class LinkNodeFilterTest : public test::ThreadNativeTest {
 protected:
  void SetUp() override {
    ThreadNativeTest::SetUp();
    owner_ = NewObject(Bits::kPlaced);
    // The filter treats an object as a character only with this bit set, so the record on its own
    // would not do.
    Object(owner_).type = Object(owner_).type | Bits::kAnimation;
    Object(owner_).anim = NewZeroed(sizeof(characters::AnimRecord));
    list_ = NewZeroed(sizeof(EventList));
    // The capacity bounds both the valid node ids and the length of a walk.
    At<EventList>(list_).capacity = 64;
    At<EventList>(list_).base_id = kBase;
    At<EventList>(list_).entries = NewZeroed(64 * sizeof(EventListEntry));
    *characters::g_shared_event_list = list_;
  }
  void TearDown() override {
    *characters::g_shared_event_list = 0;
    ThreadNativeTest::TearDown();
  }
  characters::AnimRecord& Record() { return At<characters::AnimRecord>(Object(owner_).anim); }
  EventListEntry& Entry(uint32_t i) { return At<EventListEntry>(At<EventList>(list_).entries + 20 * i); }
  // A chain of nodes with these keys, in list order.
  void Chain(const std::vector<uint16_t>& keys) {
    for (uint32_t i = 0; i < keys.size(); ++i) {
      // Each field gets its own number range, so a swapped field shows. Node 1 holds layer id
      // 0x41, weight 1.5, second code 0x81 and payload 0xA001.
      EventListEntry& e = Entry(i);
      e.first_code = keys[i];
      e.layer_id = uint16_t(0x40 + i);
      e.layer_weight = float(i) + 0.5f;
      e.second_code = uint16_t(0x80 + i);
      e.payload = 0xA000 + i;
      // Links are ids and not indices; the last node holds the end marker.
      e.next = i + 1 < keys.size() ? uint16_t(kBase + i + 1) : characters::kEventListLast;
    }
    // The start id and the flag are both needed: without either one the filter finds no events.
    Record().first_queued_event = kBase;
    Record().event_flags = characters::kCharacterQueuedEvents;
  }
  uint32_t Filter(const std::vector<int32_t>& ints) {
    // Operands that are not given stay -1, which the filter reads as a missing word, or as 0xFFFF
    // in 16 bits.
    int32_t a[6] = {-1, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < ints.size() && i < 6; ++i) a[i] = ints[i];
    script::MessageSetInts(a[0], a[1], a[2], a[3], a[4], a[5]);
    PostAndDeliver(owner_);
    // Both counts start from 0, so what they hold afterwards belongs to this call alone.
    Board().gate_counts.ints = 0;
    Board().gate_counts.floats = 0;
    return Call(TARN_GUEST_ADDRESS(NativeFilterLinkNodes), {});
  }
  // The keys of the selected nodes, from list 0.
  std::vector<uint32_t> Keys() {
    std::vector<uint32_t> out;
    // Each node takes four words in list 0, with its key first.
    for (uint32_t i = 0; i < Board().gate_counts.ints; i += 4) out.push_back(Board().gate_values.ints[i]);
    return out;
  }

  uint32_t owner_ = 0, list_ = 0;
};

TEST_F(LinkNodeFilterTest, EachKindSelectsByItsClauses) {
  // The key 0xFFFF is in the chain on purpose: it makes a missing operand visible, because such an
  // operand selects this node.
  Chain({3, 5, 7, 9, 10, 15, 20, 21, 0xFFFF});
  // The first word holds the kind in its top byte and the clause count in the low 24 bits. So
  // 0x02000001 is kind 2 with one clause, and 0x03000003 reads three keys from half-words, high
  // half first: 5, 7, then 9.
  struct Case {
    const char* what;
    std::vector<int32_t> ints;
    std::vector<uint32_t> keys;
  } cases[] = {
      {"kind 1 selects every node", {0x01000001}, {3, 5, 7, 9, 10, 15, 20, 21, 0xFFFF}},
      {"no clauses select nothing", {0x00000000, 3}, {}},
      {"kind 0: keys equal to an operand", {0x00000002, 7, 20}, {7, 20}},
      {"kind 0: a missing operand is 0xFFFF", {0x00000002, 7}, {7, 0xFFFF}},
      {"kind 2: inclusive ranges", {0x02000001, 10, 20}, {10, 15, 20}},
      {"kind 2: a missing upper bound is 0xFFFF", {0x02000001, 10}, {10, 15, 20, 21, 0xFFFF}},
      {"kind 3: the operands' half-words", {0x03000003, 0x00050007, 0x00090000}, {5, 7, 9}},
      {"kind 4: a range in one word", {0x04000001, 0x0003000A}, {3, 5, 7, 9, 10}},
      {"kind 4: missing, 0xFFFF to 0xFFFF", {0x04000002, 0x00150015}, {21, 0xFFFF}},
      {"kind 5 passes no clause", {0x05000003, 3, 5, 7}, {}},
      {"a missing filter word is kind 0xFF", {}, {}},
      {"a clause count of millions", {0x00FFFFFF, 9}, {9, 0xFFFF}},
  };
  for (const Case& c : cases) {
    // The result only tells whether anything was selected, not how many nodes.
    EXPECT_EQ(Filter(c.ints), c.keys.empty() ? 0u : 1u) << c.what;
    EXPECT_EQ(Keys(), c.keys) << c.what;
    // List 1 gets one weight for each selected node.
    EXPECT_EQ(Board().gate_counts.floats, c.keys.size()) << c.what;
  }
}

TEST_F(LinkNodeFilterTest, ANodeGivesFourWordsToListZeroAndItsWeightToListOne) {
  Chain({1, 2});
  // Kind 0 with one clause for key 2 picks the second node, whose fields were filled with i = 1.
  EXPECT_EQ(Filter({0x00000001, 2}), 1u);
  const auto& v = Board().gate_values;
  EXPECT_EQ(Board().gate_counts.ints, 4u);
  EXPECT_EQ(uint32_t(v.ints[0]), 2u);
  EXPECT_EQ(uint32_t(v.ints[1]), 0x81u) << "second code";
  EXPECT_EQ(uint32_t(v.ints[2]), 0xA001u) << "payload";
  EXPECT_EQ(uint32_t(v.ints[3]), 0x41u) << "layer id";
  EXPECT_EQ(Board().gate_counts.floats, 1u);
  EXPECT_EQ(float(v.floats[0]), 1.5f);
}

TEST_F(LinkNodeFilterTest, ListsStopAtThirtyTwoAndSixtyFourNodes) {
  // The lists fill independently: after 32 nodes of four words list 0 is full, but list 1 goes on
  // to take all 40 weights.
  Chain(std::vector<uint16_t>(40, 7));
  EXPECT_EQ(Filter({0x01000001}), 1u);
  EXPECT_EQ(Board().gate_counts.ints, kFilterListWords);
  EXPECT_EQ(Keys().size(), 32u);
  EXPECT_EQ(Board().gate_counts.floats, 40u);
  Chain(std::vector<uint16_t>(64, 7));
  EXPECT_EQ(Filter({0x01000001}), 1u);
  EXPECT_EQ(Board().gate_counts.floats, kFilterListFloats);
}

TEST_F(LinkNodeFilterTest, LoopsAndNodesOutsideTheListEndTheWalk) {
  Chain({1, 2, 3});
  // The walk repeats keys 1, 2, 3 without an end marker, so only the node limit of 64 stops it.
  Entry(2).next = kBase;  // back to the first
  EXPECT_EQ(Filter({0x01000001}), 1u);
  EXPECT_EQ(Board().gate_counts.floats, 64u) << "the walk ends after as many nodes as the list holds";
  Chain({1, 2, 3});
  // Index 64 is the first one outside the list. The two nodes before it stay selected and the
  // third is never reached.
  Entry(1).next = uint16_t(kBase + 64);  // past the capacity
  EXPECT_EQ(Filter({0x01000001}), 1u);
  EXPECT_EQ(Keys(), (std::vector<uint32_t>{1, 2}));
  Record().first_queued_event = uint16_t(kBase - 1);  // below the base: wraps past the capacity
  EXPECT_EQ(Filter({0x01000001}), 0u);
  *characters::g_shared_event_list = 0;
  Record().first_queued_event = kBase;
  EXPECT_EQ(Filter({0x01000001}), 0u);
}

TEST_F(LinkNodeFilterTest, CharactersWithoutQueuedEventsLeaveTheListsAlone) {
  Chain({1});
  struct Case {
    const char* what;
    // Breaks just one of the conditions the filter needs before it walks the chain.
    void (*spoil)(objects::GameObject&, characters::AnimRecord&);
  } cases[] = {
      {"no queued-events bit", [](objects::GameObject&, characters::AnimRecord& r) { r.event_flags = 0; }},
      {"no chain", [](objects::GameObject&, characters::AnimRecord& r) { r.first_queued_event = characters::kNoQueuedEvent; }},
      {"not a character", [](objects::GameObject& o, characters::AnimRecord&) { o.type = o.type & ~Bits::kAnimation; }},
      {"no record", [](objects::GameObject& o, characters::AnimRecord&) { o.anim = 0xFFFFFF00u; }},
  };
  for (const Case& c : cases) {
    const uint32_t type = Object(owner_).type, anim = Object(owner_).anim;
    c.spoil(Object(owner_), Record());
    script::MessageSetInts(0x01000001, -1, -1, -1, -1, -1);
    PostAndDeliver(owner_);
    // The value 5 shows whether the lists were touched: a native that cleared them first would
    // leave 0. Filter is not used here because it zeroes the counts itself.
    Board().gate_counts.ints = 5;
    Board().gate_counts.floats = 5;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFilterLinkNodes), {}), 0u) << c.what;
    EXPECT_EQ(Board().gate_counts.ints, 5u) << c.what;
    EXPECT_EQ(Board().gate_counts.floats, 5u) << c.what;
    Object(owner_).type = type;
    Object(owner_).anim = anim;
    // Must follow the restored link, because Chain writes through the animation record's address.
    Chain({1});
  }
}

}  // namespace
}  // namespace tarn::natives
