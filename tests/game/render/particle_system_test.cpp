// Particle system records: creation, the particle block against the definition, copy and restart,
// the load's deferred call, the space origin, the Euler angle quaternion and the shared seed.
#include "game/render/effects/particle_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/math/trig.h"
#include "orvix/registration/module.h"
#include "tests/game/render/quat_reference.h"
#include "tests/game/scene/particle_data_fixture.h"
#include "tests/support/directory_block.h"

namespace tarn::render {
namespace {

// Guest addresses of constants and not the values themselves; SetUp writes the values there.
constexpr uint32_t kZeroK = 0x8209A474, kOneK = 0x8209A484, kDirectionYK = 0x8209ACF4;
constexpr uint32_t kColourScaleK = 0x8209AE0C, kAngleScaleK = 0x82043FAC;

class ParticleSystemTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    SetK(kZeroK, 0.0f);
    SetK(kOneK, 1.0f);
    // Differs from the constant 1, so the creation test can tell which of the two the y direction
    // was read from.
    SetK(kDirectionYK, 0.5f);
    SetK(kColourScaleK, 255.0f);
    SetK(kAngleScaleK, 0.5f);
    *kParticleBlockCount = 0;
  }
  // Order matters. Each system drops its definition first, so freeing it does not release a count
  // that the test never took. The definitions are freed after the systems, and the heap goes down
  // last.
  void TearDown() override {
    for (uint32_t s : systems_) {
      System(s).definition = 0;  // the tests' definitions are plain blocks
      ParticleSystemFree(s);
    }
    for (uint32_t d : defs_) core::HeapFreeLocked(d);
    ParticleDataTest::TearDown();
  }
  uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
  static void SetK(uint32_t address, float v) { core::GuestRef<orvix::be<float>>(address) = v; }
  ParticleSystem& System(uint32_t s) { return At<ParticleSystem>(s); }
  MaterialResource& Def(uint32_t d) { return At<MaterialResource>(d); }
  // Systems made here are freed in TearDown. A test that frees its system itself has to call
  // ParticleSystemCreate directly, or the system would be freed twice.
  uint32_t NewSystem() {
    const uint32_t s = ParticleSystemCreate();
    EXPECT_NE(s, 0u);
    systems_.push_back(s);
    return s;
  }
  uint32_t NewDef(uint16_t capacity, uint8_t layout) {
    const uint32_t d = core::NewLockedZeroed(sizeof(MaterialResource));
    EXPECT_NE(d, 0u);
    // This count stands for the test. Assigning a definition to a system by hand adds none,
    // whereas ParticleSystemCopy does, so a copy brings it to 2.
    Def(d).ref_count = 1;
    Def(d).capacity = capacity;
    Def(d).layout = layout;
    Def(d).budget = 7;
    defs_.push_back(d);
    return d;
  }
  std::vector<uint32_t> systems_, defs_;
};

TEST_F(ParticleSystemTest, CreationSetsTheStartFields) {
  const uint32_t s = NewSystem();
  const ParticleSystem& p = System(s);
  EXPECT_EQ(uint32_t(p.definition), 0u);
  EXPECT_EQ(uint32_t(p.block), 0u);
  EXPECT_EQ(p.live_count, 0);
  EXPECT_EQ(p.capacity, 0);
  // Looks at the top five flag bits alone: the held bit is set and the other four are clear.
  EXPECT_EQ(p.flags & 0xF800, ParticleSystemFlags::kHeldEmitting);
  EXPECT_EQ(float(p.direction.y), 0.5f);
  EXPECT_EQ(float(p.scale.z), 1.0f);
  EXPECT_EQ(float(p.acceleration.x), 0.0f);
  EXPECT_EQ(p.layout, kParticleLayoutPlain);
  for (uint8_t k : p.colour_keys) EXPECT_EQ(k, 0);
}

