// The effect part natives through the VM's native-call path: part indices past the count and an
// object without parts object, the kind-record values of particle-system parts, the flag and
// byte of the table, and the resets to the template's parts.
#include "game/natives/effect_part_natives.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/guest_function.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/font_load.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using render::ParticleSystem;
using render::PartKind;
using render::PartRecord;
using render::PartsObject;

// Runs the part natives through Call on an object whose extension points at a parts table built in
// guest memory, then reads the records back to see what changed. SetUp makes three parts, a
// particle system, a loaded record and a point, and gives part 0 a zeroed ParticleSystem to write
// into. Tests alter kinds, flags or the table's holder directly between calls, so an expectation
// rests on the table as it stands at that moment.
class EffectPartNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    render::EffectTitleConstantsStaticInit();
    parts_ = NewParts({PartKind::kParticleSystem, PartKind::kLoadedRecord, PartKind::kPoint});
    system_ = NewZeroed(sizeof(ParticleSystem));
    // Only part 0 gets a target; parts 1 and 2 keep a target of 0.
    Part(0).target = system_;
    Extension(current_).parts = parts_;
  }
  // The parts lie right behind the header, so the block is the header plus one PartRecord per
  // kind. The count is stored in a byte, so a list must stay within 255 kinds.
  uint32_t NewParts(std::initializer_list<uint32_t> kinds) {
    const uint32_t parts =
        NewZeroed(uint32_t(render::kPartsObjectHeaderSize + kinds.size() * sizeof(PartRecord)));
    At<PartsObject>(parts).part_count = uint8_t(kinds.size());
    uint32_t i = 0;
    for (uint32_t k : kinds) At<PartRecord>(render::PartsObjectPart(parts, i++)).kind = k;
    return parts;
  }
  // A table address of 0 means the fixture's own table; the reset test passes a template's address
  // to reach its parts the same way.
  PartRecord& Part(uint32_t n, uint32_t parts = 0) {
    return At<PartRecord>(render::PartsObjectPart(parts != 0 ? parts : parts_, n));
  }
  ParticleSystem& System() { return At<ParticleSystem>(system_); }
  uint32_t parts_ = 0, system_ = 0;
};

TEST_F(EffectPartNativesTest, AnIndexPastTheCountOrNoPartsObjectDoesNothingAndAnswersZero) {
  Part(1).flags = render::PartRecordFlags::kActive;
  const uint32_t v = NewVec({1, 2, 3}), out = NewVec({9, 9, 9});
  // The first pass has three parts, so index 3 is the first one out of range. The second pass
  // drops the table and expects the same results.
  for (const bool without_object : {false, true}) {
    if (without_object) Extension(current_).parts = 0;
    for (const uint32_t n : {3u, 4u, 255u}) {
      Call(TARN_GUEST_ADDRESS(NativeSetPartVectorA), {n, v});
      Call(TARN_GUEST_ADDRESS(NativeGetPartVectorB), {out, n});
      Call(TARN_GUEST_ADDRESS(NativeSetPartEnabled), {n, 1u});
      Call(TARN_GUEST_ADDRESS(NativeSetPartFloatA), {n, 5.0f});
      Call(TARN_GUEST_ADDRESS(NativeResetPart), {n});
      EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsPartEnabled), {n}), 0u) << n;
      EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsPartActive), {n}), 0u) << n;
    }
    // The 9 that out was filled with is still there, so the getter does not even write zeros when
    // it finds no part.
    EXPECT_EQ(Vec(out).x, 9.0f);
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetPartCount), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsAnyPartActive), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetPartsByte), {}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetPartsFlagA), {1u});
  Call(TARN_GUEST_ADDRESS(NativeResetAllParts), {});
  // The table is detached but its memory can still be read: a flag word of 0 and a speed factor of
  // 0, not 5, show that no setter reached it.
  EXPECT_EQ(uint16_t(At<PartsObject>(parts_).flags), 0u);
  EXPECT_EQ(float(System().speed_factor), 0.0f);
}

TEST_F(EffectPartNativesTest, VectorsCountAndActivityOfTheParts) {
  const uint32_t v = NewVec({1, 2, 3}), out = NewVec({0, 0, 0});
  Call(TARN_GUEST_ADDRESS(NativeSetPartVectorB), {0x102u, v});  // the low byte: part 2
  Call(TARN_GUEST_ADDRESS(NativeGetPartVectorB), {out, 2u});
  EXPECT_EQ(Vec(out).z, 3.0f);
  EXPECT_EQ(float(Part(2).direction[1]), 2.0f);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetPartCount), {}), 3u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsPartActive), {1u}), 1u) << "a loaded record always is";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsPartActive), {2u}), 0u) << "a point never is";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsAnyPartActive), {}), 1u);
  // This leaves a zeroed particle system, which counts as inactive, and two points, so the answer
  // drops from 1 to 0.
  Part(1).kind = PartKind::kPoint;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsAnyPartActive), {}), 0u);
}

