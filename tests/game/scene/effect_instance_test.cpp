// Effect instance trees: slot arrays and their live bits with the root's state flags, the template
// tree walks, level selection, child sync, the four emission vectors against a reference, rate
// emission and bursts (bounded), the per-frame update's serials, culling, levels and retirement,
// and cyclic templates cut at the depth bound.
#include <array>
#include <cmath>
#include <functional>

#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "tests/game/scene/update_fixture.h"

namespace tarn::scene::test {
namespace {

using render::TitleK;

// These are addresses, not values: TitleK reads the float stored at each one. Sign compares
// against the first and returns the second, and the sphere reference takes its fixed z from the
// first.
constexpr uint32_t kUnset = 0x8209A474, kOne = 0x8209A484;

// Templates, bindings and instances are handled as uint32_t addresses, and At<T> turns an address
// into a typed reference. A test makes templates with Template, links them through child_emitters,
// and gets an instance from Play.
class EffectInstanceTest : public ParticleUpdateFixture {
 protected:
  void SetUp() override {
    ParticleUpdateFixture::SetUp();
    // One identity matrix serves as the frame of every update and emission in these tests, so it
    // adds no rotation or offset of its own.
    frame_ = Zeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(frame_), math::kIdentity);
  }
  // A template with n slots and something to draw.
  uint32_t Template(int32_t slots = 4) {
    const uint32_t source = NewSource();
    BatchSource& s = At<BatchSource>(source);
    s.slot_count = slots;
    const uint32_t object = Zeroed(sizeof(render::MaterialSet));
    At<render::MaterialSet>(object).resource = 1;
    s.render_object = object;
    // Far enough that the distance test never culls by accident; the one test that wants culling
    // lowers this to 1.
    s.update_distance_sq = 1.0e30f;
    render::BatchSourceAddRef(source);  // the test's own
    return source;
  }
  // A root binding playing source, its instance built.
  uint32_t Play(uint32_t source) {
    // The binding owns the instance that is returned, so the binding is what gets recorded for
    // TearDown. A test must not delete it itself.
    const uint32_t binding = BatchBindingCreate(0);
    BatchBindingSetSource(binding, source);
    bindings_.push_back(binding);
    return At<BatchBinding>(binding).instance;
  }
  void TearDown() override {
    // The bindings go first, while the memory set up by the base fixture still exists.
    for (const uint32_t b : bindings_) BatchBindingDelete(b);
    ParticleUpdateFixture::TearDown();
  }
  BatchInstance& In(uint32_t i) { return At<BatchInstance>(i); }
  // child_bindings holds addresses of bindings, not of instances, so this takes a second step
  // through the binding. It gives 0 for a slot without a binding, which also ends the loop that
  // counts levels in the cyclic test.
  uint32_t Child(uint32_t instance, uint32_t k) {
    const uint32_t b = In(instance).child_bindings[k];
    return b != 0 ? uint32_t(At<BatchBinding>(b).instance) : 0u;
  }
  uint32_t Words(uint32_t instance, uint32_t w) { return At<orvix::be<uint32_t>>(In(instance).live_bits + 4 * w); }
  // One frame of the update from the root, with a fresh counter.
  uint32_t Frame(uint32_t root, float time = 1.0f, float step = kStep) {
    // The counter starts at 0 in each call, so the value returned is the number of instances that
    // were given a serial in this frame: 4 for the whole tree of TreeUpdateTest, 1 when the root
    // is skipped.
    const uint32_t counter = Zeroed(4);
    render::BatchInstanceTreeUpdate(root, 0, frame_, 0, 0, counter, time, step);
    return At<orvix::be<uint32_t>>(counter);
  }

