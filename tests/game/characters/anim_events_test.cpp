// The animation events of a blended frame: sound events through the object's sound set into the
// sound manager's requests, with the sound lock free after every path; list events queued on the pass's event list and chained
// per character through the animation record, the append's ids and links, and the appends it
// refuses (a full list, a predecessor that is not in the list).
#include "game/characters/anim_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/sound_set.h"
#include "game/core/game_clock.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_requests.h"
#include "orvix/registration/module.h"
#include "tests/game/characters/clip_state_fixture.h"
#include "tests/support/sound_engine_harness.h"

namespace tarn::characters {
namespace {

// Writes event rows into frame A of an evaluation record, runs the dispatch through its guest
// registration and reads back what it left in the event list, the character's animation record and
// the sound manager. The base fixture supplies the list and the character. The derived one adds a
// sound engine, a manager, a game clock and a sound set reached through the object. The object's
// type bits decide which kinds of event get through, so a test sets them and adds its rows before
// it dispatches.
constexpr uint16_t kCapacity = 256;

class AnimEventsTest : public test::ClipStateTest {
 protected:
  // The registrations must be in the function table before Dispatch, which calls by guest address.
  // The rest ties the list to the evaluation record and opens the object to list events.
  void SetUp() override {
    ClipStateTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the routines are called through their registrations
    list_ = Zeroed(sizeof(EventList));
    // An append is refused once count reaches this value, so a list left at its zeroed capacity
    // would take nothing.
    List().capacity = kCapacity;
    List().entries = Zeroed(kCapacity * sizeof(EventListEntry));
    Record().event_list = list_;
    At<objects::GameObject>(object_).type = objects::ObjectTypeBits::kComponentSet;
    // Zero is a real id when base_id is 0, so "nothing queued" has to be written here; the zeroed
    // record would claim that event 0 is queued.
    K().first_queued_event = kNoQueuedEvent;
    K().last_queued_event = kNoQueuedEvent;
  }
  EventList& List() { return At<EventList>(list_); }
  // Entries are found by byte offset from a guest address and the index is not checked; tests stay
  // below kCapacity.
  EventListEntry& Entry(uint32_t i) { return At<EventListEntry>(List().entries + i * uint32_t(sizeof(EventListEntry))); }
  AnimRecord& K() { return At<AnimRecord>(character_); }

  // Returns the guest address of a new record. Rows store only that address, so one record can
  // serve many rows.
  uint32_t Event(uint8_t kind, uint16_t first, uint16_t second, uint32_t payload) {
    const uint32_t r = Zeroed(sizeof(AnimEventRecord));
    At<AnimEventRecord>(r) = {kind, 0, 0, first, second, payload};
    return r;
  }
  // Appends at event_count across three parallel arrays, which must stay in step. There is no
  // bound check, so a test may add at most kPoseEventCapacity rows.
  void Row(uint32_t event, uint16_t layer, float weight) {
    PoseFrame& a = Record().frame_a;
    const uint32_t i = a.event_count;
    a.event_records[i] = event;
    a.event_layer_ids[i] = layer;
    a.event_layer_weights[i] = weight;
    a.event_count = uint8_t(i + 1);
  }
  // The helper leaves event_count alone. Tests that dispatch several cases set it back to 0
  // themselves, so that each run sees just its own row.
  void Dispatch() { bridge::GuestInvoke(TARN_GUEST_ADDRESS(AnimEventsDispatch), record_); }

