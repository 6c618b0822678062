// The deactivation native, called through the VM's native-call path.
#include "game/natives/deactivate_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "game/script/script_vm.h"
#include "tests/support/heap_walker.h"
#include "tests/support/linked_body_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectFlagBits;
using physics::PhysicsCommandId;
using Bits = objects::ObjectTypeBits;

// Builds an object with a script set, a physics body and sounds, calls the deactivation native on
// it and checks what was taken down. Build makes all the parts whatever the type word says, so a
// part left alone shows that its type bit, and not its absence, decided. Build also gives another
// set an event and another object a voice, and both have to survive. The first test varies one
// condition per row; the others cover a second call, an object marked already, no object and a
// missing script set.
constexpr uint32_t kSoundBits = Bits::kSoundRecord | Bits::kExtension;
constexpr uint32_t kAllBits = Bits::kPlaced | Bits::kComponentSet | Bits::kPhysicsRep | Bits::kPartsObject | kSoundBits;
// This mask and the link below start with values that differ from the cleared state, so a reset of
// the set can be seen.
constexpr uint16_t kActiveMask = 0x3;
constexpr uint16_t kSomeLink = 5;

class DeactivateNativesTest : public test::LinkedBodyTest {
 protected:
  void SetUp() override {
    LinkedBodyTest::SetUp();
    // Made before Build runs, since Build posts events into this queue.
    queue_ = script::EventQueueCreate();
    *script::g_event_queue = queue_;
  }

  // The current object with a script set (its emit flag, two queued events, a link), a body of two
  // actor slots (one empty) and an extra actor, and a playing sound among two of its voices; another
  // object has a voice and an event of its own.
  struct Scene {
    uint32_t set, other_set, body, sound_record, emitter;
    uint32_t record_voice, second_voice, other_voice;
  };
  Scene Build(uint32_t type, uint8_t kind, uint8_t emit, uint16_t queued, bool busy, bool playing) {
    Scene s{};
    current_ = NewZeroed(sizeof(objects::GameObject));
    objects::GameObjectApplyTypeWord(current_, Bits::kPlaced);
    Object(current_).type = type;  // the parts the other bits name are not built here
    Object(current_).kind = kind;
    SetCurrent(current_);
    s.set = NewZeroed(script::ComponentSetBytes(1));
    At<script::ComponentSet>(s.set).post_count = emit;
    At<script::ComponentSet>(s.set).active_mask = kActiveMask;
    At<script::ComponentSet>(s.set).event_chain = kSomeLink;
    Extension(current_).component_set = s.set;
    // Each event names the set as its target, and LiveEventsOf tells the sets apart by that.
    for (uint16_t i = 0; i < queued; ++i) script::EventPost(queue_, s.set, 0, uint16_t(10 + i), 0);
    s.other_set = NewZeroed(script::ComponentSetBytes(1));
    script::EventPost(queue_, s.other_set, 0, 20, 0);

    s.body = NewBody(current_, {{}, {.empty_slot = true}});
    // NewBody has added the physics bit to the type; this puts the case's own type back, so a case
    // without the bit has a body that the native must leave alone.
    Object(current_).type = type;
    At<physics::PhysicsBody>(s.body).kind = busy ? 1 : 0;
    At<physics::PhysicsBody>(s.body).extra_actor = NewActorRecord({});

    s.emitter = NewZeroed(sizeof(objects::SoundEmitter));
    Extension(current_).sound_emitter = s.emitter;
    // Comes from the core heap, unlike the other parts, because the native may free it and Freed
    // looks for it in a walk of that heap.
    s.sound_record = core::NewLockedZeroed(sizeof(objects::StreamRecord264));
    At<objects::StreamRecord264>(s.sound_record).count = 1;  // the emitter's reference
    s.record_voice = sound_engine_.PlayFor(manager_, current_);
    At<objects::StreamRecord264>(s.sound_record).started = playing ? 1 : 0;
    At<objects::SoundEmitter>(s.emitter).record_b = s.sound_record;
    // Belongs to the same object but is made after the sound record is attached, so stopping has
    // to reach more than one voice.
    s.second_voice = sound_engine_.PlayFor(manager_, current_);
    s.other_voice = sound_engine_.PlayFor(manager_, NewObject(Bits::kPlaced));
    return s;
  }

