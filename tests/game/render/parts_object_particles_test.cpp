// Parts objects with particle systems and lights: creation and both attachments, the switch of a
// particle part (its block, emission, the switch-on value 2, no memory), what a part still shows,
// suspension and resume, the placement from a matrix or a position with and without the remap, the
// update chosen by the layout, copies from an instance's template with the reset after them, and
// the bounds of the parts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/shapes.h"
#include "game/math/types.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/resources/font_load.h"
#include "game/scene/trails/trail_records.h"
#include "tests/game/scene/particle_data_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using math::Matrix44;
using math::Vec3;

// Each test builds parts objects from hand-made records, drives them through switching,
// suspension, update, copy or bounds, and reads the results straight from guest memory. The
// fixture supplies one shared particle definition, one owner matrix and the constants that the
// code under test loads from fixed addresses. Two balances run through the tests: each system made
// adds one to the definition's reference count and must give it back before the teardown, and the
// heap's used bytes must return to the baseline taken at the end of the setup.
constexpr uint32_t kZeroK = 0x8209A474, kOneK = 0x8209A484, kHalfSizeK = 0x82043FAC;
constexpr uint32_t kBoundsLimitK = 0x8209ADB8, kEmptyMinimumK = 0x8209ADFC;
constexpr uint32_t kRemapScaleK = 0x8209A468, kRemapOffset = 0x825F9AF0;
// Picked so that scaling and shifting both show in the result: an x of 8 becomes 8 * 2 - 10 = 6
// and a z of 33 becomes 33 * 2 + 10 = 76.
constexpr float kRemapScale = 2.0f, kRemapShift = 10.0f;
constexpr uint16_t kCapacity = 4;
constexpr float kStep = 0.5f;

class PartsObjectParticlesTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    // The title's values the placement, the bounds and the particle updates read.
    const std::pair<uint32_t, float> constants[] = {
        {kZeroK, 0.0f},          {kOneK, 1.0f},        {kHalfSizeK, 0.5f},        {kBoundsLimitK, 1.0e6f},
        {kEmptyMinimumK, -0.5f}, {0x8209ACF4, 0.5f},   {kRemapScaleK, kRemapScale}, {kRemapOffset, kRemapShift},
        {0x820446DC, 0.001f},    {0x8209AD70, 1.0f},   {0x82043D2C, 1.0f},        {0x8209AE2C, 1.0f},
        {0x8209AE40, 1e-5f},     {0x8209B56C, 2e-5f},  {0x8209ADB0, 2.0f}};
    // The values are stored big-endian, as guest memory holds them.
    for (const auto& [address, value] : constants) At<orvix::be<float>>(address) = value;
    *kParticleBlockCount = 0;
    def_ = core::NewLockedZeroed(sizeof(MaterialResource));
    MaterialResource& d = At<MaterialResource>(def_);
    // This one count stays for the whole test, so deleting a test's last system does not bring the
    // definition to zero.
    d.ref_count = 1;  // the test's own, never given back
    d.capacity = kCapacity;
    d.layout = kParticleLayoutPlain;
    d.life_unit = 1.0f;
    d.acceleration_unit = 1.0f;
    owner_ = core::NewLockedZeroed(sizeof(Matrix44));
    // Taken last, so the definition and the owner's matrix are part of the baseline and a test
    // only has to free what it made itself.
    baseline_ = UsedBytes();
  }
  void TearDown() override {
    // Checked before the definition is freed; a system that was not deleted leaves the count above
    // one.
    EXPECT_EQ(At<MaterialResource>(def_).ref_count, 1u) << "every system gave its count back";
    core::HeapFreeLocked(owner_);
    core::HeapFreeLocked(def_);
    ParticleDataTest::TearDown();
  }

  PartRecord& P(uint32_t object, uint32_t i) { return At<PartRecord>(PartsObjectPart(object, i)); }
  // Follows the part's target without looking at its kind, so it may only be used on a part whose
  // target is a particle system.
  ParticleSystem& S(uint32_t object, uint32_t i) { return At<ParticleSystem>(P(object, i).target); }
  // A system of the test's definition.
  uint32_t NewSystem() {
    const uint32_t s = ParticleSystemCreate();
    EXPECT_NE(s, 0u);
    // The definition is put in place directly, so its reference is counted by hand here; freeing
    // the system takes it off again.
    At<ParticleSystem>(s).definition = def_;
    MaterialResource& d = At<MaterialResource>(def_);
    d.ref_count = uint16_t(d.ref_count + 1);
    return s;
  }
  // An object of n particle parts (ids 1 to n), attached to the owner's matrix.
  uint32_t ParticleObject(uint32_t n) {
    // The part count is a byte, so n may not exceed 255.
    const uint32_t object = PartsObjectCreate(uint8_t(n));
    EXPECT_NE(object, 0u);
    for (uint32_t i = 0; i < n; ++i) {
      P(object, i).kind = PartKind::kParticleSystem;
      P(object, i).id = i + 1;
      P(object, i).target = NewSystem();
    }
    PartsPropagateWord(object, owner_);
    return object;
  }
  void SwitchAll(uint32_t object, uint8_t on) {
    // BatchRecordRemove is the switch of a single part: 0 turns it off, 1 or 2 turns it on.
    for (uint32_t i = 0; i < At<PartsObject>(object).part_count; ++i) BatchRecordRemove(PartsObjectPart(object, i), on);
  }
  static void ExpectVec(const Vec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(float(v.x), x);
    EXPECT_FLOAT_EQ(float(v.y), y);
    EXPECT_FLOAT_EQ(float(v.z), z);
  }
  // To be called after everything the test made has been freed; a block still held shows as more
  // used bytes than the baseline.
  void ExpectHeapBack() { EXPECT_EQ(UsedBytes(), baseline_); }

  uint32_t def_ = 0, owner_ = 0, baseline_ = 0;
};

