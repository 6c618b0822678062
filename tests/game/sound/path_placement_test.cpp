// What a placed record sees: the portals of its geometry in range and in sight through its class,
// the cache that answers until its words are cleared, the line between two records, and the
// portal dump's numbered files in the logs folder.
#include "game/sound/ambient/path_placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "orvix/console/critical_section.h"
#include "tests/game/sound/geometry_fixture.h"
#include "tests/support/game_folder.h"

namespace tarn::sound {
namespace {

// Two rooms share one engine record and three portals join them, all of whose ends are given as
// points around the wall of the first room. Each test puts records in that first room and asks
// what they see, either through a slot of the record's class table or by a direct line test.
// Set-up runs in a fixed order: the lock word, the engine, the rooms, then the portals that name
// them. Teardown goes the other way, so the portals leave while the rooms still exist.
class PathPlacementTest : public test::GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    if (HasFatalFailure()) return;
    // Portal creation returns 0 while the lock word is 0, so a section is initialized and named
    // there before the first Portal call.
    const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
    orvix::console::RtlInitializeCriticalSection(section);
    *g_sound_api_b_lock = section;
    engine_ = Record(sizeof(SoundProcEngine));
    // The inherited list must be the engine's own, because portal creation accepts only geometries
    // that the engine lists.
    list_ = engine_ + uint32_t(offsetof(SoundProcEngine, geometries));
    // A wall from (-1, 3) to (1, 3) in the first room.
    a_ = Geometry({{false, {{-1, 3}, {1, 3}}}}, 1);
    b_ = Geometry({}, 2);
    near_ = Portal(4, 0, 6, 0);     // midpoint (5, 0): 25 away squared
    behind_ = Portal(-1, 6, 1, 6);  // (0, 6), behind the wall
    far_ = Portal(-8, 0, -6, 0);    // (-7, 0): 49 away squared
  }
  void TearDown() override {
    // Each portal also stands in both rooms' arrays, so this comes before the base teardown. The
    // engine array's storage outlives its last entry and is freed separately.
    for (const uint32_t p : {near_, behind_, far_}) PathPortalDestroy(engine_, p);
    SoundHeapFree(At<SoundProcEngine>(engine_).portals.data);
    for (const uint32_t p : placed_) SoundPlacedRelease(p);
    *g_sound_api_b_lock = 0;
    GeometryTest::TearDown();
  }
  uint32_t Portal(float x1, float y1, float x2, float y2) {
    const uint32_t d = Record(sizeof(PathPortalDesc));
    At<PathPortalDesc>(d) = {a_, b_, x1, y1, x2, y2, 0.25f, 0.75f, 31};
    const uint32_t p = PathPortalCreate(engine_, d);
    EXPECT_NE(p, 0u);
    return p;
  }
  // The range is compared with a squared distance, so a portal 5 away needs a range of 25. The
  // record is remembered for its release in TearDown.
  uint32_t Placed(float x, float y, float range) {
    const uint32_t p = SoundPlacedInit(Record(sizeof(SoundPlaced)));
    At<SoundPlaced>(p).position.x = x;
    At<SoundPlaced>(p).position.y = y;
    At<SoundPlaced>(p).position.owner = a_;
    At<SoundPlaced>(p).range = range;
    placed_.push_back(p);
    return p;
  }
  // Through the record's class.
  std::vector<uint32_t> Visible(uint32_t placed) {
    const uint32_t out = Record(sizeof(SoundWordArray));
    const uint32_t table = At<be<uint32_t>>(placed);
    bridge::GuestInvoke<void>(At<PathClassTable>(table).slots[kPathVisiblePortalsSlot], placed, out);
    std::vector<uint32_t> words;
    const SoundWordArray& a = At<SoundWordArray>(out);
    for (uint32_t i = 0; i < a.count; ++i) words.push_back(At<be<uint32_t>>(a.data + 4 * i));
    // The call leaves heap storage in the output array, which the caller owns. The words are
    // copied out first, since a.data is gone afterwards.
    SoundHeapFree(a.data);
    return words;
  }
  uint32_t engine_ = 0, a_ = 0, b_ = 0, near_ = 0, behind_ = 0, far_ = 0;
  std::vector<uint32_t> placed_;
};

