// The portal route table over three rooms in a row (A, B, C) joined by two portals: the rows'
// costs and first hops through the middle room, a row whose block cannot be had left empty and
// passed by, and the table built again when a portal goes.
#include "game/sound/ambient/sound_route_table.h"

#include <gtest/gtest.h>

#include <bit>

#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_query.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/apib/path_lookups.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/sound_route_find.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/apib/sound_snapshots.h"
#include "orvix/console/critical_section.h"
#include "tests/game/sound/geometry_fixture.h"

namespace tarn::sound {
namespace {

// Rooms A, B and C carry the ids 1, 2 and 3, and the doorways stand at x = 0 and x = 4, so
// crossing B costs 4. SetUp builds no table: a test that reads Row, Entry or Cost has to call the
// rebuild first.
class SoundRouteTableTest : public test::GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is asked for here
    // before records are taken from a half-built fixture.
    if (HasFatalFailure()) return;
    const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
    // The section is initialised before its address goes into the global, so whoever reads the
    // global finds a usable lock.
    orvix::console::RtlInitializeCriticalSection(section);
    *g_sound_api_b_lock = section;
    engine_ = Record(sizeof(SoundProcEngine));
    list_ = engine_ + uint32_t(offsetof(SoundProcEngine, geometries));
    a_ = Geometry({}, 1);
    b_ = Geometry({}, 2);
    c_ = Geometry({}, 3);
    for (const uint32_t g : {a_, b_, c_}) SoundPairTableFill(g);
    ab_ = Portal(a_, b_, 0.0f);
    bc_ = Portal(b_, c_, 4.0f);
  }
  void TearDown() override {
    // A filter still set here would hold a reference to a local of the finished test, so it is
    // cleared before the calls below reach the heap.
    SoundHeapSetFailureFilter({});
    // The table is freed before the portals, because destroying a portal while a table is built
    // builds the table again.
    SoundRouteTableFree(engine_);
    if (bc_ != 0) PathPortalDestroy(engine_, bc_);
    PathPortalDestroy(engine_, ab_);
    // The engine is a plain record for which no destructor is called here, so the portal list's
    // array is freed by hand, after the last destroy has used it.
    SoundHeapFree(E().portals.data);
    *g_sound_api_b_lock = 0;
    GeometryTest::TearDown();
  }
  // A doorway across x from y = -1 to 1: its midpoint is (x, 0).
  uint32_t Portal(uint32_t home, uint32_t linked, float x) {
    const uint32_t d = Record(sizeof(PathPortalDesc));
    At<PathPortalDesc>(d) = {home, linked, x, -1, x, 1, 0.25f, 0.75f, 31};
    const uint32_t p = PathPortalCreate(engine_, d);
    // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and does not compile
    // in a function that returns one.
    EXPECT_NE(p, 0u);
    return p;
  }
  SoundProcEngine& E() { return At<SoundProcEngine>(engine_); }
  uint32_t Row(uint32_t i) { return At<be<uint32_t>>(E().route_table + 4 * i); }
  // Records lie 72 bytes apart. Row(i) must not be 0 here, which it is for a row whose block could
  // not be had.
  SoundWorkRecord& Entry(uint32_t i, uint32_t j) { return At<SoundWorkRecord>(Row(i) + 72 * j); }
  // The conversion to uint32_t brings the big-endian word to host order before its bits are read
  // as a float.
  float Cost(uint32_t i, uint32_t j) { return std::bit_cast<float>(uint32_t(Entry(i, j).word0)); }
  uint32_t engine_ = 0, a_ = 0, b_ = 0, c_ = 0, ab_ = 0, bc_ = 0;
};

