// Propagation of a working copy to the thread's listener, on an engine record without its worker:
// in the listener's geometry and through a floor (path B and the leak level), in a stacked
// geometry, through one and two portals of the route table with the crossing points and the
// apparent point, the runner-up routes of the two searches, the crossing of an opening, the
// mirror image of a point and the listener's range kept at the sources' largest.
#include "game/sound/ambient/sound_propagation_dispatch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/sound_route_table.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/apib/sound_placed_upkeep.h"
#include "game/sound/apib/sound_propagation.h"
#include "game/sound/apib/sound_route_find.h"
#include "game/sound/apib/sound_route_path.h"
#include "orvix/console/critical_section.h"
#include "tests/game/sound/geometry_fixture.h"

namespace tarn::sound {
namespace {

// Twice this plus 2 is the way round the pillar from (4, 0) to (0, 0): root 2 to the corner (3,
// 1), 2 along its side to (1, 1) and root 2 on to the end.
const float kRoot2 = std::sqrt(2.0f);

// The engine here is a bare zeroed record passed to the routines by address. The global engine
// pointer is not set in SetUp, which one test relies on to check the case without an engine. What
// the routines allocate for the source, the listener and the portals is given back in TearDown.
class PropagationTest : public test::GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    // A fatal failure in the base setup does not stop this function by itself, and what follows
    // would build on records that were not made.
    if (HasFatalFailure()) return;
    // The lock global must name an initialised critical section before the routines under test
    // run, and it is cleared again in TearDown once the releases are done.
    const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
    orvix::console::RtlInitializeCriticalSection(section);
    *g_sound_api_b_lock = section;
    engine_ = Record(sizeof(SoundProcEngine));
    // Points the list at the engine's own geometries, so that the geometries a test builds are the
    // ones the engine's routines look through.
    list_ = engine_ + uint32_t(offsetof(SoundProcEngine, geometries));
    SoundPlacedInit(Listener());
    source_ = SoundSourceInit(Record(sizeof(SoundSource)));
  }
  void TearDown() override {
    SoundSource& s = Src();
    // The objects listed in aux_objects are deleted before the loop below frees the array that
    // holds their addresses.
    SoundWordArrayDeleteAll(source_ + uint32_t(offsetof(SoundSource, aux_objects)));
    for (SoundWordArray* a : {&s.path_a, &s.path_b, &s.aux_objects}) SoundHeapFree(a->data);
    SoundListFreeAll(source_ + uint32_t(offsetof(SoundSource, route_list_a)));
    SoundListFreeAll(source_ + uint32_t(offsetof(SoundSource, route_list_b)));
    SoundPlacedRelease(source_);
    SoundPlacedRelease(Listener());
    SoundRouteTableFree(engine_);
    // Portals go after the route table and in the reverse order of their making. They are
    // destroyed through the engine, so its portal array is freed after the last of them.
    for (auto it = portals_.rbegin(); it != portals_.rend(); ++it) PathPortalDestroy(engine_, *it);
    SoundHeapFree(E().portals.data);
    *g_sound_api_b_lock = 0;
    *g_sound_proc_engine = 0;
    GeometryTest::TearDown();
  }
  SoundProcEngine& E() { return At<SoundProcEngine>(engine_); }
  SoundSource& Src() { return At<SoundSource>(source_); }
  // The listener's address is also used as the address of its placed part, by the init and release
  // calls and by Pos. This holds as long as that part is the record's first member; the same goes
  // for source_.
  uint32_t Listener() { return engine_ + uint32_t(offsetof(SoundProcEngine, listener_b)); }
  // The geometry is written twice, as the position's owner and as the listener's own, and the two
  // must agree. The level is an absolute height, so a listener in a lower geometry gets a negative
  // one.
  void PlaceListener(float x, float y, float level, uint32_t g) {
    SoundListener& l = E().listener_b;
    l.placed.position.x = x;
    l.placed.position.y = y;
    l.placed.position.owner = g;
    l.level = level;
    l.geometry = g;
  }
  // Keeps the owner and the geometry in step, as PlaceListener does. It leaves the paths and the
  // range from an earlier call alone, so tests that reuse the source set the range themselves.
  void PlaceSource(float x, float y, float height, uint32_t g) {
    SoundSource& s = Src();
    s.placed.position.x = x;
    s.placed.position.y = y;
    s.placed.position.owner = g;
    s.height = height;
    s.geometry = g;
  }
  // A room with a square pillar between x = 1 and 3 across y = 0.
  uint32_t Pillared(uint32_t id) {
    // The outline is closed, which makes the four corners a solid square: a straight line along y
    // = 0 is blocked and has to turn at two corners.
    const uint32_t g = Geometry({{true, {{1, -1}, {3, -1}, {3, 1}, {1, 1}}}}, id);
    // The pair table is derived from the outline's corners, so it is filled after the geometry
    // exists. The path searches in these rooms rely on it.
    SoundPairTableFill(g);
    return g;
  }
  uint32_t Open(uint32_t id) {
    const uint32_t g = Geometry({}, id);
    SoundPairTableFill(g);
    return g;
  }
  // upper stands on lower: floors and ceilings at 0 and 4 and -4 and 0.
  void Stack(uint32_t upper, uint32_t lower) {
    // Sets the links in both directions, since a search may start from either geometry. The upper
    // one's floor and ceiling are left as built; the lower one is moved so that its ceiling meets
    // the upper floor at 0.
    G(upper).stacked = 1;
    G(upper).below = lower;
    G(lower).stacked = 1;
    G(lower).above = upper;
    G(lower).floor = -4.0f;
    G(lower).ceiling = 0.0f;
  }
  // A doorway across x from y0 to y1.
  uint32_t Portal(uint32_t home, uint32_t linked, float x, float y0 = -1, float y1 = 1) {
    const uint32_t d = Record(sizeof(PathPortalDesc));
    At<PathPortalDesc>(d) = {home, linked, x, y0, x, y1, 0.25f, 0.75f, 31};
    const uint32_t p = PathPortalCreate(engine_, d);
    EXPECT_NE(p, 0u);
    // Remembered for TearDown. Routes take a portal into account once SoundRouteTableRebuild has
    // run, so tests make all their portals first and rebuild afterwards.
    portals_.push_back(p);
    return p;
  }
  // A path array holds the guest addresses of its points, four bytes each, not the points
  // themselves. Comparing such a word with Pos shows that the path refers to the live position and
  // not to a copy.
  uint32_t PathWord(const SoundWordArray& a, uint32_t i) { return At<be<uint32_t>>(a.data + 4 * i); }
  const PathNode& PathPoint(const SoundWordArray& a, uint32_t i) { return At<PathNode>(PathWord(a, i)); }
  uint32_t Pos(uint32_t placed) { return placed + uint32_t(offsetof(SoundPlaced, position)); }
  // The apparent point is stored as two raw words, so its coordinates are recovered by
  // reinterpreting the bits, not by converting the integer.
  float Pair(const be<uint32_t>* pair, int i) { return std::bit_cast<float>(uint32_t(pair[i])); }
  // The first word of a work record holds the bits of a float, the route's cost, with
  // kSoundUnreached for no route.
  float Cost(uint32_t record) { return std::bit_cast<float>(uint32_t(At<SoundWorkRecord>(record).word0)); }

