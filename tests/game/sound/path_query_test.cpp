// The path query between two points against hand-computed cases: within one room in sight and
// around a wall, and between two rooms through their portal with its length, its bend value
// (short legs weighed, capped at the unit) and the links the path passes; and no route.
#include "game/sound/ambient/path_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/sound_proc_params.h"
#include "game/sound/ambient/sound_route_table.h"
#include "game/sound/apib/sound_api_b_entry_table.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "game/sound/apib/sound_client_entries.h"
#include "game/sound/apib/path_processor_entries.h"
#include "game/sound/ambient/path_constants.h"
#include "bridge/guest_invoke.h"
#include "orvix/console/critical_section.h"
#include "tests/game/sound/geometry_fixture.h"

namespace tarn::sound {
namespace {

class PathQueryTest : public test::GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    if (HasFatalFailure()) return;
    const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
    orvix::console::RtlInitializeCriticalSection(section);
    *g_sound_api_b_lock = section;
    engine_ = Record(sizeof(SoundProcEngine));
    At<SoundProcEngine>(engine_).bend_scale = kSoundProcBendScale;
    list_ = engine_ + uint32_t(offsetof(SoundProcEngine, geometries));
    // Room A: a link from (-4, 2) to (0, 2) (id 7, word 70), the doorway link from (0, -1) to
    // (0, 1) (id 31, word 310, the portal's word) and a wall from (-4, -1) to (-2, -1).
    a_ = Geometry({{false, {{-4, 2}}},
                   {false, {{0, 2}}},
                   {false, {{0, -1}}},
                   {false, {{0, 1}}},
                   {false, {{-4, -1}, {-2, -1}}}},
                  1, {{0, 1, 0.5f, 7, 70}, {2, 3, 0.25f, 31, 310}});
    b_ = Geometry({}, 2);
    c_ = Geometry({}, 3);
    for (const uint32_t g : {a_, b_, c_}) SoundPairTableFill(g);
    const uint32_t d = Record(sizeof(PathPortalDesc));
    At<PathPortalDesc>(d) = {a_, b_, 0, -1, 0, 1, 0.25f, 0.75f, 31};
    portal_ = PathPortalCreate(engine_, d);
    ASSERT_NE(portal_, 0u);
    SoundRouteTableRebuild(engine_);
  }
  void TearDown() override {
    SoundRouteTableFree(engine_);
    PathPortalDestroy(engine_, portal_);
    SoundHeapFree(At<SoundProcEngine>(engine_).portals.data);
    *g_sound_api_b_lock = 0;
    GeometryTest::TearDown();
  }
  struct Answer {
    uint32_t result;
    float length, bend;
    std::vector<std::pair<uint32_t, float>> pairs;  // those written, up to the first unwritten
  };
  static constexpr uint32_t kUnwritten = 0xEEEEEEEEu;
  Answer Query(float sx, float sy, uint32_t sr, float ex, float ey, uint32_t er, uint32_t max_pairs) {
    const uint32_t out = Record(8), pairs = Record(8 * 4);
    for (uint32_t i = 0; i < 4; ++i) At<PathEdgePair>(pairs + 8 * i) = {kUnwritten, -1.0f};
    Answer a;
    a.result = PathQuery(engine_, sx, sy, sr, ex, ey, er, out, out + 4, pairs, max_pairs);
    a.length = At<be<float>>(out);
    a.bend = At<be<float>>(out + 4);
    for (uint32_t i = 0; i < 4 && At<PathEdgePair>(pairs + 8 * i).word != kUnwritten; ++i) {
      a.pairs.emplace_back(At<PathEdgePair>(pairs + 8 * i).word, At<PathEdgePair>(pairs + 8 * i).value);
    }
    return a;
  }
  uint32_t engine_ = 0, a_ = 0, b_ = 0, c_ = 0, portal_ = 0;
};

using Pairs = std::vector<std::pair<uint32_t, float>>;

