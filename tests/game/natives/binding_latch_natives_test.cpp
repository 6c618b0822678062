// The binding flag, latch and linked-state natives over the message being delivered: latches taken
// once, the emitter's two type bits, the sleep bits of the current variant's actors with 0x0C
// matching neither test, and missing records, a busy body and a variant past the count.
#include "game/natives/binding_latch_natives.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/byte_array.h"
#include "game/objects/object_extension.h"
#include "game/objects/sound_emitter.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_body.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;

// Links an owner object to zeroed emitter, record, body, contacts and definition blocks, so a test
// starts with a complete chain and changes one link or byte at a time. The ids are guest
// addresses; At, Body and Emitter turn them into host references on each use.
class BindingLatchTest : public test::ThreadNativeTest {
 protected:
  void SetUp() override {
    ThreadNativeTest::SetUp();
    owner_ = NewObject(Bits::kPlaced);
    // Each bit gates a group of natives. The latches need the sound record and extension bits, and
    // the linked states need the physics bit; with one cleared, the pointer behind it no longer
    // counts even if it is still set.
    Object(owner_).type = Object(owner_).type | Bits::kSoundRecord | Bits::kExtension | Bits::kPhysicsRep;
    emitter_ = NewZeroed(sizeof(objects::SoundEmitter));
    Extension(owner_).sound_emitter = emitter_;
    record216_ = NewZeroed(sizeof(objects::ObjectRecord216));
    Extension(owner_).record216 = record216_;
    body_ = NewZeroed(sizeof(physics::PhysicsBody));
    Object(owner_).physics = body_;
    contacts_ = NewZeroed(sizeof(core::ByteArray));
    Body().contacts = contacts_;
    definition_ = NewZeroed(sizeof(physics::BodyDefinition));
    Body().definition = definition_;
    // Leaves a message open to the owner, so natives called from a test body find a receiver.
    // Without it they answer 0, as the last test shows after EndDelivery.
    Deliver(0);
  }
  // Fills the first of the message's six object arguments and leaves the others at 0. With
  // argument 0 the binding flag falls to the owner; with an object there, that object acts
  // instead.
  void Deliver(uint32_t object_arg) {
    script::MessageSetObjects(object_arg, 0, 0, 0, 0, 0);
    PostAndDeliver(owner_);
  }
  physics::PhysicsBody& Body() { return At<physics::PhysicsBody>(body_); }
  objects::SoundEmitter& Emitter() { return At<objects::SoundEmitter>(emitter_); }
  // Variant 0 holds no actor; variant 1 the actors with these flags; the body in variant.
  void Variants(const std::vector<uint8_t>& flags, uint8_t variant = 1) {
    // Two records are allocated and only the second is given a count, so variant 0 keeps
    // actor_count 0 from the cleared memory.
    const uint32_t variants = NewZeroed(2 * sizeof(physics::BodyVariant));
    At<physics::BodyVariant>(variants + sizeof(physics::BodyVariant)).actor_count = uint8_t(flags.size());
    At<physics::BodyDefinition>(definition_).variants = variants;
    At<physics::BodyDefinition>(definition_).variant_count = 2;
    // The extra word keeps the array non-empty when flags is empty: 4 * 0 + 4 gives 4 bytes, so
    // that case still has a slot array and differs in its count alone.
    const uint32_t slots = NewZeroed(uint32_t(4 * flags.size() + 4));
    for (size_t i = 0; i < flags.size(); ++i) {
      const uint32_t actor = NewZeroed(sizeof(physics::PhysicsActorRecord));
      At<physics::PhysicsActorRecord>(actor).flags = flags[i];
      // Slots are big-endian guest words holding actor addresses, four bytes apart. There is one
      // array for the body, while the count comes from the variant.
      At<orvix::be<uint32_t>>(slots + 4 * uint32_t(i)) = actor;
    }
    Body().actor_slots = slots;
    // Stored without a range check, so tests can pass 2 or 0xFF against a variant_count of 2.
    Body().variant = variant;
  }
  // The function pointer serves as a key; the call itself goes through the guest address and so
  // through the VM's native-call path.
  uint32_t Run(uint32_t (*native)()) { return Call(RoutineOf(native), {}); }
  static uint32_t RoutineOf(uint32_t (*native)());