  uint32_t engine_ = 0, source_ = 0;
  std::vector<uint32_t> portals_;
};

TEST_F(PropagationTest, InTheListenersGeometryPathAGoesAroundTheWallsAndANearFloorLeaksThroughTheGeometryBelow) {
  struct Case {
    const char* name;
    float level;        // the listener's height above the floor at 0
    bool lower_pillar;  // the geometry below has the pillar too
    uint32_t path_b;    // points of path B, 0 for none
    float length_b;
    float output;
  };
  // The leak falls off linearly with the distance to the floor: 1 at height 0, 1 - 0.5 = 0.5 at
  // half the clearance, and 0 at a height of 2, where path B is not built at all.
  const Case cases[] = {
      {"on the floor, straight below", 0.0f, false, 2, 4.0f, 1.0f},
      {"half the clearance", 0.5f, false, 2, 4.0f, 0.5f},
      {"around the walls below", 0.5f, true, 4, 2.0f + 2.0f * kRoot2, 0.5f},
      {"far from floor and ceiling", 2.0f, false, 0, kSoundUnreached, 0.0f},
  };
  const uint32_t upper = Pillared(1);
  const uint32_t lower = Pillared(2);
  const uint32_t open_lower = Open(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    G(upper).below = 0;
    Stack(upper, c.lower_pillar ? lower : open_lower);
    PlaceListener(0, 0, c.level, upper);
    PlaceSource(4, 0, 0, upper);
    // Marks and path word are set to known values before the call, so the checks can tell a value
    // that was cleared from one that was not touched.
    Src().placed.state[0] = 1;
    E().listener_b.placed.state[0] = 1;
    Src().path_word_a = 7;
    SoundSourcePropagate(engine_, source_);
    ASSERT_EQ(Src().path_a.count, 4u) << "the source, two corners of the pillar, the listener";
    EXPECT_EQ(PathWord(Src().path_a, 0), Pos(source_));
    EXPECT_EQ(PathWord(Src().path_a, 3), Pos(Listener()));
    // Source (4, 0), corners (3, y) and (1, y) with y either 1 or -1, listener (0, 0): root 2 + 2
    // + root 2, about 4.83. The straight distance would be 4.
    EXPECT_FLOAT_EQ(float(Src().path_length_a), 2.0f + 2.0f * kRoot2);
    EXPECT_EQ(Src().path_word_a, 0u);
    EXPECT_EQ(Src().path_b.count, c.path_b);
    // Without a path B the length is the unreached value and not 0, which would read as the
    // shortest path there is.
    EXPECT_FLOAT_EQ(float(Src().path_length_b), c.length_b);
    EXPECT_FLOAT_EQ(float(Src().output_level), c.output);
    EXPECT_EQ(uint32_t(Src().placed.state[0]), c.path_b == 0 ? 1u : 0u) << "the marks fall only with a leak";
    EXPECT_EQ(uint32_t(E().listener_b.placed.state[0]), c.path_b == 0 ? 1u : 0u);
  }
  // A geometry outside any stack never leaks.
  G(upper).stacked = 0;
  // The listener is put at height 0, where the leak was at its full 1 in the first case. The
  // cleared stacked mark is therefore what keeps path B empty here.
  PlaceListener(0, 0, 0.0f, upper);
  SoundSourcePropagate(engine_, source_);
  EXPECT_EQ(Src().path_b.count, 0u);
  EXPECT_EQ(float(Src().output_level), 0.0f);
}