  uint32_t LiveEventsOf(uint32_t set) {
    const script::EventQueue& q = At<script::EventQueue>(queue_);
    uint32_t n = 0;
    // Walks the ring from read to write index, and the mask wraps the index at the end. A removed
    // event keeps its place with the id kEventRemoved, so it has to be skipped and not counted.
    for (uint32_t i = q.read_index; i != q.write_index; i = (i + 1) & script::kEventRingMask) {
      if (q.events[i].event_id != script::kEventRemoved && q.events[i].target == set) ++n;
    }
    return n;
  }
  bool HookFlag() { return (At<script::ScriptVm>(vm_).hook_flags & script::kHookObjectFlag) != 0; }
  bool Freed(uint32_t block) {
    test::HeapWalk walk;
    EXPECT_TRUE(test::CheckHeapInvariants(&walk));
    // The walk lists blocks by their header, 8 bytes before the address handed out. A block counts
    // as freed when no block starts there any more, when it is not in use, or when it is marked
    // fast.
    const test::WalkedBlock* b = walk.Find(block - 8);
    return b == nullptr || !b->in_use || b->fast;
  }

  uint32_t queue_ = 0;
};

TEST_F(DeactivateNativesTest, TakesTheObjectOutOfPlayByItsTypeBits) {
  struct Case {
    const char* name;
    uint32_t type;
    uint8_t kind;
    uint8_t emit;
    uint16_t queued;
    bool busy;
    bool playing;
    bool manager;
    // What the row expects: the hook flag raised, collision commands posted, the set's events and
    // channels cleared, the sound record released, and the object's voices stopped.
    bool emitted, rested, dropped, freed, stopped;
  } cases[] = {
      {"everything", kAllBits, 4, 1, 2, false, true, true, true, true, true, true, true},
      {"no bits: marked only", Bits::kPlaced, 4, 1, 2, false, true, true, false, false, false, false, false},
      {"no emit flag", kAllBits, 4, 0, 2, false, true, true, false, true, true, true, true},
      {"busy linked record", kAllBits, 4, 1, 2, true, true, true, true, false, true, true, true},
      {"no queued events", kAllBits, 4, 1, 0, false, true, true, true, true, true, true, true},
      {"kind not 4: stopped, not freed", kAllBits, 0, 1, 2, false, true, true, true, true, true, false, true},
      {"sound not playing", kAllBits, 4, 1, 2, false, false, true, true, true, true, false, true},
      {"one sound bit only", kAllBits & ~Bits::kExtension, 4, 1, 2, false, true, true, true, true, true, false, true},
      {"no sound manager", kAllBits, 4, 1, 2, false, true, false, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so commands, hook flags and the sound manager are reset before
    // each of them.
    ClearPosted();
    At<script::ScriptVm>(vm_).hook_flags = 0;
    At<sound::SoundManager>(manager_) = {};
    At<sound::SoundManager>(manager_).enabled = 1;
    At<sound::SoundManager>(manager_).started = 1;
    *sound::g_sound_manager = c.manager ? manager_ : 0;
    // Build plays its voices through manager_ directly, so they exist even in the row where the
    // global manager pointer is 0. There the record is still freed but the voices go on.
    const Scene s = Build(c.type, c.kind, c.emit, c.queued, c.busy, c.playing);

    Call(TARN_GUEST_ADDRESS(NativeObjectDeactivate), {});

    EXPECT_EQ(Object(current_).flags8 & (ObjectFlagBits::kMarked | ObjectFlagBits::kMarkedToo),
              ObjectFlagBits::kMarked | ObjectFlagBits::kMarkedToo);
    EXPECT_EQ(HookFlag(), c.emitted);
    const auto posted = Posted();
    if (c.rested) {
      // The body has two slots, but the empty one posts nothing: one command for the filled slot
      // and one for the extra actor.
      ASSERT_EQ(posted.size(), 2u) << "the slot's actor and the extra actor";
      const uint32_t records[] = {Slot(s.body, 0), At<physics::PhysicsBody>(s.body).extra_actor};
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(posted[i].id, PhysicsCommandId::kActorSetCollision);
        // The record's address, then 0 to turn collision off.
        EXPECT_EQ(posted[i].words, (std::vector<uint32_t>{records[i], 0}));
      }
    } else {
      EXPECT_TRUE(posted.empty());
    }
    const script::ComponentSet& set = At<script::ComponentSet>(s.set);
    EXPECT_EQ(LiveEventsOf(s.set), c.dropped ? 0u : c.queued);
    // Follows the number of events posted to the set: two posts on a zeroed set leave 2, and
    // dropping them brings it back to 0.
    EXPECT_EQ(set.reset_word, c.dropped ? 0 : c.queued);
    EXPECT_EQ(set.active_mask, c.dropped ? 0 : kActiveMask);
    // An empty chain is marked by kNoChannelLink, so the link is compared with that constant and
    // not with 0.
    EXPECT_EQ(set.event_chain, c.dropped ? script::kNoChannelLink : kSomeLink);
    EXPECT_EQ(LiveEventsOf(s.other_set), 1u) << "another set's event stays";
    EXPECT_EQ(At<objects::SoundEmitter>(s.emitter).record_b, c.freed ? 0u : s.sound_record);
    // The record's count is 1, so releasing the emitter's reference brings it to 0 and frees the
    // block.
    EXPECT_EQ(Freed(s.sound_record), c.freed) << "the emitter's reference was the last";
    EXPECT_EQ(sound_engine_.Playing(s.record_voice), !c.stopped);
    EXPECT_EQ(sound_engine_.Playing(s.second_voice), !c.stopped);
    EXPECT_TRUE(sound_engine_.Playing(s.other_voice)) << "another object's voice";
    // Ends the voices that are left, so that they do not play on into the next case.
    sound_engine_.EndAll();
  }
}

