// The sound state record natives through the VM's native call over a fixture record and manager:
// ids drawn in turn, the state switched by the first and last request of a kind (bits and state
// objects), re-kinding, the parameter order, bindings bound, rebound and removed with the last one
// moving up, the 0xFFFF bound of both lists, and a missing record, state object or current object.
#include "game/natives/sound_state_record_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/short_array.h"
#include "game/sound/sound_levels.h"
#include "tests/game/natives/sound_native_fixture.h"
#include "tests/support/sound_engine_objects.h"

namespace tarn::natives {
namespace {

using sound::SoundListenerElement;
using sound::SoundListenerRecord;

// The level the record hands to a state object that is switched on. One half is exact as a float,
// so the tests can compare levels with plain equality.
constexpr float kLevel = 0.5f;
using orvix::be;
using Levels = std::vector<std::pair<uint32_t, float>>;

// The fixture links three things: the record behind the global, the manager's mix_targets, and two
// guest words that each hold the handle of a state object. A test calls a native, then reads the
// record for the bits and Ramps for what reached the state objects.
class SoundStateRecordNativesTest : public SoundNativeTest {
 protected:
  void SetUp() override {
    SoundNativeTest::SetUp();
    objects_.Start(false);
    record_s_ = NewZeroed(sizeof(SoundListenerRecord));
    // Ids start at 1, so an answer of 0 from the add natives can only mean that nothing was added.
    R().next_id = 1;
    R().source_level = kLevel;
    first_ = NewZeroed(4);
    second_ = NewZeroed(4);
    // mix_targets gets the address of this word, not the handle in it. That is why the expected
    // lists name first_ and second_ while the levels are looked up by handle.
    At<be<uint32_t>>(first_) = uint32_t(objects_.Create());
    At<be<uint32_t>>(second_) = uint32_t(objects_.Create());
    floor_ = test::SoundEngineObjects::Held(sound::kSoundEmitterLevelFloor);
    M().mix_targets[0] = first_;
    M().mix_targets[1] = second_;
    *sound::g_sound_listener_record = record_s_;
  }
  // The global is zeroed first, so it no longer points at the record while the fixture comes down.
  void TearDown() override {
    *sound::g_sound_listener_record = 0;
    objects_.Stop();
    SoundNativeTest::TearDown();
  }
  SoundListenerRecord& R() { return At<SoundListenerRecord>(record_s_); }
  // An element takes 12 bytes, so request 2 starts at byte 24. The index is not checked against
  // the count; a test has to know that the request is there.
  const SoundListenerElement& Request(uint32_t i) {
    return At<SoundListenerElement>(R().candidates.data + 12 * i);
  }
  const SoundListenerElement& Binding(uint32_t i) { return At<SoundListenerElement>(R().objects.data + 12 * i); }
  // The state objects levelled since the last call, each as (slot, level).
  Levels Ramps() {
    Levels out;
    for (const uint32_t slot : {first_, second_}) {
      const int32_t handle = int32_t(uint32_t(At<be<uint32_t>>(slot)));
      // An object that still carries the mark has had no level set since the last call and is left
      // out.
      if (objects_.Level(handle) == test::SoundEngineObjects::kUntouched) continue;
      out.push_back({slot, objects_.Level(handle)});
      // Marking again after the read is what makes the list cover only new changes. Without it the
      // checks for an empty list would see the level of an earlier call.
      objects_.Mark(handle);
    }
    return out;
  }
  // Answers the id of the new request, or 0 if none was added. The lock check after the call
  // carries a label, so a failure names the native that caused it.
  uint32_t Add(uint32_t kind) {
    const uint32_t id = Call(TARN_GUEST_ADDRESS(NativeAddSoundStateRequest), {kind});
    ExpectLockFree("add request");
    return id;
  }
  void Remove(uint32_t id) {
    Call(TARN_GUEST_ADDRESS(NativeRemoveSoundStateRequest), {id});
    ExpectLockFree("remove request");
  }
  void SetKind(uint32_t id, uint32_t kind) {
    Call(TARN_GUEST_ADDRESS(NativeSetSoundStateRequestKind), {id, kind});
    ExpectLockFree("set kind");
  }
  uint32_t Bind() {
    const uint32_t id = Call(TARN_GUEST_ADDRESS(NativeAddSoundObjectBinding), {});
    ExpectLockFree("add binding");
    return id;
  }

