// The node-orientation callbacks through their guest registrations: each aim variant's target
// frame, the rate-limited turn reaching its target in the expected number of ticks, the move
// callbacks' limit, the space matrix rewriting the request, and refused degenerate input.
#include "game/characters/playback/node_orient_callbacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback_records.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::characters {
namespace {

using math::Matrix44;
using math::Vec3f;

// Each axis fills a row and the translation fills row 3, so a vector is multiplied from the left:
// v × m. The last column is 0, 0, 0, 1.
Matrix44 Axes(Vec3f x, Vec3f y, Vec3f z, Vec3f t = {0, 0, 0}) {
  Matrix44 m;
  const Vec3f rows[4] = {x, y, z, t};
  for (int r = 0; r < 4; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
    m.m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  return m;
}
Matrix44 Identity() { return Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}); }
// The turn by angle about Z.
Matrix44 AboutZ(float a) {
  // Row 0 is (cos a, sin a, 0), which lets the limited-turn test read the angle back as
  // atan2(m[0][1], m[0][0]).
  return Axes({std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1});
}

// The fourth column is not compared. A tolerance of 0 demands equal values, and a NaN in either
// matrix fails the check, because EXPECT_NEAR needs a difference that compares within the
// tolerance.
void ExpectRowsNear(const Matrix44& got, const Matrix44& want, float tolerance, const char* name) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(float(got.m[r][c]), float(want.m[r][c]), tolerance) << name << " row " << r << " col " << c;
}

class NodeOrientCallbacksTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // Run calls through a guest address, so the callbacks have to be in the function table before
    // a test invokes them.
    tarnbrumo_RegisterFunctions(&function_table());
    request_ = NewZeroed(sizeof(NodeOrientRequest));
    working_ = NewZeroed(sizeof(Matrix44));
    space_ = NewZeroed(sizeof(Matrix44));
    *g_playback_step = 1.0f;
  }
  NodeOrientRequest& Request() { return At<NodeOrientRequest>(request_); }
  Matrix44& Working() { return At<Matrix44>(working_); }

  // The reference matrix is left untouched here. A test whose result depends on the turn or
  // distance limit sets Request().reference itself, between Make and Run.
  void Make(uint8_t variant, Vec3f v1, Vec3f v2 = {0, 0, 0}, float speed = 0.0f) {
    NodeOrientRequest& r = Request();
    r.variant = variant;
    r.callback = NodeOrientCallbackAddress(variant);
    math::Store(r.vector1, v1);
    math::Store(r.vector2, v2);
    r.speed = speed;
  }
  // The callback takes guest addresses, so a space matrix is first copied into the guest block; no
  // matrix is passed as address 0. The reference argument points into the request itself, not to a
  // separate block.
  void Run(const Matrix44* space = nullptr) {
    if (space != nullptr) At<Matrix44>(space_) = *space;
    bridge::GuestInvoke<void>(uint32_t(Request().callback), request_, working_,
                              request_ + uint32_t(offsetof(NodeOrientRequest, reference)),
                              space != nullptr ? space_ : 0u);
  }

  uint32_t request_ = 0, working_ = 0, space_ = 0;
};

TEST_F(NodeOrientCallbacksTest, AimVariantsBuildTheirTargetFrames) {
  // h is the component of a unit vector halfway between two axes: (0, 1, 1) normalised is (0, h,
  // h).
  const float h = std::sqrt(0.5f);
  struct Case {
    const char* name;
    uint8_t variant;
    Vec3f d1, d2;
    Matrix44 entry, want;
  };
  // The first direction becomes row Y. For the first case Y = (0, 0, 1) and Z = (1, 0, 0), and X =
  // Y × Z = (0, 1, 0). In the skew case the same product gives (h, 0, 0), which variant 1 leaves
  // short, while variant 5 normalises X and rebuilds Z from X and Y.
  const Case cases[] = {
      {"two axes", 1, {0, 0, 2}, {3, 0, 0}, Identity(), Axes({0, 1, 0}, {0, 0, 1}, {1, 0, 0})},
      // Not perpendicular: X shorter than 1 and Z kept as given.
      {"two axes, skew", 1, {0, 1, 0}, {0, 1, 1}, Identity(), Axes({h, 0, 0}, {0, 1, 0}, {0, h, h})},
      {"two axes ortho", 5, {0, 1, 0}, {0, 1, 1}, Identity(), Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},
      {"keep Z", 2, {1, 1, 0}, {}, Identity(), Axes({h, -h, 0}, {h, h, 0}, {0, 0, 1})},
      // Aim along the entry Z: the entry X seeds the frame.
      {"keep Z, parallel", 2, {0, 0, 5}, {}, Identity(), Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0})},
      {"level", 3, {0, 1, 1}, {}, Identity(), Axes({1, 0, 0}, {0, h, h}, {0, -h, h})},
      {"level, parallel", 3, {0, 0, 1}, {}, Identity(), Axes({1, 0, 0}, {0, 0, 1}, {0, -1, 0})},
      {"turn about Z", 4, {0, 1, 0}, {}, AboutZ(0.3f), Axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1})},
      {"turn about Z, parallel", 4, {0, 0, -2}, {}, AboutZ(0.3f), AboutZ(0.3f)},
  };
  for (const Case& c : cases) {
    // Speed stays at its default 0, which means no limit, so the zeroed reference has no effect on
    // these frames.
    Make(c.variant, c.d1, c.d2);
    Working() = c.entry;
    Working().m[3][0] = 7.0f;  // the translation row stays
    Matrix44 want = c.want;
    want.m[3][0] = 7.0f;
    Run();
    ExpectRowsNear(Working(), want, 1e-6f, c.name);
  }
}