TEST_F(PartsObjectParticlesTest, NewObjectsAttachToAMatrixOrAPosition) {
  const uint32_t empty = PartsObjectCreate(0);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(At<PartsObject>(empty).part_count, 0u);
  // Every walk over no parts does nothing; the bounds are the empty object's.
  PartsObjectUpdate(empty, kStep);
  PartsFreeDataBlocks(empty);
  PartsAllocParticleBlocks(empty);
  PartsObjectDestroyParts(empty, 0);
  const uint32_t box = core::NewLockedZeroed(sizeof(math::Aabb));
  PartsObjectBounds(empty, box);
  // The box was allocated zeroed, so these halves must have been written by the call.
  ExpectVec(At<math::Aabb>(box).min, -0.5f, -0.5f, -0.5f);
  ExpectVec(At<math::Aabb>(box).max, 0.5f, 0.5f, 0.5f);
  core::HeapFreeLocked(box);
  RenderNodeDelete(empty, 0);

  const uint32_t object = PartsObjectCreate(2);
  // A reference into guest memory, so the checks after each attachment below read the current
  // values.
  const PartsObject& o = At<PartsObject>(object);
  EXPECT_EQ(o.settings, kPartsObjectInitialSettings);
  EXPECT_EQ(o.suspended, 0u);
  EXPECT_EQ(o.holder, 0u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(P(object, i).kind, 0u);
    EXPECT_EQ(P(object, i).target, 0u);
    EXPECT_EQ(P(object, i).flags, 0u);
    EXPECT_EQ(float(P(object, i).offset[0]), 0.0f);
    EXPECT_EQ(float(P(object, i).direction[2]), 1.0f) << "the direction's last component is a one";
    EXPECT_EQ(float(P(object, i).third[0]), 1.0f);
  }
  // The full-matrix flag follows from the function called and not from the address: it is set even
  // though the owner is 0.
  PartsPropagateWord(object, 0);
  EXPECT_EQ(o.flags & PartsObjectFlagBits::kFullMatrix, PartsObjectFlagBits::kFullMatrix);
  EXPECT_EQ(o.owner_transform, 0u);
  const uint32_t position = core::NewLockedZeroed(sizeof(Vec3));
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(P(object, i).flags, PartRecordFlags::kFullMatrix);
    EXPECT_EQ(P(object, i).owner_transform, 0u);
  }
  // The position attachment clears the flag again in the object and in both parts, besides storing
  // the new address.
  PartsAttachPosition(object, position);
  EXPECT_EQ(o.flags & PartsObjectFlagBits::kFullMatrix, 0u);
  EXPECT_EQ(o.owner_transform, position);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(P(object, i).flags, 0u);
    EXPECT_EQ(P(object, i).owner_transform, position);
  }
  PartsPropagateWord(object, owner_);
  EXPECT_EQ(P(object, 1).owner_transform, owner_) << "a re-attachment overwrites every part";
  RenderNodeDelete(object, 0);
  core::HeapFreeLocked(position);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, TheStartStampIsTheClockTruncatedTowardZero) {
  const uint32_t clock = core::NewLockedZeroed(sizeof(core::GameClock));
  *core::g_game_clock = clock;
  const struct {
    double seconds;
    uint32_t high, low;
  } cases[] = {{0.0, 0, 0}, {5.75, 0, 5}, {-2.5, 0xFFFFFFFF, 0xFFFFFFFE}, {8589934593.5, 2, 1}};
  // The stamp is a signed 64-bit count of whole seconds split into two words. The time -2.5
  // becomes -2, which is FFFFFFFF and FFFFFFFE, and 8589934593.5 is 2 * 2^32 + 1 and a half, which
  // gives 2 and 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    At<core::GameClock>(clock).accumulated_seconds = c.seconds;
    // The stamp is taken when the object is created, so each time needs a new object.
    const uint32_t object = PartsObjectCreate(0);
    EXPECT_EQ(At<PartsObject>(object).start_high, c.high);
    EXPECT_EQ(At<PartsObject>(object).start_low, c.low);
    RenderNodeDelete(object, 0);
  }
  *core::g_game_clock = 0;
  core::HeapFreeLocked(clock);
  ExhaustHeap();
  EXPECT_EQ(PartsObjectCreate(8), 0u) << "no room";
  // The heap has to be released before the used bytes can be compared with the baseline.
  ReleaseHeap();
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, SwitchingAParticlePartOnGivesItsBlockAndEmissionOffOnlyStopsIt) {
  const uint32_t object = ParticleObject(1);
  const uint32_t part = PartsObjectPart(object, 0);
  ParticleSystem& s = S(object, 0);
  // Leftovers that the switch-on must clear: a filled accumulator and the restarted flag.
  s.emission_accumulator = 5.0f;
  s.flags = uint16_t(s.flags | ParticleSystemFlags::kRestarted);
  BatchRecordRemove(part, 1);
  // The part also carries the full-matrix flag from its attachment, so only the two bits of the
  // switch are compared.
  EXPECT_EQ(P(object, 0).flags & 0x6u, PartRecordFlags::kActive | PartRecordFlags::kWantsBlock);
  EXPECT_NE(s.block, 0u);
  EXPECT_EQ(*kParticleBlockCount, 1u);
  EXPECT_EQ(float(s.emission_accumulator), 0.0f);
  // One comparison for two results: emitting is set and restarted is gone.
  EXPECT_EQ(s.flags & (ParticleSystemFlags::kEmitting | ParticleSystemFlags::kRestarted), ParticleSystemFlags::kEmitting);

  // Once on, switching on again changes nothing; the value 2 never equals the bit and switches on anew.
  s.flags = uint16_t(s.flags & ~ParticleSystemFlags::kEmitting);
  // Emitting was cleared by hand above. The value 1 equals the part's active bit, so the call
  // returns without touching the system and emission stays off.
  BatchRecordRemove(part, 1);
  EXPECT_EQ(s.flags & ParticleSystemFlags::kEmitting, 0u);
  BatchRecordRemove(part, 2);
  EXPECT_EQ(s.flags & ParticleSystemFlags::kEmitting, ParticleSystemFlags::kEmitting);

  // Off: emission stops, the block and the live particles stay until the update retires them.
  const uint32_t block = s.block;
  // Set by hand, since no update has run that could have produced particles.
  s.live_count = 2;
  BatchRecordRemove(part, 0);
  EXPECT_EQ(P(object, 0).flags & 0x6u, 0u);
  EXPECT_EQ(s.flags & ParticleSystemFlags::kEmitting, 0u);
  EXPECT_EQ(s.block, block);
  EXPECT_EQ(PartHasLiveContent(part), 1u) << "particles still alive";
  s.live_count = 0;
  EXPECT_EQ(PartHasLiveContent(part), 0u);
  RenderNodeDelete(object, 0);
  // Deleting the object frees the block of a part that was already switched off.
  EXPECT_EQ(*kParticleBlockCount, 0u);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, WithoutMemoryForItsBlockAPartIsActiveButSilentUntilTheResume) {
  const uint32_t object = ParticleObject(1);
  // The heap is filled only after the object exists, so the allocation that fails is the one for
  // the particle block.
  ExhaustHeap();
  BatchRecordRemove(PartsObjectPart(object, 0), 1);
  ReleaseHeap();
  // The switch is recorded even though the block could not be made; the wants-block bit stays set
  // beside a block of 0.
  EXPECT_EQ(P(object, 0).flags & 0x6u, PartRecordFlags::kActive | PartRecordFlags::kWantsBlock);
  EXPECT_EQ(S(object, 0).block, 0u);
  EXPECT_EQ(S(object, 0).flags & ParticleSystemFlags::kEmitting, 0u);
  // A new system holds its emitting state aside: the resume makes the block and emits.
  PartsAllocParticleBlocks(object);
  EXPECT_NE(S(object, 0).block, 0u);
  EXPECT_EQ(S(object, 0).flags & ParticleSystemFlags::kEmitting, ParticleSystemFlags::kEmitting);
  RenderNodeDelete(object, 0);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, WhatAPartStillShowsGoesByItsKind) {
  const uint32_t system = NewSystem();
  const uint32_t emitter = core::NewLockedZeroed(sizeof(scene::TrailEmitter));
  const uint32_t part = core::NewLockedZeroed(sizeof(PartRecord));
  // Each row writes the part's kind and target and both counts, so no row depends on the one
  // before. The point row is given a system with three live particles and still shows nothing,
  // which proves that the kind is looked at before the target, while a light or a mesh part shows
  // something even with a target of 0.
  const struct {
    const char* name;
    uint32_t kind, target;
    uint16_t live;
    uint8_t blocks;
    uint32_t shows;
  } cases[] = {
      {"particles alive", PartKind::kParticleSystem, system, 3, 0, 1},
      {"no particles", PartKind::kParticleSystem, system, 0, 0, 0},
      {"no system", PartKind::kParticleSystem, 0, 0, 0, 0},
      {"a light", PartKind::kLoadedRecord, 0, 0, 0, 1},
      {"a point", PartKind::kPoint, system, 3, 0, 0},
      {"a trail with a block", PartKind::kHistory, emitter, 0, 1, 1},
      {"a trail without", PartKind::kHistory, emitter, 0, 0, 0},
      {"no trail", PartKind::kHistory, 0, 0, 1, 0},
      {"a mesh part", PartKind::kMeshPart, 0, 0, 0, 1},
      {"another kind", 9, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    At<PartRecord>(part).kind = c.kind;
    At<PartRecord>(part).target = c.target;
    At<ParticleSystem>(system).live_count = c.live;
    At<scene::TrailEmitter>(emitter).block_count = c.blocks;
    EXPECT_EQ(PartHasLiveContent(part), c.shows);
  }
  At<ParticleSystem>(system).live_count = 0;
  // Freed through the system's own function, so that the definition's count comes back; the part
  // is a loose record outside any object and is freed directly.
  ParticleSystemFree(system);
  core::HeapFreeLocked(emitter);
  core::HeapFreeLocked(part);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, SuspensionFreesTheBlocksAndTheResumeGivesBackTheEmittingState) {
  const uint32_t object = ParticleObject(3);
  // A point part among them is passed over.
  ParticleSystemFree(P(object, 2).target);
  P(object, 2).kind = PartKind::kPoint;
  P(object, 2).target = core::NewLockedZeroed(sizeof(scene::MotionHistory));
  SwitchAll(object, 1);
  // All three parts were switched on, but the point part has no particle block to add.
  ASSERT_EQ(*kParticleBlockCount, 2u);
  // Part 1 now has a block but does not emit, so the suspension has two different states to save.
  S(object, 1).flags = uint16_t(S(object, 1).flags & ~ParticleSystemFlags::kEmitting);
  S(object, 0).live_count = 2;

  PartsFreeDataBlocks(object);
  EXPECT_EQ(*kParticleBlockCount, 0u);
  // Only the first two parts are looked at, as the third's target is not a particle system.
  for (uint32_t i : {0u, 1u}) {
    EXPECT_EQ(S(object, i).block, 0u) << i;
    EXPECT_EQ(S(object, i).live_count, 0u) << i;
    EXPECT_EQ(S(object, i).flags & ParticleSystemFlags::kEmitting, 0u) << i;
  }
  EXPECT_EQ(S(object, 0).flags & ParticleSystemFlags::kHeldEmitting, ParticleSystemFlags::kHeldEmitting);
  // A new system starts with this bit set, so the suspension must clear it for a silent system and
  // not just leave it alone.
  EXPECT_EQ(S(object, 1).flags & ParticleSystemFlags::kHeldEmitting, 0u);

  PartsAllocParticleBlocks(object);
  EXPECT_EQ(*kParticleBlockCount, 2u);
  EXPECT_NE(S(object, 0).block, 0u);
  EXPECT_NE(S(object, 1).block, 0u);
  EXPECT_EQ(S(object, 0).flags & ParticleSystemFlags::kEmitting, ParticleSystemFlags::kEmitting);
  EXPECT_EQ(S(object, 1).flags & ParticleSystemFlags::kEmitting, 0u) << "suspended silent, resumed silent";

  // A resume with every block in place changes nothing.
  const uint32_t block = S(object, 0).block;
  // The whole flag word of the silent system is kept, so a resume that changed emission without
  // need would show.
  const uint16_t flags = S(object, 1).flags;
  PartsAllocParticleBlocks(object);
  EXPECT_EQ(S(object, 0).block, block);
  EXPECT_EQ(S(object, 1).flags, flags);
  EXPECT_EQ(*kParticleBlockCount, 2u);

  // Suspended twice: the second saves the emitting state the first cleared.
  PartsFreeDataBlocks(object);
  PartsFreeDataBlocks(object);
  PartsAllocParticleBlocks(object);
  // The first suspension moved emitting to the held bit and cleared it. The second then saved the
  // cleared state over the held one, so the resume has nothing left to restore.
  EXPECT_EQ(S(object, 0).flags & ParticleSystemFlags::kEmitting, 0u);
  RenderNodeDelete(object, 0);
  EXPECT_EQ(*kParticleBlockCount, 0u);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, PlacementFollowsTheOwnersMatrixOrPosition) {
  // The owner turns x into y and y into -x, and stands at (10, 20, 30).
  Matrix44& m = At<Matrix44>(owner_);
  // The offset (1, 2, 3) is multiplied as a row vector: 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0,
  // 0, 1) = (-2, 1, 3), and adding the last row gives (8, 21, 33).
  const float rows[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) m.m[r][c] = rows[r][c];
  }
  const uint32_t position = core::NewLockedZeroed(sizeof(Vec3));
  At<Vec3>(position) = {10.0f, 20.0f, 30.0f};
  // Neither the matrix nor the position, so an attachment that the update left alone can be told
  // from one it wrote.
  const uint32_t marker = 0x1234;
  const struct {
    const char* name;
    bool matrix, remap;
    Vec3 at, direction;
    uint32_t attachment;
  } cases[] = {
      {"matrix", true, false, {8, 21, 33}, {0, 1, 0}, owner_},
      {"matrix remapped: x and z only", true, true, {8 * kRemapScale - kRemapShift, 21, 33 * kRemapScale + kRemapShift},
       {0, 1, 0}, owner_},
      {"position: direction and attachment kept", false, false, {11, 22, 33}, {7, 7, 7}, marker},
      {"position, not remapped", false, true, {11, 22, 33}, {7, 7, 7}, marker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = ParticleObject(1);
    // The helper has already attached the object to the matrix; this replaces that attachment in
    // the object and its part.
    if (!c.matrix) PartsAttachPosition(object, position);
    if (c.remap) At<PartsObject>(object).flags = uint16_t(At<PartsObject>(object).flags | PartsObjectFlagBits::kRemap);
    // The query reports the flag alone, so it answers 1 for a position attachment too, although
    // the placement does not remap there.
    EXPECT_EQ(PartsObjectIsRemapped(object), c.remap ? 1u : 0u);
    PartRecord& p = P(object, 0);
    p.offset[0] = 1.0f;
    p.offset[1] = 2.0f;
    p.offset[2] = 3.0f;
    p.direction[0] = 1.0f;
    // A new part's direction ends in a one, which has to be cleared to leave the plain x axis.
    p.direction[2] = 0.0f;
    p.third[1] = 4.0f;
    ParticleSystem& s = S(object, 0);
    s.direction = {7.0f, 7.0f, 7.0f};
    s.attachment = marker;
    // A first update with the part still inactive, to show that placement depends on the switch.
    PartsObjectUpdate(object, kStep);
    ExpectVec(s.position, 0, 0, 0);  // not active: not placed
    BatchRecordRemove(PartsObjectPart(object, 0), 1);
    PartsObjectUpdate(object, kStep);
    ExpectVec(s.position, c.at.x, c.at.y, c.at.z);
    ExpectVec(s.direction, c.direction.x, c.direction.y, c.direction.z);
    // The part's third vector becomes the system's scale; it starts as ones, and only its middle
    // component was changed.
    ExpectVec(s.scale, 1, 4, 1);
    EXPECT_EQ(s.attachment, c.attachment);
    RenderNodeDelete(object, 0);
  }
  core::HeapFreeLocked(position);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, TheDirectionIsTurnedWithFusedMultiplyAddsInnermostFirst) {
  // With e = 1 + 2^-12, e·e = 1 + 2^-11 + 2^-24 is not a float. The direction (e, e, 0) turned by
  // m00 = e, m10 = -1, m01 = -1, m11 = e: x = e·e - e with e·e kept whole (the outer product is
  // fused), y = e·e - e with e·e rounded first (it is the innermost product).
  const float e = 1.0f + std::ldexp(1.0f, -12);
  Matrix44& m = At<Matrix44>(owner_);
  // Clears the entries the fixture or the test does not set, so no other term enters the sums.
  m = Matrix44{};
  m.m[0][0] = e;
  m.m[1][0] = -1.0f;
  m.m[0][1] = -1.0f;
  m.m[1][1] = e;
  const uint32_t object = ParticleObject(1);
  P(object, 0).direction[0] = e;
  P(object, 0).direction[1] = e;
  P(object, 0).direction[2] = 0.0f;
  BatchRecordRemove(PartsObjectPart(object, 0), 1);
  PartsObjectUpdate(object, kStep);
  const ParticleSystem& s = S(object, 0);
  // The exact value is compared, not an approximate one. The product rounded first would be 1 +
  // 2^-11 and would lose the 2^-24 expected here, as it does in y.
  EXPECT_EQ(float(s.direction.x), std::ldexp(1.0f, -12) + std::ldexp(1.0f, -24));
  EXPECT_EQ(float(s.direction.y), std::ldexp(1.0f, -12));
  RenderNodeDelete(object, 0);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, PartsWithoutSystemOrOwnerAndSuspendedObjectsAreNotPlaced) {
  const uint32_t object = ParticleObject(3);
  At<Matrix44>(owner_).m[3][0] = 5.0f;
  SwitchAll(object, 1);
  // Three parts, three cases: part 0 is placed, part 1 has a system but no owner, and part 2 has
  // an owner but no system.
  P(object, 1).owner_transform = 0;
  const uint32_t kept = P(object, 2).target;
  P(object, 2).target = 0;
  PartsObjectUpdate(object, kStep);
  EXPECT_FLOAT_EQ(float(S(object, 0).position.x), 5.0f);
  EXPECT_FLOAT_EQ(float(S(object, 1).position.x), 0.0f) << "attached to nothing";
  // The owner moves from 5 to 6 after the object is suspended, so an update that still placed
  // parts would show 6.
  At<PartsObject>(object).suspended = 1;
  At<Matrix44>(owner_).m[3][0] = 6.0f;
  PartsObjectUpdate(object, kStep);
  EXPECT_FLOAT_EQ(float(S(object, 0).position.x), 5.0f) << "suspended";
  // The target is put back before the object is deleted, so that the deletion frees this system
  // and returns its definition count.
  P(object, 2).target = kept;
  RenderNodeDelete(object, 0);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, TheLayoutChoosesTheUpdateAndInactivePartsStillMove) {
  // One live particle; the 16 bytes at +48 are an oriented particle's orientation, which only the
  // oriented update (normalising it, up to its sign) writes, and a second plain particle's bytes
  // that the plain update leaves.
  const struct {
    uint8_t layout;
    float orientation_x;
  } cases[] = {{kParticleLayoutPlain, 2.0f}, {0, 1.0f}, {2, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.layout));
    // Set before the system gets its block, because the system takes its layout from the
    // definition; the check below confirms that it arrived.
    At<MaterialResource>(def_).layout = c.layout;
    const uint32_t object = ParticleObject(1);
    // The block is made directly and not by the switch, so the part stays inactive and the
    // particle can only move through the update.
    ASSERT_EQ(ParticleSystemEnsureBlock(P(object, 0).target), 1u);
    ParticleSystem& s = S(object, 0);
    ASSERT_NE(s.block, 0u);
    ASSERT_EQ(s.layout, c.layout);
    Particle& p = At<Particle>(s.block);
    p = Particle{};
    p.life = 100;
    p.middle_time = 50;
    // The quaternion has length 2, so normalising it gives an x of 1 or -1, while an untouched one
    // keeps its 2.
    At<math::Quat>(s.block + 48) = {2.0f, 0.0f, 0.0f, 0.0f};
    s.live_count = 1;
    PartsObjectUpdate(object, kStep);
    EXPECT_GT(float(p.age), 0.0f) << "moved although not active";
    EXPECT_FLOAT_EQ(std::fabs(float(At<math::Quat>(s.block + 48).x)), c.orientation_x);
    RenderNodeDelete(object, 0);
  }
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, AnInstanceIsFilledFromItsTemplateAndRestartedFromIt) {
  const uint32_t templ = ParticleObject(2);
  // The template is attached to nothing, so an owner found in the copy must come from the source
  // instance.
  PartsPropagateWord(templ, 0);
  P(templ, 1).offset[0] = 4.0f;
  P(templ, 1).third[2] = 3.0f;
  const uint32_t holder = core::NewLockedZeroed(sizeof(PartsObjectHolder));
  // The count of one belongs to the test itself, which keeps the template from being released
  // along with its last instance.
  At<PartsObjectHolder>(holder) = {1, {}, templ};
  // The source instance has parts of its own: the copy still takes the template's.
  const uint32_t source = PartsObjectCreate(1);
  PartsPropagateWord(source, owner_);
  At<PartsObject>(source).flags = uint16_t(At<PartsObject>(source).flags | 0x0108);
  P(source, 0).kind = PartKind::kMeshPart;
  PartsObjectSetTemplate(source, holder);

  // One part more than the template has, to show what happens to a part without a counterpart.
  const uint32_t copy = PartsObjectCreate(3);
  PartsObjectRefresh(copy, source, 0);
  EXPECT_EQ(At<PartsObject>(copy).holder, holder);
  // One count for the test, one for the source and one for the copy.
  EXPECT_EQ(At<PartsObjectHolder>(holder).ref_count, 3u);
  EXPECT_EQ(At<PartsObject>(copy).flags, At<PartsObject>(source).flags);
  EXPECT_EQ(At<PartsObject>(copy).owner_transform, owner_);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(P(copy, i).kind, PartKind::kParticleSystem);
    EXPECT_EQ(P(copy, i).id, i + 1);
    ASSERT_NE(P(copy, i).target, 0u);
    // The copy gets systems of its own that share only the definition, so the two objects can run
    // and be deleted separately.
    EXPECT_NE(P(copy, i).target, P(templ, i).target);
    EXPECT_EQ(S(copy, i).definition, def_);
  }
  EXPECT_FLOAT_EQ(float(P(copy, 1).offset[0]), 4.0f);
  EXPECT_EQ(P(copy, 2).kind, 0u) << "no template part for the third";
  EXPECT_EQ(P(copy, 2).target, 0u);

  // Restarted from the template: its settings word, vectors and systems; the third part is left.
  PartsPropagateWord(copy, owner_);
  // The template is changed after the copy was made, so the new values can only reach the copy
  // through the reset.
  At<PartsObject>(templ).settings = 0x55;
  P(templ, 0).offset[1] = -2.0f;
  P(copy, 2).offset[0] = 9.0f;
  S(copy, 0).live_count = 1;
  PartsObjectResetFromTemplate(copy);
  EXPECT_EQ(At<PartsObject>(copy).settings, 0x55u);
  EXPECT_FLOAT_EQ(float(P(copy, 0).offset[1]), -2.0f);
  EXPECT_FLOAT_EQ(float(P(copy, 1).third[2]), 3.0f);
  EXPECT_FLOAT_EQ(float(P(copy, 2).offset[0]), 9.0f);
  EXPECT_EQ(S(copy, 0).live_count, 0u);
  // The reset leaves the restarted flag set on the system; switching a part on is what clears it.
  EXPECT_EQ(S(copy, 0).flags & ParticleSystemFlags::kRestarted, ParticleSystemFlags::kRestarted);

  // The template itself has no template: nothing changes, and it is logged.
  {
    // The capture lives only in this block, so it counts just the message of the call below.
    orvix::test::LogCapture log;
    const uint16_t settings = At<PartsObject>(templ).settings;
    PartsObjectResetFromTemplate(templ);
    EXPECT_EQ(At<PartsObject>(templ).settings, settings);
    EXPECT_FLOAT_EQ(float(P(templ, 0).offset[1]), -2.0f);
    EXPECT_EQ(log.Count("has no template"), 1u);
  }

  RenderNodeDelete(copy, 0);
  RenderNodeDelete(source, 0);
  // Both instances have given their counts back and only the test's own is left, so the template
  // and the holder are deleted by hand.
  EXPECT_EQ(At<PartsObjectHolder>(holder).ref_count, 1u);
  RenderNodeDelete(templ, 0);
  core::HeapFreeLocked(holder);
  ExpectHeapBack();
}

