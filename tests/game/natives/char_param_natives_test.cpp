// The character parameter block natives, called through the VM's native-call path: presets, the
// default layout and fills, scalars and bone values, the lock flag, and bone chains and subtrees
// of the current object's skeleton, cyclic and oversized ones among them.
#include "game/natives/char_param_natives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/char_params.h"
#include "game/characters/playback/float_blocks.h"
#include "game/objects/creation/five_array_record.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"
#include "tests/game/natives/anim_native_fixture.h"

namespace tarn::natives {
namespace {

using characters::AnimFloatBlock;

// Drives the scratch float block through its natives and reads it back both through the getters
// and directly from its floats. SetUp clears the lock and the preset table and then resets, so a
// test starts from the default layout with every float at 1. Skeleton and Presets build the guest
// records that the chain, subtree and loading natives read, with 0xFF as the parent byte of a root
// bone. Bytes snapshots the whole block, which lets refused writes be checked byte for byte.
constexpr uint8_t kNoParent = 0xFF;

class CharParamNativesTest : public test::AnimNativeTest {
 protected:
  void SetUp() override {
    AnimNativeTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    *characters::g_char_param_lock = 0;
    *characters::g_char_param_presets = 0;
    // The reset comes after the lock is cleared, since under a set lock it would leave the block
    // as it was.
    Call(TARN_GUEST_ADDRESS(NativeCharParamsReset), {});
  }
  uint32_t BlockAddress() { return characters::AnimScratchFloatBlock(); }
  AnimFloatBlock& Block() { return At<AnimFloatBlock>(BlockAddress()); }
  float Bone(uint32_t b) { return CallFloat(TARN_GUEST_ADDRESS(NativeCharParamsGetBone), {b}); }
  std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> v(sizeof(AnimFloatBlock));
    std::memcpy(v.data(), &Block(), v.size());
    return v;
  }
  // The current object's skeleton: bones with the given parent bytes.
  void Skeleton(const std::vector<uint8_t>& parents) {
    // The table is a header followed by one record per bone. The node count is a single byte, so
    // at most 255 parents can be described.
    const uint32_t table = NewZeroed(uint32_t(render::kNodeTableHeaderSize + sizeof(render::NodeRecord) * parents.size()));
    At<render::NodeTable>(table).node_count = uint8_t(parents.size());
    for (size_t b = 0; b < parents.size(); ++b) {
      At<render::NodeRecord>(render::NodeRecordAddress(table, uint32_t(b))).node_bytes[render::kNodeParentByte] = parents[b];
    }
    // The natives reach the parents through object, render object, mesh set and node table, so
    // each link needs its own guest record.
    const uint32_t mesh_set = NewZeroed(sizeof(render::MeshSet));
    At<render::MeshSet>(mesh_set).node_table = table;
    const uint32_t render = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(render).mesh_set = mesh_set;
    Object(current_).render = render;
  }
  // A presets table of count presets, preset i (up to count, the one past the count included)
  // laid out for the default counts with every float i + 1.
  uint32_t Presets(uint8_t count) {
    // Room for count + 1 presets, because the number equal to the count is loadable too and must
    // find real data.
    const uint32_t table = NewZeroed(characters::kCharParamPresetsOffset + uint32_t(sizeof(AnimFloatBlock)) * (count + 1u));
    At<uint8_t>(table) = count;
    for (uint32_t i = 0; i <= count; ++i) {
      const uint32_t preset = table + characters::kCharParamPresetsOffset + uint32_t(sizeof(AnimFloatBlock)) * i;
      // The five sections hold 300 floats, and the three scalars in front of them bring the block
      // to 303.
      objects::FiveArrayRecordLayout(preset, 12, 128, 64, 64, 32);
      characters::FloatArrayFill(characters::FloatBlockArray(preset), float(i + 1));
    }
    *characters::g_char_param_presets = table;
    return table;
  }
};

TEST_F(CharParamNativesTest, FillLaysTheBlockOutAndFillsAll303Floats) {
  // A wrong section count beforehand shows that the fill writes the layout anew and not just the
  // floats.
  Block().counts[1] = 3;
  Call(TARN_GUEST_ADDRESS(NativeCharParamsFill), {2.5f});
  const uint32_t b = BlockAddress();
  const uint32_t counts[] = {12, 128, 64, 64, 32};
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(uint32_t(Block().counts[k]), counts[k]) << k;
  EXPECT_EQ(uint32_t(Block().float_count), 303u);
  // Byte offsets in the block: the scalars sit at 80, 84 and 88, and the sections follow from 92.
  // Twelve floats take 48 bytes, which puts the bone values at 140, and their 128 floats end at
  // 652.
  const uint32_t refs[] = {80, 92, 140, 652, 908, 1164, 84, 88};
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(uint32_t(Block().refs[k]), b + refs[k]) << k;
  for (uint32_t i = 0; i < 303; ++i) ASSERT_EQ(float(Block().floats[i]), 2.5f) << i;
  Call(TARN_GUEST_ADDRESS(NativeCharParamsReset), {});
  for (uint32_t i = 0; i < 303; ++i) ASSERT_EQ(float(Block().floats[i]), 1.0f) << i;
}

TEST_F(CharParamNativesTest, ScalarsAndBones) {
  struct Case {
    uint32_t set, get;
    uint32_t float_index;
  } cases[] = {{TARN_GUEST_ADDRESS(NativeCharParamsSetScalarA), TARN_GUEST_ADDRESS(NativeCharParamsGetScalarA), 0},
               {TARN_GUEST_ADDRESS(NativeCharParamsSetScalarB), TARN_GUEST_ADDRESS(NativeCharParamsGetScalarB), 1},
               {TARN_GUEST_ADDRESS(NativeCharParamsSetScalarC), TARN_GUEST_ADDRESS(NativeCharParamsGetScalarC), 2}};
  // Each scalar gets its own value, 3, 4 and 5, so a setter paired with the wrong float would be
  // caught.
  float v = 3.0f;
  for (const Case& c : cases) {
    Call(c.set, {v});
    EXPECT_EQ(CallFloat(c.get), v);
    EXPECT_EQ(float(Block().floats[c.float_index]), v);
    v += 1.0f;
  }
  // 0x105 keeps only its low byte, 5. The bone section starts at float 15, after three scalars and
  // twelve floats of the first section.
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBone), {0x105u, 7.0f});
  EXPECT_EQ(Bone(5), 7.0f) << "the index's low byte";
  EXPECT_EQ(float(Block().floats[15 + 5]), 7.0f);
  Call(TARN_GUEST_ADDRESS(NativeCharParamsFillBones), {0.5f});
  for (uint32_t b = 0; b < 128; ++b) ASSERT_EQ(Bone(b), 0.5f) << b;
  EXPECT_EQ(float(Block().floats[15 + 128]), 1.0f) << "the next section is untouched";
  // Bone 200 (and any past the block's bone-value count) writes nothing and reads kZero.
  const std::vector<uint8_t> before = Bytes();
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBone), {200u, 9.0f});
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBone), {128u, 9.0f});
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Bone(200), 0.0f);
  // With the count cut to 10, bone 20 is refused although its float still exists. Once the count
  // is restored it reads 0.5, which proves the write was dropped and not merely hidden.
  Block().counts[1] = 10;
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBone), {20u, 9.0f});
  EXPECT_EQ(Bone(20), 0.0f) << "past the count";
  Block().counts[1] = 128;
  EXPECT_EQ(Bone(20), 0.5f);
}