  std::vector<uint32_t> bindings_;
};

TEST_F(EffectInstanceTest, SlotArraysAreSizedByTheTemplateAndCounted) {
  // The checks use words only as zero or not zero, to tell whether an array is expected at all. A
  // count of 0 and a negative count must both end without one.
  const struct {
    int32_t slots;
    uint32_t words;
  } cases[] = {{0, 0}, {31, 1}, {32, 2}, {-5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slots);
    const uint32_t source = Template(c.slots);
    const uint32_t instance = Play(source);
    // Both globals are running totals that other allocations also move, so each case compares
    // against the values read just before its own allocation.
    const uint32_t arrays = *render::kSlotArrayCount, bytes = *render::kSlotArrayBytes;
    render::BatchInstanceAllocSlots(instance);
    EXPECT_GE(int32_t(At<BatchSource>(source).slot_count), 0) << "a negative count is corrected in the template";
    EXPECT_EQ(In(instance).slots != 0u, c.words != 0);
    EXPECT_EQ(uint32_t(*render::kSlotArrayCount), arrays + (c.words != 0 ? 1 : 0));
    // Each slot adds 640 bytes: 31 slots add 19840, while -5 is clamped to 0 and adds nothing.
    EXPECT_EQ(uint32_t(*render::kSlotArrayBytes), bytes + uint32_t(std::max(c.slots, 0)) * 640u);
    if (c.words != 0) {
      render::BatchInstanceFreeSlots(instance);
      EXPECT_EQ(uint32_t(*render::kLastFreedSlotInstance), instance);
      EXPECT_EQ(uint32_t(*render::kSlotArrayBytes), bytes);
    }
    // Holds for an instance that never had an array as well as for one whose array was just freed.
    EXPECT_EQ(render::BatchInstanceLiveCount(instance), 0u);
  }
}

TEST_F(EffectInstanceTest, TheRootKeepsTheStateFlagsOfItsTree) {
  const uint32_t child_source = Template(4);
  const uint32_t source = Template(4);
  // With the root limited to bursts, only the child's rate emission can keep the tree unfinished,
  // so the root's flag has to come from looking at the whole tree.
  At<BatchSource>(source).flags = render::kSourceBurstOnly;
  At<BatchSource>(source).child_emitters[0].source = child_source;
  // A second reference, for the child_emitters slot, besides the one Template took for the test.
  render::BatchSourceAddRef(child_source);
  const uint32_t root = Play(source);
  // Makes the child's binding from the template's slot 0; Child has nothing to follow until that
  // exists.
  render::BatchBindingsUpdate(root);
  const uint32_t child = Child(root, 0);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(uint32_t(In(root).status) & render::kBatchFinished, 0u) << "the child emits at a rate";

  // Unfinished: a new slot array leaves the flags alone.
  render::BatchInstanceAllocSlots(child);
  EXPECT_EQ(uint32_t(In(root).status), 0u);

  render::BatchInstanceSetStopped(root, 1, 1);
  // The call names only the root, so the child's flag shows that stopping reaches the whole tree.
  EXPECT_EQ(In(child).stopped, 1);
  EXPECT_EQ(uint32_t(In(root).status), uint32_t(render::kBatchFinished | render::kBatchComplete));
  render::BatchInstanceEmitOne(child, 0, frame_, 0, 1, 1, 1);
  EXPECT_EQ(render::BatchInstanceTreeIdle(root), 1u) << "a stopped instance emits nothing";

  // Finished: allocating again marks the restart and takes complete back.
  render::BatchInstanceAllocSlots(child);
  EXPECT_EQ(uint32_t(In(root).status), uint32_t(render::kBatchFinished | render::kBatchRestarted));
  // The child had slots at the earlier EmitOne as well, so clearing this one field shows that
  // stopped was what refused the element then.
  In(child).stopped = 0;
  render::BatchInstanceEmitOne(child, 0, frame_, 0, 1, 1, 1);
  EXPECT_EQ(render::BatchInstanceTreeIdle(root), 0u);
  render::BatchInstanceTreeKillAll(root);
  EXPECT_EQ(render::BatchInstanceTreeIdle(root), 1u);
  // Freeing the child's slots completes the root, not the child.
  render::BatchInstanceFreeSlots(child);
  EXPECT_EQ(uint32_t(In(root).status) & render::kBatchComplete, uint32_t(render::kBatchComplete));
  // The state flags are kept in the root alone; a child's own status stays 0 whatever happens to
  // its slots.
  EXPECT_EQ(uint32_t(In(child).status), 0u);
}

TEST_F(EffectInstanceTest, TemplateWalksMemoriseAndSurviveCycles) {
  const uint32_t leaf = Template(1), bare = NewSource();
  // Only slot 5 is filled, yet the extent is 6: it is the highest used index plus one, not the
  // number of used slots. Loops up to child_count must therefore expect empty slots.
  At<BatchSource>(bare).child_emitters[5].source = leaf;
  render::BatchSourceChildExtent(bare);
  EXPECT_EQ(int32_t(At<BatchSource>(bare).child_count), 6);
  // A second walk would now give 10, so the 6 that remains can only be the stored result.
  At<BatchSource>(bare).child_emitters[9].source = leaf;
  render::BatchSourceChildExtent(bare);
  EXPECT_EQ(int32_t(At<BatchSource>(bare).child_count), 6) << "computed once";
  EXPECT_EQ(render::BatchSourceTreeDrawable(bare), 1) << "drawn through its child";

  const uint32_t empty = NewSource();
  render::BatchSourceChildExtent(empty);
  EXPECT_EQ(int32_t(At<BatchSource>(empty).child_count), 0);
  const uint32_t cyclic = NewSource();
  At<BatchSource>(cyclic).child_emitters[0].source = cyclic;
  // 2 is the stored answer for a tree with nothing to draw, as 1 is for a drawable one. The
  // template is its own child, so the walk also has to end by itself.
  EXPECT_EQ(render::BatchSourceTreeDrawable(cyclic), 2);
  // Gives the template something to draw, so that a fresh walk would answer 1 and the stored 2 can
  // be told apart from it.
  At<BatchSource>(cyclic).render_object = At<BatchSource>(leaf).render_object;
  EXPECT_EQ(render::BatchSourceTreeDrawable(cyclic), 2) << "the stored value, without a walk";
  // The remaining walks run on the same self-referring template; returning at all is part of what
  // is checked, besides the values.
  EXPECT_EQ(render::BatchSourceTreeContains(cyclic, leaf), 0u);
  render::BatchSourceChildExtent(cyclic);
  EXPECT_EQ(int32_t(At<BatchSource>(cyclic).child_count), 1);
  render::BatchSourceFreeKeyArrays(cyclic);
  EXPECT_EQ(At<BatchSource>(cyclic).key_arrays_released, 1);
}

TEST_F(EffectInstanceTest, LevelSelectionFollowsTheDistance) {
  const uint32_t leaf = Template(1);
  const uint32_t source = Template(1);
  BatchSource& s = At<BatchSource>(source);
  // Thresholds are plain distances, 10 for slot 0 up to 160 for slot 15, while the instance holds
  // the squared distance. The row with 625 is thus distance 25: past 10 and 20, short of 30.
  for (uint32_t k = 0; k < 16; ++k) s.level_thresholds[k] = 10.0f * float(k + 1);
  s.child_emitters[0].source = leaf;
  s.child_emitters[3].source = leaf;
  const uint32_t instance = Play(source);
  // Templates sit only in slots 0 and 3. The level starts from the last filled slot that was
  // reached and moves one on when the next threshold is set and passed, so it can name a slot
  // without a template, as 4 and 1 do here.
  const struct {
    float distance_sq;
    float threshold4;
    uint32_t level;
  } cases[] = {
      {-1.0f, 50.0f, 4},      // no distance: the far one, past every threshold and past slot 4's
      {-1.0f, 0.0f, 3},       // slot 4's threshold is the empty value
      {25.0f * 25.0f, 50.0f, 1},  // stops at 30: slot 0, and one on past 20
      {5.0f * 5.0f, 50.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance_sq);
    // Rewritten for each row, because the second row needs slot 4 unset while the others need it
    // at 50.
    s.level_thresholds[4] = c.threshold4;
    In(instance).view_distance_sq = c.distance_sq;
    EXPECT_EQ(render::BatchInstanceSelectLevel(instance), c.level);
  }
}

TEST_F(EffectInstanceTest, SyncingAChildCreatesRepointsAndDeletesItsBinding) {
  const uint32_t a = Template(1), b = Template(1), source = Template(1);
  const uint32_t instance = Play(source);
  render::BatchInstanceSyncChild(instance, 2);
  EXPECT_EQ(uint32_t(In(instance).child_bindings[2]), 0u) << "an empty slot and no binding";
  EXPECT_EQ(uint32_t(*render::kLastSyncedInstance), instance);
  At<BatchSource>(source).child_emitters[2].source = a;
  render::BatchInstanceSyncChild(instance, 2 | 0x300);  // only the low byte counts
  const uint32_t binding = In(instance).child_bindings[2];
  ASSERT_NE(binding, 0u);
  EXPECT_EQ(uint32_t(At<BatchBinding>(binding).source), a);
  // The child's instance points back to the top of its tree, which is where the state flags are
  // kept.
  EXPECT_EQ(uint32_t(In(At<BatchBinding>(binding).instance).root_instance), instance);
  At<BatchSource>(source).child_emitters[2].source = b;
  render::BatchInstanceSyncChild(instance, 2);
  // The same binding address as before: a changed template repoints the existing binding instead
  // of making a new one.
  EXPECT_EQ(uint32_t(In(instance).child_bindings[2]), binding);
  EXPECT_EQ(uint32_t(At<BatchBinding>(binding).source), b);
  // Indexes past the sixteen bindings are refused: they would write past the instance.
  const uint32_t past = instance + uint32_t(offsetof(BatchInstance, emission_clock));
  // This word is read before the two refused indexes and compared after them, so a write landing
  // on it would show.
  const uint32_t after = At<orvix::be<uint32_t>>(past);
  render::BatchInstanceSyncChild(instance, 16);
  render::BatchInstanceSyncChild(instance, 0xFF);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(past)), after);
  At<BatchSource>(source).child_emitters[2].source = 0;
  render::BatchInstanceSyncChild(instance, 2);
  EXPECT_EQ(uint32_t(In(instance).child_bindings[2]), 0u);
  // The single reference left is the one Template took for the test.
  EXPECT_EQ(uint32_t(At<BatchSource>(b).ref_count), 1u) << "the deleted binding gave its reference back";
}

