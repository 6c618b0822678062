// The animation events of a blended frame: list events queued on the pass's event list and chained
// per character through the animation record, the append's ids and links, and the appends it
// refuses (a full list, a predecessor that is not in the list).
#include "game/characters/anim_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/objects/game_object.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

constexpr uint16_t kCapacity = 256;

class AnimEventsTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    list_ = Zeroed(sizeof(EventList));
    List().capacity = kCapacity;
    List().entries = Zeroed(kCapacity * sizeof(EventListEntry));
    Record().event_list = list_;
    At<objects::GameObject>(object_).type = objects::ObjectTypeBits::kComponentSet;
    K().first_queued_event = kNoQueuedEvent;
    K().last_queued_event = kNoQueuedEvent;
  }
  EventList& List() { return At<EventList>(list_); }
  EventListEntry& Entry(uint32_t i) { return At<EventListEntry>(List().entries + i * uint32_t(sizeof(EventListEntry))); }
  AnimRecord& K() { return At<AnimRecord>(character_); }

  uint32_t Event(uint8_t kind, uint16_t first, uint16_t second, uint32_t payload) {
    const uint32_t r = Zeroed(sizeof(AnimEventRecord));
    At<AnimEventRecord>(r) = {kind, 0, 0, first, second, payload};
    return r;
  }
  void Row(uint32_t event, uint16_t layer, float weight) {
    PoseFrame& a = Record().frame_a;
    const uint32_t i = a.event_count;
    a.event_records[i] = event;
    a.event_layer_ids[i] = layer;
    a.event_layer_weights[i] = weight;
    a.event_count = uint8_t(i + 1);
  }
  void Dispatch() { AnimEventsDispatch(record_); }

  uint32_t list_ = 0;
};

TEST_F(AnimEventsTest, ListEventsChainPerCharacter) {
  Row(Event(AnimEventKind::kListEvent, 11, 12, 0xA1B2C3D4), 7, 0.5f);
  Row(Event(AnimEventKind::kSound + 2, 1, 1, 1), 7, 0.5f);  // another kind: passed over
  Row(Event(AnimEventKind::kListEvent, 21, 22, 5), 8, 0.25f);
  List().base_id = 100;
  Dispatch();
  ASSERT_EQ(List().count, 2);
  const EventListEntry& e = Entry(0);
  EXPECT_EQ(e.first_code, 11);
  EXPECT_EQ(e.layer_id, 7);
  EXPECT_EQ(float(e.layer_weight), 0.5f);
  EXPECT_EQ(e.second_code, 12);
  EXPECT_EQ(e.payload, 0xA1B2C3D4u);
  EXPECT_EQ(e.next, 1) << "linked by index, not by id";
  EXPECT_EQ(Entry(1).first_code, 21);
  EXPECT_EQ(Entry(1).next, kEventListLast);
  EXPECT_EQ(K().first_queued_event, 100);
  EXPECT_EQ(K().last_queued_event, 101);
  EXPECT_EQ(K().event_flags & kCharacterQueuedEvents, kCharacterQueuedEvents);
}

TEST_F(AnimEventsTest, AnObjectWithoutTheBitIgnoresListEvents) {
  At<objects::GameObject>(object_).type = objects::ObjectTypeBits::kSoundRecord;
  K().event_flags = 0x80;
  Row(Event(AnimEventKind::kListEvent, 1, 2, 3), 0, 1.0f);
  Dispatch();
  EXPECT_EQ(List().count, 0);
  EXPECT_EQ(K().event_flags, 0x80);
  EXPECT_EQ(K().first_queued_event, kNoQueuedEvent);
}

TEST_F(AnimEventsTest, AppendReturnsBasePlusIndexAndLinksThePredecessorByIndex) {
  List().base_id = 100;
  List().count = 3;
  for (uint32_t i = 0; i < 3; ++i) Entry(i).next = kEventListLast;
  const uint32_t source = Zeroed(sizeof(EventListEntry));
  At<EventListEntry>(source).payload = 77;
  At<EventListEntry>(source).next = 1234;
  EXPECT_EQ(EventListAppend(list_, source, 101), 103);
  EXPECT_EQ(Entry(1).next, 3);
  EXPECT_EQ(Entry(3).payload, 77u);
  EXPECT_EQ(Entry(3).next, kEventListLast);
  EXPECT_EQ(List().count, 4);
  // Ids wrap at 16 bits.
  List().base_id = 0xFFFE;
  EXPECT_EQ(EventListAppend(list_, source, 0xFFFE), 2);
  EXPECT_EQ(Entry(0).next, 4);
}

TEST_F(AnimEventsTest, AppendRefusesAFullListAndAStrangePredecessor) {
  const uint32_t source = Zeroed(sizeof(EventListEntry));
  List().base_id = 100;
  List().count = 2;
  struct Case {
    const char* name;
    uint16_t count;
    uint16_t previous;
  };
  const Case cases[] = {
      {"full", kCapacity, kNoEventId},
      {"an id of an earlier pass", 2, 99},
      {"an id not given yet", 2, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List().count = c.count;
    Entry(1).next = kEventListLast;
    EXPECT_EQ(EventListAppend(list_, source, c.previous), kNoEventId);
    EXPECT_EQ(List().count, c.count);
    EXPECT_EQ(Entry(1).next, kEventListLast);
  }

  // A character whose append is refused keeps its queued ids and flags.
  List().count = kCapacity;
  K().first_queued_event = 100;
  K().last_queued_event = 101;
  Row(Event(AnimEventKind::kListEvent, 1, 2, 3), 0, 1.0f);
  Dispatch();
  EXPECT_EQ(K().last_queued_event, 101);
  EXPECT_EQ(K().event_flags, 0);
}

TEST_F(AnimEventsTest, OneCharactersFullRunOfEventsFitsTheList) {
  const uint32_t event = Event(AnimEventKind::kListEvent, 1, 2, 3);
  for (uint32_t i = 0; i < kPoseEventCapacity; ++i) Row(event, uint16_t(i), 1.0f);
  Dispatch();
  EXPECT_EQ(List().count, kPoseEventCapacity);
  EXPECT_EQ(K().first_queued_event, 0);
  EXPECT_EQ(K().last_queued_event, kPoseEventCapacity - 1);
  // Walking the chain from the first id visits every entry in order.
  uint32_t visited = 0;
  for (uint16_t i = K().first_queued_event; i != kEventListLast; i = Entry(i).next) {
    EXPECT_EQ(Entry(i).layer_id, visited);
    ++visited;
  }
  EXPECT_EQ(visited, kPoseEventCapacity);
}

}  // namespace
}  // namespace tarn::characters