TEST_F(PropagationTest, FromAStackedGeometryPathAIsTakenInTheUpperOneAndPathBThroughTheLower) {
  const uint32_t upper = Open(1);
  const uint32_t lower = Pillared(2);
  Stack(upper, lower);
  // The listener above the source, and the source above the listener: the upper party's height
  // decides in both.
  for (const bool listener_above : {true, false}) {
    SCOPED_TRACE(listener_above ? "listener above" : "source above");
    // The lower party stands at -2, the middle of its room from -4 to 0, and would give no leak by
    // itself. The upper one at 0.5 gives 1 - 0.5 = 0.5, the value expected both ways round.
    PlaceListener(0, 0, listener_above ? 0.5f : -2.0f, listener_above ? upper : lower);
    PlaceSource(4, 0, listener_above ? -2.0f : 0.5f, listener_above ? lower : upper);
    // An unreached range sets no limit. It is written in each round because the second half of the
    // round before leaves it at 1.
    Src().placed.range = kSoundUnreached;
    SoundSourcePropagate(engine_, source_);
    ASSERT_EQ(Src().path_a.count, 2u) << "clear in the upper geometry: straight";
    EXPECT_FLOAT_EQ(float(Src().path_length_a), 4.0f);
    EXPECT_EQ(Src().path_b.count, 4u) << "blocked below: around the pillar";
    EXPECT_FLOAT_EQ(float(Src().path_length_b), 2.0f + 2.0f * kRoot2);
    EXPECT_FLOAT_EQ(float(Src().output_level), 0.5f);

    // Out of range: the straight path A and nothing through the floor.
    Src().placed.range = 1.0f;
    SoundSourcePropagate(engine_, source_);
    EXPECT_EQ(Src().path_a.count, 2u);
    EXPECT_EQ(Src().path_b.count, 0u);
    EXPECT_EQ(float(Src().path_length_b), kSoundUnreached);
    EXPECT_EQ(float(Src().output_level), 0.0f);
  }
}

// The line from the source (-2, 0) to the near corner (1, 1) passes x = 0 at y = 2/3, inside the
// opening, which is where the crossing is put. With the other side of the pillar the signs are
// reversed.
TEST_F(PropagationTest, TheListenersCornersFollowTheCrossingInReverseAndALegThatMeetsOnlyItsEndIsKept) {
  const uint32_t a = Open(1), b = Pillared(2);
  Portal(a, b, 0);
  SoundRouteTableRebuild(engine_);
  PlaceListener(4, 0, 0, b);
  PlaceSource(-2, 0, 0, a);
  SoundSourcePropagate(engine_, source_);
  const SoundWordArray& p = Src().path_a;
  ASSERT_EQ(p.count, 5u) << "the source, the crossing, the pillar's near corner, its far corner, the listener";
  EXPECT_EQ(PathWord(p, 1), source_ + offsetof(SoundSource, place1));
  EXPECT_FLOAT_EQ(PathPoint(p, 2).x, 1.0f);
  EXPECT_FLOAT_EQ(PathPoint(p, 3).x, 3.0f);
  // Both ways round the pillar are equally long, so the test accepts either side and ties the
  // crossing to whichever was taken.
  EXPECT_FLOAT_EQ(std::fabs(PathPoint(p, 2).y), 1.0f);
  EXPECT_FLOAT_EQ(PathPoint(p, 1).x, 0.0f);
  EXPECT_FLOAT_EQ(PathPoint(p, 1).y, PathPoint(p, 2).y * (2.0f / 3.0f)) << "on the line to the near corner";
  // The length is the route's cost, measured through the middle of the opening at (0, 0): 2 to it,
  // root 2 to (1, 1), 2 along the pillar and root 2 to the listener. The path through the moved
  // crossing would be a little shorter.
  EXPECT_FLOAT_EQ(float(Src().path_length_a), 4.0f + 2.0f * kRoot2);
}