TEST_F(DeactivateNativesTest, HappensOnce) {
  const Scene s = Build(kAllBits, 4, 1, 2, false, true);
  Call(TARN_GUEST_ADDRESS(NativeObjectDeactivate), {});
  ASSERT_EQ(Posted().size(), 2u);
  // What a second deactivation would take again.
  script::EventPost(queue_, s.set, 0, 30, 0);
  At<script::ComponentSet>(s.set).active_mask = kActiveMask;
  const uint32_t voice = sound_engine_.PlayFor(manager_, current_);
  // The hook flag is cleared and the set's emit flag raised again, so a second full run would be
  // seen by the check at the end.
  At<script::ScriptVm>(vm_).hook_flags = 0;
  At<script::ComponentSet>(s.set).post_count = 1;

  Call(TARN_GUEST_ADDRESS(NativeObjectDeactivate), {});
  EXPECT_EQ(Posted().size(), 2u) << "no second rest";
  EXPECT_EQ(LiveEventsOf(s.set), 1u);
  EXPECT_EQ(At<script::ComponentSet>(s.set).active_mask, kActiveMask);
  EXPECT_TRUE(sound_engine_.Playing(voice));
  EXPECT_FALSE(HookFlag());
  // Build starts three voices and this test a fourth; the first call stopped two, which leaves the
  // other object's voice and the new one.
  EXPECT_EQ(sound_engine_.Count(), 2u) << "the record's voice and the second voice stopped, once";
}

TEST_F(DeactivateNativesTest, AFlagByteMarkedAlreadyOrNoObjectDoesNothing) {
  const Scene s = Build(kAllBits, 4, 1, 2, false, true);
  // Only one of the two mark bits is set, and that is enough to stop the native. The exact
  // comparison below also shows that the second bit is not added.
  Object(current_).flags8 = ObjectFlagBits::kMarked;
  Call(TARN_GUEST_ADDRESS(NativeObjectDeactivate), {});
  EXPECT_EQ(Object(current_).flags8, ObjectFlagBits::kMarked);
  SetCurrent(0);
  Call(TARN_GUEST_ADDRESS(NativeObjectDeactivate), {});
  // These checks cover both calls, the one on the marked object and the one without an object.
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(LiveEventsOf(s.set), 2u);
  EXPECT_TRUE(sound_engine_.Playing(s.record_voice));
  EXPECT_FALSE(HookFlag());
}

TEST_F(DeactivateNativesTest, AScriptQueueBitWithoutAScriptSetSkipsTheSet) {
  const Scene s = Build(Bits::kPlaced | Bits::kPartsObject, 4, 1, 2, false, true);
  // Unlinks the set from the object while its two events stay queued, so they must still be there
  // after the call.
  Extension(current_).component_set = 0;
  Call(TARN_GUEST_ADDRESS(NativeObjectDeactivate), {});
  EXPECT_EQ(LiveEventsOf(s.set), 2u);
  // The missing set skips one step only; the object is marked all the same.
  EXPECT_NE(Object(current_).flags8 & ObjectFlagBits::kMarked, 0);
}

}  // namespace
}  // namespace tarn::natives