TEST_F(SoundRouteTableTest, RowsHoldTheCostAndFirstHopBetweenEveryPairOfPortals) {
  SoundRouteTableRebuild(engine_);
  ASSERT_EQ(E().route_table_count, 2u);
  EXPECT_EQ(At<SoundPortal>(ab_).route_index, 0u);
  EXPECT_EQ(At<SoundPortal>(bc_).route_index, 1u);
  // The count sits in the word just before the first record, so a row's address is its block's
  // address plus 4.
  EXPECT_EQ(At<be<uint32_t>>(Row(0) - 4), 2u) << "each row counts its records";
  EXPECT_FLOAT_EQ(Cost(0, 0), 0.0f);
  EXPECT_EQ(Entry(0, 0).word68, ab_) << "a portal's way to itself starts at itself";
  EXPECT_FLOAT_EQ(Cost(0, 1), 4.0f) << "across room B";
  // The hop names the next portal to pass, not the one that the row belongs to.
  EXPECT_EQ(Entry(0, 1).word68, bc_);
  EXPECT_FLOAT_EQ(Cost(1, 0), 4.0f);
  EXPECT_EQ(Entry(1, 0).word68, ab_);
  // Rebuilding frees the old rows first: no byte is left behind on the second build.
  const uint32_t bytes = Bytes();
  SoundRouteTableRebuild(engine_);
  EXPECT_EQ(Bytes(), bytes);
}

TEST_F(SoundRouteTableTest, ARowWithoutBlockIsLeftEmptyAndPassedBy) {
  // The row blocks are 4 + 2·72 bytes; the first such request fails.
  bool failed = false;
  SoundHeapSetFailureFilter([&failed](uint32_t size) {
    // The size is 4 + 2 * 72 = 148 bytes. Once failed is set the second row's request goes
    // through, so row 0 stays empty and row 1 is built.
    if (size != 4 + 2 * 72 || failed) return false;
    failed = true;
    return true;
  });
  SoundRouteTableRebuild(engine_);
  SoundHeapSetFailureFilter({});
  ASSERT_EQ(E().route_table_count, 2u);
  EXPECT_EQ(Row(0), 0u);
  ASSERT_NE(Row(1), 0u);
  EXPECT_FLOAT_EQ(Cost(1, 0), 4.0f) << "the search files into the rows that exist";
  // TearDown frees the table once more, so the pointer has to be cleared as well as the empty row
  // passed by.
  SoundRouteTableFree(engine_);
  EXPECT_EQ(E().route_table, 0u);
}

TEST_F(SoundRouteTableTest, ABuiltTableIsBuiltAgainWhenAPortalGoes) {
  SoundRouteTableRebuild(engine_);
  ASSERT_EQ(PathPortalDestroy(engine_, bc_), 1u);
  // Cleared so that TearDown does not destroy the same portal twice.
  bc_ = 0;
  ASSERT_EQ(E().route_table_count, 1u) << "no row names the freed portal";
  EXPECT_EQ(Entry(0, 0).word68, ab_);
  // The new doorway is 6 from the one at x = 0, and no rebuild is called before the cost is read.
  const uint32_t third = Portal(b_, c_, 6.0f);
  EXPECT_EQ(E().route_table_count, 2u) << "a new portal gets its row at once";
  EXPECT_FLOAT_EQ(Cost(0, 1), 6.0f);
  // TearDown knows just ab_ and bc_, so this portal is destroyed by the test itself.
  PathPortalDestroy(engine_, third);
}

