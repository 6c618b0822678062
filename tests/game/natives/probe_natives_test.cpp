// The position probe native, called through the VM's native-call path.
#include "game/natives/probe_natives.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/math/object_transform.h"
#include "tests/support/linked_body_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using orvix::physics::KitQueryKind;
using Bits = objects::ObjectTypeBits;

// Each test sets the current object and the two global probe counts, calls the native with the
// address of a result vector, then checks that vector and the scene queries the physics kit
// recorded. The two outcomes are separate: the position can arrive without a query, but an object
// without a transform gives neither. Counts and current object are shared state, so they must be
// set before the call.
class ProbeNativesTest : public test::LinkedBodyTest {};

TEST_F(ProbeNativesTest, CopiesThePositionAndRunsTheCountedProbes) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t segments;
    int32_t spheres;
  } cases[] = {
      {"no probes", Bits::kPlaced, 0, 0},
      {"segments only", Bits::kPlaced, 2, 0},
      {"spheres only", Bits::kPlaced | Bits::kFullTransform, 0, 3},
      {"both", Bits::kPlaced, 1, 1},
      {"a negative count runs none of its kind", Bits::kPlaced, -1, 2},
      {"counts summing to zero", Bits::kPlaced, 2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kit's record of queries outlives a call, so without this reset a case would also count
    // the queries of the cases before it.
    orvix::physics::KitReset();
    current_ = NewObject(c.type);
    SetCurrent(current_);
    const uint32_t at = math::ObjectPositionPtr(current_);
    math::Store(At<math::Vec3>(at), {4, 5, 6});
    *g_probe_segment_count = c.segments;
    *g_probe_sphere_count = c.spheres;
    const uint32_t out = NewVec({});
    Call(TARN_GUEST_ADDRESS(NativeObjectProbePosition), {out});
    EXPECT_EQ(Vec(out), (Vec3f{4, 5, 6}));
    const auto queries = orvix::physics::KitSceneQueries();
    // The sum decides first, then each count by itself: -1 and 2 sum to 1 and give two spheres,
    // while 2 and -2 sum to 0 and give nothing, not even the two rays.
    const bool any = c.segments + c.spheres != 0;
    const size_t rays = any ? size_t(std::max(c.segments, 0)) : 0;
    const size_t spheres = any ? size_t(std::max(c.spheres, 0)) : 0;
    ASSERT_EQ(queries.size(), rays + spheres);
    for (size_t i = 0; i < queries.size(); ++i) {
      const auto& q = queries[i];
      // The order is part of the check: all segment rays come first, so an index below their
      // number must be a ray.
      if (i < rays) {
        EXPECT_EQ(q.kind, KitQueryKind::kRay);
        EXPECT_EQ((Vec3f{q.a.x, q.a.y, q.a.z}), (Vec3f{kProbeSegmentStart, kProbeSegmentStart, 1}));
        EXPECT_EQ((Vec3f{q.b.x, q.b.y, q.b.z}), (Vec3f{kProbeSegmentEnd, kProbeSegmentEnd, 1}));
        EXPECT_EQ(q.mask, kProbeRayFlags);
      } else {
        EXPECT_EQ(q.kind, KitQueryKind::kSphere);
        EXPECT_EQ((Vec3f{q.a.x, q.a.y, q.a.z}), (Vec3f{4, 5, 6})) << "centred on the position read";
        EXPECT_EQ(q.radius, kProbeSphereRadius);
        EXPECT_EQ(q.mask, 1u);
      }
    }
  }
}

TEST_F(ProbeNativesTest, WithoutPhysicsStateOrObjectNoQueryRuns) {
  *g_probe_segment_count = 1;
  *g_probe_sphere_count = 1;
  *physics::g_physics_system = 0;
  math::Store(At<math::Vec3>(Object(current_).transform), {1, 2, 3});
  const uint32_t out = NewVec({9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeObjectProbePosition), {out});
  EXPECT_EQ(Vec(out), (Vec3f{1, 2, 3}));
  // Type 0 gives the object no transform, so there is no position to copy and the 9s must survive.
  SetCurrent(NewObject(0));
  const uint32_t untouched = NewVec({9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeObjectProbePosition), {untouched});
  EXPECT_EQ(Vec(untouched), (Vec3f{9, 9, 9})) << "no transform record";
  SetCurrent(0);
  Call(TARN_GUEST_ADDRESS(NativeObjectProbePosition), {untouched});
  EXPECT_EQ(Vec(untouched), (Vec3f{9, 9, 9}));
  EXPECT_TRUE(orvix::physics::KitSceneQueries().empty());
}

}  // namespace
}  // namespace tarn::natives
