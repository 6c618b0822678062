// The outline natives through the VM's native call, by address and by script-array handle: point
// and segment tests on squares with holes listed both ways, areas and windings, and clips to
// circles that stay within their output's room.
#include "game/natives/outline_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/math/wall_span_outline.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/string_cell_pool.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using orvix::be;

using Contour = std::vector<Vec3f>;

// With x to the right and y up. The direction of a contour decides whether it adds ground or cuts
// a hole, so the outer square and the hole both exist in either order.
const Contour kSquareCcw = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
const Contour kSquareCw = {{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 0}};
const Contour kHoleCw = {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
const Contour kHoleCcw = {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};

class OutlineNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    *script::g_string_cell_pool = script::StringCellPoolCreate();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
  }
  // The two globals outlive a test, so they are cleared to keep this test's pool and table from
  // the next one.
  void TearDown() override {
    *script::g_string_cell_pool = 0;
    *script::g_handle_index_table = 0;
    NativeTest::TearDown();
  }

  // The vertex array and the 0-terminated list of the contours, by address.
  struct Arrays {
    uint32_t vertices, list;
  };
  // Lays the contours end to end and lists their vertex counts. A square with a hole gives 8
  // vertices and the words 4, 4, 0; the closing 0 comes from the zeroed memory. The 12 spare bytes
  // keep an empty outline from asking for a block of no size.
  Arrays ByAddress(const std::vector<Contour>& contours) {
    uint32_t total = 0;
    for (const Contour& c : contours) total += uint32_t(c.size());
    Arrays a{NewZeroed(12 * total + 12), NewZeroed(uint32_t(2 * contours.size() + 2))};
    uint32_t j = 0, k = 0;
    for (const Contour& c : contours) {
      At<be<uint16_t>>(a.list + 2 * k++) = uint16_t(c.size());
      for (const Vec3f& v : c) math::Store(At<math::Vec3>(a.vertices + 12 * j++), v);
    }
    return a;
  }
  // The same as two script arrays.
  Arrays ByHandle(const std::vector<Contour>& contours) {
    const Arrays a = ByAddress(contours);
    uint32_t total = 0;
    for (const Contour& c : contours) total += uint32_t(c.size());
    // One element more than needed, so an empty outline does not ask for an array of capacity 0.
    const uint32_t v = script::ScriptArrayCreate(12, total + 1, 0, 0);
    const uint32_t l = script::ScriptArrayCreate(2, uint32_t(contours.size()) + 1, 0, 0);
    script::ScriptArray& va = script::ArrayRecord(script::HandleToEntry(v));
    script::ScriptArray& la = script::ArrayRecord(script::HandleToEntry(l));
    // Copies 32-bit words, three to a vertex, so the floats keep their exact bits.
    for (uint32_t i = 0; i < 12 * total; i += 4) At<be<uint32_t>>(va.data + i) = uint32_t(At<be<uint32_t>>(a.vertices + i));
    for (uint32_t k = 0; k < contours.size(); ++k) At<be<uint16_t>>(la.data + 2 * k) = uint16_t(contours[k].size());
    // The elements were written directly into the storage, so the counts are set by hand. The
    // list's count gives the number of contours, and no 0 is stored after them.
    va.count = int32_t(total);
    la.count = int32_t(contours.size());
    return {v, l};
  }

  uint32_t Contains(bool handles, const std::vector<Contour>& contours, Vec3f p) {
    const Arrays a = handles ? ByHandle(contours) : ByAddress(contours);
    return Call(handles ? TARN_GUEST_ADDRESS(NativeOutlineContainsPointByHandle) : TARN_GUEST_ADDRESS(NativeOutlineContainsPoint),
                {a.vertices, a.list, NewVec(p)});
  }
  uint32_t Crosses(bool handles, const std::vector<Contour>& contours, Vec3f s, Vec3f e, Vec3f* at) {
    const Arrays a = handles ? ByHandle(contours) : ByAddress(contours);
    // The preset (9, 9, 9) shows when the call leaves the crossing record alone.
    const uint32_t out = NewVec({9, 9, 9});
    const uint32_t r = Call(handles ? TARN_GUEST_ADDRESS(NativeOutlineSegmentIntersectByHandle)
                                    : TARN_GUEST_ADDRESS(NativeOutlineSegmentIntersect),
                            {a.vertices, a.list, NewVec(s), NewVec(e), out});
    *at = Vec(out);
    return r;
  }
  float Area(bool handles, const std::vector<Contour>& contours) {
    const Arrays a = handles ? ByHandle(contours) : ByAddress(contours);
    return CallFloat(handles ? TARN_GUEST_ADDRESS(NativeOutlineSignedAreaByHandle) : TARN_GUEST_ADDRESS(NativeOutlineSignedArea),
                     {a.vertices, a.list});
  }
  uint32_t Clockwise(bool handles, const std::vector<Contour>& contours) {
    const Arrays a = handles ? ByHandle(contours) : ByAddress(contours);
    return Call(handles ? TARN_GUEST_ADDRESS(NativeOutlineIsClockwiseByHandle) : TARN_GUEST_ADDRESS(NativeOutlineIsClockwise),
                {a.vertices, a.list});
  }
};