  test::SoundEngineObjects objects_;
  uint32_t record_s_ = 0, first_ = 0, second_ = 0;
  float floor_ = 0;
};

TEST_F(SoundStateRecordNativesTest, TheFirstRequestOfAKindSwitchesTheStateAndTheLastSwitchesItBack) {
  const uint32_t a = Add(0x101);  // a byte: kind 1
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(Request(0).object, current_);
  EXPECT_EQ(uint32_t(Request(0).flags), 1u);
  // The mask started as 0 in the zeroed record. Bit 1 is set while no request of kind 0 exists: it
  // goes when c arrives and is back after c is removed, although no request of kind 1 is left by
  // then.
  EXPECT_EQ(uint32_t(R().source_mask), 2u);
  EXPECT_EQ(Ramps(), (Levels{{first_, kLevel}, {second_, floor_}}));
  const uint32_t b = Add(1);
  EXPECT_EQ(b, 2u);
  EXPECT_TRUE(Ramps().empty()) << "not the first of its kind";
  const uint32_t c = Add(0);
  EXPECT_EQ(uint32_t(R().source_mask), 0u);
  // Both objects are levelled, the first one again although it already had this level.
  EXPECT_EQ(Ramps(), (Levels{{first_, kLevel}, {second_, kLevel}}));

  Remove(a);
  // This takes away the last request of kind 1, yet the first object keeps its level because c is
  // still there.
  Remove(b);
  EXPECT_TRUE(Ramps().empty()) << "a kind-0 request holds the first object";
  EXPECT_EQ(uint32_t(R().candidates.count), 1u);
  // Two of three requests are gone, so the one that remains must have come to place 0.
  EXPECT_EQ(Request(0).id, c);
  Remove(c);
  EXPECT_EQ(uint32_t(R().source_mask), 2u);
  // Only the second object goes back to the floor. The first gets no new level, even though the
  // list is now empty.
  EXPECT_EQ(Ramps(), (Levels{{second_, floor_}}));
  Remove(c);
  EXPECT_TRUE(Ramps().empty()) << "an id no longer there";
  // Ids 1 to 3 were drawn before. Removing requests gives none of them back, and the second
  // removal of c draws none.
  EXPECT_EQ(Add(1), 4u) << "ids keep coming from the record";
}

TEST_F(SoundStateRecordNativesTest, ARequestThatChangesKindSwitchesAsTheKindsGainAndLose) {
  const uint32_t a = Add(1);
  // Discards the levels set by the add, so that the next list shows the change of kind alone.
  Ramps();
  // One call makes kind 1 lose its last request and kind 0 gain its first. The outcome is the same
  // as for a new request of kind 0: bit 1 cleared and both objects at kLevel.
  SetKind(a, 0);
  EXPECT_EQ(uint32_t(Request(0).flags), 0u);
  EXPECT_EQ(uint32_t(R().source_mask), 0u);
  EXPECT_EQ(Ramps(), (Levels{{first_, kLevel}, {second_, kLevel}}));
  SetKind(a, 0);
  SetKind(a + 7, 1);
  EXPECT_TRUE(Ramps().empty()) << "same kind, and an unknown id";
  // Kind 2 reads back as 1 and sets bit 1 again, so it counts as the other side of kind 0. Only
  // that bit is tested here.
  SetKind(a, 2);
  EXPECT_EQ(uint32_t(Request(0).flags), 1u);
  EXPECT_EQ(uint32_t(R().source_mask) & 2u, 2u);
}

TEST_F(SoundStateRecordNativesTest, WithoutTheFirstStateObjectOnlyTheBindingNativesWork) {
  // Replaces the manager's word itself; the state object and the word that holds its handle stay
  // as they were.
  M().mix_targets[0] = sound::kSoundNoHandle;
  EXPECT_EQ(Add(1), 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetSoundStateParams), {1.0f, 2.0f, 3.0f, 4.0f});
  EXPECT_EQ(R().default_valid, 0);
  EXPECT_EQ(uint32_t(R().candidates.count), 0u);
  // The refused request above drew no id, so the first binding still gets 1.
  EXPECT_EQ(Bind(), 1u);
  EXPECT_EQ(Bind(), 2u) << "consecutive ids";
  ExpectLockFree("without state objects");
}

TEST_F(SoundStateRecordNativesTest, TheParametersAreStoredInTheirOwnOrder) {
  Call(TARN_GUEST_ADDRESS(NativeSetSoundStateParams), {1.0f, 2.0f, 3.0f, 4.0f});
  ExpectLockFree("params");
  // The block takes the arguments in the order third, first, fourth, second. Four different values
  // make any swap show.
  EXPECT_EQ(float(R().default_block[0]), 3.0f);
  EXPECT_EQ(float(R().default_block[1]), 1.0f);
  EXPECT_EQ(float(R().default_block[2]), 4.0f);
  EXPECT_EQ(float(R().default_block[3]), 2.0f);
  EXPECT_EQ(R().default_valid, 1);
}

TEST_F(SoundStateRecordNativesTest, BindingsAreBoundReboundAndRemovedWithTheLastMovingUp) {
  const uint32_t other = NewObject(objects::ObjectTypeBits::kPlaced);
  SetCurrent(0);
  EXPECT_EQ(Bind(), 1u) << "object 0 is bound too";
  // Unlike the add native, which has just bound object 0, this one needs a current object.
  Call(TARN_GUEST_ADDRESS(NativeBindCurrentSoundObject), {});
  EXPECT_EQ(uint32_t(R().objects.count), 1u) << "nothing without a current object";
  SetCurrent(current_);
  Call(TARN_GUEST_ADDRESS(NativeBindCurrentSoundObject), {});
  ASSERT_EQ(uint32_t(R().objects.count), 2u) << "the first binding holds no object: a new one";
  EXPECT_EQ(Binding(1).object, current_);
  EXPECT_EQ(Binding(1).id, 2u);

  Call(TARN_GUEST_ADDRESS(NativeRebindSoundObject), {1u});
  EXPECT_EQ(Binding(0).object, current_);
  SetCurrent(other);
  // The first binding now holds an object, so it is given the new one instead of a second binding
  // being appended. The count stays at 2.
  Call(TARN_GUEST_ADDRESS(NativeBindCurrentSoundObject), {});
  EXPECT_EQ(uint32_t(R().objects.count), 2u);
  EXPECT_EQ(Binding(0).object, other) << "the first binding's id takes the object";
  ExpectLockFree("bindings");

  // Ids 1, 2, 1: removing 1 moves the last (also 1) into place 0 and goes on past it.
  At<SoundListenerElement>(R().objects.data + 0).id = 1;
  // The append has to succeed before byte 24 is written, since that is where the third element
  // begins. The data address is read again afterwards, so the write follows the array if it has
  // moved.
  ASSERT_TRUE(core::ShortArrayAppend(core::GuestFieldAddress<SoundListenerRecord>(record_s_, R().objects), 12) != 0);
  At<SoundListenerElement>(R().objects.data + 24) = SoundListenerElement{other, 1, 0};
  Call(TARN_GUEST_ADDRESS(NativeRemoveSoundObjectBinding), {1u});
  ASSERT_EQ(uint32_t(R().objects.count), 2u);
  EXPECT_EQ(Binding(0).id, 1u) << "the moved binding is kept";
  EXPECT_EQ(Binding(1).id, 2u);
  Call(TARN_GUEST_ADDRESS(NativeRemoveSoundObjectBinding), {9u});
  EXPECT_EQ(uint32_t(R().objects.count), 2u);
  ExpectLockFree("remove binding");
}

TEST_F(SoundStateRecordNativesTest, AFullListAddsNothingAndAnswers0) {
  for (core::ShortArray* list : {&R().candidates, &R().objects}) {
    // The full lists get real zeroed storage, so a native that walks all the elements before it
    // gives up reads valid memory.
    list->data = NewZeroed(12 * core::kShortArrayCapacityLimit);
    list->capacity = core::kShortArrayCapacityLimit;
    list->count = core::kShortArrayCapacityLimit;
  }
  EXPECT_EQ(Add(1), 0u);
  EXPECT_EQ(Bind(), 0u);
  // The first element holds object 0, so this call would need a new binding, and the full list
  // refuses it.
  Call(TARN_GUEST_ADDRESS(NativeBindCurrentSoundObject), {});
  ExpectLockFree("full");
  EXPECT_EQ(uint32_t(R().candidates.count), core::kShortArrayCapacityLimit);
  EXPECT_EQ(uint32_t(R().objects.count), core::kShortArrayCapacityLimit);
  // A refused append uses up no id.
  EXPECT_EQ(uint32_t(R().next_id), 1u);
  EXPECT_TRUE(Ramps().empty());
}

TEST_F(SoundStateRecordNativesTest, WithoutTheRecordOrACurrentObjectNothingHappens) {
  SetCurrent(0);
  EXPECT_EQ(Add(1), 0u) << "no current object";
  SetCurrent(current_);
  *sound::g_sound_listener_record = 0;
  EXPECT_EQ(Add(1), 0u);
  EXPECT_EQ(Bind(), 0u);
  SetKind(1, 0);
  Remove(1);
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeBindCurrentSoundObject), TARN_GUEST_ADDRESS(NativeRemoveSoundObjectBinding),
                           TARN_GUEST_ADDRESS(NativeRebindSoundObject)}) {
    Call(routine, {1u});
    ExpectLockFree("no record");
  }
  Call(TARN_GUEST_ADDRESS(NativeSetSoundStateParams), {1.0f, 2.0f, 3.0f, 4.0f});
  *sound::g_sound_manager = 0;
  EXPECT_EQ(Add(1), 0u) << "no manager";
  *sound::g_sound_manager = manager_;
  *sound::g_sound_listener_record = record_s_;
  // R reads through record_s_, so these checks look at the same record as before and show that
  // none of the calls above wrote to it.
  EXPECT_EQ(uint32_t(R().candidates.count), 0u);
  EXPECT_EQ(uint32_t(R().objects.count), 0u);
  EXPECT_EQ(R().default_valid, 0);
  EXPECT_TRUE(Ramps().empty());
}

}  // namespace
}  // namespace tarn::natives