// The emission vector of each kind against the sampling written out again from the description.
class EmissionVectorTest : public EffectInstanceTest {
 protected:
  // Draw n of the random sequence as the references expect it: hundredths that repeat after 100
  // entries, so T(34) is 0.34. The comparison holds only while the fixture's random table contains
  // the same values.
  float T(uint32_t n) { return float(n % 100) / 100.0f; }
  float Sign(float draw) {
    // The multiply and subtract are rounded once, by fma, so a draw close to the boundary falls on
    // one definite side.
    return std::fma(draw, TitleK(0x8209ADB0), -TitleK(kOne)) < TitleK(kUnset) ? TitleK(0x8209ACF4) : TitleK(kOne);
  }
  static float Lerp(float lo, float hi, float t) { return std::fma(hi - lo, t, lo); }
  struct Basis {
    float u[3], v[3];
  };
  // u and v of a unit direction whose largest component is z.
  static Basis ZBasis(const float d[3]) {
    // u is d with x and z exchanged, and v is the cross product of u and d, normalised. For (0,
    // 0.6, 0.8), u is (0.8, 0.6, 0) and the product is (0.48, -0.64, 0.48), of length about 0.933.
    // u is not perpendicular to d here, only v is. A direction with equal x and z would make u
    // equal to d and n zero, so the tests' direction must avoid that.
    Basis b{{d[2], d[1], d[0]}, {}};
    const float* u = b.u;
    const float c[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]};
    const float n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    for (int i = 0; i < 3; ++i) b.v[i] = c[i] / n;
    return b;
  }
};