TEST_F(ParticleSystemTest, TheBlockFollowsTheDefinition) {
  const uint32_t s = NewSystem();
  // The result 1 means that nothing failed, not that a block exists. Callers have to look at the
  // block field; 0 is the answer when the allocation fails.
  EXPECT_EQ(ParticleSystemEnsureBlock(s), 1u) << "no definition: nothing to make";
  EXPECT_EQ(uint32_t(System(s).block), 0u);

  System(s).definition = NewDef(0, 1);
  EXPECT_EQ(ParticleSystemEnsureBlock(s), 1u);
  EXPECT_EQ(uint32_t(System(s).block), 0u) << "capacity 0";
  EXPECT_EQ(System(s).capacity, 0);

  // Layout 0 takes 64 bytes a particle, so five particles need 320 bytes.
  const uint32_t oriented = NewDef(5, 0);
  System(s).definition = oriented;
  ASSERT_EQ(ParticleSystemEnsureBlock(s), 1u);
  const uint32_t block = System(s).block;
  ASSERT_NE(block, 0u);
  EXPECT_EQ(block % 16, 0u) << "oriented particles keep their quaternions 16-aligned";
  EXPECT_EQ(System(s).layout, 0);
  EXPECT_EQ(*kParticleBlockCount, 1u);
  // The whole 64-byte layout is writable: the last quaternion is the end of the block.
  At<OrientedParticle>(block + 4 * 64).orientation.w = 1.0f;

  // A changed layout alone does not rebuild the block. The system keeps its old layout, and its
  // live particles, until the capacity changes as well.
  Def(oriented).layout = 1;
  System(s).live_count = 3;
  EXPECT_EQ(ParticleSystemEnsureBlock(s), 1u);
  EXPECT_EQ(uint32_t(System(s).block), block) << "the same capacity keeps the block, layout aside";
  EXPECT_EQ(System(s).live_count, 3);

  // Going from 5 to 9 replaces the block. The new one starts without live particles and takes the
  // layout changed above. The block count stays at 1, because the old block was counted down and
  // the new one up.
  Def(oriented).capacity = 9;
  System(s).flags = uint16_t(System(s).flags | ParticleSystemFlags::kEmitting);
  ASSERT_EQ(ParticleSystemEnsureBlock(s), 1u);
  EXPECT_EQ(System(s).layout, 1);
  EXPECT_EQ(System(s).capacity, 9);
  EXPECT_EQ(System(s).live_count, 0);
  EXPECT_EQ(System(s).flags & ParticleSystemFlags::kEmitting, 0) << "the old block went with its emitting bit";
  EXPECT_EQ(*kParticleBlockCount, 1u);

  ParticleSystemFreeBlock(s);
  EXPECT_EQ(uint32_t(System(s).block), 0u);
  EXPECT_EQ(*kParticleBlockCount, 0u);
  ParticleSystemFreeBlock(s);
  EXPECT_EQ(*kParticleBlockCount, 0u) << "no block: nothing counted down";
}

TEST_F(ParticleSystemTest, AnExhaustedHeapLeavesNoBlockAndNoSystem) {
  const uint32_t s = NewSystem();
  System(s).definition = NewDef(1000, 1);
  // The system and its definition were allocated beforehand, so the calls that fail are the ones
  // under test.
  ExhaustHeap();
  EXPECT_EQ(ParticleSystemEnsureBlock(s), 0u);
  EXPECT_EQ(uint32_t(System(s).block), 0u);
  // The capacity is taken over even though the allocation failed, so a nonzero capacity does not
  // prove that there is a block.
  EXPECT_EQ(System(s).capacity, 1000);
  EXPECT_EQ(*kParticleBlockCount, 0u);
  EXPECT_EQ(ParticleSystemCreate(), 0u);
  ReleaseHeap();
}

