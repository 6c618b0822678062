// The world state natives through the VM's native call: the current object's record flags and
// bytes, its effect table count, the world's mode byte, flags, view, object and group slots, and
// the script value ring, with slots and indexes past their arrays and without a world.
#include "game/natives/world_state_natives.h"

#include <gtest/gtest.h>

#include <bit>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/characters/object_sets.h"
#include "game/objects/game_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;

// Runs setter and getter natives in pairs and compares them with the guest records behind them.
// SetUp gives the current object a zeroed record, linked by address and announced by a bit in its
// type word, and the tests then take away one or the other. Input past an array, an address
// outside guest memory and a missing world or object are expected to yield a neutral answer: 0,
// 255 for the object bytes, or a zero vector. Several tests put a recognisable value in place
// first, so that a skipped write can be told from a written zero.
#define NATIVE(name) TARN_GUEST_ADDRESS(name)

class WorldStateNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    record_ = NewZeroed(sizeof(objects::ObjectRecord8));
    Object(current_).record8 = record_;
    // The address alone is not enough: without this type bit the natives act as if the object had
    // no record.
    Object(current_).type = Object(current_).type | ObjectTypeBits::kRecord8;
  }
  // Goes through record_ and not through the object, so it still reaches the record after the
  // object's link is cleared.
  objects::ObjectRecord8& Record() { return At<objects::ObjectRecord8>(record_); }
  uint32_t record_ = 0;
};

TEST_F(WorldStateNativesTest, RecordFlagWordsAndBytes) {
  Record().word0 = 0x0002;
  // The mask only says what to clear; the whole value is then set: (0x0002 & ~0x0001) | 0x0005 =
  // 0x0007.
  Call(NATIVE(NativeSetCurrentObjectFlagsA), {0x0005u, 0x0001u});
  EXPECT_EQ(Record().word0, 0x0007) << "bits of the value outside the mask are set too";
  EXPECT_EQ(Call(NATIVE(NativeTestCurrentObjectFlagsA), {0x0004u}), 1u);
  EXPECT_EQ(Call(NATIVE(NativeTestCurrentObjectFlagsA), {0x0008u}), 0u);
  Call(NATIVE(NativeSetCurrentObjectFlagsB), {0x0100u, 0xFFFFu});
  EXPECT_EQ(Call(NATIVE(NativeTestCurrentObjectFlagsB), {0x0100u}), 1u);
  // The record's address stays in place here, so the 0 below is decided by the type bit alone.
  Object(current_).type = Object(current_).type & ~ObjectTypeBits::kRecord8;
  EXPECT_EQ(Call(NATIVE(NativeTestCurrentObjectFlagsB), {0x0100u}), 0u) << "the type word says there is none";
  Object(current_).type = Object(current_).type | ObjectTypeBits::kRecord8;

  Call(NATIVE(NativeSetCurrentObjectByte), {3u, 9u});
  EXPECT_EQ(Call(NATIVE(NativeGetCurrentObjectByte), {3u}), 9u);
  // The record has four such bytes, 0 to 3. Index 4 is dropped on write and reads 255, and the
  // check of byte 0 below shows it did not wrap round.
  Call(NATIVE(NativeSetCurrentObjectByte), {4u, 9u});
  EXPECT_EQ(Call(NATIVE(NativeGetCurrentObjectByte), {4u}), 255u);
  EXPECT_EQ(Call(NATIVE(NativeGetCurrentObjectByte), {0x103u}), 9u) << "the index's low byte";
  EXPECT_EQ(Record().bytes4[0], 0);

  // No record, or no current object: nothing is written, the neutral answers.
  Object(current_).record8 = 0;
  // The type bit is set again but the address is 0, so the address has to be tested separately
  // from the bit.
  Call(NATIVE(NativeSetCurrentObjectFlagsA), {0xFFFFu, 0xFFFFu});
  EXPECT_EQ(Call(NATIVE(NativeTestCurrentObjectFlagsA), {0xFFFFu}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeGetCurrentObjectByte), {0u}), 255u);
  SetCurrent(0);
  Call(NATIVE(NativeSetCurrentObjectByte), {0u, 1u});
  EXPECT_EQ(Call(NATIVE(NativeCountCurrentObjectEntries), {}), 0u);
}