TEST_F(EmissionVectorTest, EachKindSamplesItsShapeAndAdvancesTheCursorByItsDraws) {
  const uint32_t instance = Play(Template(1));
  BatchInstance& in = In(instance);
  const float range_min[3] = {1.0f, 2.0f, 3.0f}, range_max[3] = {4.0f, 6.0f, 8.0f};
  for (int i = 0; i < 3; ++i) {
    // The per-axis ranges of the plane and box kinds are read from the colour_min and colour_max
    // fields.
    in.colour_min[i] = range_min[i];
    in.colour_max[i] = range_max[i];
  }
  // The inner and outer radius for the disc and sphere kinds; the references repeat them as the
  // literals 2 and 5.
  in.shape_a = 2.0f;
  in.shape_b = 5.0f;
  const float dir[3] = {0.0f, 0.6f, 0.8f};
  const uint32_t out = Zeroed(16);
  const float angle = TitleK(0x8209B568);

  // The reference receives the starting cursor and reads its draws from there, so a wrong order of
  // draws shows up in the vector and a wrong number of them in the cursor.
  struct Case {
    int32_t kind;
    uint32_t cursor;
    uint32_t draws;
    std::function<std::array<float, 3>(uint32_t)> reference;
  };
  auto plane = [&](uint32_t c) {
    // Truncation turns the first draw into 0, 1 or 2. Selectors 0 and 1 let one axis go below its
    // minimum; 2 keeps both within their ranges.
    const int32_t selector = int32_t(T(c) * TitleK(0x8209B57C));
    uint32_t n = c + 1;
    const float sa = Sign(T(n++));
    float a = sa * Lerp(range_min[0], range_max[0], T(n++));
    // The extra draw replaces the magnitude, but the draw behind the first one stays spent. At
    // cursor 10 the magnitude becomes 4 * 0.13 = 0.52 instead of 1 + 3 * 0.12 = 1.36, and the
    // second axis starts at draw 14.
    if (selector == 0) a = sa * range_max[0] * T(n++);
    const float sb = Sign(T(n++));
    float b = sb * Lerp(range_min[1], range_max[1], T(n++));
    if (selector == 1) b = sb * range_max[1] * T(n++);
    const Basis e = ZBasis(dir);
    return std::array<float, 3>{a * e.u[0] + b * e.v[0], a * e.u[1] + b * e.v[1], a * e.u[2] + b * e.v[2]};
  };
  auto disc = [&](uint32_t c) {
    // The angle is drawn first and the radius second. At cursor 33 the radius is 2 + 3 * 0.34 =
    // 3.02.
    const float r = Lerp(2.0f, 5.0f, T(c + 1));
    const float s = std::sin(T(c) * angle) * r, co = std::cos(T(c) * angle) * r;
    const Basis e = ZBasis(dir);
    return std::array<float, 3>{e.u[0] * co + e.v[0] * s, e.u[1] * co + e.v[1] * s, e.u[2] * co + e.v[2] * s};
  };
  auto sphere = [&](uint32_t c) {
    float s[3], co[3];
    for (int i = 0; i < 3; ++i) {
      // Three draws give three angles and the fourth gives the radius: at cursor 51 that is draw
      // 54, so 2 + 3 * 0.54 = 3.62.
      s[i] = std::sin(T(c + i) * angle);
      co[i] = std::cos(T(c + i) * angle);
    }
    const float r = Lerp(2.0f, 5.0f, T(c + 3)), z = TitleK(kUnset);
    const float a = s[1] * co[0] - co[1] * z;
    return std::array<float, 3>{(co[1] * co[0] + s[1] * z) * r, (a * s[2] + s[0] * co[2]) * r,
                                (s[2] * s[0] - a * co[2]) * r};
  };
  auto box = [&](uint32_t c) {
    std::array<float, 3> v{};
    // Sign and magnitude alternate axis by axis, six draws in all, and the emission direction
    // plays no part. At cursor 20 the x magnitude is 1 + 3 * 0.21 = 1.63.
    for (uint32_t i = 0; i < 3; ++i) v[i] = Sign(T(c + 2 * i)) * Lerp(range_min[i], range_max[i], T(c + 2 * i + 1));
    return v;
  };
  // For kind 0 the starting cursor also picks the selector, so changing one changes the number of
  // draws expected. The highest draw used is 91, so no case reaches the point where T repeats.
  const Case cases[] = {
      {0, 10, 6, plane},   // selector 0: one more draw for the first magnitude
      {0, 40, 6, plane},   // selector 1: one more for the second
      {0, 70, 5, plane},   // selector 2
      {2, 33, 2, disc},    {3, 51, 4, sphere}, {1, 20, 6, box}, {7, 86, 6, box},  // any other kind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.cursor);
    in.emission_kind = c.kind;
    // Set again for each case, because making the basis can write to the direction it is given.
    for (int i = 0; i < 3; ++i) in.emission_direction[i] = dir[i];
    *render::kEffectRandomCursor = c.cursor;
    render::BatchInstanceSampleEmission(instance, out);
    EXPECT_EQ(uint32_t(*render::kEffectRandomCursor), c.cursor + c.draws);
    const std::array<float, 3> want = c.reference(c.cursor);
    // The cursor must match exactly, but the vector only closely, since the reference may round
    // its sines, cosines and products differently.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(float(At<orvix::be<float>>(out + 4 * i)), want[i], 1e-5f) << i;
  }
}