  uint32_t owner_ = 0, emitter_ = 0, record216_ = 0, body_ = 0, contacts_ = 0, definition_ = 0;
};

// Maps a host function pointer to its guest routine by comparison. Whatever matches no line falls
// through to NativeLinkedStateAny4, so a native added to these tests needs its own line above the
// last return.
uint32_t BindingLatchTest::RoutineOf(uint32_t (*native)()) {
  if (native == &NativeBindingFlag) return TARN_GUEST_ADDRESS(NativeBindingFlag);
  if (native == &NativeTakeLatchA) return TARN_GUEST_ADDRESS(NativeTakeLatchA);
  if (native == &NativeTakeLatchB) return TARN_GUEST_ADDRESS(NativeTakeLatchB);
  if (native == &NativeLinkedStateFlag) return TARN_GUEST_ADDRESS(NativeLinkedStateFlag);
  if (native == &NativeLinkedStateAny8) return TARN_GUEST_ADDRESS(NativeLinkedStateAny8);
  return TARN_GUEST_ADDRESS(NativeLinkedStateAny4);
}

TEST_F(BindingLatchTest, ALatchIsTakenOnceAndOnlyWithBothEmitterBits) {
  // A value other than 1 shows that the result is a plain 0 or 1: byte 5 reads as 1, is cleared by
  // the take, and reads as 0 the second time.
  Emitter().byte48 = 5;
  Emitter().byte49 = 1;
  EXPECT_EQ(Run(&NativeTakeLatchA), 1u);
  EXPECT_EQ(Emitter().byte48, 0u);
  EXPECT_EQ(Run(&NativeTakeLatchA), 0u);
  EXPECT_EQ(Emitter().byte49, 1u) << "latch B is its own";
  // One bit is missing per pass while the other stays. Byte49 must still be 1 afterwards, since a
  // refused take must not consume the latch, and the bit is put back for the next pass.
  for (uint32_t missing : {Bits::kSoundRecord, Bits::kExtension}) {
    Object(owner_).type = Object(owner_).type & ~missing;
    EXPECT_EQ(Run(&NativeTakeLatchB), 0u);
    EXPECT_EQ(Emitter().byte49, 1u);
    Object(owner_).type = Object(owner_).type | missing;
  }
  const uint32_t other = NewObject(Bits::kPlaced);
  Deliver(other);
  EXPECT_EQ(Run(&NativeTakeLatchB), 1u) << "the owner's latch, whatever the object argument";
  // Non-zero but 16 bytes below the end of the 32-bit range, so a plain null test would let it
  // through.
  Extension(owner_).sound_emitter = 0xFFFFFFF0u;
  // Emitter() goes through emitter_, not the extension, so the real emitter has its latch set
  // while the owner no longer points to it. The 0 below shows that the native follows the owner's
  // link.
  Emitter().byte48 = 1;
  EXPECT_EQ(Run(&NativeTakeLatchA), 0u);
}

TEST_F(BindingLatchTest, TheBindingFlagIsBitZeroOfTheActingObjectsRecord) {
  // 0x03 has bits 0 and 1 and gives 1, not 3; 0x02 has bit 1 alone and gives 0.
  At<objects::ObjectRecord216>(record216_).touching = 0x03;
  EXPECT_EQ(Run(&NativeBindingFlag), 1u);
  At<objects::ObjectRecord216>(record216_).touching = 0x02;
  EXPECT_EQ(Run(&NativeBindingFlag), 0u);
  const uint32_t acting = NewObject(Bits::kPlaced);  // without an extension
  // The owner's record is set on purpose: if the native fell back to the owner when the acting
  // object lacks a record, it would answer 1 here.
  At<objects::ObjectRecord216>(record216_).touching = 1;
  Deliver(acting);
  EXPECT_EQ(Run(&NativeBindingFlag), 0u) << "object argument 0 acts";
  Deliver(0);
  Extension(owner_).record216 = 0;
  EXPECT_EQ(Run(&NativeBindingFlag), 0u);
}