TEST_F(CharParamNativesTest, TheLockKeepsEveryWriterOut) {
  // Bone 2 has a full chain up to the root, so the lock alone stops the chain and subtree writers
  // below.
  Skeleton({kNoParent, 0, 1});
  // A value other than the reset's 1 makes it visible if a reset gets through the lock.
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetScalarA), {4.0f});
  *characters::g_char_param_lock = 1;
  const std::vector<uint8_t> before = Bytes();
  const uint32_t writers[] = {TARN_GUEST_ADDRESS(NativeCharParamsFill), TARN_GUEST_ADDRESS(NativeCharParamsSetScalarA),
                              TARN_GUEST_ADDRESS(NativeCharParamsSetScalarB), TARN_GUEST_ADDRESS(NativeCharParamsSetScalarC),
                              TARN_GUEST_ADDRESS(NativeCharParamsFillBones)};
  for (uint32_t routine : writers) Call(routine, {8.0f});
  Call(TARN_GUEST_ADDRESS(NativeCharParamsReset), {});
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeCharParamsSetBone), TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain),
                           TARN_GUEST_ADDRESS(NativeCharParamsSetBoneSubtree)}) {
    Call(routine, {2u, 8.0f});
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeCharParamsGetScalarA)), 4.0f) << "the getters still read";
  // Restore works in spite of the lock: it clears it and brings the floats back to 1.
  Call(TARN_GUEST_ADDRESS(NativeCharParamsRestore), {});
  EXPECT_EQ(*characters::g_char_param_lock, 0);
  EXPECT_EQ(*characters::g_char_param_preset_loaded, 0);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeCharParamsGetScalarA)), 1.0f) << "reset";
}