TEST_F(NodeOrientCallbacksTest, LimitedTurnReachesTheTargetInTheExpectedTicks) {
  // A quarter turn about Z at 0.25 rad per tick: six limited steps, the seventh lands.
  const float step = 0.25f;
  *g_playback_step = 0.5f;
  Matrix44 node = Identity();
  node.m[3][1] = 4.0f;
  int ticks = 0;
  // The bound of 20 ends the loop even if the turn never lands. The break skips the increment, so
  // landing on the seventh tick leaves ticks at 6.
  for (; ticks < 20; ++ticks) {
    // The speed is 0.5 and the time step 0.5, so the limit is their product, 0.25 rad.
    Make(4, {-1, 0, 0}, {}, 2 * step);  // Y towards −X
    Request().reference = node;
    Working() = node;
    Run();
    const float turned = std::atan2(float(Working().m[0][1]), float(Working().m[0][0]));
    // Six ticks reach 1.5 rad. A seventh full step would give 1.75, so the expected angle is held
    // at the quarter turn, 1.5708.
    const float expected = std::fmin(float(ticks + 1) * step, 1.5707964f);
    EXPECT_NEAR(turned, expected, 1e-5f) << ticks;
    EXPECT_EQ(float(Working().m[3][1]), 4.0f);
    // The result becomes the next tick's reference as well as its entry matrix; with a fixed
    // reference the turn would stop at 0.25 rad.
    node = Working();
    if (std::fabs(turned - 1.5707964f) < 1e-6f) break;
  }
  EXPECT_EQ(ticks + 1, 7);
}

// The limit is measured from the reference, not from the entry matrix, which is the identity in
// each case. With time step 0 the result is therefore the reference, AboutZ(-0.25).
TEST_F(NodeOrientCallbacksTest, TurnLimitEdges) {
  struct Case {
    const char* name;
    float speed, step;
    Matrix44 reference, want;
  };
  const Matrix44 target = AboutZ(0.5f);
  const Case cases[] = {
      {"no limit", 0.0f, 1.0f, AboutZ(2.0f), target},
      {"negative speed", -1.0f, 1.0f, AboutZ(2.0f), target},
      {"not a number", NAN, 1.0f, AboutZ(2.0f), target},
      {"within the step", 1.0f, 0.5f, Identity(), target},
      {"at the target", 1.0f, 0.0f, target, target},
      {"time step 0", 1.0f, 0.0f, AboutZ(-0.25f), AboutZ(-0.25f)},
      // 3.4 rad ahead is 2.88 rad behind: the turn goes the shorter way, backwards.
      {"shorter arc", 0.1f, 1.0f, AboutZ(-2.9f), AboutZ(-3.0f)},
  };
  for (const Case& c : cases) {
    *g_playback_step = c.step;
    // This direction is row Y of AboutZ(0.5), so the unlimited target is that turn.
    Make(4, {-std::sin(0.5f), std::cos(0.5f), 0}, {}, c.speed);
    Request().reference = c.reference;
    Working() = Identity();
    Run();
    ExpectRowsNear(Working(), c.want, 1e-5f, c.name);
  }
}

TEST_F(NodeOrientCallbacksTest, SpaceMatrixRewritesTheDirectionsItReads) {
  // The quarter turn takes (1, 0, 0) to (0, 1, 0), so a rewritten direction shows as y = 1 and an
  // untouched one as y = 0.
  const Matrix44 quarter = AboutZ(1.5707964f);
  struct Case {
    uint8_t variant;
    bool second_rewritten;
  };
  for (const Case c : {Case{1, true}, Case{5, true}, Case{2, false}, Case{3, false}, Case{4, false}}) {
    Make(c.variant, {1, 0, 0}, {0, 0, 1});
    Working() = Identity();
    Run(&quarter);
    EXPECT_NEAR(float(Request().vector1.x), 0.0f, 1e-6f) << int(c.variant);
    EXPECT_NEAR(float(Request().vector1.y), 1.0f, 1e-6f) << int(c.variant);
    // The second direction is now along X, since the (0, 0, 1) used above lies on the turning axis
    // and would look the same either way. Both directions are parallel here, yet variant 5 must
    // still rewrite them.
    Make(c.variant, {1, 0, 0}, {1, 0, 0});
    Run(&quarter);
    EXPECT_NEAR(float(Request().vector2.y), c.second_rewritten ? 1.0f : 0.0f, 1e-6f) << int(c.variant);
  }
  Make(1, {1, 0, 0}, {0, 0, 1});
  Run();
  EXPECT_EQ(float(Request().vector1.x), 1.0f);
}