TEST_F(ParticleSystemTest, RestartShapesTheDampingAndMapsTheColourKeys) {
  // The stored value −2 doubles with each mode: −4, −8 and −16 for modes 1 to 3. Mode 0 and the
  // unknown mode 9 pass it through unchanged.
  const struct {
    uint8_t mode;
    float damping;
  } shaping[] = {{0, -2.0f}, {1, -4.0f}, {2, -8.0f}, {3, -16.0f}, {9, -2.0f}};
  for (const auto& c : shaping) {
    SCOPED_TRACE(c.mode);
    // A fresh system for each case, because a restart runs once and then does nothing until a copy
    // clears its mark.
    const uint32_t s = NewSystem();
    const uint32_t d = NewDef(4, 0);
    Def(d).shaping_mode = c.mode;
    Def(d).shaped_value = -2.0f;
    System(s).definition = d;
    ParticleSystemReset(s);
    EXPECT_EQ(float(System(s).damping), c.damping);
  }

  const uint32_t s = NewSystem();
  const uint32_t d = NewDef(4, 3);
  // The colour scale is 255, so key i becomes the byte i + 1, which makes the reordering below
  // readable.
  for (uint32_t i = 0; i < 9; ++i) Def(d).colour_keys[i] = float(i + 1) / 255.0f;
  Def(d).colour_keys[4] = 256.5f / 255.0f;                         // only the low byte of 256
  Def(d).colour_keys[5] = -1.0f / 255.0f;                          // wraps to 0xFF
  Def(d).colour_keys[8] = std::numeric_limits<float>::quiet_NaN();  // the saturated NaN's low byte
  System(s).definition = d;
  // Builds a block first, so that the restart can be seen to drop it and count it down.
  ASSERT_EQ(ParticleSystemEnsureBlock(s), 1u);
  System(s).flags = uint16_t(0xF200 | 0x0155);
  ParticleSystemReset(s);
  const ParticleSystem& p = System(s);
  // The keys are transposed as a 3 × 3 table: bytes 0 to 2 come from keys 0, 3 and 6, the next
  // three from 1, 4 and 7, the last three from 2, 5 and 8. The wrapped keys 4, 5 and 8 therefore
  // land at bytes 4, 7 and 8 as 0, 0xFF and 0.
  const uint8_t expected[9] = {1, 4, 7, 2, 0, 8, 3, 0xFF, 0};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(p.colour_keys[i], expected[i]) << "byte " << 100 + i;
  EXPECT_EQ(uint32_t(p.block), 0u) << "the block waits for activation";
  EXPECT_EQ(*kParticleBlockCount, 0u);
  EXPECT_EQ(p.budget, 7);
  EXPECT_EQ(p.layout, 3);
  EXPECT_EQ(float(p.speed_factor), 1.0f);
  EXPECT_EQ(uint32_t(p.attachment), 0u);
  EXPECT_EQ(uint16_t(p.flags), 0x0800 | 0x0155) << "bits 9 and 12 to 15 cleared, 11 set";

  // A probe: a restart that really ran would put the definition's 7 back.
  System(s).budget = 1;
  ParticleSystemReset(s);
  EXPECT_EQ(System(s).budget, 1) << "a second restart does nothing";

  const uint32_t src = NewSystem();
  System(src).definition = d;
  // The copy clears the restarted mark. It also takes a new count on the definition and releases
  // the one held before, so the definition stays at 1 and survives for TearDown.
  ParticleSystemCopy(s, src);
  EXPECT_EQ(System(s).flags & ParticleSystemFlags::kRestarted, 0);
  System(s).budget = 1;
  ParticleSystemReset(s);
  EXPECT_EQ(System(s).budget, 7) << "the copy let it run again";
}