  uint32_t list_ = 0;
};

// With base_id 100 the two list events take entries 0 and 1 and get ids 100 and 101. The character
// keeps ids, while Entry(0).next holds the bare index 1.
TEST_F(AnimEventsTest, ListEventsChainPerCharacter) {
  Row(Event(AnimEventKind::kListEvent, 11, 12, 0xA1B2C3D4), 7, 0.5f);
  // Placed between the two list events so that row and entry numbers part: row 2 must land in
  // entry 1.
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
  // A value other than 0 tells flags left alone from flags cleared.
  K().event_flags = 0x80;
  Row(Event(AnimEventKind::kListEvent, 1, 2, 3), 0, 1.0f);
  Dispatch();
  EXPECT_EQ(List().count, 0);
  EXPECT_EQ(K().event_flags, 0x80);
  EXPECT_EQ(K().first_queued_event, kNoQueuedEvent);
}

// The list holds ids 100 to 102. The new entry takes index 3 and so id 103, and predecessor 101
// resolves to index 101 - 100 = 1, whose next becomes 3.
TEST_F(AnimEventsTest, AppendReturnsBasePlusIndexAndLinksThePredecessorByIndex) {
  List().base_id = 100;
  List().count = 3;
  for (uint32_t i = 0; i < 3; ++i) Entry(i).next = kEventListLast;
  const uint32_t source = Zeroed(sizeof(EventListEntry));
  At<EventListEntry>(source).payload = 77;
  // A stale link in the source must not reach the list: the new entry ends its chain whatever the
  // source held.
  At<EventListEntry>(source).next = 1234;
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(EventListAppend), list_, source, 101u), 103u);
  EXPECT_EQ(Entry(1).next, 3);
  EXPECT_EQ(Entry(3).payload, 77u);
  EXPECT_EQ(Entry(3).next, kEventListLast);
  EXPECT_EQ(List().count, 4);
  // Ids wrap at 16 bits.
  List().base_id = 0xFFFE;
  // Four entries are in use, so the new index is 4 and 0xFFFE + 4 = 0x10002 keeps its low 16 bits,
  // 2. Predecessor 0xFFFE is base + 0, hence entry 0.
  EXPECT_EQ(EventListAppend(list_, source, 0xFFFE), 2);
  EXPECT_EQ(Entry(0).next, 4);
}

// With base 100 and two entries the valid predecessors are 100 and 101. The cases try the
// neighbour on either side; 102 is the id the new entry itself would have received. The full case
// names no predecessor, so capacity alone can refuse it.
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
    // Set afresh for each case, since the first one fills the list up to its capacity.
    List().count = c.count;
    Entry(1).next = kEventListLast;
    EXPECT_EQ(EventListAppend(list_, source, c.previous), kNoEventId);
    EXPECT_EQ(List().count, c.count);
    EXPECT_EQ(Entry(1).next, kEventListLast);
  }

  // A character whose append is refused keeps its queued ids and flags.
  List().count = kCapacity;
  // These ids name entries 0 and 1 of the full list, so the predecessor is valid and the refusal
  // can come only from the missing room.
  K().first_queued_event = 100;
  K().last_queued_event = 101;
  Row(Event(AnimEventKind::kListEvent, 1, 2, 3), 0, 1.0f);
  Dispatch();
  EXPECT_EQ(K().last_queued_event, 101);
  EXPECT_EQ(K().event_flags, 0);
}

TEST_F(AnimEventsTest, OneCharactersFullRunOfEventsFitsTheList) {
  const uint32_t event = Event(AnimEventKind::kListEvent, 1, 2, 3);
  // The layer id records the row's place, which lets the walk below check the order and not just
  // the number of entries.
  for (uint32_t i = 0; i < kPoseEventCapacity; ++i) Row(event, uint16_t(i), 1.0f);
  Dispatch();
  EXPECT_EQ(List().count, kPoseEventCapacity);
  EXPECT_EQ(K().first_queued_event, 0);
  EXPECT_EQ(K().last_queued_event, kPoseEventCapacity - 1);
  // Walking the chain from the first id visits every entry in order.
  uint32_t visited = 0;
  // The first id can serve as an index here because base_id is still 0; with another base it would
  // have to be subtracted first.
  for (uint16_t i = K().first_queued_event; i != kEventListLast; i = Entry(i).next) {
    EXPECT_EQ(Entry(i).layer_id, visited);
    ++visited;
  }
  EXPECT_EQ(visited, kPoseEventCapacity);
}