TEST_F(BindingLatchTest, LinkedStatesReadTheCurrentVariantsActors) {
  // The outcomes are those of masking with 0x0C and comparing with 0x08 or 0x04 exactly. So 0x0C
  // matches neither, while 0x14 & 0x0C is 0x04 and counts for any4 although bit 0x10 is also set.
  // One matching actor is enough.
  struct Case {
    std::vector<uint8_t> flags;
    uint32_t any8, any4;
  } cases[] = {{{0x08}, 1, 0}, {{0x04}, 0, 1}, {{0x0C}, 0, 0}, {{0x0C, 0x00, 0x14}, 0, 1}, {{}, 0, 0}};
  for (const Case& c : cases) {
    Variants(c.flags);
    EXPECT_EQ(Run(&NativeLinkedStateAny8), c.any8);
    EXPECT_EQ(Run(&NativeLinkedStateAny4), c.any4);
  }
  // Slot 0 still holds an actor with 0x08, so the 0 comes from the variant's count and not from an
  // empty slot array.
  Variants({0x08}, 0);
  EXPECT_EQ(Run(&NativeLinkedStateAny8), 0u) << "variant 0 has no actors";
  Variants({0x08}, 2);
  EXPECT_EQ(Run(&NativeLinkedStateAny8), 0u) << "a variant index at the count";
  Variants({0x08}, 0xFF);
  EXPECT_EQ(Run(&NativeLinkedStateAny8), 0u);

  // The body's variant is still 0xFF here, yet the flag turns to 1 once the contacts have a count:
  // it depends on the contacts array and not on the current variant.
  EXPECT_EQ(Run(&NativeLinkedStateFlag), 0u);
  At<core::ByteArray>(contacts_).count = 2;
  EXPECT_EQ(Run(&NativeLinkedStateFlag), 1u);
  Body().contacts = 0;
  EXPECT_EQ(Run(&NativeLinkedStateFlag), 0u);
}

TEST_F(BindingLatchTest, WithoutAnIdleLinkedBodyTheStatesAreZero) {
  // With these flags and a contact count of 1 the three linked states read 1 on an intact body, so
  // each 0 in the loop is due to the one change made.
  Variants({0x08, 0x04});
  At<core::ByteArray>(contacts_).count = 1;
  // The order matters to the k < 3 test below: the first three make the body itself unusable, and
  // the last two break only the path to its actors.
  const std::function<void()> spoils[] = {
      [this] { Body().kind = 1; },
      [this] { Object(owner_).type = Object(owner_).type & ~Bits::kPhysicsRep; },
      [this] { Object(owner_).physics = 0; },
      [this] { Body().definition = 0; },
      [this] { Body().actor_slots = 0xFFFFFFF0u; },
  };
  for (size_t k = 0; k < std::size(spoils); ++k) {
    const uint32_t type = Object(owner_).type;
    // A copy of the whole record. Body() resolves through body_, so it can be written back even
    // after the owner's physics link was set to 0.
    const physics::PhysicsBody saved = Body();
    spoils[k]();
    EXPECT_EQ(Run(&NativeLinkedStateAny8), 0u) << k;
    EXPECT_EQ(Run(&NativeLinkedStateAny4), 0u) << k;
    // The flag needs a usable body and its contacts, not the definition or the actor slots, so it
    // is left unchecked for the last two changes.
    if (k < 3) {
      EXPECT_EQ(Run(&NativeLinkedStateFlag), 0u) << k;
    }
    Object(owner_).type = type;
    Object(owner_).physics = body_;
    Body() = saved;
  }
  // The body is intact again by now, so the linked-state natives would answer 1 if a message were
  // still being delivered.
  EndDelivery();
  for (auto* native : {&NativeBindingFlag, &NativeTakeLatchA, &NativeLinkedStateFlag, &NativeLinkedStateAny8}) {
    EXPECT_EQ(Run(native), 0u) << "outside a delivery";
  }
}

}  // namespace
}  // namespace tarn::natives
