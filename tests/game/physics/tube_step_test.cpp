// The period's Verlet step and link relaxation of tube points, against the plain host reference on
// the same data (to the bit), and the cases the reference alone would not show: ramps that end,
// held points, sources past the limit, line fields at their radii, and links that cannot act.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>

#include "game/physics/tube_step.h"
#include "tests/support/game_object_fixture.h"
#include "tests/support/tube_reference.h"

namespace tarn::physics {
namespace {

using test::RefTube;
using test::RefTubeLink;
using test::RefTubeSource;
using test::RefTubeVec;

// Each test describes a tube as a host RefTube, copies it into guest memory, runs the step there
// and reads the result back. One test advances reference and guest side by side over many periods;
// the others compare a few points or sources with values worked out in the test. A flag bit swaps
// the roles of the two position buffers: integration overwrites the older positions in the buffer
// that is not current, and the links then correct that same buffer. Tests that call one stage
// directly skip the flip, so buffer 0 stays current and results land in buffer 1.
constexpr float kPeriod = 1.0f / 60.0f;

class TubeStepTest : public test::GameObjectTest {
 protected:
  // A guest instance holding t's data.
  uint32_t Build(const RefTube& t) {
    const uint32_t n = t.Points();
    const uint32_t instance = NewZeroed(sizeof(TubeInstance));
    TubeInstance& g = At<TubeInstance>(instance);
    g.points = NewZeroed(uint32_t(sizeof(TubePoint)) * (n + 1));  // one spare point to see strays
    g.point_flags = NewZeroed(n + 1);
    // The extra 4 bytes here and for the sources keep the allocation from being empty when the
    // tube has no links or no sources, as in the inertia-only case.
    g.links = NewZeroed(uint32_t(sizeof(TubeLink) * t.links.size()) + 4);
    g.force_sources = NewZeroed(uint32_t(sizeof(TubeForceSource) * t.sources.size()) + 4);
    g.buffer_flags = 0x05;  // bits the step keeps
    test::RefTubeStore(t, instance);
    return instance;
  }
  TubePoint& Point(const TubeInstance& g, uint32_t i) { return At<TubePoint>(TubePointAddress(g, i)); }
  TubeForceSource& Source(const TubeInstance& g, uint32_t j) {
    return At<TubeForceSource>(g.force_sources + uint32_t(sizeof(TubeForceSource)) * j);
  }
  TubeInstance& Tube(uint32_t instance) { return At<TubeInstance>(instance); }
  static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

  // Runs one whole period. The flip has to come first: it turns the newest positions into the
  // current buffer and leaves the older ones to be overwritten. The links run last because they
  // correct the positions that the integration has just written.
  void Period(uint32_t instance) {
    TubeInstance& g = Tube(instance);
    g.buffer_flags = uint8_t(g.buffer_flags ^ TubeBufferFlags::kCurrentBuffer);
    TubeIntegrate(instance);
    TubeSolveLinks(instance);
  }