TEST_F(PropagationTest, ALegFromTheCrossingThatMeetsAWallGoesAroundItOnce) {
  // The opening runs from y -1 to 5; the line from the source to the listener passes below it, so
  // the crossing is its lower end, from which a short wall at x = 2 hides the listener.
  const uint32_t a = Open(1);
  const uint32_t b = Geometry({{false, {{2, 0}, {2, 1.4f}}}}, 2);
  SoundPairTableFill(b);
  Portal(a, b, 0, -1, 5);
  SoundRouteTableRebuild(engine_);
  PlaceListener(4, 2, 0, b);
  PlaceSource(-2, -4, 0, a);
  // The straight line has slope 1 and passes x = 0 at y = -2, below the opening, so the crossing
  // is held at (0, -1). From there to (4, 2) the line is at y = 0.5 when x = 2, which meets the
  // wall from 0 to 1.4; its lower end (2, 0) is the way round.
  SoundSourcePropagate(engine_, source_);
  const SoundWordArray& p = Src().path_a;
  ASSERT_EQ(p.count, 4u) << "the source, the crossing, the wall's lower end, the listener";
  EXPECT_FLOAT_EQ(PathPoint(p, 1).x, 0.0f);
  EXPECT_FLOAT_EQ(PathPoint(p, 1).y, -1.0f);
  EXPECT_FLOAT_EQ(PathPoint(p, 2).x, 2.0f);
  EXPECT_FLOAT_EQ(PathPoint(p, 2).y, 0.0f);
  // Again measured through the opening's middle, here (0, 2): root of 2 * 2 + 6 * 6 = root 40 from
  // the source, then 4 straight to the listener, passing above the wall's end at 1.4.
  EXPECT_FLOAT_EQ(float(Src().path_length_a), std::sqrt(40.0f) + 4.0f) << "the route's cost";
}

TEST_F(PropagationTest, ThroughOnePortalPathACrossesItsOpeningAndTheApparentPointLiesAtThePathsLength) {
  const uint32_t a = Open(1), b = Open(2);
  const uint32_t ab = Portal(a, b, 0);
  SoundRouteTableRebuild(engine_);
  PlaceListener(3, 0, 0, b);
  PlaceSource(-2, 0, 0, a);
  SoundSourcePropagate(engine_, source_);
  // The apparent point is made in a second step, which reads path A and its length as the
  // propagation left them; the order of the two calls matters.
  SoundSourcePathsResolve(engine_, source_);
  const SoundSource& s = Src();
  ASSERT_EQ(s.path_a.count, 3u) << "the source, the crossing, the listener";
  EXPECT_EQ(PathWord(s.path_a, 1), source_ + offsetof(SoundSource, place1));
  EXPECT_FLOAT_EQ(PathPoint(s.path_a, 1).x, 0.0f);
  EXPECT_FLOAT_EQ(PathPoint(s.path_a, 1).y, 0.0f);
  EXPECT_EQ(uint32_t(PathPoint(s.path_a, 1).owner), kPathNodePortalOwner);
  EXPECT_FLOAT_EQ(float(s.path_length_a), 5.0f);
  EXPECT_EQ(uint32_t(s.path_word_b), ab);
  EXPECT_EQ(s.path_b.count, 0u);
  EXPECT_EQ(float(s.path_length_b), kSoundUnreached);
  // Walking the path's length of 5 from the listener at (3, 0) towards the crossing at (0, 0) ends
  // at x = 3 - 5 = -2. On this straight path that is the source's own place.
  EXPECT_FLOAT_EQ(Pair(s.pair_a, 0), -2.0f) << "5 from the listener towards the crossing";
  EXPECT_FLOAT_EQ(Pair(s.pair_a, 1), 0.0f);

  // A line that passes the opening by crosses at the opening's nearer end.
  PlaceSource(-2, 3, 0, a);
  // The line from (-2, 3) to (3, 0) is at y = 1.8 when x = 0, past the opening's end at 1. The
  // length still goes through the middle: root of 4 + 9, then 3.
  SoundSourcePropagate(engine_, source_);
  ASSERT_EQ(s.path_a.count, 3u);
  EXPECT_FLOAT_EQ(PathPoint(s.path_a, 1).x, 0.0f);
  EXPECT_FLOAT_EQ(PathPoint(s.path_a, 1).y, 1.0f);
  EXPECT_FLOAT_EQ(float(s.path_length_a), std::sqrt(13.0f) + 3.0f);
}