TEST_F(WorldStateNativesTest, EffectTableEntriesAreCountedAlongTheirChain) {
  EXPECT_EQ(Call(NATIVE(NativeCountCurrentObjectEntries), {}), 0u) << "no effect tree";
  Object(current_).type = Object(current_).type | ObjectTypeBits::kEffectTree;
  EXPECT_EQ(Call(NATIVE(NativeCountCurrentObjectEntries), {}), 0u) << "no binding";
  // The table has 16 entries of 40 bytes starting at offset 9104; an entry counts when its first
  // word is not 0.
  const uint32_t table = NewZeroed(9104 + 16 * 40);
  // The first, a middle and the last entry are filled, so a loop that starts late or stops early
  // would not reach 3.
  for (uint32_t i : {0u, 5u, 15u}) At<orvix::be<uint32_t>>(table + 9104 + 40 * i) = 1;
  const uint32_t r = NewZeroed(8);
  At<orvix::be<uint32_t>>(r + 4) = table;
  const uint32_t p = NewZeroed(8);
  EXPECT_EQ(Call(NATIVE(NativeCountCurrentObjectEntries), {}), 0u);
  // The chain runs from batch_binding to p, from p + 4 to r, and from r + 4 to the table. Its
  // upper links are attached one at a time, so a break at each of them is seen to count 0.
  Extension(current_).batch_binding = p;
  EXPECT_EQ(Call(NATIVE(NativeCountCurrentObjectEntries), {}), 0u) << "a link of 0";
  At<orvix::be<uint32_t>>(p + 4) = r;
  EXPECT_EQ(Call(NATIVE(NativeCountCurrentObjectEntries), {}), 3u);
  At<orvix::be<uint32_t>>(p + 4) = 0xFFFFFFF0;  // a link outside guest memory
  EXPECT_EQ(Call(NATIVE(NativeCountCurrentObjectEntries), {}), 0u);
}

TEST_F(WorldStateNativesTest, WorldFields) {
  Call(NATIVE(NativeSetWorldModeByte), {7u});
  // Setting the mode byte also raises the world's update request.
  EXPECT_EQ(World().update_request, 1);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldModeByte), {}), 7u);
  Call(NATIVE(NativeSetWorldScalar), {2.5f});
  EXPECT_EQ(float(World().lighting.lighting_value), 2.5f);
  EXPECT_EQ(Call(NATIVE(NativeIsWorldStateFlagSet), {}), 0u);
  World().flag_half = WorldFlagBits::kState;
  EXPECT_EQ(Call(NATIVE(NativeIsWorldStateFlagSet), {}), 1u);
  // The argument is a truth value, not a mask: 2 switches the option bit on, 0 switches it off,
  // and the state bit is kept both times.
  Call(NATIVE(NativeSetWorldOptionFlag), {2u});
  EXPECT_EQ(World().flag_half, WorldFlagBits::kState | WorldFlagBits::kOption);
  Call(NATIVE(NativeSetWorldOptionFlag), {0u});
  EXPECT_EQ(World().flag_half, WorldFlagBits::kState);
  // A nonzero start shows that the word is actively cleared when there is no view. The first-view
  // flag is set even then.
  World().word380 = 0x1234;
  Call(NATIVE(NativeUseFirstViewForWorld), {});
  EXPECT_EQ(World().flag_half, WorldFlagBits::kState | WorldFlagBits::kFirstView);
  EXPECT_EQ(World().word380, 0u) << "no view slots";
  const uint32_t slots = NewZeroed(2 * sizeof(app::ViewSlotRecord));
  // A made-up address will do, because the check is only that it arrives in word380.
  At<app::ViewSlotRecord>(slots).view = 0x5000;
  World().view_slots.data = slots;
  World().view_slots.count = 1;
  Call(NATIVE(NativeUseFirstViewForWorld), {});
  EXPECT_EQ(World().word380, 0x5000u);
}