// Adds the path a sound event follows: object, extension, sound_emitter link, sound set,
// definition slot, definition. Each test fills or breaks a step of that path.
class AnimSoundEventsTest : public AnimEventsTest {
 protected:
  void SetUp() override {
    AnimEventsTest::SetUp();
    // Puts the lock into its idle state, which LockFree recognises by a lock_count of -1; zeroed
    // memory would not read as free.
    sound::SoundLockStaticInit();
    engine_.Start();
    manager_ = Zeroed(sizeof(sound::SoundManager));
    M().enabled = 1;
    M().started = 1;
    test::SoundEngineHarness::AdmitAll(M());
    *sound::g_sound_manager = manager_;
    set_ = Zeroed(sizeof(SoundSet));
    // Four guest addresses of 4 bytes each. A slot of 0 is an absent definition until Definition
    // fills it.
    Set().entries = Zeroed(4 * 4);
    Set().entry_count = 4;
    const uint32_t holder = Zeroed(sizeof(SoundDefinitionLink));
    At<SoundDefinitionLink>(holder).next = set_;
    objects::GameObject& g = At<objects::GameObject>(object_);
    // Replaces the base fixture's type, so list events are ignored here unless a test adds
    // kComponentSet again.
    g.type = objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension;
    g.ext = Zeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(g.ext).sound_emitter = holder;
    // A script request stamps its start with the game clock.
    const uint32_t rate = Zeroed(sizeof(core::ClockRate));
    At<core::ClockRate>(rate).rate = 1.0e6f;
    const uint32_t clock = Zeroed(sizeof(core::GameClock));
    At<core::GameClock>(clock).rate = rate;
    *core::g_game_clock = clock;
  }
  // Both globals outlive the fixture, so they are cleared lest a later test follow addresses that
  // belong to this one.
  void TearDown() override {
    *core::g_game_clock = 0;
    *sound::g_sound_manager = 0;
    engine_.Stop();
    AnimEventsTest::TearDown();
  }
  sound::SoundManager& M() { return At<sound::SoundManager>(manager_); }
  SoundSet& Set() { return At<SoundSet>(set_); }
  // Creates the definition on first use and returns the same one afterwards. Merely asking for a
  // definition makes it present, and d must stay below the four slots of the table.
  SoundSetEntry& Definition(uint32_t d) {
    const uint32_t slot = Set().entries + 4 * d;
    if (At<be<uint32_t>>(slot) == 0u) At<be<uint32_t>>(slot) = Zeroed(sizeof(SoundSetEntry));
    return At<SoundSetEntry>(At<be<uint32_t>>(slot));
  }
  // The definition number travels in the top byte of the payload: definition 2 gives 0x02000000.
  void SoundRow(uint8_t definition) { Row(Event(AnimEventKind::kSound, 0, 0, uint32_t(definition) << 24), 0, 1.0f); }

  // A request descriptor of a sound that the engine plays.
  uint32_t Sound(uint32_t id) { return engine_.Descriptor(id); }
  enum class Kind { kChannel, kVoice };
  // A host copy of one manager request, reduced to what the tests compare with ==.
  struct Request {
    Kind kind;
    uint32_t sound;  // the descriptor's sound id
    // Holds the request's gain: 0 for the channel, the slot's item_gains value for a voice.
    float delay;
    uint8_t a, b;
    bool operator==(const Request&) const = default;
  };
  // Copies the requests in the manager's order while holding the sound lock. The scope gives the
  // lock back on return, so a LockFree check made afterwards still shows what the dispatch left
  // behind.
  std::vector<Request> Requests() {
    std::vector<Request> out;
    sound::SoundLockScope lock;
    for (const auto& r : test::SoundEngineHarness::Requests(M())) {
      EXPECT_EQ(r.object, object_);
      const bool voice = r.kind == test::SoundEngineHarness::RequestKind::kVoice;
      if (!voice) {
        EXPECT_TRUE(engine_.Playing(r.handle)) << "an engine instance";
      }
      out.push_back({voice ? Kind::kVoice : Kind::kChannel, r.sound_id, r.gain, r.a, r.b});
    }
    return out;
  }
  // A critical section is idle at lock_count -1 with no owner; one entry raises the count to 0.
  bool LockFree() {
    const auto& l = At<orvix::console::GuestCriticalSection>(sound::g_sound_lock.address());
    return l.lock_count == -1 && l.owning_thread == 0u;
  }

  test::SoundEngineHarness engine_;
  uint32_t manager_ = 0;
  uint32_t set_ = 0;
};