TEST_F(PropagationTest, ThroughSeveralPortalsEachOfTheLastTwoGetsItsCrossingAndAnUnreachedRoomGetsTheStraightLine) {
  const uint32_t a = Open(1), b = Open(2), c = Open(3), d = Open(4), alone = Open(5);
  Portal(a, b, 0);
  const uint32_t bc = Portal(b, c, 4);
  const uint32_t cd = Portal(c, d, 8);
  SoundRouteTableRebuild(engine_);
  PlaceSource(-2, 0, 0, a);

  PlaceListener(6, 0, 0, c);
  SoundSourcePropagate(engine_, source_);
  ASSERT_EQ(Src().path_a.count, 3u) << "two portals: the first one's record is no hop corner";
  EXPECT_FLOAT_EQ(PathPoint(Src().path_a, 1).x, 4.0f);
  // From x = -2 to x = 6 through openings whose middles lie on y = 0, so the cost is the plain
  // distance of 8 although the path lists one crossing.
  EXPECT_FLOAT_EQ(float(Src().path_length_a), 8.0f);
  EXPECT_EQ(uint32_t(Src().path_word_b), bc);

  PlaceListener(10, 0, 0, d);
  SoundSourcePropagate(engine_, source_);
  const SoundWordArray& p = Src().path_a;
  ASSERT_EQ(p.count, 4u) << "the source, the crossings of the last two portals, the listener";
  // The last portal's crossing is kept in place1 and the one before it in place2, so the path
  // lists place2 first. Both live inside the source record and are overwritten by the next
  // propagation.
  EXPECT_EQ(PathWord(p, 1), source_ + offsetof(SoundSource, place2));
  EXPECT_EQ(PathWord(p, 2), source_ + offsetof(SoundSource, place1));
  EXPECT_FLOAT_EQ(PathPoint(p, 1).x, 4.0f);
  EXPECT_FLOAT_EQ(PathPoint(p, 2).x, 8.0f);
  EXPECT_EQ(uint32_t(PathPoint(p, 1).owner_object), bc) << "the second-to-last portal's own record named it";
  EXPECT_FLOAT_EQ(float(Src().path_length_a), 12.0f);
  EXPECT_EQ(uint32_t(Src().path_word_b), cd);

  PlaceListener(1, 1, 0, alone);
  SoundSourcePropagate(engine_, source_);
  ASSERT_EQ(Src().path_a.count, 2u) << "no portal reaches it: the straight line";
  // From (-2, 0) to (1, 1): root of 9 + 1. The room has no portal, so the distance ignores the
  // geometries between them.
  EXPECT_FLOAT_EQ(float(Src().path_length_a), std::sqrt(10.0f));
  EXPECT_EQ(Src().path_b.count, 0u);
}

// Two doorways from A into B, the second at y 1 to 3, and one from B into C.
class RunnerUpTest : public PropagationTest {
 protected:
  // The low doorway's middle is (0, 0), for a cost of 2 + 4 + 2 = 8. The high one's is (0, 2), for
  // about 2.83 + 4.47 + 2 = 9.30, so the low route is the best in both orders.
  void Rooms(bool high_first) {
    a_ = Open(1);
    b_ = Open(2);
    c_ = Open(3);
    if (high_first) high_ = Portal(a_, b_, 0, 1, 3);
    low_ = Portal(a_, b_, 0);
    if (!high_first) high_ = Portal(a_, b_, 0, 1, 3);
    bc_ = Portal(b_, c_, 4);
    SoundRouteTableRebuild(engine_);
    PlaceSource(-2, 0, 0, a_);
    PlaceListener(6, 0, 0, c_);
    best_ = Record(sizeof(SoundWorkRecord));
    alternative_ = Record(sizeof(SoundWorkRecord));
  }
  void TearDown() override {
    // The records stay 0 when a test ends before Rooms has made them. They are destroyed before
    // the base takes the portals and the engine down.
    if (best_ != 0) SoundWorkRecordDestroy(best_);
    if (alternative_ != 0) SoundWorkRecordDestroy(alternative_);
    PropagationTest::TearDown();
  }
  const SoundWorkRecord& Alt() { return At<SoundWorkRecord>(alternative_); }
  // Source (-2, 0) to (0, 2), then to (4, 0), then 2 more to the listener at (6, 0).
  float HighCost() { return std::sqrt(8.0f) + std::sqrt(20.0f) + 2.0f; }
  uint32_t a_ = 0, b_ = 0, c_ = 0, low_ = 0, high_ = 0, bc_ = 0, best_ = 0, alternative_ = 0;
};