TEST_F(PartsObjectParticlesTest, BoundsCoverTheOffsetsAndTheLightsBoxes) {
  const uint32_t object = PartsObjectCreate(4);
  const float offsets[4][3] = {{1, 2, 3}, {-4, 0, 10}, {50, 50, 50}, {0, 0, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t k = 0; k < 3; ++k) P(object, i).offset[k] = offsets[i][k];
  }
  P(object, 0).kind = PartKind::kParticleSystem;
  P(object, 1).kind = PartKind::kPoint;
  // A light part without its light, and one placed nowhere, take no room, whatever their offset.
  P(object, 2).kind = PartKind::kLoadedRecord;
  P(object, 3).kind = PartKind::kLoadedRecord;
  const uint32_t light = core::NewLockedZeroed(sizeof(LoadedRecord));
  P(object, 3).target = light;
  const uint32_t box = core::NewLockedZeroed(sizeof(math::Aabb));
  PartsObjectBounds(object, box);
  // Each offset is widened by 0.5 on all sides. Part 0 spans 0.5 to 1.5 in x and part 1 spans -4.5
  // to -3.5, which together give -4.5 to 1.5; a light counted at (50, 50, 50) would have raised
  // the maximum to 50 or more.
  ExpectVec(At<math::Aabb>(box).min, -4.5f, -0.5f, 2.5f);
  ExpectVec(At<math::Aabb>(box).max, 1.5f, 2.5f, 10.5f);

  // Placed at (100, 0, 0) with a reach of 3: its sphere's box.
  LoadedRecord& r = At<LoadedRecord>(light);
  r.type = LightType::kSphere;
  r.far_range = 3.0f;
  // The light is placed by its own matrix and not by its part's offset; the object itself has no
  // owner here.
  r.matrix = owner_;
  At<Matrix44>(owner_).m[3][0] = 100.0f;
  PartsObjectBounds(object, box);
  ExpectVec(At<math::Aabb>(box).min, -4.5f, -3.0f, -3.0f);
  // The sphere spans 97 to 103 in x and -3 to 3 in y and z. Joined with the earlier box it
  // replaces every limit but the smallest x and the largest z.
  ExpectVec(At<math::Aabb>(box).max, 103.0f, 3.0f, 10.5f);
  // The test made the light and frees it itself, so the part must let go of it before the object
  // is deleted.
  P(object, 3).target = 0;
  core::HeapFreeLocked(light);
  core::HeapFreeLocked(box);
  RenderNodeDelete(object, 0);
  ExpectHeapBack();
}

}  // namespace
}  // namespace tarn::render
