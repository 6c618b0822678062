/*
 * Checks which vertices of an outline form its silhouette seen from a point: those where the
 * contour changes between edges that face the point and edges that do not. One query lists these
 * vertices for the whole outline, one does it for a single contour, a third culls the ones hidden
 * behind edges, and OutlineVisibleSilhouette gives the list after culling. Results are records in
 * an array the caller provides, with the count returned. The tests fill that array with a marker
 * first, so they can also check which words and slots were written.
 */
#include "game/math/outline_silhouette.h"

#include <gtest/gtest.h>

#include "tests/game/math/outline_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::math {
namespace {

using Records = std::vector<std::array<uint32_t, 4>>;

class MathOutlineSilhouetteTest : public test::OutlineMemoryTest {
 protected:
  // An array of n records filled with 0xEE so that words nobody wrote show.
  SilhouetteRecord* Array(uint32_t n) {
    SilhouetteRecord* r = NewArray<SilhouetteRecord>(n);
    std::memset(static_cast<void*>(r), 0xEE, n * sizeof(SilhouetteRecord));
    return r;
  }
  // n may go past the count a query returned, to look at leftover slots, but not past the size of
  // the array.
  static Records Read(const SilhouetteRecord* r, uint32_t n) {
    Records out;
    for (uint32_t i = 0; i < n; ++i) out.push_back({r[i].vertex, r[i].chosen, r[i].prev, r[i].next});
    return out;
  }
  // total is both the size of the array and the room the query is told about.
  Records Visible(const OutlineInfo* info, float x, float y, uint8_t flag, uint32_t total) {
    SilhouetteRecord* r = Array(total);
    const uint32_t n = OutlineVisibleSilhouette(info, Point(x, y, 0), r, total, flag);
    return Read(r, n);
  }
  Records Found(const OutlineInfo* info, float x, float y, float sign, uint32_t total) {
    SilhouetteRecord* r = Array(total);
    const uint32_t n = OutlineSilhouetteVertices(info, nullptr, Point(x, y, 0), r, total, sign);
    return Read(r, n);
  }
};

// The four bytes are alike, so a word of filler reads the same in either byte order.
constexpr uint32_t kUntouched = 0xEEEEEEEE;

TEST_F(MathOutlineSilhouetteTest, UnitSquare) {
  const OutlineInfo* square = MakeOutline({test::kUnitSquare});
  // From (2, 0.5) only the edge 1 → 2 faces the point, so its two ends are the silhouette. With
  // flag 1 the chosen neighbour is the one away from that edge (0 and 3), with flag 0 the one
  // along it (2 and 1).
  EXPECT_EQ(Visible(square, 2, 0.5f, 1, 4), (Records{{1, 0, 0, 2}, {2, 3, 1, 3}}));
  EXPECT_EQ(Visible(square, 2, 0.5f, 0, 4), (Records{{1, 2, 0, 2}, {2, 1, 1, 3}}));
  EXPECT_EQ(Found(square, 2, 0.5f, 1.0f, 4), (Records{{1, 0, 0, 2}, {2, 3, 1, 3}}));
  // Vertex 3 comes before vertex 1 because the walk starts at a contour's last vertex: 3, 0, 1, 2.
  EXPECT_EQ(Visible(square, 2, 2, 1, 4), (Records{{3, 0, 2, 0}, {1, 0, 0, 2}}));
  EXPECT_EQ(Visible(square, 0.5f, 0.5f, 1, 4), Records{}) << "inside";
  EXPECT_EQ(Visible(square, 2, 0, 1, 4), (Records{{0, 1, 3, 1}, {1, 0, 0, 2}, {2, 3, 1, 3}}))
      << "on the line of the bottom edge: both its ends";

  // Past the count: the records as they were written, slot by slot.
  SilhouetteRecord* r = Array(5);
  ASSERT_EQ(OutlineSilhouetteVertices(square, nullptr, Point(2, 0.5f, 0), r, 4, 1.0f), 2u);
  // Vertices 1 and 2 are third and fourth in the walk, which matches their records in slots 2 and
  // 3. The result is those records moved to the front, with the old copies left behind.
  EXPECT_EQ(Read(r, 5), (Records{{1, 0, 0, 2}, {2, 3, 1, 3}, {1, 0, 0, 2}, {2, 3, 1, 3},
                                 {kUntouched, kUntouched, kUntouched, kUntouched}}));
}

TEST_F(MathOutlineSilhouetteTest, OneContour) {
  const OutlineInfo* square = MakeOutline({test::kUnitSquare});
  SilhouetteRecord* r = Array(4);
  const uint32_t n = OutlineContourSilhouette(square, Point(2, 0.5f, 0), 0, 0, r);
  // The query for one contour leaves the second word of a record alone, so the marker must still
  // be there.
  EXPECT_EQ(Read(r, n), (Records{{1, kUntouched, 0, 2}, {2, kUntouched, 1, 3}}));
  // The second contour, numbered from its first vertex, culled against both.
  const OutlineInfo* two = MakeOutline({test::kUnitSquare, {{3, 0}, {4, 0}, {4, 1}, {3, 1}}});
  r = Array(4);
  // The arguments 1 and 4 are the contour's index and the index of its first vertex; they have to
  // agree, since the vertices are numbered from the latter.
  const uint32_t m = OutlineContourSilhouette(two, Point(5, 0.5f, 0), 1, 4, r);
  EXPECT_EQ(Read(r, m), (Records{{5, kUntouched, 4, 6}, {6, kUntouched, 5, 7}}));
}

TEST_F(MathOutlineSilhouetteTest, InnerCornerIsNoSilhouette) {
  const OutlineInfo* l_shape = MakeOutline({{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}});
  const Records found = Visible(l_shape, 3, 3, 1, 6);
  std::vector<uint32_t> vertices;
  for (const auto& rec : found) vertices.push_back(rec[0]);
  // From (3, 3) the edges from vertex 1 round to vertex 5 all face the point. The inner corner 3
  // lies between two such edges, so nothing changes there; only 5 and 1 are left.
  EXPECT_EQ(vertices, (std::vector<uint32_t>{5, 1}));
}

TEST_F(MathOutlineSilhouetteTest, CornersBehindAnEdgeAreCulled) {
  const OutlineInfo* info =
      MakeOutline({{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, {{4, -0.2f}, {5, -0.2f}, {5, 1.2f}, {4, 1.2f}}});
  const auto vertices = [](const Records& r) {
    std::vector<uint32_t> v;
    for (const auto& rec : r) v.push_back(rec[0]);
    return v;
  };
  EXPECT_EQ(vertices(Found(info, 0, 0.5f, 1.0f, 8)), (std::vector<uint32_t>{3, 0, 7, 4}));
  // The line from (0, 0.5) to the corner (4, 1.2) is at y = 0.675 when x = 1, and the one to (4,
  // -0.2) at 0.325. Both run into the first square, so 7 and 4 are culled.
  EXPECT_EQ(vertices(Visible(info, 0, 0.5f, 1, 8)), (std::vector<uint32_t>{3, 0}));
  const std::vector<uint32_t> above = vertices(Found(info, 0, 3, 1.0f, 8));
  EXPECT_EQ(above.size(), 4u);
  std::vector<uint32_t> visible = vertices(Visible(info, 0, 3, 1, 8));
  std::vector<uint32_t> sorted = above;
  // Sorted because only the set of vertices matters here, not their order.
  std::sort(visible.begin(), visible.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(visible, sorted) << "nothing is hidden from above";

  SilhouetteRecord* r = Array(8);
  EXPECT_EQ(OutlineCullHiddenVertices(info, Point(0, 0.5f, 0), r, 0), 0u);
  // An outline without edges hides nothing, so the count of 3 comes back unchanged.
  EXPECT_EQ(OutlineCullHiddenVertices(MakeOutline({}), Point(0, 0.5f, 0), r, 3), 3u);
}

TEST_F(MathOutlineSilhouetteTest, RecordsStayWithinTheRoomGiven) {
  const OutlineInfo* info =
      MakeOutline({{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, {{4, -0.2f}, {5, -0.2f}, {5, 1.2f}, {4, 1.2f}}});
  orvix::test::LogCapture log;
  // One slot more than the room passed to the query; the seventh is a guard that must keep its
  // filler.
  SilhouetteRecord* r = Array(7);
  // Room for six records: the vertices walked last (5 and 6) are not judged, and nothing is written
  // past the room.
  const uint32_t n = OutlineSilhouetteVertices(info, nullptr, Point(0, 0.5f, 0), r, 6, 1.0f);
  const Records got = Read(r, 7);
  ASSERT_EQ(n, 4u);
  // The walk is 3, 0, 1, 2, 7, 4, 5, 6, so six places reach as far as vertex 4 and the four
  // silhouette vertices are still found.
  EXPECT_EQ((std::vector<uint32_t>{got[0][0], got[1][0], got[2][0], got[3][0]}), (std::vector<uint32_t>{3, 0, 7, 4}));
  EXPECT_EQ(got[6], (std::array<uint32_t, 4>{kUntouched, kUntouched, kUntouched, kUntouched}));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().find("8 vertices but room for 6"), std::string::npos) << log.lines().back();
}

}  // namespace
}  // namespace tarn::math