TEST_F(OutlineNativesTest, EmptyOutlines) {
  for (bool handles : {false, true}) {
    Vec3f at;
    EXPECT_EQ(Contains(handles, {}, {0, 0, 0}), 0u);
    EXPECT_EQ(Crosses(handles, {}, {-1, 0, 0}, {1, 0, 0}, &at), 0u);
    EXPECT_EQ(Area(handles, {}), 0.0f);
    EXPECT_EQ(Clockwise(handles, {}), 0u);
  }
}

TEST_F(OutlineNativesTest, AreasAndWindings) {
  const Contour unit_ccw = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const Contour unit_cw = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  for (bool handles : {false, true}) {
    // Counterclockwise area is positive and clockwise area negative, and the winding query gives 1
    // for the negative one.
    EXPECT_EQ(Area(handles, {unit_ccw}), 1.0f);
    EXPECT_EQ(Clockwise(handles, {unit_ccw}), 0u);
    EXPECT_EQ(Area(handles, {unit_cw}), -1.0f);
    EXPECT_EQ(Clockwise(handles, {unit_cw}), 1u);
    // 16 for the square less 4 for the clockwise hole. Reading the second contour from vertex 0
    // again would count the square twice and give 32.
    EXPECT_EQ(Area(handles, {kSquareCcw, kHoleCw}), 12.0f) << "the second contour starts at vertex 4";
  }
}

TEST_F(OutlineNativesTest, PointsInSquaresWithHoles) {
  struct Case {
    std::vector<Contour> outline;
    Vec3f p;
    uint32_t inside;
  };
  // The results fit a signed count: a counterclockwise contour adds 1, a clockwise one takes 1
  // away, and inside means above 0. At (2, 2) the square with the clockwise hole gives 0, with the
  // counterclockwise hole 2, and the lone clockwise square -1. The points that lie on an edge
  // count as inside in either direction.
  const Case cases[] = {
      {{kSquareCcw}, {2, 2, 0}, 1},         {{kSquareCcw}, {0, 2, 0}, 1},         {{kSquareCcw}, {4, 4, 0}, 1},
      {{kSquareCcw}, {2, 0, 0}, 1},         {{kSquareCcw}, {5, 2, 0}, 0},         {{kSquareCw}, {2, 2, 0}, 0},
      {{kSquareCw}, {0, 2, 0}, 1},          {{kSquareCcw, kHoleCw}, {2, 2, 0}, 0}, {{kSquareCcw, kHoleCw}, {1, 2, 0}, 1},
      {{kSquareCcw, kHoleCw}, {0.5f, 2, 0}, 1}, {{kSquareCcw, kHoleCcw}, {2, 2, 0}, 1},
  };
  for (bool handles : {false, true}) {
    for (const Case& c : cases) {
      EXPECT_EQ(Contains(handles, c.outline, c.p), c.inside) << c.p << " handles " << handles;
    }
  }
}

TEST_F(OutlineNativesTest, SegmentsAgainstASquare) {
  struct Case {
    Vec3f s, e;
    uint32_t crosses;
    Vec3f at;
  };
  // The reported crossing is the one nearest the start: the same line gives x = 0 from the left
  // and x = 4 from the right. Ending on an edge is no crossing, starting on it and leaving outward
  // is one, and running along it is none. Without a crossing the record stays as it was preset.
  const Case cases[] = {
      {{-1, 2, 0}, {5, 2, 0}, 1, {0, 2, 0}}, {{5, 2, 0}, {-1, 2, 0}, 1, {4, 2, 0}}, {{2, 2, 0}, {3, 3, 0}, 0, {9, 9, 9}},
      {{-1, 2, 0}, {0, 2, 0}, 0, {9, 9, 9}}, {{0, 2, 0}, {-1, 2, 0}, 1, {0, 2, 0}}, {{0, 2, 0}, {0, 3, 0}, 0, {9, 9, 9}},
  };
  for (bool handles : {false, true}) {
    for (const Case& c : cases) {
      Vec3f at;
      EXPECT_EQ(Crosses(handles, {kSquareCcw}, c.s, c.e, &at), c.crosses) << c.s << " to " << c.e;
      EXPECT_EQ(at, c.at) << c.s << " to " << c.e;
    }
  }
  // The crossing address may be 0, and the call still answers whether the segment crosses.
  const Arrays a = ByAddress({kSquareCcw});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineSegmentIntersect),
                 {a.vertices, a.list, NewVec({-1, 2, 0}), NewVec({5, 2, 0}), 0u}),
            1u)
      << "no crossing record";
}

