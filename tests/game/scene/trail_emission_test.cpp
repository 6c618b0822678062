// Trail emission: the first emission at the newest points, the sub-steps along the Hermite curves,
// one pass or two with the rewind, m = 0, the end-shape modes, and the emissions that are skipped.
#include <vector>

#include "game/core/guest_ref.h"
#include "game/math/hermite_point.h"
#include "game/render/effects/parts_object.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "game/scene/trails/trail_emission.h"
#include "tests/game/scene/particle_data_fixture.h"

namespace tarn::scene {
namespace {

using math::Vec3;

Vec3 V(float x, float y, float z) {
  Vec3 v;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

void ExpectVec(const Vec3& v, const Vec3& w) {
  EXPECT_FLOAT_EQ(float(v.x), float(w.x));
  EXPECT_FLOAT_EQ(float(v.y), float(w.y));
  EXPECT_FLOAT_EQ(float(v.z), float(w.z));
}

// A test calls Make for its emitter, and TearDown frees what Make allocated. TearDown leaves that
// part out when emitter_ is 0, so a test that never calls Make is fine, and a loop can tear down
// and rebuild by hand.
class TrailEmissionTest : public test::ParticleDataTest {
 protected:
  // An emitter of m links to point parts, every point moving along +x by one unit per push,
  // point i offset by i along y; one block of capacity slots.
  void Make(uint32_t m, uint32_t capacity, uint16_t flags, uint32_t pushes = 3) {
    // The header and the m part records share one allocation, and the links set below are
    // addresses inside it.
    object_ = core::NewLockedZeroed(render::kPartsObjectHeaderSize + m * uint32_t(sizeof(render::PartRecord)));
    At<render::PartsObject>(object_).part_count = uint8_t(m);
    emitter_ = TrailEmitterCreate();
    TrailEmitter& e = At<TrailEmitter>(emitter_);
    for (uint32_t i = 0; i < m; ++i) {
      const uint32_t part = render::PartsObjectPart(object_, i);
      At<render::PartRecord>(part).kind = render::PartKind::kPoint;
      At<render::PartRecord>(part).target = core::NewLockedZeroed(sizeof(MotionHistory));
      e.links[i] = part;
    }
    e.link_count = uint8_t(m);
    e.flags = flags;
    e.lifetime = 10.0f;
    point_ = core::NewLockedZeroed(sizeof(Vec3));
    for (uint32_t k = 0; k < pushes; ++k) {
      // There are m + 1 points for m links: point 0 goes to the emitter's own history and point i
      // to the history of link i − 1. With three pushes the newest points lie at x = 2.
      for (uint32_t i = 0; i <= m; ++i) {
        At<Vec3>(point_) = V(float(k), float(i), 0);
        if (i == 0) {
          TrailEmitterHistoryPush(emitter_, point_);
        } else {
          MotionHistoryPush(At<render::PartRecord>(e.links[i - 1]).target, point_);
        }
      }
    }
    block_ = TrailBlockCreate(capacity);
    e.blocks[0] = block_;
    e.block_count = 1;
    e.flags = uint16_t(e.flags | TrailFlags::kEmitting);
  }
  void TearDown() override {
    if (emitter_ != 0) {
      const TrailEmitter& e = At<TrailEmitter>(emitter_);
      // The histories are reached through the links, so they have to be freed before the emitter
      // and the parts object that lead to them.
      for (uint32_t i = 0; i < e.link_count; ++i) {
        if (e.links[i] != 0) core::HeapFreeLocked(At<render::PartRecord>(e.links[i]).target);
      }
      TrailEmitterDelete(emitter_);
      core::HeapFreeLocked(object_);
      core::HeapFreeLocked(point_);
    }
    ParticleDataTest::TearDown();
  }
  TrailBlock& Block() { return At<TrailBlock>(block_); }
  TrailSegment& Segment(uint32_t j) { return At<TrailSegment>(TrailBlockSegment(block_, j)); }
  uint32_t object_ = 0, emitter_ = 0, point_ = 0, block_ = 0;
};

TEST(HermitePointTest, RunsFromAToBAlongTheTangents) {
  const Vec3 a = V(0, 0, 0), b = V(4, 2, 0), ta = V(1, 0, 0), tb = V(0, 3, 0);
  Vec3 out;
  math::HermitePoint(&a, &b, &ta, &tb, &out, 2.0f, 0.0f);
  ExpectVec(out, a);
  math::HermitePoint(&a, &b, &ta, &tb, &out, 2.0f, 2.0f);
  ExpectVec(out, b);
  // u = 1/2: (a + b) / 2 + (ta - tb) / 8.
  math::HermitePoint(&a, &b, &ta, &tb, &out, 2.0f, 1.0f);
  // The tangents are taken per unit of u and not scaled by the duration of 2: (1, −3) / 8 added to
  // the midpoint (2, 1) gives (2.125, 0.625).
  ExpectVec(out, V(2.125f, 0.625f, 0));
  // A straight path at constant speed stays linear.
  const Vec3 t = V(4, 2, 0);
  // The tangents equal b − a, the velocity of a straight run, so a quarter of the time gives a
  // quarter of the way.
  math::HermitePoint(&a, &b, &t, &t, &out, 1.0f, 0.25f);
  ExpectVec(out, V(1, 0.5f, 0));
}

TEST_F(TrailEmissionTest, TheFirstEmissionLaysUnagedSegmentsAtTheNewestPoints) {
  Make(2, 64, TrailFlags::kEndMidpoint);
  TrailEmitterEmit(emitter_, 0.1f);
  EXPECT_EQ(uint16_t(Block().live_count), 2);
  EXPECT_EQ(uint16_t(Block().write_index), 2);
  // The mean of the three newest points (2, 0), (2, 1) and (2, 2). In midpoint mode both end
  // points of every segment go there.
  const Vec3 centroid = V(2, 1, 0);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TrailSegment& s = Segment(i);
    EXPECT_EQ(s.alive, 1);
    EXPECT_EQ(float(s.age), 0.0f);
    ExpectVec(s.point_a, V(2, float(i), 0));
    // Segment i spans points i and i + 1, so neighbouring segments share a point and the strip has
    // no gaps.
    ExpectVec(s.point_b, V(2, float(i + 1), 0));
    ExpectVec(s.point_a_end, centroid);
    ExpectVec(s.point_b_end, centroid);
  }
  EXPECT_EQ(Segment(2).alive, 0);
}

TEST_F(TrailEmissionTest, PassesFollowTheLiveCount) {
  const struct {
    const char* name;
    uint32_t m;
    uint16_t live_before;
    uint16_t write_before;
    uint16_t live_after;
    uint16_t write_after;
  } cases[] = {
      {"8m live: one pass of 8m segments", 2, 16, 16, 32, 32},
      {"8m + 1 live: eight rewound, two passes", 2, 17, 17, 41, 41},
      {"the ring wraps and the count stops at the capacity", 3, 20, 60, 44, 20},
      {"m = 0 writes nothing", 0, 0, 5, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.m, 64, TrailFlags::kEndMidpoint | TrailFlags::kAdvanceTexCoord);
    // The live count selects the passes. With m = 2 a pass writes 8 * 2 = 16 segments. At 16 live
    // there is one pass, giving 32; at 17 the ring goes back by eight to 9 and two passes add 32,
    // giving 41.
    Block().live_count = c.live_before;
    Block().write_index = c.write_before;
    TrailEmitterEmit(emitter_, 0.1f);
    EXPECT_EQ(uint16_t(Block().live_count), c.live_after);
    EXPECT_EQ(uint16_t(Block().write_index), c.write_after);
    if (c.m == 0) {
      EXPECT_EQ(Segment(5).alive, 0);
    } else {
      // The pass over positions 1 to 0 at sub-step 0 starts at position 1 (x = 1), aged one frame.
      const uint32_t first = (c.write_after - 8 * c.m) & 63;
      // The index is found by going back from the final write position. In the wrapped case (20 −
      // 24) & 63 is 60, where writing began; the mask works because the capacity of 64 is a power
      // of two.
      EXPECT_FLOAT_EQ(float(Segment(first).age), 0.1f);
      ExpectVec(Segment(first).point_a_start, V(1, 0, 0));
      // The last sub-step at u = 7/8 of the straight path.
      const uint32_t last = (c.write_after - c.m) & 63;
      ExpectVec(Segment(last).point_a_start, V(1.875f, 0, 0));
      // Later sub-steps are younger: the eighth has lost 7/8 of the frame time, which leaves
      // 0.0125.
      EXPECT_FLOAT_EQ(float(Segment(last).age), 0.1f - 7 * 0.1f / 8);
      EXPECT_GT(float(Block().tex_coord), 0.0f);
    }
    TearDown();
    // With the emitter already freed, this keeps the closing TearDown from freeing it a second
    // time.
    emitter_ = 0;
    ParticleDataTest::SetUp();
  }
}

TEST_F(TrailEmissionTest, WithNoLinksAStaleCountRewindsNoFurtherThanZero) {
  Make(0, 16, TrailFlags::kAdvanceTexCoord);
  // With no links the threshold of 8m is 0, so three live segments already trigger the rewind of
  // eight. It has to stop at 0, since the counts are unsigned and would wrap.
  Block().live_count = 3;
  Block().write_index = 3;
  TrailEmitterEmit(emitter_, 0.1f);
  EXPECT_EQ(uint16_t(Block().live_count), 0);
  EXPECT_EQ(uint16_t(Block().write_index), 0);
  for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(Segment(j).alive, 0);
}

TEST_F(TrailEmissionTest, EndShapes) {
  const Vec3 p[3] = {V(0, 0, 0), V(2, 0, 0), V(4, 3, 0)};
  const Vec3 c = V(2, 1, 0);
  const struct {
    const char* name;
    uint16_t flags;
    Vec3 want[3];
  } cases[] = {
      {"0x0002 the centroid", 0x0002 | 0x0008, {c, c, c}},
      {"0x0008 the emitter's point", 0x0008 | 0x0004, {p[0], p[0], p[0]}},
      {"0x0004 the last point", 0x0004, {p[2], p[2], p[2]}},
      {"0x0010 spread from the centroid", 0x0010, {V(-1, -0.5f, 0), V(2, -0.5f, 0), V(5, 4, 0)}},
      {"0x0020 the rest stay at their points", 0x0020, {p[0], V(4, 0, 0), p[2]}},
      {"0x0040 the rest stay at their points", 0x0040, {V(-2, 0, 0), p[1], p[2]}},
      {"no mode", 0x0080, {p[0], p[1], p[2]}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The end points depend on the fields of the emitter and the points passed in, so a plain
    // local emitter is enough and Make is not needed.
    TrailEmitter e{};
    e.link_count = 2;
    e.flags = k.flags;
    // Spread moves each point away from the centroid by half its distance again: (0, 0) is (−2,
    // −1) from (2, 1), which becomes (−3, −1.5) and lands at (−1, −0.5). The 0x0020 and 0x0040
    // rows do not use it: they give 2 * p[1] − p[0] and 2 * p[0] − p[1].
    e.spread = 0.5f;
    // Filled with a value that no case expects, so a point left unwritten is noticed.
    Vec3 out[3] = {V(9, 9, 9), V(9, 9, 9), V(9, 9, 9)};
    TrailEmitterEndPoints(e, p, out);
    for (uint32_t i = 0; i < 3; ++i) ExpectVec(out[i], k.want[i]);
  }
}

TEST_F(TrailEmissionTest, OneLinkAtTheMidpointConverges) {
  Make(1, 32, TrailFlags::kEndMidpoint);
  TrailEmitterEmit(emitter_, 0.1f);
  const TrailSegment& s = Segment(0);
  ExpectVec(s.point_a_end, V(2, 0.5f, 0));
  ExpectVec(s.point_b_end, V(2, 0.5f, 0));
}

TEST_F(TrailEmissionTest, MissingLinksAndEmptyRingsGetNoEmission) {
  const struct {
    const char* name;
    bool null_link;
    bool null_history;
    uint32_t capacity;
  } cases[] = {
      {"a link that did not resolve", true, false, 16},
      {"a linked part without a history", false, true, 16},
      {"a block of capacity 0", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make(2, c.capacity, TrailFlags::kEndMidpoint);
    TrailEmitter& e = At<TrailEmitter>(emitter_);
    uint32_t kept = 0;
    if (c.null_link) {
      // The second link is broken while the first stays usable, so the emission has to check all
      // links before it writes a segment.
      kept = e.links[1];
      e.links[1] = 0;
    }
    uint32_t history = 0;
    if (c.null_history) {
      history = At<render::PartRecord>(e.links[1]).target;
      At<render::PartRecord>(e.links[1]).target = 0;
    }
    TrailEmitterEmit(emitter_, 0.1f);
    EXPECT_EQ(uint16_t(Block().live_count), 0);
    EXPECT_EQ(uint16_t(Block().write_index), 0);
    // The broken link or history is put back before TearDown, which frees the histories through
    // the links and would otherwise miss this one.
    if (kept != 0) e.links[1] = kept;
    if (history != 0) At<render::PartRecord>(e.links[1]).target = history;
    TearDown();
    emitter_ = 0;
    ParticleDataTest::SetUp();
  }
}

}  // namespace
}  // namespace tarn::scene