TEST_F(RunnerUpTest, TheSourceSearchTakesOnlyAFormerBestAsItsRunnerUp) {
  // The low doorway comes first, so the cheaper route is found first and the route of 9.30 does
  // not displace it. This search does not keep such a later, dearer route.
  Rooms(false);
  ASSERT_EQ(SoundRouteFind(engine_, source_, Listener(), best_, alternative_), 1u);
  EXPECT_FLOAT_EQ(Cost(best_), 8.0f);
  EXPECT_EQ(PathWord(At<SoundWorkRecord>(best_).arrays[3], 0), low_);
  EXPECT_EQ(Cost(alternative_), kSoundUnreached) << "the best was met first: no runner-up";
  EXPECT_EQ(Alt().arrays[3].count, 0u);
}

TEST_F(RunnerUpTest, AFormerBestBecomesTheAlternativeWithItsFirstPortalsRecordInFront) {
  // With the high doorway first, 9.30 is the best for a while and moves to the alternative when 8
  // is found.
  Rooms(true);
  ASSERT_EQ(SoundRouteFind(engine_, source_, Listener(), best_, alternative_), 1u);
  EXPECT_FLOAT_EQ(Cost(best_), 8.0f);
  EXPECT_FLOAT_EQ(Cost(alternative_), HighCost());
  ASSERT_EQ(Alt().arrays[3].count, 2u);
  EXPECT_EQ(PathWord(Alt().arrays[3], 0), high_);
  EXPECT_EQ(PathWord(Alt().arrays[3], 1), bc_);
  // The route has one portal before its last, so it gets one hop corner: the middle of the high
  // doorway, referred to inside the portal's own record.
  ASSERT_EQ(Alt().arrays[2].count, 1u);
  EXPECT_EQ(PathWord(Alt().arrays[2], 0), high_ + offsetof(SoundPortal, midpoint));

  // The dispatcher builds path B along it for a source of bounded range; a longer path B leaves
  // the output level at zero.
  Src().placed.range = 1000.0f;
  SoundSourcePropagate(engine_, source_);
  EXPECT_EQ(Src().path_b.count, 4u) << "the source, the first portal's record, the crossing, the listener";
  EXPECT_FLOAT_EQ(float(Src().path_length_b), HighCost());
  EXPECT_EQ(float(Src().output_level), 0.0f);
}

TEST_F(RunnerUpTest, ThePointSearchTakesAPairMetAfterTheBestAsItsRunnerUp) {
  // The same order as in the source search that found no runner-up. Here the dearer route met
  // second is kept, which is the difference between the two searches.
  Rooms(false);
  const uint32_t from = Point(-2, 0), to = Point(6, 0);
  // This search takes bare points, so the geometry to start from and the one to reach come from
  // the points' owners and must be set before the call.
  At<PathNode>(from).owner = a_;
  At<PathNode>(to).owner = c_;
  ASSERT_EQ(SoundPointRouteFind(engine_, from, to, best_, alternative_), 1u);
  EXPECT_FLOAT_EQ(Cost(best_), 8.0f);
  EXPECT_FLOAT_EQ(Cost(alternative_), HighCost());
  EXPECT_EQ(PathWord(Alt().arrays[3], 0), high_);
  EXPECT_EQ(At<SoundWorkRecord>(best_).arrays[0].count + At<SoundWorkRecord>(best_).arrays[1].count, 0u);

  // Without an alternative record nothing is written for the runner-up; without portals no route.
  SoundWorkRecordDestroy(best_);
  // The record is emptied and zeroed before it is used again, so arrays from the search before can
  // neither leak nor be appended to.
  orvix::console::GuestMemset(best_, 0, sizeof(SoundWorkRecord));
  ASSERT_EQ(SoundPointRouteFind(engine_, from, to, best_, 0), 1u);
  const uint32_t d = Open(9);
  At<PathNode>(to).owner = d;
  SoundWorkRecordDestroy(best_);
  orvix::console::GuestMemset(best_, 0, sizeof(SoundWorkRecord));
  // The target now lies in a room without portals. The search returns 0 and leaves the cost at the
  // unreached value.
  EXPECT_EQ(SoundPointRouteFind(engine_, from, to, best_, 0), 0u);
  EXPECT_EQ(Cost(best_), kSoundUnreached);
}