TEST_F(OutlineNativesTest, BadAddressesGiveTheFailureValues) {
  const Arrays a = ByAddress({kSquareCcw});
  const uint32_t p = NewVec({2, 2, 0});
  // The same arguments succeed first, so the zeros from the next three calls are due to the one
  // argument changed in each.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineContainsPoint), {a.vertices, a.list, p}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineContainsPoint), {0u, a.list, p}), 0u) << "vertices 0";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineContainsPoint), {a.vertices, 0u, p}), 0u) << "list 0";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineContainsPoint), {a.vertices, a.list, 0u}), 0u) << "point 0";
  // A list that counts more vertices than memory holds.
  const uint32_t big = NewZeroed(4);
  // 65,535 vertices of 12 bytes take 786,420 bytes, but from 0xFFFFF000 just 4,096 are left below
  // the top of the 32-bit addresses.
  At<be<uint16_t>>(big) = 0xFFFF;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeOutlineSignedArea), {0xFFFFF000u, big}), 0.0f);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineIsClockwise), {0xFFFFF000u, big}), 0u);
  Vec3f at;
  EXPECT_EQ(Crosses(true, {kSquareCcw}, {-1, 2, 0}, {5, 2, 0}, &at), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineContainsPointByHandle), {0x12345u, 0x6789u, p}), 0u)
      << "handles that name nothing: an empty outline";
}

TEST_F(OutlineNativesTest, AnUnterminatedListStopsAtItsCountLimit) {
  // A list of 1-vertex contours without a 0 runs into the end of committed memory: refused.
  constexpr uint32_t kPage = 0x7D000000;
  CommitOrFail(kPage, 0x10000);
  // 0x8000 two-byte counts fill the 0x10000 bytes exactly, so no 0 comes before the end of the
  // committed range.
  for (uint32_t k = 0; k < 0x8000; ++k) At<be<uint16_t>>(kPage + 2 * k) = 1;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeOutlineSignedArea), {kPage, kPage}), 0.0f);
  // Committed all along: the count stops at 65,535 one-vertex contours, the last one holding (5, 5).
  constexpr uint32_t kBig = 0x7C000000, kVertices = kBig + 0x20000;
  // The list takes 0x10000 words, or 0x20000 bytes, and the vertices start right after it; 65,535
  // of them end at offset 0xDFFF4, within the 0x100000 committed.
  CommitOrFail(kBig, 0x100000);
  for (uint32_t k = 0; k < 0x10000; ++k) At<be<uint16_t>>(kBig + 2 * k) = 1;
  // The last contour the limit lets through has index 65,534. A hit on (5, 5) shows that the walk
  // gets as far as that one.
  math::Store(At<math::Vec3>(kVertices + 12 * (kOutlineListMostEntries - 1)), {5, 5, 0});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineContainsPoint), {kVertices, kBig, NewVec({5, 5, 0})}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeOutlineContainsPoint), {kVertices, kBig, NewVec({6, 6, 0})}), 0u);
}

