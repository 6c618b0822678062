// Stacked geometries and portal neighbours: the stack walks and their ties, floor and ceiling
// queries, the geometry two portals share, and the portals one step from a portal; with the word
// array's append and remove that they use.
#include "game/sound/ambient/geometry_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/sound/ambient/path_region.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// Builds small sets of geometries and portals in guest memory and checks what the stack, height,
// common-geometry and neighbour queries return for them. The helpers give guest addresses, which
// the queries take and the tests compare. Portal enters itself in the portal list of the
// geometries it joins, and Stack links two geometries both ways, so a gather can go from a portal
// to its geometries, along their stacks and back to other portals. Word array buffers come from
// the engine heap while the headers that point to them lie in fixture records, so teardown frees
// the buffers before the base class frees the records.
class GeometryStackTest : public test::PathLayerTest {
 protected:
  void TearDown() override {
    for (const uint32_t a : arrays_) SoundHeapFree(At<SoundWordArray>(a).data);
    PathLayerTest::TearDown();
  }
  PathRegion& G(uint32_t g) { return At<PathRegion>(g); }
  uint32_t Geometry(float floor = 0, float ceiling = 0, uint32_t stacked = 0) {
    const uint32_t g = Record(sizeof(PathRegion));
    G(g).floor = floor;
    G(g).ceiling = ceiling;
    G(g).stacked = stacked;
    // The portal list is embedded in the geometry, so the address of that member is what teardown
    // has to remember.
    arrays_.push_back(g + uint32_t(offsetof(PathRegion, portals)));
    return g;
  }
  // a below b.
  void Stack(uint32_t a, uint32_t b) {
    G(a).above = b;
    G(b).below = a;
  }
  uint32_t Portal(uint32_t home, uint32_t linked) {
    const uint32_t p = Record(sizeof(SoundPortal));
    At<SoundPortal>(p).home = home;
    At<SoundPortal>(p).linked = linked;
    for (const uint32_t g : {home, linked}) {
      // Push takes the address of a word and copies the word from there, hence the temporary
      // record from Word. A linked of 0 means the portal has one side, and no list is touched for
      // it.
      if (g != 0) SoundWordArrayPush(g + uint32_t(offsetof(PathRegion, portals)), Word(p));
    }
    return p;
  }
  uint32_t Array() {
    const uint32_t a = Record(sizeof(SoundWordArray));
    arrays_.push_back(a);
    return a;
  }
  // Reads the big-endian guest words into host values and sorts them, so a test can check which
  // portals were gathered without fixing the order of the walk.
  std::vector<uint32_t> Sorted(uint32_t a) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < At<SoundWordArray>(a).count; ++i) out.push_back(At<be<uint32_t>>(At<SoundWordArray>(a).data + 4 * i));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Expected portals are heap addresses whose relative order is not known in advance, so they need
  // the same sorting before the comparison.
  std::vector<uint32_t> SortedOf(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  std::vector<uint32_t> arrays_;
};

TEST_F(GeometryStackTest, StackWalksFollowOneDirectionAndLeaveTheGeometryOut) {
  const uint32_t g0 = Geometry(), g1 = Geometry(), g2 = Geometry(), apart = Geometry();
  Stack(g0, g1);
  Stack(g1, g2);
  G(g1).id = 12;
  struct Case {
    uint32_t g, other, stacked;
  } cases[] = {{g1, g0, 1}, {g1, g2, 1}, {g0, g2, 1}, {g2, g0, 1}, {g1, g1, 0}, {g0, apart, 0}, {apart, g0, 0}};
  for (const Case& c : cases) EXPECT_EQ(SoundGeometryStacked(c.g, c.other), c.stacked);
  EXPECT_EQ(SoundGeometryId(g1), 12u);

  const uint32_t ring_a = Geometry(), ring_b = Geometry();
  // Going below from ring_a leads to ring_b and then to ring_a again, so the start is found as a
  // link target. This is the one way a geometry gets 1 against itself in this test.
  G(ring_a).below = ring_b;
  G(ring_b).below = ring_a;
  EXPECT_EQ(SoundGeometryStacked(ring_a, ring_a), 1u) << "links that lead back to the geometry";
}