TEST_F(CharParamNativesTest, PresetsByNumberAndTheOnePastTheCount) {
  const uint32_t table = Presets(2);
  *characters::g_char_param_lock = 1;
  struct Case {
    uint32_t n;
    float value;
  } cases[] = {{0, 1.0f}, {1, 2.0f}, {2, 3.0f}, {0x105, 3.0f}, {0x101, 2.0f}};
  for (const Case& c : cases) {
    Call(TARN_GUEST_ADDRESS(NativeCharParamsLoadPreset), {c.n});
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeCharParamsGetScalarA)), c.value) << c.n;
    EXPECT_EQ(Bone(127), c.value) << c.n;
    // The stored index is the low byte before that limit, so 0x105 leaves 5 here even though
    // preset 2 was loaded.
    EXPECT_EQ(*characters::g_char_param_preset_index, uint8_t(c.n));
    EXPECT_EQ(*characters::g_char_param_preset_loaded, 1);
    EXPECT_EQ(*characters::g_char_param_lock, 0) << "loading clears the lock";
    *characters::g_char_param_lock = 1;
  }
  // A preset whose sections pass the block's is refused: the block keeps what it had.
  const uint32_t preset = table + characters::kCharParamPresetsOffset;
  // One more than the block's 128 bone values is enough for a refusal. The block holds 2s from the
  // last load and preset 0 holds 1s, so a copy would show.
  At<AnimFloatBlock>(preset).counts[1] = 129;
  const std::vector<uint8_t> before = Bytes();
  Call(TARN_GUEST_ADDRESS(NativeCharParamsLoadPreset), {0u});
  EXPECT_EQ(Bytes(), before);
  At<AnimFloatBlock>(preset).counts[1] = 128;
  // Besides a plain excess over 303, these counts catch size arithmetic that wraps: times four in
  // 32 bits, 0x40000010 becomes 64 and 0x80000000 becomes 0.
  for (uint32_t count : {400u, 0x40000010u, 0x80000000u}) {
    At<AnimFloatBlock>(preset).float_count = count;
    Call(TARN_GUEST_ADDRESS(NativeCharParamsLoadPreset), {0u});
    EXPECT_EQ(Bytes(), before) << count;
  }
  *characters::g_char_param_presets = 0;
  Call(TARN_GUEST_ADDRESS(NativeCharParamsLoadPreset), {0u});
  EXPECT_EQ(Bytes(), before) << "no table";
}

TEST_F(CharParamNativesTest, BoneChainsAndSubtrees) {
  struct Case {
    const char* what;
    std::vector<uint8_t> parents;
    uint32_t routine, bone;
    std::vector<uint32_t> written;
  } cases[] = {
      {"chain 5-2", {kNoParent, kNoParent, kNoParent, 0, 0, 2}, TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), 5, {5, 2}},
      {"chain of a root", {kNoParent, 0}, TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), 0, {0}},
      {"chain of bone 200", {kNoParent, 0}, TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), 200, {}},
      {"cyclic chain", {kNoParent, 2, 1, 1}, TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), 3, {3, 1, 2}},
      {"self parent", {0}, TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), 0, {0}},
      {"subtree 2", {kNoParent, 0, 1, 2, 1, 4}, TARN_GUEST_ADDRESS(NativeCharParamsSetBoneSubtree), 2, {2, 3}},
      {"subtree past the bones", {kNoParent, 0}, TARN_GUEST_ADDRESS(NativeCharParamsSetBoneSubtree), 2, {}},
  };
  for (const Case& c : cases) {
    // Resetting for each case removes the 6s of the previous one, so an unwritten bone must read
    // 1.
    Call(TARN_GUEST_ADDRESS(NativeCharParamsReset), {});
    Skeleton(c.parents);
    Call(c.routine, {c.bone, 6.0f});
    for (uint32_t b = 0; b < 128; ++b) {
      const bool written = std::find(c.written.begin(), c.written.end(), b) != c.written.end();
      ASSERT_EQ(Bone(b), written ? 6.0f : 1.0f) << c.what << ", bone " << b;
    }
  }
}

TEST_F(CharParamNativesTest, OversizedSkeletonsAndMissingRecords) {
  // 200 bones, each the child of the one before: the walks end at the 128 bone values.
  std::vector<uint8_t> parents(200);
  parents[0] = kNoParent;
  for (uint32_t b = 1; b < 200; ++b) parents[b] = uint8_t(b - 1);
  Skeleton(parents);
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBoneSubtree), {100u, 6.0f});
  // The subtree really runs on to bone 199, but only bones 100 to 127 have a value to write.
  for (uint32_t b = 0; b < 128; ++b) ASSERT_EQ(Bone(b), b >= 100 ? 6.0f : 1.0f) << b;
  // From 127 the chain passes through all 128 valued bones down to the root, the longest one that
  // fits.
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), {127u, 2.0f});
  for (uint32_t b = 0; b < 128; ++b) ASSERT_EQ(Bone(b), 2.0f) << b;
  const std::vector<uint8_t> before = Bytes();
  // Bone 150 exists in this skeleton and has ancestors with values, yet a start past 127 writes
  // none of them.
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), {150u, 3.0f});
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBoneSubtree), {150u, 3.0f});
  EXPECT_EQ(Bytes(), before) << "bones past 127";

  // Each record of the path missing in turn.
  At<render::MeshSet>(At<render::RenderObject>(Object(current_).render).mesh_set).node_table = 0;
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), {1u, 3.0f});
  // The links are cut from the far end inward, because clearing the nearer one first would make
  // the others unreachable.
  At<render::RenderObject>(Object(current_).render).mesh_set = 0;
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBoneSubtree), {1u, 3.0f});
  Object(current_).render = 0;
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBoneChain), {1u, 3.0f});
  SetCurrent(0);
  Call(TARN_GUEST_ADDRESS(NativeCharParamsSetBoneSubtree), {1u, 3.0f});
  EXPECT_EQ(Bytes(), before);
}

}  // namespace
}  // namespace tarn::natives