TEST_F(OutlineNativesTest, ClipByAddressWritesATerminatedList) {
  const Arrays a = ByAddress({{{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}}});
  const uint32_t out_v = NewZeroed(12 * math::kWallSpanOutlineMostPoints);
  const uint32_t out_l = NewZeroed(8);
  // A nonzero word in the terminator's place, so the 0 read later has to come from the call.
  At<be<uint16_t>>(out_l + 2) = 0xBEEF;
  // The circle of radius 2 lies wholly inside the square, whose sides are 10 from the centre.
  Call(TARN_GUEST_ADDRESS(NativeOutlineClipToCircle), {a.vertices, a.list, NewVec({0, 0, 0}), 2.0f, out_v, out_l});
  const uint32_t n = At<be<uint16_t>>(out_l);
  EXPECT_GT(n, 2u);
  EXPECT_EQ(uint32_t(At<be<uint16_t>>(out_l + 2)), 0u);
  for (uint32_t j = 0; j < n; ++j) {
    const Vec3f v = Vec(out_v + 12 * j);
    EXPECT_NEAR(std::hypot(v.x, v.y), 2.0f, 1e-4f) << "no wall within the circle: the circle itself";
  }
  // First the vertices are at 0, then the output list is. The count from the accepted call must
  // survive both.
  Call(TARN_GUEST_ADDRESS(NativeOutlineClipToCircle), {0u, a.list, NewVec({}), 2.0f, out_v, out_l});
  Call(TARN_GUEST_ADDRESS(NativeOutlineClipToCircle), {a.vertices, a.list, NewVec({}), 2.0f, out_v, 0u});
  EXPECT_EQ(uint32_t(At<be<uint16_t>>(out_l)), n) << "refused calls write nothing";
}

TEST_F(OutlineNativesTest, ClipByAddressStaysWithinCommittedMemory) {
  constexpr uint32_t kPage = 0x7D000000, kSize = 0x10000;
  CommitOrFail(kPage, kSize);
  // Three vertices are 36 bytes, which puts the output at 0x7D00FFDC. Whatever the radius, the
  // count written must not go beyond them.
  const uint32_t out_v = kPage + kSize - 3 * 12;  // room for three vertices
  const Arrays a = ByAddress({kSquareCcw, kHoleCw});
  for (float radius : {std::numeric_limits<float>::quiet_NaN(), 1.0e9f, -3.0f, 2.5f}) {
    const uint32_t out_l = NewZeroed(4);
    Call(TARN_GUEST_ADDRESS(NativeOutlineClipToCircle), {a.vertices, a.list, NewVec({2, 2, 0}), radius, out_v, out_l});
    EXPECT_LE(uint32_t(At<be<uint16_t>>(out_l)), 3u) << radius;
  }
}

TEST_F(OutlineNativesTest, ClipByHandleGrowsTheOutputs) {
  const Arrays a = ByHandle({kSquareCcw, kHoleCw});
  for (float radius : {2.5f, std::numeric_limits<float>::quiet_NaN(), 1.0e9f, -1.0f, 0.5f}) {
    // Neither size fits the result: the list has to come down from 4 to 1, and the vertex array
    // from 1000 to what the clip needs.
    const uint32_t out_v = script::ScriptArrayCreate(12, 1000, 0, 0), out_l = script::ScriptArrayCreate(2, 4, 0, 0);
    Call(TARN_GUEST_ADDRESS(NativeOutlineClipToCircleByHandle), {a.vertices, a.list, NewVec({2, 2, 0}), radius, out_v, out_l});
    // Looked up after the call, because the call resizes both arrays.
    const script::ScriptArray& v = script::ArrayRecord(script::HandleToEntry(out_v));
    const script::ScriptArray& l = script::ArrayRecord(script::HandleToEntry(out_l));
    EXPECT_EQ(int32_t(l.count), 1) << radius;
    EXPECT_EQ(uint32_t(l.capacity), 1u) << radius;
    EXPECT_LT(uint32_t(v.capacity), 1000u) << "a larger array shrinks";
    EXPECT_GE(uint32_t(v.capacity), kOutlineClipSpareVertices);
    EXPECT_LE(uint32_t(int32_t(v.count)), uint32_t(v.capacity)) << radius;
    // The count stored in the list and the vertex array's own count must agree, or a reader of the
    // pair would stop short or run past the end.
    EXPECT_EQ(int32_t(v.count), int32_t(At<be<uint16_t>>(l.data))) << radius;
  }
  // Outputs that name nothing: nothing happens; inputs that name nothing: the full circle.
  Call(TARN_GUEST_ADDRESS(NativeOutlineClipToCircleByHandle), {a.vertices, a.list, NewVec({}), 1.0f, 0x1234u, 0x5678u});
  // Capacity 1 is too small for a circle, so here the vertex array has to grow, to hold at least
  // 8.
  const uint32_t out_v = script::ScriptArrayCreate(12, 1, 0, 0), out_l = script::ScriptArrayCreate(2, 1, 0, 0);
  Call(TARN_GUEST_ADDRESS(NativeOutlineClipToCircleByHandle), {0x1234u, 0x5678u, NewVec({}), 1.0f, out_v, out_l});
  EXPECT_GE(int32_t(script::ArrayRecord(script::HandleToEntry(out_v)).count), 8);
}

}  // namespace
}  // namespace tarn::natives