TEST_F(WorldStateNativesTest, ObjectAndGroupSlots) {
  struct Case {
    uint32_t slot;
    int32_t sources;
    bool slot_written;
    bool source_written;
  };
  // Slot 9 is past the object slots, but with one source it still sets source 0. Slot 7 with two
  // sources writes both places. With a source count of 0 or -1, source 0 is left alone.
  for (const Case c : {Case{3, 0, true, false}, Case{9, 1, false, true}, Case{9, 0, false, false},
                       Case{0xFFFFFFFF, -1, false, false}, Case{7, 2, true, true}}) {
    SCOPED_TRACE(c.slot);
    // The slots and source 0 are cleared per case, otherwise the 0xABCD of an earlier case would
    // be counted again.
    for (auto& s : World().object_slots) s = 0;
    World().sources[0].object = 0;
    World().source_count = c.sources;
    Call(NATIVE(NativeSetWorldObjectSlot), {0xABCDu, c.slot});
    uint32_t written = 0;
    // Counting over the whole array catches a write that lands in a second slot; the getter below
    // ties the one hit to the slot asked for.
    for (const auto& s : World().object_slots) written += s == 0xABCDu ? 1 : 0;
    EXPECT_EQ(written, c.slot_written ? 1u : 0u);
    EXPECT_EQ(World().sources[0].object == 0xABCDu, c.source_written);
    EXPECT_EQ(Call(NATIVE(NativeGetWorldObjectSlot), {c.slot}), c.slot_written ? 0xABCDu : 0u);
  }

  // The position lies at a different place for each type: at the translation offset of a full
  // transform, and at the very start of a placed object's transform.
  const uint32_t matrix = NewObject(ObjectTypeBits::kFullTransform);
  math::Store(At<math::Vec3>(Object(matrix).transform + objects::kMatrixTranslationOffset), {1, 2, 3});
  const uint32_t placed = NewObject(ObjectTypeBits::kPlaced);
  math::Store(At<math::Vec3>(Object(placed).transform), {4, 5, 6});
  World().object_slots[1] = matrix;
  World().object_slots[2] = placed;
  World().object_slots[3] = 0xFFFFFF00;  // not an object guest memory holds
  // The vector starts at -1 so that a zero answer must have been written and is not just left
  // over.
  const uint32_t out = NewVec({-1, -1, -1});
  Call(NATIVE(NativeGetWorldObjectSlotPosition), {out, 1u});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
  Call(NATIVE(NativeGetWorldObjectSlotPosition), {out, 2u});
  EXPECT_EQ(Vec(out), (math::Vec3f{4, 5, 6}));
  // Slot 0 is empty, slot 3 holds an address that is no object, and 0x80000000 is negative if
  // taken as signed. Each still writes a zero vector.
  for (const uint32_t slot : {0u, 3u, 8u, 0x80000000u}) {
    Call(NATIVE(NativeGetWorldObjectSlotPosition), {out, slot});
    EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0})) << slot;
  }
  // Only 4 bytes remain below the end of the 32-bit range, too few for three floats, so the call
  // has to return without storing.
  Call(NATIVE(NativeGetWorldObjectSlotPosition), {0xFFFFFFFCu, 1u});  // an out past guest memory

  const uint32_t group = NewZeroed(characters::ObjectSetBytes(0) + 4 * 3);
  At<characters::ObjectSet>(group).entry_count = 2;
  At<orvix::be<uint32_t>>(characters::ObjectSetHeldAddress(group, 1)) = 0x7777;
  // A third word is stored although the count is 2, so a read of member 2 that ignored the count
  // would give 0x8888 and not 0.
  At<orvix::be<uint32_t>>(characters::ObjectSetHeldAddress(group, 2)) = 0x8888;
  // 63 is the last group slot; 64 and above must answer as empty.
  World().character_slots[63] = group;
  EXPECT_EQ(Call(NATIVE(NativeHasWorldGroup), {63u}), 1u);
  EXPECT_EQ(Call(NATIVE(NativeHasWorldGroup), {62u}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeHasWorldGroup), {64u}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeHasWorldGroup), {0xFFFFu}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldGroupMember), {63u, 1u}), 0x7777u);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldGroupMember), {63u, 2u}), 0u) << "past the member count";
  EXPECT_EQ(Call(NATIVE(NativeGetWorldGroupMember), {64u, 0u}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldGroupMember), {255u, 0u}), 0u);
}

TEST_F(WorldStateNativesTest, WithoutAWorldNothingIsWritten) {
  *app::kCurrentWorld = 0;
  Call(NATIVE(NativeSetWorldModeByte), {7u});
  Call(NATIVE(NativeSetWorldScalar), {1.0f});
  Call(NATIVE(NativeSetWorldOptionFlag), {1u});
  Call(NATIVE(NativeUseFirstViewForWorld), {});
  Call(NATIVE(NativeSetWorldObjectSlot), {1u, 1u});
  EXPECT_EQ(Call(NATIVE(NativeGetWorldModeByte), {}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeIsWorldStateFlagSet), {}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldObjectSlot), {1u}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeHasWorldGroup), {1u}), 0u);
  EXPECT_EQ(Call(NATIVE(NativeGetWorldGroupMember), {1u, 0u}), 0u);
  const uint32_t out = NewVec({-1, -1, -1});
  Call(NATIVE(NativeGetWorldObjectSlotPosition), {out, 1u});
  // The position native writes its out vector even without a world, so a script does not go on
  // with the -1s.
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
}

TEST_F(WorldStateNativesTest, TheValueRingWrapsAfterEightPosts) {
  // Backs the 64 KB block around the pending words with memory before the natives write there; the
  // mask rounds the address down to the block's start.
  CommitOrFail(kScriptValuePending.address() & ~0xFFFFu, 0x10000);
  // Values 10 to 90 go into eight slots. The ninth lands at index 8 mod 8 = 0 and leaves the
  // cursor at 1, while slot 7 keeps the 80 from the eighth post.
  for (uint32_t k = 1; k <= 9; ++k) Call(NATIVE(NativePostScriptValue), {k * 10});
  EXPECT_EQ(*kScriptValueCursor, 1u);
  EXPECT_EQ((*kScriptValues)[0], 90u) << "the ninth post overwrites the first";
  EXPECT_EQ((*kScriptValues)[7], 80u);
  EXPECT_EQ((*kScriptValuePending)[4], 1u);
  *kScriptValueCursor = 0xFFFFFFFF;  // a cursor past the ring is taken modulo its size
  // 0xFFFFFFFF mod 8 = 7, so this post goes into the last slot and the cursor wraps to 0.
  Call(NATIVE(NativePostScriptValue), {5u});
  EXPECT_EQ((*kScriptValues)[7], 5u);
  EXPECT_EQ(*kScriptValueCursor, 0u);
}

}  // namespace
}  // namespace tarn::natives