TEST_F(GeometryStackTest, FloorIsTestedBeforeCeilingAndClearanceIsTheNearerOfThem) {
  const uint32_t low = Geometry(), high = Geometry();
  const uint32_t g = Geometry(2.0f, 3.5f);
  G(g).below = low;
  G(g).above = high;
  struct Case {
    float z;
    uint32_t neighbour;
  } cases[] = {{2.75f, low}, {2.5f, low}, {4.0f, high}, {1.2f, low}, {4.6f, 0}, {0.9f, 0}};
  for (const Case& c : cases) EXPECT_EQ(SoundGeometryNeighbourAt(g, c.z), c.neighbour) << c.z;

  const uint32_t storey = Geometry(2.0f, 5.0f);
  // Between 2 and 5, height 3.5 is 1.5 from both planes, and 4.5 is 2.5 from the floor but 0.5
  // from the ceiling. Heights outside give -1, which can't be mistaken for a distance. These
  // values are exact in binary, so plain equality works.
  EXPECT_EQ(SoundGeometryClearance(storey, 3.5f), 1.5f);
  EXPECT_EQ(SoundGeometryClearance(storey, 4.5f), 0.5f);
  EXPECT_EQ(SoundGeometryClearance(storey, 6.0f), -1.0f);
  EXPECT_EQ(SoundGeometryClearance(storey, 1.0f), -1.0f);
}