TEST_F(NodeOrientCallbacksTest, DegenerateDirectionsLeaveTheNodeUnchanged) {
  struct Case {
    const char* name;
    uint8_t variant;
    Vec3f d1, d2;
    float speed;
  };
  const Case cases[] = {
      {"zero first", 1, {0, 0, 0}, {0, 0, 1}, 0.0f},
      {"zero second", 5, {0, 1, 0}, {0, 0, 0}, 0.0f},
      {"parallel ortho", 5, {0, 1, 0}, {0, 2, 0}, 0.0f},
      {"zero keep Z", 2, {0, 0, 0}, {}, 0.0f},
      {"zero level", 3, {0, 0, 0}, {}, 1.0f},
      {"NaN", 1, {NAN, 1, 0}, {0, 0, 1}, 0.0f},
      {"infinite", 2, {INFINITY, 0, 0}, {}, 0.0f},
      {"move to NaN", 16, {0, NAN, 0}, {}, 0.0f},
      {"move by infinity", 17, {INFINITY, 0, 0}, {}, 1.0f},
  };
  for (const Case& c : cases) {
    Make(c.variant, c.d1, c.d2, c.speed);
    // Reference and entry differ, so a refused callback that copied the reference into the node
    // would fail the exact comparison.
    Request().reference = AboutZ(0.2f);
    const Matrix44 entry = Axes({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3});
    Working() = entry;
    Run();
    ExpectRowsNear(Working(), entry, 0.0f, c.name);
  }
  // Variant 4 with a zero direction keeps the entry frame, then turns towards it.
  Make(4, {0, 0, 0}, {}, 0.0f);
  Working() = AboutZ(0.7f);
  Run();
  ExpectRowsNear(Working(), AboutZ(0.7f), 0.0f, "turn about Z, zero");
}

TEST_F(NodeOrientCallbacksTest, MovesLimitTheirDistance) {
  struct Case {
    const char* name;
    uint8_t variant;
    Vec3f v;
    float speed, step;
    bool world;
    Vec3f want;
  };
  const Case cases[] = {
      {"to point, no limit", 16, {3, 4, 0}, 0.0f, 1.0f, false, {3, 4, 0}},
      {"to point, limited", 16, {3, 4, 0}, 1.0f, 2.0f, false, {1.2f, 1.6f, 0}},
      {"to point, distance equal to the step", 16, {3, 4, 0}, 2.5f, 2.0f, false, {3, 4, 0}},
      {"to point, time step 0", 16, {3, 4, 0}, 1.0f, 0.0f, false, {0, 0, 0}},
      // World space: the space matrix carries the point in and with it the translation.
      {"to point, world", 16, {3, 4, 0}, 0.0f, 1.0f, true, {-4, 3, 10}},
      {"by offset", 17, {0, 0, 2}, 0.0f, 1.0f, false, {1, 0, 2}},
      {"by offset, world turns but does not shift", 17, {1, 0, 0}, 0.0f, 1.0f, true, {1, 1, 0}},
      {"by offset, limited", 17, {0, 0, 2}, 0.5f, 1.0f, false, {0.2236068f, 0, 0.4472136f}},
  };
  Matrix44 space = AboutZ(1.5707964f);
  space.m[3][2] = 10.0f;
  // The limit is speed × step along the line from the reference position. For (3, 4, 0), 5 units
  // away, a limit of 2 gives 2/5 of the way: (1.2, 1.6, 0).
  for (const Case& c : cases) {
    *g_playback_step = c.step;
    Make(c.variant, c.v, {}, c.speed);
    Request().reference = Identity();  // the position when requested: the origin
    Working() = AboutZ(0.4f);
    // An offset starts from the working position, here x = 1. Offset (0, 0, 2) aims at (1, 0, 2),
    // √5 from the reference origin, and the limit 0.5 scales that by 0.2236.
    Working().m[3][0] = c.variant == 17 ? 1.0f : 0.0f;
    Run(c.world ? &space : nullptr);
    EXPECT_NEAR(float(Working().m[3][0]), c.want.x, 1e-6f) << c.name;
    EXPECT_NEAR(float(Working().m[3][1]), c.want.y, 1e-6f) << c.name;
    EXPECT_NEAR(float(Working().m[3][2]), c.want.z, 1e-6f) << c.name;
    // The translation is copied from the result, so this compares only the rotation rows, exactly.
    // AboutZ(0.4) differs from the identity reference, which would expose a move that took its
    // rotation from there.
    ExpectRowsNear(Working(), [&] {
      Matrix44 m = AboutZ(0.4f);
      for (int k = 0; k < 3; ++k) m.m[3][k] = Working().m[3][k];
      return m;
    }(), 0.0f, c.name);
  }
}

}  // namespace
}  // namespace tarn::characters