TEST_F(PathQueryTest, BetweenTwoRoomsThePathGoesThroughThePortal) {
  const struct {
    const char* name;
    float ex, ey;
    float bend_scale;
    uint32_t max_pairs;
    float length, bend;
    Pairs pairs;
  } cases[] = {
      // From (-3, 4) to the portal at (0, 0): a leg of 5 that crosses link 7 at (-1.5, 2); the
      // portal node lists the doorway first.
      {"straight on", 3, -4, 2, 4, 10, 0, {{310, 0.25f}, {70, 0.5f}}},
      // t = (9 - 16) / 25 = -0.28: |t - U| = 1.28 over the bend scale 2.
      {"turned", 3, 4, 2, 4, 10, 0.64f, {{310, 0.25f}, {70, 0.5f}}},
      {"turned back, capped at the unit", -3, 4, 1, 4, 10, 1, {{310, 0.25f}, {70, 0.5f}}},
      // A last leg of squared length 0.25 below D: 1.28 × 0.25 × W (0.25) = 0.08, over 2.
      {"a short last leg", 0.3f, 0.4f, 2, 4, 5.5f, 0.04f, {{310, 0.25f}, {70, 0.5f}}},
      {"one pair asked", 3, -4, 2, 1, 10, 0, {{310, 0.25f}}},
      {"no pair asked", 3, -4, 2, 0, 10, 0, {}},
  };
  for (const auto& c : cases) {
    At<SoundProcEngine>(engine_).bend_scale = c.bend_scale;
    const Answer a = Query(-3, 4, a_, c.ex, c.ey, b_, c.max_pairs);
    EXPECT_EQ(a.result, 1u) << c.name;
    EXPECT_FLOAT_EQ(a.length, c.length) << c.name;
    EXPECT_NEAR(a.bend, c.bend, 1e-6f) << c.name;
    EXPECT_EQ(a.pairs, c.pairs) << c.name;
  }
}

TEST_F(PathQueryTest, WithinOneRoomThePathIsStraightOrGoesAroundTheWall) {
  const uint32_t before = Bytes();
  const Answer clear = Query(-3, 4, a_, -3, 0, a_, 4);
  EXPECT_EQ(clear.result, 1u);
  EXPECT_FLOAT_EQ(clear.length, 4.0f);
  EXPECT_EQ(clear.bend, 0.0f);
  EXPECT_EQ(clear.pairs, (Pairs{{70, 0.5f}})) << "the straight line crosses link 7 at (-3, 2)";
  // Around an end of the wall at y = -1: two legs of √2 at a right angle (t = 0, bend 1 / 2).
  const Answer around = Query(-3, 0, a_, -3, -2, a_, 4);
  EXPECT_EQ(around.result, 1u);
  EXPECT_FLOAT_EQ(around.length, 2 * std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(around.bend, 0.5f);
  EXPECT_EQ(around.pairs, Pairs{});
  EXPECT_EQ(Bytes(), before) << "the query frees its path, list and route";
}

// The game sets a link's value through the group's entry table; the next query reports the
// clamped value, and a call that names no listed geometry or no link changes nothing.
TEST_F(PathQueryTest, ALinkValueSetThroughTheEntryTableIsClampedAndReachesTheQuery) {
  SoundApiBEntryTableFill();
  const uint32_t entry = SoundApiBEntryAt(kSoundApiBLinkValueSetEntry);
  const auto set = [&](uint32_t geometry, int32_t id, float value) {
    bridge::GuestInvoke<void>(entry, geometry, id, value);
  };
  const auto link7 = [&] { return Query(-3, 4, a_, -3, 0, a_, 4).pairs; };
  *g_sound_proc_engine = engine_;
  const struct {
    float given, stored;
  } cases[] = {{0.75f, 0.75f}, {-0.5f, kPathZero}, {3.0f, kSoundLinkValueMax}, {std::nanf(""), kPathZero}};
  for (const auto& c : cases) {
    set(a_, 7, c.given);
    EXPECT_EQ(link7(), (Pairs{{70, c.stored}})) << c.given;
  }
  EXPECT_EQ(float(At<SoundLink>(G(a_).links + 20).value), 0.25f) << "only the link of that id";
  set(a_, 8, 0.5f);
  set(b_ + 4, 7, 0.5f);
  set(0x10, 7, 0.5f);  // no committed memory
  *g_sound_proc_engine = 0;
  set(a_, 7, 0.5f);
  EXPECT_EQ(link7(), (Pairs{{70, kPathZero}})) << "no id, no listed geometry, no engine: no change";
}

TEST_F(PathQueryTest, RoomsThatNoPortalJoinsHaveNoPath) {
  const uint32_t out = Record(8), pairs = Record(8 * 3);
  for (uint32_t i = 0; i < 3; ++i) At<PathEdgePair>(pairs + 8 * i) = {kUnwritten, -1.0f};
  EXPECT_EQ(PathQuery(engine_, -3, 4, a_, 1, 1, c_, out, out + 4, pairs, 2), 0u);
  EXPECT_EQ(float(At<be<float>>(out)), kSoundUnreached);
  EXPECT_EQ(float(At<be<float>>(out + 4)), 0.0f);
  EXPECT_EQ(At<PathEdgePair>(pairs).word, 0u);
  EXPECT_EQ(At<PathEdgePair>(pairs + 8).word, 0u);
  EXPECT_EQ(At<PathEdgePair>(pairs + 16).word, kUnwritten) << "only the pairs asked for";
}

}  // namespace
}  // namespace tarn::sound

