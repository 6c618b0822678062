// Spline paths: reading from the load stream (inline positions, supplied or computed tangents,
// counts the stream cannot hold), copying, releasing by reference count, and relocation by the
// collector.
#include "game/math/curves/spline_path.h"

#include <gtest/gtest.h>

#include "game/core/heap_collector.h"
#include "game/math/curves/curve_arrays.h"
#include "game/math/curves/spline_geometry.h"
#include "tests/game/math/curve_test_support.h"

namespace tarn::math {
namespace {

using test::StreamBytes;

class SplinePathTest : public test::CurveTest {
 protected:
  // Resolves the address again at each use, so no reference is carried across a call that may free
  // or move the block.
  SplinePath& P(uint32_t path) { return At<SplinePath>(path); }
};

TEST_F(SplinePathTest, AStreamPathReadsItsPointsAndSuppliedTangents) {
  // tangent_bytes is what the tangents take up in the stream: 3 points × 3 floats × 4 bytes = 36,
  // or 0 when they are to be computed and the stream carries none.
  struct Case {
    const char* name;
    uint8_t mode, computed;
    uint32_t tangent_bytes;
  } cases[] = {
      {"inline, tangents supplied", 1, 0, 36},
      {"inline, tangents computed", 1, 1, 0},
      {"a references stream is kept inline", 0, 0, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBytes s;
    // The layout is a 32-bit point count, then one byte each for position mode, computed flag and
    // tangent method, then the points. Supplied tangents follow the points, as many as there are
    // points.
    s.U32(3).U8(c.mode).U8(c.computed).U8(2).Floats({0, 1, 2, 3, 4, 5, 6, 7, 8});
    if (c.computed == 0) s.Floats({-1, -2, -3, -4, -5, -6, -7, -8, -9});
    s.U32(0xA5A5A5A5);  // what the stream holds next
    SetStream(s);
    // The path starts with a point and a tangent of its own, so the counts below show that reading
    // replaces old contents and does not append to them. With computed tangents the old one must
    // vanish too.
    const uint32_t path = NewPath({{9, 9, 9}});
    SetVec3Array(SplineTangents(path), {{1, 1, 1}});
    SplinePathRead(path);
    // Seven header bytes and 36 bytes of points give 43, or 79 with tangents. Reading further
    // would eat into the marker that follows.
    EXPECT_EQ(Consumed(), 4 + 3 + 36 + c.tangent_bytes);
    EXPECT_EQ(P(path).position_mode, uint8_t(SplinePositionMode::kInline));
    EXPECT_EQ(P(path).tangents_computed, c.computed);
    EXPECT_EQ(P(path).tangent_method, 2u);
    EXPECT_EQ(P(path).steps, kSplineStepsPerSegment);
    const std::vector<Vec3f> points = Vec3Array(SplinePositions(path));
    ASSERT_EQ(points.size(), 3u);
    EXPECT_TRUE(test::Near(points[2], {6, 7, 8}, 0));
    const std::vector<Vec3f> tangents = Vec3Array(SplineTangents(path));
    ASSERT_EQ(tangents.size(), c.computed == 0 ? 3u : 0u);
    if (!tangents.empty()) {
      EXPECT_TRUE(test::Near(tangents[1], {-4, -5, -6}, 0));
    }
    EXPECT_EQ(P(path).position_refs.count, 0);
    EXPECT_EQ(P(path).lengths.count, 0);
  }
}

TEST_F(SplinePathTest, APointCountTheStreamCannotHoldReadsNoPointsAndEndsTheStream) {
  // Nine floats are 36 bytes, but 4 points need 48. The large counts probe the size arithmetic:
  // 0x10000000 × 12 is 0xC0000000, negative as a signed 32-bit number, and 0xFFFFFFFF × 12 does
  // not fit in 32 bits and wraps to 0xFFFFFFF4.
  for (uint32_t n : {4u, 0x10000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    StreamBytes s;
    s.U32(n).U8(1).U8(0).U8(0).Floats({1, 2, 3, 4, 5, 6, 7, 8, 9});
    SetStream(s);
    const uint32_t path = NewPath({});
    SplinePathRead(path);
    EXPECT_EQ(SplinePathPointCount(path), 0u);
    EXPECT_EQ(Consumed(), s.size()) << "the rest of the block is not read as further fields";
  }
}

TEST_F(SplinePathTest, ACopyTakesTheSourceButKeepsItsOwnReferenceCountAndMethod) {
  const uint32_t src = NewPath({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, 0, SplineTangentMethod::kUnit);
  SetVec3Array(SplineTangents(src), {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  ShortArrayAppendFloat(SplineLengths(src), 1.5f);
  // The source count differs from the target's 1, so a copy that took over the whole record would
  // be noticed. The count belongs to the holders of each path, not to its contents.
  P(src).reference_count = 3;
  P(src).total_length = 1.5f;
  P(src).tension = 0.25f;
  // The target differs from the source in points, computed flag and method, so each check below
  // can tell a copied field from a kept one.
  const uint32_t dst = NewPath({{7, 7, 7}}, 1, SplineTangentMethod::kTensionContinuityBias);
  SplinePathCopy(dst, src);
  EXPECT_EQ(Vec3Array(SplinePositions(dst)).size(), 3u);
  EXPECT_TRUE(test::Near(Vec3Array(SplineTangents(dst))[1], {1, 1, 0}, 0));
  EXPECT_EQ(FloatArray(SplineLengths(dst)), std::vector<float>{1.5f});
  // The points are copied into a block of the target's own. With a shared block, releasing one
  // path would free the points of the other.
  EXPECT_NE(P(dst).positions.data, P(src).positions.data);
  EXPECT_EQ(P(dst).tangents_computed, 0);
  EXPECT_EQ(float(P(dst).total_length), 1.5f);
  EXPECT_EQ(float(P(dst).tension), 0.25f);
  EXPECT_EQ(P(dst).tangent_method, uint32_t(SplineTangentMethod::kTensionContinuityBias));
  EXPECT_EQ(P(dst).reference_count, 1) << "one record holds dst";
  EXPECT_TRUE(InUse(P(dst).positions.data));
}

TEST_F(SplinePathTest, ReleaseFreesThePathAndItsArraysAtTheLastReference) {
  const uint32_t path = NewPath({{0, 0, 0}, {1, 1, 1}});
  SetVec3Array(SplineTangents(path), {{1, 0, 0}, {0, 1, 0}});
  ShortArrayAppendFloat(SplineLengths(path), 2.0f);
  // The addresses are taken beforehand, because the path record may no longer be read after the
  // last release.
  const uint32_t points = P(path).positions.data, tangents = P(path).tangents.data, lengths = P(path).lengths.data;
  P(path).reference_count = 2;
  // Going from 2 to 1 only lowers the count; the path and its arrays stay allocated for the
  // remaining holder.
  SplinePathRelease(path);
  EXPECT_EQ(P(path).reference_count, 1);
  EXPECT_TRUE(InUse(path));
  EXPECT_TRUE(InUse(points));
  SplinePathRelease(path);
  for (uint32_t block : {path, points, tangents, lengths}) EXPECT_FALSE(InUse(block)) << std::hex << block;
}

TEST_F(SplinePathTest, RelocationFollowsMovedArraysAndReferencedPoints) {
  // Freed blocks in front of the path make the collection move everything after them.
  std::vector<uint32_t> holes;
  for (int i = 0; i < 4; ++i) holes.push_back(core::NewLocked(256));
  const uint32_t inline_path = NewPath({{1, 2, 3}, {4, 5, 6}});
  SetVec3Array(SplineTangents(inline_path), {{0, 0, 1}, {0, 1, 0}});
  const uint32_t ref_path = NewPath({});
  P(ref_path).position_mode = uint8_t(SplinePositionMode::kReferences);
  const uint32_t point = Zeroed(sizeof(Vec3));
  Store(At<Vec3>(point), {7, 8, 9});
  const uint32_t words = Zeroed(8);
  // The entries are big-endian words in guest memory. The first is a real address that must follow
  // its target; the second must come through unchanged.
  At<orvix::be<uint32_t>>(words) = point;
  At<orvix::be<uint32_t>>(words + 4) = 100;  // a small number is never a pointer
  At<core::ShortArray>(SplinePositionRefs(ref_path)) = {words, 2, 2};
  // The holes are freed only after everything else has been allocated, since an earlier free could
  // let a later allocation fill them.
  for (uint32_t hole : holes) core::HeapFreeLocked(hole);

  // The point has a root of its own, which both keeps it alive and gives its new address to
  // compare with the relocated reference.
  size_t roots[] = {AddRoot(inline_path, tarn::test::FieldKind::kWord), AddRoot(ref_path, tarn::test::FieldKind::kWord),
                    AddRoot(point, tarn::test::FieldKind::kWord)};
  // The paths are read through Root at the time of the call, not captured as addresses, so the
  // callback sees the current root values. It marks the roots before it handles the arrays of the
  // paths.
  SetRoots([&] {
    MarkRootArray();
    SplinePathRelocate(Root(roots[0]));
    SplinePathRelocate(Root(roots[1]));
  });
  core::GcCollect();
  const uint32_t moved_inline = Root(roots[0]), moved_ref = Root(roots[1]);
  // Without a move the remaining checks would pass without testing relocation, so the test stops
  // here. From this point on the old addresses are stale, and the new ones come from the roots.
  ASSERT_NE(moved_inline, inline_path) << "the path moved";
  EXPECT_TRUE(test::Near(Vec3Array(SplinePositions(moved_inline))[1], {4, 5, 6}, 0));
  EXPECT_TRUE(test::Near(Vec3Array(SplineTangents(moved_inline))[0], {0, 0, 1}, 0));
  const uint32_t moved_words = P(moved_ref).position_refs.data;
  EXPECT_NE(moved_words, words);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(moved_words)), Root(roots[2]));
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(moved_words + 4)), 100u);
  EXPECT_TRUE(test::Near(Load(At<Vec3>(Root(roots[2]))), {7, 8, 9}, 0));
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::math
