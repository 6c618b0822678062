// A geometry's teardown gives every engine heap byte back, whatever parts it has; the nodes'
// deleting destructor in its forms; the test whether one wall carries straight on from another.
#include "game/sound/ambient/geometry_teardown.h"

#include <gtest/gtest.h>

#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// Gives a geometry engine heap blocks in the layouts its teardown expects, destroys it and checks
// that the heap's byte count is back at 0. The geometry itself is a fixture record outside that
// count, so its fields can still be read afterwards. The other tests cover the flags of the node
// delete and the continuation of one wall by another.
class GeometryTeardownTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
    // tested here before guest memory is used.
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
  }
  PathRegion& G(uint32_t g) { return At<PathRegion>(g); }
  // Counted arrays as the loader makes them: the count in the word in front.
  uint32_t Counted(uint32_t n, uint32_t bytes) {
    const uint32_t block = SoundHeapAlloc(4 + n * bytes);
    At<be<uint32_t>>(block) = n;
    // The caller gets the address behind the count, and freeing has to step back 4 bytes to the
    // block's real start. Three 36-byte nodes take 4 + 108 = 112 bytes.
    return block + 4;
  }
  uint32_t Edge(float x1, float y1, float x2, float y2) {
    const uint32_t e = Record(sizeof(OutlineEdge));
    At<OutlineEdge>(e) = OutlineEdge{0, x1, y1, x2, y2, 0, 0, 0, 0, 0};
    return e;
  }
};

TEST_F(GeometryTeardownTest, AWholeGeometryGivesEveryEngineHeapByteBack) {
  const uint32_t g = Record(sizeof(PathRegion));
  G(g).nodes = Counted(3, sizeof(PathNode));
  G(g).node_count = 3;
  G(g).links = Counted(2, sizeof(SoundLink));
  G(g).link_count = 2;
  G(g).sorted_edges = OutlineEdgeArrayNew(4);
  G(g).sorted_edge_count = 4;
  for (int i = 0; i < 2; ++i) {
    SoundWordArrayPush(g + uint32_t(offsetof(PathRegion, polygons)), Word(SoundHeapAlloc(sizeof(PathPolygon))));
  }
  SoundWordArrayPush(g + uint32_t(offsetof(PathRegion, polygons)), Word(0));  // a load stopped half way
  // 0x1234 is not an allocated portal. The teardown has to release the list's storage without
  // following its entries, unlike the polygons, whose blocks must be freed too for the count to
  // reach 0.
  SoundWordArrayPush(g + uint32_t(offsetof(PathRegion, portals)), Word(0x1234));
  ASSERT_EQ(SoundPairTableAlloc(g + uint32_t(offsetof(PathRegion, pair_table)), 4), 1u);
  G(g).map.block = SoundHeapAlloc(64);
  G(g).map.block_size = 64;
  // Shows that the parts were counted at all; without it, the 0 after the teardown would prove
  // nothing.
  ASSERT_GT(Bytes(), 0u);

  SoundGeometryDestroy(g);

  EXPECT_EQ(Bytes(), 0u);
  // The pointers and counts have to be cleared along with the memory, since the second destroy
  // reads the same record and would otherwise free the blocks again.
  EXPECT_EQ(G(g).nodes, 0u);
  EXPECT_EQ(G(g).polygons.count, 0u);
  EXPECT_EQ(G(g).polygons.data, 0u);
  EXPECT_EQ(G(g).portals.count, 0u);
  EXPECT_EQ(G(g).pair_table.order, 0u);
  EXPECT_EQ(G(g).map.block, 0u);
  SoundGeometryDestroy(g);  // again: nothing left to free
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(GeometryTeardownTest, AGeometryWithoutPartsOnlyResetsItsMap) {
  const uint32_t g = Record(sizeof(PathRegion));
  // The map has no block here, yet its slab count must still go from 5 to -1, so the reset does
  // not depend on there being storage to free.
  G(g).map.slab_count = 5;
  SoundGeometryDestroy(g);
  EXPECT_EQ(G(g).map.slab_count, -1);
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(GeometryTeardownTest, NodesAreResetLastFirstAndFreedByTheirFlags) {
  const uint32_t nodes = Counted(2, sizeof(PathNode));
  // Clearing the table words first makes the reset visible: a node that was reached has the node
  // table's address again.
  At<PathNode>(nodes).class_table = 0;
  At<PathNode>(nodes + sizeof(PathNode)).class_table = 0;
  // With the array flag the result is the block's start, in front of the count, not the first
  // node. Checking the second node afterwards shows that the count was used.
  EXPECT_EQ(SoundPositionDelete(nodes, kPathArrayFlag), nodes - 4);
  EXPECT_EQ(At<PathNode>(nodes + sizeof(PathNode)).class_table, g_path_node_table.address());
  EXPECT_GT(Bytes(), 0u) << "not freed without bit 0";
  // The first call left the block allocated, so the same nodes can be passed again, this time with
  // the free flag.
  EXPECT_EQ(SoundPositionDelete(nodes, kPathArrayFlag | kPathFreeFlag), nodes - 4);
  EXPECT_EQ(Bytes(), 0u);

  const uint32_t one = SoundHeapAlloc(sizeof(PathNode));
  // Without the array flag no count word is expected in front, and the address comes back
  // unchanged. Flags of 0 reset the node but keep its memory, so its table can be read on the next
  // line.
  EXPECT_EQ(SoundPositionDelete(one, 0), one);
  EXPECT_EQ(At<PathNode>(one).class_table, g_path_node_table.address());
  EXPECT_EQ(SoundPositionDelete(one, kPathFreeFlag), one);
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(GeometryTeardownTest, AWallContinuesAnotherOnlyFromItsEndAlongItsLine) {
  struct Case {
    const char* name;
    float a[4], b[4];
    // Two things must hold: b starts where a ends, and both lie on one line. Slopes of 1/2 and 2/4
    // agree in the first case, while the reversed b starts at (6, 3) instead of (2, 1). Direction
    // does not count, so a wall running back from (2, 0) to (1, 0) still continues the first.
    uint32_t continues;
  } cases[] = {
      {"collinear, end to start", {0, 0, 2, 1}, {2, 1, 6, 3}, 1},
      {"the same pair with b reversed", {0, 0, 2, 1}, {6, 3, 2, 1}, 0},
      {"two verticals touching", {1, 0, 1, 2}, {1, 2, 1, 5}, 1},
      {"a bend", {0, 0, 2, 0}, {2, 0, 3, 1}, 0},
      {"collinear with a gap", {0, 0, 2, 0}, {3, 0, 5, 0}, 0},
      {"vertical then sloped", {1, 0, 1, 2}, {1, 2, 2, 4}, 0},
      {"straight back along itself", {0, 0, 2, 0}, {2, 0, 1, 0}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundSegmentsContinue(Edge(c.a[0], c.a[1], c.a[2], c.a[3]), Edge(c.b[0], c.b[1], c.b[2], c.b[3])),
              c.continues)
        << c.name;
  }
}

}  // namespace
}  // namespace tarn::sound