TEST_F(EffectPartNativesTest, KindRecordValuesGoToParticleSystemPartsOnly) {
  Call(TARN_GUEST_ADDRESS(NativeSetAllPartsFloatA), {1.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetPartFloatB), {0u, 2.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetPartFloatC), {0u, std::numeric_limits<float>::infinity()});
  EXPECT_EQ(float(System().speed_factor), 1.5f);
  EXPECT_EQ(float(System().life_factor), 2.5f);
  EXPECT_EQ(float(System().rate_factor), std::numeric_limits<float>::infinity());
  // The limit is kept squared, so -3 becomes 9 and its sign is lost.
  Call(TARN_GUEST_ADDRESS(NativeSetPartSquaredLimit), {0u, 1u, -3.0f});
  EXPECT_EQ(float(System().distance_limit_squared), 9.0f);
  EXPECT_NE(System().flags & render::ParticleSystemFlags::kDistanceLimit, 0);
  // The switch is read as a byte, so 0x100 means off. The 5 is not stored, or the limit would read
  // 25.
  Call(TARN_GUEST_ADDRESS(NativeSetPartSquaredLimit), {0u, 0x100u, 5.0f});
  EXPECT_EQ(System().flags & render::ParticleSystemFlags::kDistanceLimit, 0);
  EXPECT_EQ(float(System().distance_limit_squared), 9.0f) << "off only clears the flag";
  // The threshold comes from title data, so the expected flag is derived from it: a zero vector's
  // length of 0 exceeds it only when it is negative.
  const float threshold = render::TitleK(0x82092128);
  Call(TARN_GUEST_ADDRESS(NativeSetPartRecordVector), {0u, NewVec({0, 0, 0})});
  EXPECT_EQ(System().flags & render::ParticleSystemFlags::kAccelerate, threshold < 0 ? 0x2000 : 0);
  Call(TARN_GUEST_ADDRESS(NativeSetPartRecordVector), {0u, NewVec({0, 100, 0})});
  EXPECT_NE(System().flags & render::ParticleSystemFlags::kAccelerate, 0);
  EXPECT_EQ(float(System().acceleration.y), 100.0f);
  // A comparison with NaN is false, so the flag set by the call before is cleared again.
  Call(TARN_GUEST_ADDRESS(NativeSetPartRecordVector), {0u, NewVec({std::numeric_limits<float>::quiet_NaN(), 0, 0})});
  EXPECT_EQ(System().flags & render::ParticleSystemFlags::kAccelerate, 0) << "a NaN length does not count";
}

TEST_F(EffectPartNativesTest, TableFlagsAndByte) {
  // Starts with bits 0x10 and 0x02. Setting B adds 0x04, giving 0x16; clearing A and C then
  // removes the first two and leaves 0x04.
  At<PartsObject>(parts_).flags = 0x12;
  Call(TARN_GUEST_ADDRESS(NativeSetPartsFlagB), {1u});
  EXPECT_EQ(uint16_t(At<PartsObject>(parts_).flags), 0x16u);
  Call(TARN_GUEST_ADDRESS(NativeSetPartsFlagA), {0u});
  Call(TARN_GUEST_ADDRESS(NativeSetPartsFlagC), {0x100u});
  EXPECT_EQ(uint16_t(At<PartsObject>(parts_).flags), 0x4u);
  Call(TARN_GUEST_ADDRESS(NativeSetPartsByte), {0x1A7u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetPartsByte), {}), 0xA7u);
}

TEST_F(EffectPartNativesTest, ResetsTakeTheTemplatesVectorsAndStampTheTime) {
  // The template has two parts against the table's three, so part 2 has no counterpart to copy
  // from.
  const uint32_t from = NewParts({PartKind::kLoadedRecord, PartKind::kLoadedRecord});
  Part(1, from).offset[0] = 7.0f;
  Part(0, from).third[2] = 4.0f;
  const uint32_t holder = NewZeroed(sizeof(render::PartsObjectHolder));
  At<render::PartsObjectHolder>(holder).object = from;
  At<PartsObject>(parts_).holder = holder;
  Part(0).kind = PartKind::kLoadedRecord;
  Call(TARN_GUEST_ADDRESS(NativeResetPart), {1u});
  EXPECT_EQ(float(Part(1).offset[0]), 7.0f);
  // The template holds a 4 for part 0, but resetting part 1 alone must not fetch it.
  EXPECT_EQ(float(Part(0).third[2]), 0.0f);
  Call(TARN_GUEST_ADDRESS(NativeResetAllParts), {});
  EXPECT_EQ(float(Part(0).third[2]), 4.0f);
  EXPECT_EQ(float(Part(2).offset[0]), 0.0f) << "past the template's parts nothing is taken";
}

}  // namespace
}  // namespace tarn::natives