namespace tarn::sound {
namespace {

class PathEvaluateTest : public PathQueryTest {
 protected:
  uint32_t Point(float x, float y, uint32_t owner) {
    const uint32_t n = Record(sizeof(PathNode));
    PathNodeCtorXY(n, x, y);
    At<PathNode>(n).owner = owner;
    return n;
  }
  // The bend value and the words of the listed links.
  std::pair<float, std::vector<uint32_t>> Evaluate(std::initializer_list<uint32_t> nodes) {
    const uint32_t path = Record(sizeof(SoundWordArray)), list = Record(sizeof(SoundList));
    const uint32_t word = Record(4);
    for (const uint32_t n : nodes) {
      At<be<uint32_t>>(word) = n;
      SoundWordArrayPush(path, word);
    }
    const float bend = PathEvaluate(engine_, path, list);
    std::vector<uint32_t> words;
    for (uint32_t n = At<SoundList>(list).head; n != 0; n = At<SoundListNode>(n).next) {
      words.push_back(At<SoundLink>(At<SoundListNode>(n).payload).last);
    }
    SoundListFreeAll(list);
    SoundHeapFree(At<SoundWordArray>(path).data);
    return {bend, words};
  }
};

TEST_F(PathEvaluateTest, EveryTurnAddsToTheBendAndATrueCornerOfALinkIsNotPassed) {
  // Two right angles (|t - U| = 1 each) over the scale 4; the nodes have no geometry to scan.
  At<SoundProcEngine>(engine_).bend_scale = 4.0f;
  EXPECT_EQ(Evaluate({Point(0, 0, 0), Point(2, 0, 0), Point(2, 2, 0), Point(0, 2, 0)}),
            (std::pair<float, std::vector<uint32_t>>{0.5f, {}}));
  At<SoundProcEngine>(engine_).bend_scale = kSoundProcBendScale;
  const uint32_t end = Node(a_, 0);  // (-4, 2), the west end of link 7
  // Round the end with the link inside the turn: the chord from (-2, 0) to (-2, 4) meets the link,
  // so the end is a true corner and the link is not passed.
  EXPECT_EQ(Evaluate({Point(-2, 0, a_), end, Point(-2, 4, a_)}).second, std::vector<uint32_t>{});
  // Round it the other way: the link lies outside the turn, so the path passes through it.
  EXPECT_EQ(Evaluate({Point(-6, 0, a_), end, Point(-6, 4, a_)}).second, std::vector<uint32_t>{70});
  EXPECT_EQ(Evaluate({Point(0, 0, 0), Point(2, 0, 0)}).first, 0.0f) << "a path of two nodes has no bend";
}

}  // namespace
}  // namespace tarn::sound

namespace tarn::sound {
namespace {

TEST_F(PathQueryTest, ARenamedLinkTakesThePortalsThatStandInItAlong) {
  const SoundPortal& p = At<SoundPortal>(portal_);
  EXPECT_EQ(SoundGeometryLinkRename(engine_, 7, 8), 1u);
  EXPECT_EQ(At<SoundLink>(G(a_).links).id, 8);
  EXPECT_EQ(p.placed.position.edge_id, 31) << "no portal stands in link 7";
  EXPECT_EQ(SoundGeometryLinkRename(engine_, 31, 41), 1u);
  EXPECT_EQ(At<SoundLink>(G(a_).links + 20).id, 41);
  EXPECT_EQ(p.placed.position.edge_id, 41);
  EXPECT_EQ(p.midpoint.edge_id, 41);
  EXPECT_EQ(SoundGeometryLinkRename(engine_, 31, 51), 0u) << "no link has the old id any more";
  EXPECT_EQ(p.midpoint.edge_id, 41);
}

TEST_F(PathQueryTest, OutputsThatGuestMemoryCannotTakeAreRefusedWithNothingWritten) {
  const uint32_t out = Record(8), pairs = Record(8);
  At<be<float>>(out) = -1.0f;
  const struct {
    const char* name;
    uint32_t pairs, max_pairs;
  } cases[] = {
      {"pairs past the end of guest memory", pairs, 0x20000000u},
      {"pairs in no committed memory", 0x10, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathQuery(engine_, -3, 4, a_, 1, 1, c_, out, out + 4, c.pairs, c.max_pairs), 0u) << c.name;
    EXPECT_EQ(float(At<be<float>>(out)), -1.0f) << c.name;
  }
}

}  // namespace
}  // namespace tarn::sound