TEST_F(SoundRouteTableTest, ARouteBetweenRoomsThatNoPortalJoinsGoesThroughTheTable) {
  E().bend_scale = kSoundProcBendScale;
  const uint32_t length = Record(4), bend = Record(4);
  EXPECT_EQ(PathQuery(engine_, -2, 0, a_, 6, 0, c_, length, bend, 0, 0), 0u) << "no table: no route from A to C";
  SoundRouteTableRebuild(engine_);
  ASSERT_EQ(PathQuery(engine_, -2, 0, a_, 6, 0, c_, length, bend, 0, 0), 1u);
  EXPECT_FLOAT_EQ(At<be<float>>(length), 2.0f + 4.0f + 2.0f) << "to the first doorway, across B, on to the end";
  EXPECT_FLOAT_EQ(At<be<float>>(bend), 0.0f) << "a straight line through both doorways";

  // The route names both portals in order; its one hop ends on the last portal's own record,
  // which is left to the path.
  const uint32_t start = Record(sizeof(PathNode)), end = Record(sizeof(PathNode));
  PathNodeCtorXY(start, -2, 0);
  PathNodeCtorXY(end, 6, 0);
  // The constructor is given the point alone, so the room that each end lies in is set by hand
  // before the search.
  At<PathNode>(start).owner = a_;
  At<PathNode>(end).owner = c_;
  const uint32_t route = Record(sizeof(SoundWorkRecord));
  ASSERT_EQ(SoundPointRouteFind(engine_, start, end, route, 0), 1u);
  const SoundWorkRecord& r = At<SoundWorkRecord>(route);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(uint32_t(r.word0)), 8.0f);
  ASSERT_EQ(r.arrays[3].count, 2u);
  EXPECT_EQ(At<be<uint32_t>>(r.arrays[3].data), ab_);
  EXPECT_EQ(At<be<uint32_t>>(r.arrays[3].data + 4), bc_);
  EXPECT_EQ(r.arrays[2].count, 0u);
  EXPECT_EQ(r.arrays[0].count + r.arrays[1].count, 0u) << "the point search keeps no leg corners";
  SoundWorkRecordDestroy(route);

  // A neighbouring room is still reached through its one portal.
  ASSERT_EQ(PathQuery(engine_, -2, 0, a_, 2, 0, b_, length, bend, 0, 0), 1u);
  EXPECT_FLOAT_EQ(At<be<float>>(length), 4.0f);
}

TEST_F(SoundRouteTableTest, SnapshotsCopyTheGeometriesAndPortalsAndAreFreedWithTheirCopies) {
  const uint32_t bytes = Bytes();
  const uint32_t out = Record(4);
  ASSERT_EQ(SoundProcGeometrySnapshot(engine_, out), 3u);
  const uint32_t array = At<be<uint32_t>>(out);
  const SoundGeometrySummary& first = At<SoundGeometrySummary>(array);
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.id_again, 1u);
  EXPECT_EQ(first.vertex_count, 0u);
  EXPECT_EQ(first.vertices, 0u) << "an empty room has nothing copied";
  EXPECT_EQ(first.above_id, 0xFFFFFFFFu);
  // Summaries are 52 bytes long, so the third starts at byte 104.
  EXPECT_EQ(At<SoundGeometrySummary>(array + 2 * 52).id, 3u) << "in list order";
  // The caller has to hand back the count that the snapshot returned.
  SoundProcGeometrySnapshotFree(engine_, out, 0);
  EXPECT_GT(Bytes(), bytes) << "a count of 0 frees nothing";
  SoundProcGeometrySnapshotFree(engine_, out, 3);
  EXPECT_EQ(Bytes(), bytes);

  ASSERT_EQ(SoundProcPortalSnapshot(engine_, out), 2u);
  const SoundPortalSummary& second = At<SoundPortalSummary>(At<be<uint32_t>>(out) + 40);
  EXPECT_EQ(second.home, b_);
  EXPECT_EQ(second.linked, c_);
  EXPECT_FLOAT_EQ(second.x1, 4.0f);
  EXPECT_FLOAT_EQ(second.y1, -1.0f);
  EXPECT_FLOAT_EQ(second.y2, 1.0f);
  EXPECT_EQ(second.portal, bc_);
  SoundProcSnapshotFree(engine_, out);
  EXPECT_EQ(Bytes(), bytes);
  EXPECT_EQ(SoundProcGeometrySnapshot(engine_, 0), 0u);
}

}  // namespace
}  // namespace tarn::sound