TEST_F(ParticleSystemTest, CopyTakesACountAndTheSourceState) {
  const uint32_t d = NewDef(6, 1);
  const uint32_t src = NewSystem(), dst = NewSystem();
  System(src).definition = d;
  System(src).emission_accumulator = 0.25f;
  // Position, direction and scale each get their own number in a different component, so a
  // mixed-up field shows.
  System(src).position.x = 3.0f;
  System(src).direction.z = 4.0f;
  System(src).scale.y = 5.0f;
  System(src).flags = uint16_t(0xB000 | 0x0003);  // emitting, accelerate, bit 12
  // 0x4000 is the held bit, 0x0800 the restarted mark and 0x0200 the distance limit. They differ
  // from the source's bits, so the result tells where each one came from.
  System(dst).flags = uint16_t(0x4800 | 0x0200);  // held, restarted, distance limit
  ParticleSystemCopy(dst, src);
  const ParticleSystem& p = System(dst);
  EXPECT_EQ(uint32_t(p.definition), d);
  EXPECT_EQ(Def(d).ref_count, 2);
  // The source's budget was never set, so the 7 comes from the definition and not from the source
  // system.
  EXPECT_EQ(p.budget, 7);
  // The source never had a block. The copy makes its own from the definition's capacity and does
  // not share one.
  ASSERT_NE(uint32_t(p.block), 0u);
  EXPECT_EQ(p.capacity, 6);
  EXPECT_EQ(float(p.emission_accumulator), 0.25f);
  EXPECT_EQ(float(p.position.x), 3.0f);
  EXPECT_EQ(float(p.direction.z), 4.0f);
  EXPECT_EQ(float(p.scale.y), 5.0f);
  // Bits 12 to 15 come from the source, which also clears the held bit. Bit 9 stays as the
  // destination had it, the restarted mark is cleared, and the source's low bits 0x0003 are not
  // taken.
  EXPECT_EQ(uint16_t(p.flags), 0xB000 | 0x0200);

  // A second copy from the same source releases the count it held before taking one again.
  ParticleSystemCopy(dst, src);
  EXPECT_EQ(Def(d).ref_count, 2);

  // The copy from a system without a definition lets the old one go.
  const uint32_t empty = NewSystem();
  // Without a definition in the source, the destination gives back its count, its block and its
  // budget.
  ParticleSystemCopy(dst, empty);
  EXPECT_EQ(Def(d).ref_count, 1);
  EXPECT_EQ(uint32_t(System(dst).definition), 0u);
  EXPECT_EQ(uint32_t(System(dst).block), 0u);
  EXPECT_EQ(System(dst).budget, 0);
}

TEST_F(ParticleSystemTest, FreeingReleasesTheDefinitionAndTheBlock) {
  const uint32_t d = NewDef(3, 0);
  // One count for the test and one for the system. Freeing the system leaves 1, so the definition
  // is still there for TearDown to free.
  Def(d).ref_count = 2;
  const uint32_t s = ParticleSystemCreate();
  ASSERT_NE(s, 0u);
  System(s).definition = d;
  ASSERT_EQ(ParticleSystemEnsureBlock(s), 1u);
  // Measured with the block and the system in place; both are gone after the free, so the figure
  // has to drop.
  const uint32_t used = UsedBytes();
  ParticleSystemFree(s);
  EXPECT_EQ(Def(d).ref_count, 1);
  EXPECT_EQ(*kParticleBlockCount, 0u);
  EXPECT_LT(UsedBytes(), used);
}

// A copy onto itself holding the definition's last count keeps the definition (the new count is
// taken before the old one goes); freeing the system then gives back everything.
TEST_F(ParticleSystemTest, ASelfCopyAtTheLastCountKeepsTheDefinition) {
  const uint32_t baseline = UsedBytes();
  // Allocated directly and not through NewDef, because the system's free is to release this
  // definition and TearDown must not free it again.
  const uint32_t d = Zeroed(sizeof(MaterialResource));
  Def(d).ref_count = 1;
  Def(d).capacity = 4;
  Def(d).layout = kParticleLayoutPlain;
  const uint32_t s = ParticleSystemCreate();
  ASSERT_NE(s, 0u);
  System(s).definition = d;
  // With source and destination the same, releasing the old count first would bring it to 0 and
  // free the definition that is about to be copied.
  ParticleSystemCopy(s, s);
  EXPECT_EQ(uint32_t(System(s).definition), d);
  EXPECT_EQ(Def(d).ref_count, 1);
  EXPECT_EQ(Def(d).capacity, 4) << "still the definition, not freed and written over";
  ASSERT_NE(uint32_t(System(s).block), 0u);
  ParticleSystemFree(s);
  EXPECT_EQ(UsedBytes(), baseline) << "the last count freed the definition with the system";
}