TEST_F(EmissionVectorTest, AZeroDirectionIsReplacedBeforeTheBasisIsMade) {
  const uint32_t d = Zeroed(16), u = Zeroed(16), v = Zeroed(16);
  render::EmissionBasis(d, u, v);
  auto vec = [&](uint32_t a) {
    return std::array<float, 3>{At<orvix::be<float>>(a), At<orvix::be<float>>(a + 4), At<orvix::be<float>>(a + 8)};
  };
  // The replacement is written back into the caller's vector. Without it the cross product would
  // be zero and could not be normalised.
  EXPECT_EQ(vec(d), (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(vec(u), (std::array<float, 3>{1, 0, 0})) << "z and x exchanged";
  // u cross d for (1, 0, 0) and (0, 0, 1), already of unit length.
  EXPECT_EQ(vec(v), (std::array<float, 3>{0, -1, 0}));
}

TEST_F(EffectInstanceTest, RateEmissionCountsItsFirstIntervalFromTheGameGlobal) {
  const uint32_t source = Template(64);
  const uint32_t instance = Play(source);
  // For emission by rate burst_min is the rate; the same field is the lower count when an instance
  // emits in bursts.
  In(instance).burst_min = 120;  // per unit of time
  render::BatchInstanceEmitByRate(instance, frame_, 0, 3.0f, kStep);
  // The first call has no earlier emission to measure from. Taking the time 3 itself as the
  // interval would ask for 360 elements and simply fill all 64 slots.
  const int32_t expected = std::min(int32_t(TitleK(0x8264B4D4) * 120.0f), 64);
  EXPECT_EQ(int32_t(In(instance).live_count), expected);
  EXPECT_EQ(float(In(instance).last_emission_time), 3.0f);
  EXPECT_EQ(float(In(instance).emission_rate), 120.0f);
  // A tenth later at the same rate: twelve more.
  render::BatchInstanceEmitByRate(instance, frame_, 0, 3.1f, kStep);
  // The count is truncated, not rounded, so it is computed from the same float literals: 3.1f -
  // 3.0f is slightly under a tenth, the product falls just short of 12, and the conversion gives
  // 11.
  EXPECT_EQ(int32_t(In(instance).live_count), std::min(expected + int32_t((3.1f - 3.0f) * 120.0f), 64));
}

TEST_F(EffectInstanceTest, BurstsEmitTheirCountButNoMoreThanTheSlotsHold) {
  // Equal lower and upper counts make the result independent of the random draw. The recycling row
  // matters because reusing old slots never runs out of room, so the count itself has to be
  // bounded.
  const struct {
    const char* name;
    int32_t lo, hi;
    uint32_t flags;
    int32_t live;
  } cases[] = {
      {"equal counts", 3, 3, 0, 3},
      {"a count from data past every slot", 1000000000, 1000000000, 0, 8},
      {"recycling a huge count", 1000000000, 1000000000, render::kSourceRecycleOldest, 8},
      {"nothing", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new template and instance for each row, so no live elements carry over from the row
    // before.
    const uint32_t source = Template(8);
    At<BatchSource>(source).flags = c.flags;
    const uint32_t instance = Play(source);
    In(instance).burst_min = c.lo;
    In(instance).burst_max = c.hi;
    *render::kEffectRandomCursor = 0;
    render::BatchInstanceUpdate(instance, frame_, 0, 1.0f);
    // Without an array there is nothing alive, so the count is read only when one exists.
    EXPECT_EQ(In(instance).slots != 0u ? int32_t(In(instance).live_count) : 0, c.live);
  }
}

TEST_F(EffectInstanceTest, ScriptUpdatesFollowTheSelectedLevelOnly) {
  const uint32_t level = Template(4);
  const uint32_t source = Template(4);
  BatchSource& s = At<BatchSource>(source);
  s.flags = render::kSourceLevelSwitch;
  s.child_emitters[1].source = level;
  s.level_thresholds[0] = 10.0f;
  s.level_thresholds[1] = 10.0f;
  const uint32_t instance = Play(source);
  In(instance).view_distance_sq = 1.0f;  // level 0, which has no template
  render::BatchInstanceUpdate(instance, frame_, 0, 1.0f);
  EXPECT_EQ(render::BatchInstanceLiveCount(instance), 0u);
  const uint32_t child = Child(instance, 1);
  ASSERT_NE(child, 0u) << "the child bindings are made all the same";
  EXPECT_EQ(*render::kChildBindingsChanged, 1);
  In(child).burst_min = 2;
  In(child).burst_max = 2;
  // Distance 20 passes both thresholds of 10. Slot 2 has no threshold, so the level stays at 1.
  In(instance).view_distance_sq = 400.0f;  // past both thresholds: level 1
  render::BatchInstanceUpdate(instance, frame_, 0, 1.0f);
  EXPECT_EQ(int32_t(In(child).live_count), 2);
  // Index 16 is past the last binding and adds nothing. The next call emits another burst of two,
  // which makes four.
  render::BatchInstanceUpdateChild(instance, 16, frame_, 1.0f);
  render::BatchInstanceUpdateChild(instance, 1, frame_, 1.0f);
  EXPECT_EQ(int32_t(In(child).live_count), 4);
}

TEST_F(EffectInstanceTest, ASimulatedElementEndsWithinItsLife) {
  const uint32_t source = Template(1);
  At<BatchSource>(source).draw_flags = render::kSourceDrawLooping;  // it would never die
  // Equal bounds fix the life at 0.5, so the number of steps does not depend on a random draw.
  At<BatchSource>(source).duration_min = 0.5f;
  At<BatchSource>(source).duration_max = 0.5f;
  const uint32_t instance = Play(source);
  const uint32_t emission = Zeroed(16);
  render::BatchSlotSimulate(source, frame_, emission, instance, 0.0f);
  const float step = TitleK(0x8209B4F0);
  // Evaluation starts at time 0, so floor(life / step) + 1 evaluations end at floor(life / step) *
  // step, the last time left in the instance.
  const float last = std::floor(0.5f / step) * step;
  EXPECT_NEAR(float(In(instance).step_time), last, 1e-4f) << "life / step + 1 evaluations";
  EXPECT_EQ(float(In(instance).step_length), step);
}

// A chain root -> a -> b and a sibling of a, all emitting.
class TreeUpdateTest : public EffectInstanceTest {
 protected:
  // The templates are linked before Play, and each child gets a second reference for the slot that
  // points to it. Slot 1 of the root stays empty, so the walk has to step over a gap to reach the
  // sibling.
  void SetUp() override {
    EffectInstanceTest::SetUp();
    b_ = Template(4);
    a_ = Template(4);
    sibling_ = Template(4);
    root_source_ = Template(4);
    At<BatchSource>(a_).child_emitters[0].source = b_;
    At<BatchSource>(root_source_).child_emitters[0].source = a_;
    At<BatchSource>(root_source_).child_emitters[2].source = sibling_;
    for (uint32_t s : {a_, b_, sibling_}) render::BatchSourceAddRef(s);
    root_ = Play(root_source_);
  }
  uint32_t a_ = 0, b_ = 0, sibling_ = 0, root_source_ = 0, root_ = 0;
};

TEST_F(TreeUpdateTest, SerialsFollowTheTreeDepthFirst) {
  EXPECT_EQ(Frame(root_), 4u);
  const uint32_t a = Child(root_, 0), b = Child(a, 0), sibling = Child(root_, 2);
  ASSERT_TRUE(a != 0 && b != 0 && sibling != 0);
  EXPECT_EQ(uint32_t(In(root_).serial), 0u);
  EXPECT_EQ(uint32_t(In(a).serial), 1u);
  // b comes before the sibling because a's whole subtree is numbered before the root's next slot.
  EXPECT_EQ(uint32_t(In(b).serial), 2u);
  EXPECT_EQ(uint32_t(In(sibling).serial), 3u);
  // Entry 2 outlives the walk: the sibling, visited last, sits one level higher and does not
  // overwrite it.
  EXPECT_EQ(uint32_t(render::kEffectTreePath->instance[2]), b) << "the path to the deepest";
  EXPECT_EQ(uint32_t(*render::kEffectTreeDepth), 0u);
}

TEST_F(TreeUpdateTest, RatesEmitAndEndedSlotsAreRetiredInTheSamePass) {
  In(root_).burst_min = 600;
  Frame(root_, 1.0f);
  ASSERT_GT(int32_t(In(root_).live_count), 0);
  EXPECT_EQ(In(root_).visible, 1);
  EXPECT_EQ(uint32_t(In(root_).step_source), root_source_);
  EXPECT_EQ(uint32_t(In(root_).child_instance), root_);
  // Everything alive has lived past its life (1) by the next frame.
  In(root_).stopped = 1;
  for (int32_t i = 0; i < In(root_).slot_count; ++i) {
    At<BatchSlot>(In(root_).slots + uint32_t(i) * sizeof(BatchSlot)).time = 5.0f;
  }
  // The retiring pass subtracts one for each slot it ends and does not recount the live bits; a
  // recount would give 0 instead of 3.
  In(root_).live_count = In(root_).live_count + 3;  // a count out of step with the bits
  Frame(root_, 2.0f);
  EXPECT_EQ(int32_t(In(root_).live_count), 3) << "only the retired are taken off";
  // The array is given back only at a count of zero, so the three surplus elements have to be
  // removed by hand first.
  In(root_).live_count = 0;
  Frame(root_, 3.0f);
  EXPECT_EQ(uint32_t(In(root_).slots), 0u) << "an empty array is given back";
  EXPECT_EQ(In(root_).visible, 0);
}

TEST_F(TreeUpdateTest, KillAndSkipFlagsYieldToTheOverride) {
  In(root_).burst_min = 600;
  Frame(root_);
  const int32_t live = In(root_).live_count;
  ASSERT_GT(live, 0);
  At<BatchSource>(root_source_).flags = render::kSourceSkipUpdate;
  // With emission stopped, a changed live count could only come from elements being ended.
  In(root_).stopped = 1;
  EXPECT_EQ(Frame(root_), 1u) << "skipped: no child is visited";
  EXPECT_EQ(int32_t(In(root_).live_count), live);
  // keep_shown overrides the skip flag, so all four instances are visited again, and below it
  // overrides the kill flag as well.
  In(root_).keep_shown = 1;
  EXPECT_EQ(Frame(root_), 4u);
  At<BatchSource>(root_source_).flags = render::kSourceKillAll;
  Frame(root_);
  EXPECT_NE(int32_t(In(root_).live_count), 0) << "kept shown: not killed";
  In(root_).keep_shown = 0;
  Frame(root_);
  EXPECT_EQ(render::BatchInstanceTreeIdle(root_), 1u);
  // Beyond the template's greatest distance nothing is updated.
  At<BatchSource>(root_source_).flags = 0;
  At<BatchSource>(root_source_).update_distance_sq = 1.0f;
  In(root_).view_distance_sq = 2.0f;
  // The counter rises for instances that pass the distance test. The squared distance 2 exceeds
  // the limit of 1, so it must not move.
  const uint32_t passed = *render::kEffectDistancePassed;
  Frame(root_);
  EXPECT_EQ(uint32_t(*render::kEffectDistancePassed), passed);
}

TEST_F(TreeUpdateTest, BelowALevelSwitchOnlyTheSelectedLevelEmits) {
  BatchSource& s = At<BatchSource>(root_source_);
  s.flags = render::kSourceLevelSwitch;
  s.level_thresholds[0] = 100.0f;  // distance 0: level 0 (a)
  // The first frame makes the child instances; only then can their rates be set.
  Frame(root_);
  const uint32_t a = Child(root_, 0), sibling = Child(root_, 2);
  for (uint32_t i : {a, sibling}) {
    // Both levels get the same rate and the same clock, so only the level selection can explain
    // why one emits and the other does not.
    In(i).burst_min = 600;
    In(i).emission_clock = 0.0f;
  }
  EXPECT_EQ(Frame(root_, 2.0f), 4u) << "every level is updated";
  EXPECT_GT(int32_t(In(a).live_count), 0);
  EXPECT_EQ(In(sibling).slots, 0u) << "a hidden level does not emit by rate";
  EXPECT_EQ(In(root_).slots, 0u) << "nor does the switch itself";
}

TEST_F(TreeUpdateTest, ACountChangedInTheTemplateTakesEffectAtTheNextEmission) {
  In(root_).burst_min = 600;
  Frame(root_);
  ASSERT_NE(In(root_).slots, 0u);
  At<BatchSource>(root_source_).slot_count = 2;
  // Stopped, so the frame does not emit and build a new array at once; this leaves the freed state
  // visible next to the new count of 2.
  In(root_).stopped = 1;
  Frame(root_);
  EXPECT_EQ(int32_t(In(root_).slot_count), 2);
  EXPECT_EQ(In(root_).slots, 0u) << "the old slots are killed and freed";
}

TEST_F(TreeUpdateTest, ABurstOnlyTemplateWithNothingAliveEndsBeforeEmission) {
  At<BatchSource>(root_source_).flags = render::kSourceBurstOnly;
  // A rate that would emit in an ordinary template, so the missing slots come from the burst-only
  // flag and not from a rate of zero.
  In(root_).burst_min = 600;
  Frame(root_);
  EXPECT_EQ(In(root_).slots, 0u);
  EXPECT_EQ(In(root_).visible, 0);
}

TEST_F(EffectInstanceTest, ACyclicTemplateIsCutAtTheDepthBound) {
  const uint32_t source = Template(2);
  // The template is its own child, so each instance asks for another one below it and only the
  // depth bound ends the chain.
  At<BatchSource>(source).child_emitters[0].source = source;
  render::BatchSourceAddRef(source);
  const uint32_t root = Play(source);
  EXPECT_EQ(Frame(root), render::kEffectTreeLevels) << "one serial a level, the levels past the table refused";
  uint32_t levels = 0;
  // Follows slot 0 down until there is no child, which counts the instances that really exist and
  // not just the serials handed out.
  for (uint32_t i = root; i != 0; i = Child(i, 0)) ++levels;
  EXPECT_EQ(levels, render::kEffectTreeLevels);
  EXPECT_EQ(render::BatchInstanceTreeFinished(root), 0u);
  render::BatchInstanceSetStopped(root, 1, 1);
  EXPECT_EQ(render::BatchInstanceTreeFinished(root), 1u);
  // Nothing is checked after the update and the queueing: they are here to show that these walks
  // also come back from the longest chain.
  render::BatchInstanceUpdate(root, frame_, 0, 1.0f);
  render::BatchInstanceQueueDraw(root);
  render::BatchInstanceTreeKillAll(root);
  EXPECT_EQ(render::BatchInstanceTreeIdle(root), 1u);
}

TEST_F(TreeUpdateTest, VisibleInstancesQueueTheirBindingsForDrawing) {
  // Zeroed memory stands in for the renderer, so both binding lists start empty. It is installed
  // through the global pointer only for this test.
  const uint32_t renderer = Zeroed(sizeof(render::SceneRenderer));
  *render::g_renderer = renderer;
  In(root_).burst_min = 600;
  Frame(root_);
  const uint32_t a = Child(root_, 0);
  // No rate was set for a, so it is made visible by hand. b and the sibling stay hidden and must
  // not appear in the list.
  In(a).visible = 1;
  render::BatchInstanceQueueDraw(root_);
  const core::ShortArray& list = At<render::SceneRenderer>(renderer).pointer_list_a;
  // An assertion, because the reads below need two entries in the list. The parent's binding comes
  // first, then the child's.
  ASSERT_EQ(uint32_t(list.count), 2u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(list.data)), uint32_t(In(root_).root_binding));
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(list.data + 4)), uint32_t(In(a).root_binding));
  EXPECT_EQ(uint32_t(At<render::SceneRenderer>(renderer).pointer_list_b.count), 0u) << "the other binding list";
  // Queueing allocated the list's storage on the heap, and the zeroed renderer has nothing that
  // would release it.
  core::HeapFreeLocked(list.data);
  *render::g_renderer = 0;
}

}  // namespace
}  // namespace tarn::scene::test