TEST_F(PathPlacementTest, VisiblePortalsAreInRangeAndInSightAndCachedUntilTheWordsAreCleared) {
  const struct {
    const char* name;
    float range;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"the near portal's squared distance just missed", 24.999f, {}},
      {"at exactly its squared distance", 25.0f, {0}},
      {"all in range, one behind the wall", 100.0f, {0, 2}},
  };
  for (const auto& c : cases) {
    const uint32_t p = Placed(0, 0, c.range);
    std::vector<uint32_t> expected;
    // Index 0 means near_ and every other index means far_, so a case cannot name behind_ by
    // writing 1.
    for (const uint32_t i : c.expected) expected.push_back(i == 0 ? near_ : far_);
    EXPECT_EQ(Visible(p), expected) << c.name;
    EXPECT_EQ(At<SoundPlaced>(p).state[1], 1u);
    EXPECT_EQ(At<SoundPlaced>(p).state[2], 1u);
    // A range of 1000 would bring far_ into the first two cases, so an unchanged answer shows that
    // the range was not looked at again.
    At<SoundPlaced>(p).range = 1000.0f;
    EXPECT_EQ(Visible(p), expected) << c.name << ": the cache answers";
    // Clearing this one word is enough to force a search. The portal at (0, 6) stays out at any
    // range, because the line to it meets the wall at (0, 3).
    At<SoundPlaced>(p).state[1] = 0;
    EXPECT_EQ(Visible(p), (std::vector<uint32_t>{near_, far_})) << c.name << ": searched again";
  }
}

TEST_F(PathPlacementTest, TheLineBetweenTwoRecordsIsTestedInTheFirstOnesGeometry) {
  // The line to (5, 5) passes y = 3 at x = 3, beyond the wall's end at x = 1. A range of 1 does
  // not limit this test.
  const uint32_t here = Placed(0, 0, 1), behind = Placed(0, 6, 1), beside = Placed(5, 5, 1);
  EXPECT_EQ(PathPlacementLineClear(here, behind), 0u);
  EXPECT_EQ(PathPlacementLineClear(here, beside), 1u);
  // Only the first record changes rooms; the other still belongs to the walled one.
  At<SoundPlaced>(here).position.owner = b_;
  EXPECT_EQ(PathPlacementLineClear(here, behind), 1u) << "the second room has no wall";
}

TEST_F(PathPlacementTest, EachDumpWritesTheNextNumberedFile) {
  orvix::test::GameFolder folder;
  const uint32_t table = At<be<uint32_t>>(near_);
  for (int i = 0; i < 2; ++i) {
    bridge::GuestInvoke<void>(At<PathClassTable>(table).slots[kPathPortalDumpSlot], i == 0 ? near_ : behind_);
  }
  EXPECT_EQ(*g_path_portal_dump_number, 2u);
  const auto text = [&](const char* name) {
    std::ifstream in(folder.path() / "user" / "logs" / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::ostringstream first, second;
  // A dump line holds both geometry addresses as signed decimals, then the description's second
  // value before its first (0.75, 0.25), then the two ends.
  first << int32_t(a_) << ' ' << int32_t(b_) << " 0.750000 0.250000 4.000000 0.000000 6.000000 0.000000\n";
  second << int32_t(a_) << ' ' << int32_t(b_) << " 0.750000 0.250000 -1.000000 6.000000 1.000000 6.000000\n";
  EXPECT_EQ(text("portal0.txt"), first.str());
  EXPECT_EQ(text("portal1.txt"), second.str());
}

}  // namespace
}  // namespace tarn::sound