// The channel comes first, then the voices in slot order, all with the definition's a and b. Gains
// stay with their slots: after the empty slot 1, sound 0x503 still gets 0.75 from slot 2.
TEST_F(AnimSoundEventsTest, ASoundEventOpensTheChannelAndItsVoices) {
  SoundSetEntry& d = Definition(2);
  d.sound = Sound(0x500);
  d.a = 3;
  d.b = 4;
  d.item_count = 7;  // past the four voice slots
  d.items[0] = Sound(0x501);
  d.items[2] = Sound(0x503);  // voice 1 is 0: skipped
  d.item_gains[0] = 0.5f;
  d.item_gains[2] = 0.75f;
  d.items[3] = Sound(0x504);
  d.item_gains[3] = 0.25f;
  SoundRow(2);
  Dispatch();
  using K = Kind;
  EXPECT_EQ(Requests(), (std::vector<Request>{{K::kChannel, 0x500, 0.0f, 3, 4},
                                              {K::kVoice, 0x501, 0.5f, 3, 4},
                                              {K::kVoice, 0x503, 0.75f, 3, 4},
                                              {K::kVoice, 0x504, 0.25f, 3, 4}}));
  EXPECT_TRUE(LockFree());
  EXPECT_EQ(List().count, 0) << "a sound event is no list event";
}

TEST_F(AnimSoundEventsTest, AScriptRequestAloneWhenTheChannelIsNone) {
  const uint32_t request = Zeroed(sizeof(objects::SoundLevelSet));
  At<objects::SoundLevelSet>(request).layer = 1;
  SoundSetEntry& d = Definition(0);
  d.request = request;
  d.request_values[0] = 2.0f;  // the hold time
  d.request_values[1] = 0.5f;
  d.request_values[2] = 3.0f;  // the release fade
  // A playable voice is present on purpose. The definition's own sound stays 0, and the empty
  // request list shows that voices do not start without the channel.
  d.items[0] = Sound(0x501);
  d.item_count = 1;
  SoundRow(0);
  Dispatch();
  EXPECT_TRUE(Requests().empty());
  const objects::SoundLevelSet& s = At<objects::SoundLevelSet>(request);
  // The request names layer 1, so the manager must hold it in layers[1].
  EXPECT_EQ(M().layers[1], request);
  EXPECT_EQ(float(s.hold_time), 2.0f);
  EXPECT_EQ(float(s.release_fade), 3.0f);
  EXPECT_TRUE(LockFree());
}

TEST_F(AnimSoundEventsTest, EventsThatReachNoDefinitionStartNothing) {
  Definition(1).sound = Sound(0x500);
  Definition(3).sound = Sound(0x500);
  // Definition(3) has just filled this slot. Zeroing it leaves index 3 below entry_count but with
  // nothing behind it.
  At<be<uint32_t>>(Set().entries + 4 * 3) = 0u;  // definition 3 absent
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t definition;
  };
  using Bits = objects::ObjectTypeBits;
  // Each case breaks one condition. Definition 1 can play, so the first two fail on a type bit
  // alone, and 4 equals entry_count, the first index outside the table.
  const Case cases[] = {
      {"no sound bit", Bits::kExtension, 1},
      {"no extension bit", Bits::kSoundRecord, 1},
      {"definition past the count", Bits::kSoundRecord | Bits::kExtension, 4},
      {"definition absent", Bits::kSoundRecord | Bits::kExtension, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<objects::GameObject>(object_).type = c.type;
    Record().frame_a.event_count = 0;
    SoundRow(c.definition);
    Dispatch();
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(LockFree());
  }
  // Without its set the object starts nothing either.
  At<objects::GameObject>(object_).type = Bits::kSoundRecord | Bits::kExtension;
  // The extension itself stays; only the link from it to the sound set is gone.
  At<objects::ObjectExtension>(At<objects::GameObject>(object_).ext).sound_emitter = 0;
  Record().frame_a.event_count = 0;
  SoundRow(1);
  Dispatch();
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(LockFree());
}

// The sound row comes first yet takes no list entry, so the list event still gets index 0 and id
// 100.
TEST_F(AnimSoundEventsTest, BothKindsInOneFrame) {
  At<objects::GameObject>(object_).type = objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension |
                                          objects::ObjectTypeBits::kComponentSet;
  Definition(0).sound = Sound(0x500);
  List().base_id = 100;
  SoundRow(0);
  Row(Event(AnimEventKind::kListEvent, 1, 2, 3), 4, 0.5f);
  Dispatch();
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_EQ(List().count, 1);
  EXPECT_EQ(K().first_queued_event, 100);
  EXPECT_TRUE(LockFree());
}

}  // namespace
}  // namespace tarn::characters