TEST_F(PropagationTest, AStraightPathListsTheLinksItsLineCrossesOnceAndALongerOneGetsItsApparentPoint) {
  // Links 7 and 8 across the line from (0, 0) to (3, 0), at x = 1 and 2, and a wall far away.
  const uint32_t g = Geometry({{false, {{1, -1}}},
                               {false, {{1, 1}}},
                               {false, {{2, -1}}},
                               {false, {{2, 1}}},
                               {false, {{-10, -10}, {-9, -10}}}},
                              1, {{0, 1, 0.5f, 7, 70}, {2, 3, 0.25f, 8, 80}});
  SoundPairTableFill(g);
  PlaceListener(3, 0, 0, g);
  PlaceSource(0, 0, 0, g);
  const uint32_t path = Record(sizeof(SoundWordArray)), list = Record(sizeof(SoundList));
  const uint32_t length = Record(4), pair = Record(8), value = Record(4);
  SoundWordArrayPushValue(path, Pos(source_));
  SoundWordArrayPushValue(path, Pos(Listener()));
  // The second round runs on a list that already has both links. The count stays at 2 because the
  // list is made afresh or checked for what it holds, not just added to.
  for (int round = 0; round < 2; ++round) {
    SoundSourcePathResolve(engine_, source_, g, path, length, Pos(source_), list, pair, value);
    ASSERT_EQ(uint32_t(At<SoundList>(list).count), 2u) << "both links, once each, also when resolved again";
  }
  EXPECT_EQ(Pair(&At<be<uint32_t>>(pair), 0), 0.0f) << "the source's own point";
  EXPECT_EQ(At<be<float>>(value), 0.0f);
  // From another geometry outside a stack, in range: reported, no links.
  const uint32_t other = Open(2);
  // Starts from a list that still has two links, so the 0 below shows that the old entries were
  // removed.
  PlaceSource(0, 0, 0, other);
  SoundSourcePathResolve(engine_, source_, other, path, length, Pos(source_), list, pair, value);
  EXPECT_EQ(uint32_t(At<SoundList>(list).count), 0u);

  // A longer path: its last corner (0, 0.5) is within the short leg of the listener at the
  // origin, so the point from it, (0, 10), is blended with the one from the corner before, (10, 0),
  // by 0.25. A corner on the listener's own point is passed over.
  PlaceListener(0, 0, 0, g);
  // Resets the count and keeps the array's memory, so the same path record can be filled with the
  // longer path.
  At<SoundWordArray>(path).count = 0;
  for (const auto& [x, y] : {std::pair{10.0f, 0.0f}, {3.0f, 0.0f}, {0.0f, 0.5f}, {0.0f, 0.0f}}) {
    SoundWordArrayPushValue(path, Point(x, y));
  }
  SoundWordArrayPushValue(path, Pos(Listener()));
  // Written by hand, not summed from the corners, so the two candidate points lie exactly 10 from
  // the listener.
  At<be<float>>(length) = 10.0f;
  SoundSourcePathResolve(engine_, source_, g, path, length, Pos(source_), list, pair, value);
  // The weight of 0.25 goes to the last corner's point: x = 0.75 * 10 + 0.25 * 0 = 7.5 and y =
  // 0.75 * 0 + 0.25 * 10 = 2.5.
  EXPECT_FLOAT_EQ(Pair(&At<be<uint32_t>>(pair), 0), 7.5f);
  EXPECT_FLOAT_EQ(Pair(&At<be<uint32_t>>(pair), 1), 2.5f);
  SoundListFreeAll(list);
  SoundHeapFree(At<SoundWordArray>(path).data);
}

TEST_F(PropagationTest, AnAlternativeWhoseHopLiesInTheListenersGeometryIsRefused) {
  // A, B and C in a row and D past C. C lists its doorway to D first, so the way to that doorway
  // (through B and across C) is the best until the doorway between B and C beats it.
  const uint32_t a = Open(1), b = Open(2), c = Open(3), d = Open(4);
  // Made first so that C lists it first. The way through it costs 2 + 4 + 4 + 2 = 12 and is the
  // best until the doorway between B and C gives 2 + 4 + 2 = 8, which turns the first one into a
  // candidate for the alternative.
  Portal(c, d, 8);
  const uint32_t ab = Portal(a, b, 0);
  const uint32_t bc = Portal(b, c, 4);
  SoundRouteTableRebuild(engine_);
  PlaceSource(-2, 0, 0, a);
  PlaceListener(6, 0, 0, c);
  const uint32_t best = Record(sizeof(SoundWorkRecord)), alternative = Record(sizeof(SoundWorkRecord));
  ASSERT_EQ(SoundRouteFind(engine_, source_, Listener(), best, alternative), 1u);
  EXPECT_FLOAT_EQ(Cost(best), 8.0f);
  const SoundWorkRecord& alt = At<SoundWorkRecord>(alternative);
  EXPECT_EQ(Cost(alternative), kSoundUnreached) << "its hop from B's doorway to D's lies in C";
  // The portals already collected stay in the record although the route is refused, so callers
  // have to judge the alternative by its cost and not by whether its arrays are empty.
  ASSERT_EQ(alt.arrays[3].count, 2u) << "the walk stopped there";
  EXPECT_EQ(PathWord(alt.arrays[3], 0), ab);
  EXPECT_EQ(PathWord(alt.arrays[3], 1), bc);
  EXPECT_EQ(alt.arrays[2].count, 0u) << "no hop corners";
  SoundWorkRecordDestroy(best);
  SoundWorkRecordDestroy(alternative);
}