// The load runs its deferred call through the guest function table.
class ParticleSystemLoadTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    // The load tests need the image range committed, as they write engine globals such as the
    // registry pointers.
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
  }
  uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
};

TEST_F(ParticleSystemLoadTest, LoadPostsItsDeferredCallAndKeepsAnUnknownIdOut) {
  tarnbrumo_RegisterFunctions(&function_table());  // an unknown id runs the deferred call at once
  // The directory and the registry are reached through global pointers, so both are installed
  // before the call and set back to 0 at the end.
  const uint32_t dir = Zeroed(sizeof(core::IdRegistry));
  *core::g_object_directory = dir;
  const uint32_t registry = Zeroed(sizeof(core::ResourceRegistry));
  core::ResourceRegistryInit(registry);
  *core::g_resource_registry = registry;
  const uint32_t ids[] = {0x1234, 0x5678};
  const uint32_t block = test::DirectoryBlockPut(At<core::IdRegistry>(dir), ids, {});
  ASSERT_NE(block, 0u);
  const uint32_t s = ParticleSystemCreate();
  ASSERT_NE(s, 0u);
  // A marker that is no real definition: the 0 found afterwards must have been written by the
  // acquisition.
  At<ParticleSystem>(s).definition = 0xDEAD0000;
  // Copied as a number before the call. The same figure afterwards means that the deferred call
  // was taken from the pool and given back.
  const uint32_t in_use = At<core::ResourceRegistry>(registry).deferred_in_use;
  ParticleSystemAcquireDefinition(s, 0x1234);
  const core::ResourceRegistry& r = At<core::ResourceRegistry>(registry);
  // The call was posted for the system with a countdown of 1, and the finished acquisition ran it.
  // The call went back to the head of the free list, its words as they were filled.
  ASSERT_NE(uint32_t(r.deferred_free), 0u);
  const core::DeferredCall& call = At<core::DeferredCall>(r.deferred_free);
  EXPECT_EQ(uint32_t(call.arguments[0]), s);
  EXPECT_EQ(uint32_t(call.countdown), 0u);
  EXPECT_EQ(uint32_t(r.deferred_in_use), in_use);
  EXPECT_EQ(uint32_t(At<ParticleSystem>(s).definition), 0u) << "an id the registry does not hold";
  EXPECT_EQ(ParticleSystemEnsureBlock(s), 1u);
  // Freed while the registry is still installed; the global pointers are cleared after that.
  ParticleSystemFree(s);
  core::HeapFreeLocked(block);
  *core::g_resource_registry = 0;
  *core::g_object_directory = 0;
}