  // Compares bit patterns rather than float values, so a zero of the wrong sign counts as a
  // difference and NaNs with equal bits match. Both buffers are checked, which also catches a
  // write into the current one. A fatal assertion only leaves this helper, so the caller has to
  // test for it.
  void ExpectSame(const RefTube& t, uint32_t instance, const std::string& where) {
    const TubeInstance& g = Tube(instance);
    ASSERT_EQ(TubeCurrentBuffer(g), t.current) << where;
    for (uint32_t i = 0; i < t.Points(); ++i) {
      for (uint32_t b = 0; b < 2; ++b) {
        const math::Vec3& v = Point(g, i).buffer[b];
        const RefTubeVec& r = t.buffer[b][i];
        ASSERT_EQ(Bits(v.x), Bits(r.x)) << where << " point " << i << " buffer " << b;
        ASSERT_EQ(Bits(v.y), Bits(r.y)) << where << " point " << i << " buffer " << b;
        ASSERT_EQ(Bits(v.z), Bits(r.z)) << where << " point " << i << " buffer " << b;
      }
    }
    for (uint32_t j = 0; j < t.sources.size(); ++j) {
      EXPECT_EQ(Bits(Source(g, j).ramp_time), Bits(t.sources[j].ramp_time)) << where << " source " << j;
      EXPECT_EQ(Bits(Source(g, j).current_strength), Bits(t.sources[j].current)) << where << " source " << j;
    }
  }
};

TEST_F(TubeStepTest, PeriodsMatchTheHostReferenceToTheBit) {
  struct Case {
    const char* name;
    std::function<RefTube()> make;
  };
  const Case cases[] = {
      {"strand of 12 under gravity", [] { return test::RefTubeStrand(12, 0.2f, kPeriod); }},
      {"strand of 255", [] { return test::RefTubeStrand(255, 0.05f, kPeriod); }},
      {"5 x 6 grid, wind ramp and line field", [] { return test::RefTubeGrid(5, 6, 0.3f, kPeriod); }},
      {"15 x 17 grid (255 points)", [] { return test::RefTubeGrid(15, 17, 0.1f, kPeriod); }},
      {"grid, three passes", [] {
         RefTube t = test::RefTubeGrid(4, 4, 0.25f, kPeriod);
         t.passes = 3;
         return t;
       }},
      {"no sources: inertia only", [] {
         RefTube t = test::RefTubeGrid(3, 3, 0.5f, kPeriod);
         t.sources.clear();
         return t;
       }},
      {"min, max, hold and unknown link kinds", [] {
         RefTube t = test::RefTubeStrand(9, 0.2f, kPeriod);
         const uint8_t kinds[] = {3, 4, 1, 6, 2, 3, 4, 5, 0};
         // The strand has two links per point, so index 2 * i is link 0 of point i.
         for (uint32_t i = 0; i < 9; ++i) t.links[2 * i].kind = kinds[i], t.links[2 * i].share = 0.3f;  // not a power of two: the product order shows
         return t;
       }},
      {"sources: beyond the limit, unknown type, ramping down", [] {
         RefTube t = test::RefTubeGrid(3, 4, 0.3f, kPeriod);
         t.sources[0].acceleration = {0, kTubeForceLimit, 0};
         RefTubeSource odd;
         odd.type = 7;
         odd.acceleration = {1, 1, 1};
         odd.ramp_time = -1;
         RefTubeSource down;
         down.acceleration = {0, -4, 0};
         down.ramp_time = 0.1f;
         down.current = 2.0f;
         // The braced list copies the old source 0 before the assignment replaces the vector, so
         // reading it here is sound. The last source's ramp of 0.1 s lasts about 6 periods, so the
         // 40 periods run well past its end.
         t.sources = {t.sources[0], odd, down};
         // Sets bits 5 to 7 on each point, so that all three sources are selected.
         for (uint8_t& f : t.flags) f = uint8_t(f | 0xE0);
         return t;
       }},
  };
  for (const Case& c : cases) {
    RefTube reference = c.make();
    const uint32_t instance = Build(reference);
    // Neither side is reset between periods, so a rounding difference would carry on into later
    // ones. Comparing after each period names the first that differs, and the 40 flips make each
    // buffer current 20 times.
    for (int p = 0; p < 40; ++p) {
      Period(instance);
      test::RefTubePeriod(reference);
      ExpectSame(reference, instance, std::string(c.name) + ", period " + std::to_string(p));
      // Stops at the first mismatch, since the periods and cases after it would mostly repeat the
      // same failure.
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(TubeStepTest, RampsStepTowardsTheirTargetAndEndOnIt) {
  RefTube t = test::RefTubeStrand(2, 0.2f, kPeriod);
  RefTubeSource ending, running, constant;
  ending.ramp_time = kPeriod;  // left: exactly the rest value
  ending.current = 0.25f;
  ending.target = 3.0f;
  running.ramp_time = 4 * kPeriod;
  running.current = 1.0f;
  running.target = 0.0f;
  constant.ramp_time = -2;
  constant.current = 0.5f;
  constant.target = 9.0f;
  t.sources = {ending, running, constant};
  const uint32_t instance = Build(t);
  TubeIntegrate(instance);
  const TubeInstance& g = Tube(instance);
  EXPECT_EQ(float(Source(g, 0).current_strength), 3.0f);
  EXPECT_EQ(float(Source(g, 0).ramp_time), kTubeRestValue);
  const float left = 4 * kPeriod - kPeriod;
  EXPECT_EQ(float(Source(g, 1).ramp_time), left);
  // The slope divides by the time left after this period is taken off: of 4 periods 3 remain, so
  // the strength falls by 1/3 to about 0.667, not by 1/4. The comparison is exact, so the order of
  // the operations matters.
  EXPECT_EQ(float(Source(g, 1).current_strength), 1.0f - (1.0f - 0.0f) / left * kPeriod);
  // A negative ramp time means no ramp: the strength stays at 0.5 despite the target of 9, and the
  // time does not count down.
  EXPECT_EQ(float(Source(g, 2).current_strength), 0.5f);
  EXPECT_EQ(float(Source(g, 2).ramp_time), -2.0f);
}

TEST_F(TubeStepTest, HeldPointsAreNotIntegrated) {
  RefTube t = test::RefTubeStrand(3, 0.2f, kPeriod);
  t.buffer[1][0] = {7, 8, 9};  // the previous position of the held point: kept
  t.flags[1] = uint8_t(TubePointFlags::kHeldStart | 0xE0);  // held, whatever it selects
  t.buffer[1][1] = {-1, -2, -3};
  const uint32_t instance = Build(t);
  TubeIntegrate(instance);
  const TubeInstance& g = Tube(instance);
  EXPECT_EQ(float(Point(g, 0).buffer[1].x), 7.0f);
  EXPECT_EQ(float(Point(g, 1).buffer[1].z), -3.0f);
  // Guards against a step that passes the checks above by moving nothing at all.
  EXPECT_NE(float(Point(g, 2).buffer[1].z), t.buffer[1][2].z);  // the free point fell
}

TEST_F(TubeStepTest, PointsFeelOnlyTheSourcesTheySelect) {
  struct Case {
    uint8_t flags;
    float expected_y;  // acceleration × period², from rest
  };
  // Source j pushes by 2^j along y; bit 5 + j selects it. Source 3 is never selected.
  const float p2 = kPeriod * kPeriod;
  const Case cases[] = {
      {TubePointFlags::kFreeStrandStart, 1 * p2},
      {TubePointFlags::kFreeGridStart, (1 + 2) * p2},
      {0xE0, (1 + 2 + 4) * p2},
      {0x00, 0},
  };
  for (const Case& c : cases) {
    RefTube t;
    t.period = kPeriod;
    // Equal buffers mean no velocity, so the new position is the acceleration times the period
    // squared and nothing else.
    t.buffer[0] = t.buffer[1] = {{0, 0, 0}};
    t.flags = {c.flags};
    t.links = {{}, {}};
    for (float a : {1.0f, 2.0f, 4.0f, 8.0f}) {
      RefTubeSource s;
      s.acceleration = {0, a, 0};
      // Negative, so the strength stays constant during the step.
      s.ramp_time = -1;
      t.sources.push_back(s);
    }
    const uint32_t instance = Build(t);
    TubeIntegrate(instance);
    EXPECT_EQ(float(Point(Tube(instance), 0).buffer[1].y), c.expected_y) << "flags " << int(c.flags);
  }
}

TEST_F(TubeStepTest, LineFieldsActWithinTheirOuterRadius) {
  struct Case {
    float distance;  // of the point from the field's axis
    float scale;     // of the full acceleration
  };
  // Inner 1, outer 3: full strength up to 1, falling linearly to none at 3.
  const Case cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {2.0f, 0.5f}, {3.0f, 0.0f}, {5.0f, 0.0f}};
  for (const Case& c : cases) {
    RefTube t;
    t.period = 1.0f;  // so the step is the acceleration itself
    t.buffer[0] = t.buffer[1] = {{c.distance, 0, 0}};
    t.flags = {TubePointFlags::kFreeStrandStart};
    t.links = {{}, {}};
    RefTubeSource field;
    field.type = 1;
    field.acceleration = {0, 0, -4.0f};
    field.ramp_time = -1;
    field.inner = 1.0f;
    field.outer = 3.0f;
    t.sources = {field};
    const uint32_t instance = Build(t);
    TubeIntegrate(instance);
    // At distance 2 the scale is (3 - 2) / (3 - 1) = 0.5, which gives z = -2. The comparison
    // allows a few units of rounding because the falloff is computed from a distance and a ratio.
    EXPECT_FLOAT_EQ(float(Point(Tube(instance), 0).buffer[1].z), -4.0f * c.scale) << "distance " << c.distance;
  }
}

TEST_F(TubeStepTest, LinksThatCannotActLeaveThePointsAlone) {
  struct Case {
    const char* name;
    uint8_t kind;
    float rest;
    uint8_t other;
  };
  // Points 0 and 1 lie 1 apart; point 2 sits on point 1.
  const Case cases[] = {
      {"minimum distance already kept", uint8_t(TubeLinkKind::kMinimumDistance), 0.5f, 1},
      {"maximum distance already kept", uint8_t(TubeLinkKind::kMaximumDistance), 2.0f, 1},
      {"ends at one place", uint8_t(TubeLinkKind::kDistance), 1.0f, 2},
      {"far point past the point count", uint8_t(TubeLinkKind::kDistance), 1.0f, 3},
      {"unknown kind", 9, 3.0f, 1},
  };
  for (const Case& c : cases) {
    RefTube t;
    t.links_per_point = 1;
    t.buffer[0] = t.buffer[1] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}};
    t.flags = {0, 0, 0};
    t.links = {{}, {}, {}};
    // The case with both ends at one place needs the link on point 1, which shares its position
    // with point 2. The other cases link from point 0.
    const uint32_t owner = c.other == 2 ? 1 : 0;
    t.links[owner] = {c.rest, c.other, c.kind, 0.5f};
    const uint32_t instance = Build(t);
    // Index 3 equals the point count, so a link that followed it would reach this spare point. It
    // lies about 8.66 from point 0 against a rest length of 1, so both ends would visibly move. It
    // is stored after Build, which leaves the spare zeroed.
    math::Store(Point(Tube(instance), 3).buffer[1], {5, 5, 5});  // the spare point after the array
    TubeSolveLinks(instance);
    const TubeInstance& g = Tube(instance);
    // Runs to 4 to take in the spare point. With both ends at one place there is no direction to
    // push along; a division by the zero length would give NaN, which fails these comparisons too.
    for (uint32_t i = 0; i < 4; ++i) {
      const math::Vec3f v = math::Load(Point(g, i).buffer[1]);
      const RefTubeVec r = i < 3 ? t.buffer[1][i] : RefTubeVec{5, 5, 5};
      EXPECT_EQ(v.x, r.x) << c.name << " point " << i;
      EXPECT_EQ(v.y, r.y) << c.name << " point " << i;
      EXPECT_EQ(v.z, r.z) << c.name << " point " << i;
    }
  }
}

TEST_F(TubeStepTest, AHoldLinkUndoesItsPointsStep) {
  RefTube t = test::RefTubeStrand(3, 0.2f, kPeriod);
  // Makes the point free, so that the integration really moves it and the link has a step to undo.
  t.flags[1] = TubePointFlags::kFreeStrandStart;
  t.links[2] = {0, 0, uint8_t(TubeLinkKind::kHold), 0};  // point 1's link 0
  const uint32_t instance = Build(t);
  // Needs the whole period, because the link copies the current position over the one the
  // integration wrote.
  Period(instance);
  const TubeInstance& g = Tube(instance);
  // Buffer 1 is current after the flip; buffer 0 took the new positions.
  const math::Vec3f next = math::Load(Point(g, 1).buffer[0]), current = math::Load(Point(g, 1).buffer[1]);
  EXPECT_EQ(next.x, current.x);
  EXPECT_EQ(next.y, current.y);
  EXPECT_EQ(next.z, current.z);
}

}  // namespace
}  // namespace tarn::physics