// The opening stands at x = 4 from y = -1 to 1. From (2, 0.5) to (6, -0.5) the line is at y = 0
// there. When both points are on one side, one is mirrored first: (3, 0.5) becomes (5, 0.5), which
// gives a line that does cross, at y = 0.5. A meeting outside the opening is moved to the nearer
// end.
TEST_F(PropagationTest, APortalCrossingIsTheMeetingWithTheOpeningOrItsNearerEnd) {
  const uint32_t a = Open(1), b = Open(2);
  const uint32_t door = Portal(a, b, 4);
  struct Case {
    const char* name;
    float bx, by, ax, ay;
    float x, y;
  };
  const Case cases[] = {
      {"across the opening", 2, 0.5f, 6, -0.5f, 4, 0},
      {"across, past its end", 2, 5, 6, 5, 4, 1},
      {"one side: towards the mirror image", 2, 0.5f, 3, 0.5f, 4, 0.5f},
      {"one side, past its lower end", 2, -3, 3, -3, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t place = Point(0, 0);
    SoundPortalCrossing(engine_, door, place, Point(c.bx, c.by), Point(c.ax, c.ay));
    EXPECT_FLOAT_EQ(At<PathNode>(place).x, c.x);
    EXPECT_FLOAT_EQ(At<PathNode>(place).y, c.y);
    EXPECT_EQ(uint32_t(At<PathNode>(place).owner), kPathNodePortalOwner);
  }
}

// The three lines are the x axis, the diagonal and an upright one at x = 3: (1, 2) goes to (1,
// -2), (2, 0) to (0, 2) and (5, 5) to (1, 5). The last segment does not reach y = 5, so it is
// taken as an endless line.
TEST_F(PropagationTest, APointIsMirroredInTheLineAndTheListenersRangeFollowsTheSources) {
  struct Reflection {
    float px, py, ax, ay, bx, by, x, y;
  };
  for (const Reflection& r : {Reflection{1, 2, 0, 0, 1, 0, 1, -2}, Reflection{2, 0, 0, 0, 1, 1, 0, 2},
                              Reflection{5, 5, 3, -1, 3, 1, 1, 5}}) {
    const uint32_t segment = Record(sizeof(PathSegment));
    At<PathSegment>(segment) = PathSegment{Point(r.ax, r.ay), Point(r.bx, r.by)};
    // Starts at a point that is none of the expected results, so an output left unwritten fails
    // the check.
    const uint32_t out = Point(9, 9);
    SoundPointReflect(Point(r.px, r.py), segment, out);
    EXPECT_FLOAT_EQ(At<PathNode>(out).x, r.x);
    EXPECT_FLOAT_EQ(At<PathNode>(out).y, r.y);
  }

  SoundPlaced& l = E().listener_b.placed;
  l.range = 5.0f;
  SoundPlacedRangeFromSources(Listener());
  EXPECT_EQ(float(l.range), 5.0f) << "no engine: nothing";
  *g_sound_proc_engine = engine_;
  SoundPlacedRangeFromSources(Listener());
  EXPECT_EQ(float(l.range), 5.0f) << "no sources: nothing";
  const uint32_t sources = engine_ + uint32_t(offsetof(SoundProcEngine, sources));
  const uint32_t other = SoundSourceInit(Record(sizeof(SoundSource)));
  SoundListAppendB(sources, source_);
  SoundListAppendB(sources, other);
  struct Range {
    float first, second, expected;
    uint32_t mark;
  };
  // The rounds build on one another, since the listener's range carries over from 5. The largest
  // of 3 and 4 lowers it to 4 and keeps the mark; 4.005 is too close to 4 to count as a change; 7
  // raises it and clears the mark.
  for (const Range& r : {Range{3, 4, 4, 1}, Range{4.005f, 3, 4, 1}, Range{7, 2, 7, 0}}) {
    Src().placed.range = r.first;
    At<SoundSource>(other).placed.range = r.second;
    l.state[0] = 1;
    SoundPlacedRangeFromSources(Listener());
    EXPECT_EQ(float(l.range), r.expected);
    EXPECT_EQ(uint32_t(l.state[0]), r.mark) << "only a raise clears the mark";
  }
  // The list goes before the second source is released, so it does not hold the address of a
  // released record. The first source is released in TearDown.
  SoundListFreeAll(sources);
  SoundPlacedRelease(other);
}

}  // namespace
}  // namespace tarn::sound