TEST_F(ParticleSystemTest, SpaceOriginByTheDefinitionsSpaceBits) {
  const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
  // The translation is in the fourth row, and this is where the attachment case has to find its
  // origin.
  At<math::Matrix44>(matrix).m[3][0] = 7.0f;
  At<math::Matrix44>(matrix).m[3][1] = 8.0f;
  At<math::Matrix44>(matrix).m[3][2] = 9.0f;
  // Nonzero on purpose: the output starts zeroed, so a fallback value of 0 could not be told from
  // a vector that was never written.
  SetK(kZeroK, -0.5f);  // the fallback reads the title's value
  const struct {
    const char* name;
    uint8_t space;
    bool attached;
    float x, y, z;
  } cases[] = {
      {"attachment", 0x80, true, 7, 8, 9},
      {"attachment wins over emitter", 0xC0, true, 7, 8, 9},
      {"no attachment: emitter", 0xC0, false, 1, 2, 3},
      {"no attachment, no emitter bit", 0x80, false, -0.5f, -0.5f, -0.5f},
      {"emitter", 0x40, true, 1, 2, 3},
      {"neither", 0x3F, true, -0.5f, -0.5f, -0.5f},
  };
  const uint32_t s = NewSystem();
  const uint32_t d = NewDef(0, 1);
  System(s).definition = d;
  System(s).position = {1.0f, 2.0f, 3.0f};
  const uint32_t out = Zeroed(sizeof(math::Vec3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bit 0x80 asks for the attachment and is tried first; 0x40 asks for the emitter. With 0xC0
    // and no attachment the emitter is used. 0x3F sets the six shape bits and neither space bit,
    // so it gives the fallback.
    Def(d).shape_space = c.space;
    System(s).attachment = c.attached ? matrix : 0;
    ParticleSystemSpaceOrigin(s, out);
    const math::Vec3& o = At<math::Vec3>(out);
    EXPECT_EQ(float(o.x), c.x);
    EXPECT_EQ(float(o.y), c.y);
    EXPECT_EQ(float(o.z), c.z);
  }
}

using test::Mul;
using test::RefQuat;

TEST_F(ParticleSystemTest, EulerAnglesGiveTheNegatedYawPitchRollQuaternion) {
  const uint32_t out = Zeroed(sizeof(math::Quat));
  // Filled with 7 so that each of the four components must be written. Despite its name,
  // EulerAnglesToMatrix stores a quaternion here.
  At<math::Quat>(out) = {7.0f, 7.0f, 7.0f, 7.0f};
  EulerAnglesToMatrix(out, 0, 0, 0);
  const math::Quat& q = At<math::Quat>(out);
  EXPECT_EQ(float(q.x), 0.0f);
  EXPECT_EQ(float(q.y), 0.0f);
  EXPECT_EQ(float(q.z), 0.0f);
  // No turn gives (0, 0, 0, −1) and not the usual +1. It is the same rotation, but code that
  // compares or blends components depends on the sign.
  EXPECT_EQ(float(q.w), -1.0f);

  // The scale 0.5 turns the angle 0.8 into the half angle 0.4. The negated quaternion has
  // −sin(0.4) in x, which is the sine of −0.4, and −cos(0.4) in w.
  const math::SinCos r = math::SinCosValues(-(0.5f * 0.8f));
  EulerAnglesToMatrix(out, 0.8f, 0, 0);
  EXPECT_EQ(float(q.x), r.sin);
  EXPECT_EQ(float(q.y), 0.0f);
  EXPECT_EQ(float(q.z), 0.0f);
  EXPECT_EQ(float(q.w), -r.cos);

  const float angles[][3] = {{0.3f, -1.1f, 2.0f}, {3.0f, 0.7f, -0.4f}, {-2.5f, 2.9f, 1.3f}};
  for (const auto& a : angles) {
    // k·a is the half angle of a turn of 2k·a.
    auto axis = [](double half, int i) {
      RefQuat q{0, 0, 0, std::cos(half)};
      (i == 0 ? q.x : i == 1 ? q.y : q.z) = std::sin(half);
      return q;
    };
    // Built in double precision as z × y × x, so the x turn acts first. The factor 0.5 matches the
    // angle scale written in SetUp.
    const RefQuat ref = Mul(Mul(axis(0.5 * a[2], 2), axis(0.5 * a[1], 1)), axis(0.5 * a[0], 0));
    const math::Vec4f got = EulerAnglesToQuat(a[0], a[1], a[2]);
    // Each component is compared with the negated reference, because a check of the rotation alone
    // would accept either sign.
    EXPECT_NEAR(got[0], -ref.x, 2e-6);
    EXPECT_NEAR(got[1], -ref.y, 2e-6);
    EXPECT_NEAR(got[2], -ref.z, 2e-6);
    EXPECT_NEAR(got[3], -ref.w, 2e-6);
  }
}

TEST_F(ParticleSystemTest, TheSharedSeedChains) {
  *core::kGameRandomSeed = 0;
  EXPECT_EQ(core::GameRandomNext(), 29573u);
  EXPECT_EQ(core::GameRandomNext(), 50302u);
  EXPECT_EQ(core::GameRandomNext(), 75003u);
  // The last draw is itself the stored seed, so whoever draws next continues from it and the order
  // of callers decides their values.
  EXPECT_EQ(*core::kGameRandomSeed, 75003u);
  // The product wraps on 32 bits before the modulus.
  EXPECT_EQ(core::GameRandomStep(0xFFFFFFFFu), uint32_t(0xFFFFFFFFu * 3877u + 29573u) % 139968u);
  // The wrapped sum is 25696, inside the range of 0 to 139967 that the scale constants count on.
  EXPECT_LT(core::GameRandomStep(0xFFFFFFFFu), 139968u);
}

}  // namespace
}  // namespace tarn::render