// Of two stacked geometries the upper is common to the portals, the portal's own on a tie.
TEST_F(GeometryStackTest, PortalsShareAGeometryOrTheUpperOfTwoStackedOnes) {
  const uint32_t a = Geometry(0, 3, 1), b = Geometry(3, 6, 1), c = Geometry(), d = Geometry(), e = Geometry();
  Stack(a, b);
  // Both have the same floor and ceiling although twin is linked above level. The tie case expects
  // level, so the link direction does not decide which is the upper one.
  const uint32_t level = Geometry(0, 3, 1), twin = Geometry(0, 3, 1);
  Stack(level, twin);
  struct Case {
    const char* name;
    // a0 and a1 are home and linked of the first portal, b0 and b1 those of the second. Where a 0
    // stands for a missing side, it must not be taken for a shared geometry.
    uint32_t a0, a1, b0, b1, common;
  } cases[] = {
      {"same home", c, d, c, e, c},
      {"home is the other's linked", c, d, e, c, c},
      {"linked in common", c, d, e, d, d},
      {"upper stacked geometry", a, c, b, d, b},
      {"own geometry is the upper", b, c, a, d, b},
      {"linked geometry's stack", c, a, b, d, b},
      {"a tie keeps the portal's own", level, c, twin, d, level},
      {"nothing in common", c, d, e, 0, 0},
      {"unstacked apart", e, 0, c, d, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(SoundPortalCommonGeometry(Portal(k.a0, k.a1), Portal(k.b0, k.b1)), k.common) << k.name;
  }
}

TEST_F(GeometryStackTest, NeighboursAreEveryOtherPortalOnceWithoutTheParentsSide) {
  // g2 lies above g1, and p joins g0 and g1. A gather from p therefore covers the portals of g0,
  // g1 and, through the stack, g2.
  const uint32_t g0 = Geometry(), g1 = Geometry(0, 3, 1), g2 = Geometry(3, 6, 1), g3 = Geometry();
  Stack(g1, g2);
  const uint32_t p = Portal(g0, g1);
  const uint32_t q = Portal(g0, g3);
  const uint32_t r = Portal(g0, g1);  // stands in both of p's geometries
  const uint32_t s = Portal(g1, g3);
  const uint32_t t = Portal(g2, g3);  // above p's linked geometry

  const uint32_t out = Array();
  // With parent 0 both sides of p are searched. g0 gives q and r, g1 gives r again and s, and g2
  // gives t. r must appear once and p itself not at all.
  SoundNeighbourGather(p, out, 0);
  EXPECT_EQ(Sorted(out), SortedOf({q, r, s, t}));

  const uint32_t from_q = Array();
  // r survives although it also stands in the skipped g0, because p's other side, g1, still lists
  // it.
  SoundNeighbourGather(p, from_q, q);
  EXPECT_EQ(Sorted(from_q), SortedOf({r, s, t})) << "g0, shared with q, gives nothing";

  const uint32_t from_s = Array();
  SoundNeighbourGather(p, from_s, s);
  EXPECT_EQ(Sorted(from_s), SortedOf({q, r})) << "g1 and its stack give nothing";

  // A portal without a linked side. g3 has no stack, and q, s and t are the other portals that
  // list it.
  const uint32_t lone = Portal(g3, 0);
  const uint32_t from_lone = Array();
  SoundNeighbourGather(lone, from_lone, 0);
  EXPECT_EQ(Sorted(from_lone), SortedOf({q, s, t}));
}

TEST_F(GeometryStackTest, AppendGrowsPastTheNeededWordsAndRemovalsTakeTheFirstMatch) {
  const uint32_t dst = Array(), src = Array();
  for (uint32_t i = 0; i < 40; ++i) SoundWordArrayPush(src, Word(i));
  SoundWordArrayPush(dst, Word(99));
  // dst holds 99 followed by 0 to 39. The append needs 1 + 40 = 41 words and reserves 32 more, so
  // the capacity becomes 73.
  SoundWordArrayAppend(dst, src);
  EXPECT_EQ(At<SoundWordArray>(dst).count, 41u);
  EXPECT_EQ(At<SoundWordArray>(dst).capacity, 41u + 32u);
  EXPECT_EQ(At<be<uint32_t>>(At<SoundWordArray>(dst).data + 4 * 40), 39u);
  SoundWordArrayAppend(dst, Array());
  EXPECT_EQ(At<SoundWordArray>(dst).count, 41u) << "an empty source";

  // The value 5 sits at index 6, behind the 99. The last word, 39, is moved into the hole, so this
  // removal does not keep the order. A second try finds no other 5 and leaves the count alone.
  EXPECT_EQ(SoundWordArrayRemove(dst, Word(5)), 1u);
  EXPECT_EQ(At<SoundWordArray>(dst).count, 40u);
  EXPECT_EQ(At<be<uint32_t>>(At<SoundWordArray>(dst).data + 4 * 6), 39u) << "the last word takes its place";
  EXPECT_EQ(SoundWordArrayRemove(dst, Word(5)), 0u);
  EXPECT_EQ(At<SoundWordArray>(dst).count, 40u);
  EXPECT_EQ(SoundWordArrayRemove(Array(), Word(5)), 0u) << "no storage";

  const uint32_t ordered = Array();
  for (const uint32_t w : {5u, 7u, 5u, 9u}) SoundWordArrayPush(ordered, Word(w));
  // From 5, 7, 5, 9 the first 5 goes and the rest close up to 7, 5, 9. Moving the last word into
  // the hole would have given 9, 7, 5.
  EXPECT_EQ(SoundWordArrayRemoveOrdered(ordered, Word(5)), 1u);
  ASSERT_EQ(At<SoundWordArray>(ordered).count, 3u);
  const uint32_t left[] = {7, 5, 9};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(At<be<uint32_t>>(At<SoundWordArray>(ordered).data + 4 * i), left[i]) << "in order";
  }
  EXPECT_EQ(SoundWordArrayRemoveOrdered(ordered, Word(8)), 0u);
  EXPECT_EQ(At<SoundWordArray>(ordered).count, 3u);
  EXPECT_EQ(SoundWordArrayRemoveOrdered(Array(), Word(5)), 0u) << "no storage";
  SoundHeapFree(At<SoundWordArray>(ordered).data);

  const uint32_t full = Array();
  // The filter affects the engine heap alone, so records can still be made. When the buffer can't
  // be allocated, the append must leave the target empty rather than with a count and no storage.
  FailAllocations();
  SoundWordArrayAppend(full, src);
  EXPECT_EQ(At<SoundWordArray>(full).count, 0u);
  EXPECT_EQ(At<SoundWordArray>(full).data, 0u);
}

}  // namespace
}  // namespace tarn::sound