namespace tarn::render {
namespace {

class ParticleSystemCollectorTest : public test::CollectorTest {
 protected:
  uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
};

// Everything behind a freed hole moves: the system's definition, block and owner's matrix follow
// it; plain numbers stay as they are.
TEST_F(ParticleSystemCollectorTest, TheDefinitionBlockAndMatrixMoveWithTheSystem) {
  // Allocated first so that the other blocks lie behind it; freeing it gives the collector room to
  // move them.
  const uint32_t hole = Zeroed(4096);
  const uint32_t definition = Zeroed(sizeof(MaterialResource));
  At<MaterialResource>(definition).layout = kParticleLayoutPlain;  // a texture definition without texture
  At<MaterialResource>(definition).capacity = 7;
  const uint32_t block = Zeroed(7 * sizeof(Particle));
  // Marks the second particle, so the check after the move covers the content beyond the start of
  // the block.
  At<Particle>(block + sizeof(Particle)).life = 99;
  const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
  At<math::Matrix44>(matrix).m[3][0] = 5.0f;
  const uint32_t system = Zeroed(sizeof(ParticleSystem));
  ParticleSystem& s = At<ParticleSystem>(system);
  s.definition = definition;
  s.block = block;
  s.attachment = matrix;
  const uint32_t plain = Zeroed(sizeof(ParticleSystem));
  At<ParticleSystem>(plain).definition = 100;
  // The highest value the collector must still take for a number. From the limit upward, a word
  // counts as an address.
  At<ParticleSystem>(plain).attachment = core::kGcPlainNumberLimit - 1;
  core::HeapFreeLocked(hole);

  const size_t root = AddRoot(system, test::FieldKind::kWord);
  const size_t plain_root = AddRoot(plain, test::FieldKind::kWord);
  // The root array is marked first, which covers the system blocks. GcMarkParticleSystem then
  // covers what each system points to; without it the definition, block and matrix fields would
  // not follow the move.
  SetRoots([&] {
    MarkRootArray();
    GcMarkParticleSystem(Root(root));
    GcMarkParticleSystem(Root(plain_root));
  });
  core::GcCollect();
  // Read again from the root, because the address and the reference taken before the collection
  // name the old place.
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, system);
  const ParticleSystem& m = At<ParticleSystem>(moved);
  // Each address must differ from the old one and still lead to its old content; either check
  // alone could pass with a stale pointer or a wrong target.
  ASSERT_NE(uint32_t(m.definition), definition);
  EXPECT_EQ(uint32_t(At<MaterialResource>(m.definition).capacity), 7u);
  ASSERT_NE(uint32_t(m.block), block);
  EXPECT_EQ(At<Particle>(m.block + sizeof(Particle)).life, 99u);
  ASSERT_NE(uint32_t(m.attachment), matrix);
  EXPECT_EQ(float(At<math::Matrix44>(m.attachment).m[3][0]), 5.0f);
  const ParticleSystem& p = At<ParticleSystem>(Root(plain_root));
  EXPECT_EQ(uint32_t(p.definition), 100u);
  EXPECT_EQ(uint32_t(p.attachment), core::kGcPlainNumberLimit - 1);
  EXPECT_EQ(uint32_t(p.block), 0u);
}

}  // namespace
}  // namespace tarn::render
