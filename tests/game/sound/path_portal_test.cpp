// Portals between two geometries: their set-up from a description, the corners each side sees,
// their place in the engine's and the geometries' portal arrays, and their destruction.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_portal_entries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "orvix/console/critical_section.h"
#include "tests/game/sound/geometry_fixture.h"

namespace tarn::sound {
namespace {

// Portals are created from descriptions and then followed through the three arrays that list them:
// the engine's, the home room's and the linked room's. The fixture supplies one engine with a
// walled room and an empty one, while each test makes and destroys its own portals. Creation needs
// a set lock word and two listed rooms with different ids. Destruction reports 1 only when the
// portal was still listed where it belongs, and otherwise leaves its memory to the caller.
class PathPortalTest : public test::GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    if (HasFatalFailure()) return;
    const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
    orvix::console::RtlInitializeCriticalSection(section);
    *g_sound_api_b_lock = section;
    engine_ = Record(sizeof(SoundProcEngine));
    list_ = engine_ + uint32_t(offsetof(SoundProcEngine, geometries));
    // A wall across the first room with a corner behind it, out of a portal's sight at (0, 0).
    a_ = Geometry({{false, {{-1, 3}, {1, 3}}}, {false, {{0, 5}}}}, 1);
    b_ = Geometry({}, 2);
  }
  void TearDown() override {
    // Only the array's storage is freed here, so a test has to destroy its portals before it ends.
    SoundHeapFree(At<SoundProcEngine>(engine_).portals.data);
    *g_sound_api_b_lock = 0;
    GeometryTest::TearDown();
  }
  uint32_t Desc(uint32_t home, uint32_t linked, float x1, float y1, float x2, float y2) {
    const uint32_t d = Record(sizeof(PathPortalDesc));
    At<PathPortalDesc>(d) = {home, linked, x1, y1, x2, y2, 0.25f, 0.75f, 31};
    return d;
  }
  std::vector<uint32_t> Words(const SoundWordArray& a) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<be<uint32_t>>(a.data + 4 * i));
    return out;
  }
  uint32_t engine_ = 0, a_ = 0, b_ = 0;
};

// The ends (-2, 0) and (2, 0) give the midpoint (0, 0). From there the line to the corner at (0,
// 5) meets the wall at (0, 3), so that corner is left out.
TEST_F(PathPortalTest, APortalStandsAtItsMidpointSeesTheCornersOfBothSidesAndIsListedThrice) {
  const uint32_t p = PathPortalCreate(engine_, Desc(a_, b_, -2, 0, 2, 0));
  ASSERT_NE(p, 0u);
  const SoundPortal& s = At<SoundPortal>(p);
  EXPECT_EQ(s.home, a_);
  EXPECT_EQ(s.linked, b_);
  EXPECT_EQ(float(s.midpoint.x), 0.0f);
  EXPECT_EQ(float(s.midpoint.y), 0.0f);
  EXPECT_EQ(float(s.second_end.x), 2.0f);
  EXPECT_EQ(float(s.placed.position.x), 0.0f) << "its position is the midpoint";
  EXPECT_EQ(s.placed.position.owner, kPathNodePortalOwner);
  // All three nodes point back to the portal through owner_object and carry the description's last
  // word as their edge id.
  for (const PathNode* n : {&s.midpoint, &s.first_end, &s.second_end}) {
    EXPECT_EQ(n->owner, kPathNodePortalOwner);
    EXPECT_EQ(n->owner_object, p);
    EXPECT_EQ(n->edge_id, 31);
  }
  EXPECT_EQ(s.portal_word, 31u);
  EXPECT_EQ(float(s.value1), 0.25f);
  EXPECT_EQ(float(s.value2), 0.75f);
  // From (0, 0) the wall's two ends are seen, the corner behind it is not.
  EXPECT_EQ(Words(s.home_corners.corners), (std::vector<uint32_t>{Node(a_, 0), Node(a_, 1)}));
  // Distances run parallel to the corners and are floats kept as raw words, hence the bit cast.
  // Both wall ends are 1 across and 3 up from the midpoint: √(1 + 9) = √10.
  const std::vector<uint32_t> d = Words(s.home_corners.distances);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(d[0]), std::sqrt(10.0f));
  EXPECT_FLOAT_EQ(std::bit_cast<float>(d[1]), std::sqrt(10.0f));
  EXPECT_EQ(s.linked_corners.corners.count, 0u) << "a side without corners has none";
  EXPECT_EQ(s.linked_corners.distances.count, 0u);
  EXPECT_EQ(Words(At<SoundProcEngine>(engine_).portals), std::vector<uint32_t>{p});
  EXPECT_EQ(Words(G(a_).portals), std::vector<uint32_t>{p});
  EXPECT_EQ(Words(G(b_).portals), std::vector<uint32_t>{p});

  // The record is freed by a destroy that returns 1, so neither p nor s may be read below this
  // line.
  EXPECT_EQ(PathPortalDestroy(engine_, p), 1u);
  EXPECT_EQ(At<SoundProcEngine>(engine_).portals.count, 0u);
  EXPECT_EQ(G(a_).portals.count, 0u);
  EXPECT_EQ(G(b_).portals.count, 0u);
}

TEST_F(PathPortalTest, APortalWhoseEndsMeetStandsOnThatPoint) {
  const uint32_t p = PathPortalCreate(engine_, Desc(a_, b_, 4, 1, 4, 1));
  ASSERT_NE(p, 0u);
  EXPECT_EQ(float(At<SoundPortal>(p).midpoint.x), 4.0f);
  EXPECT_EQ(float(At<SoundPortal>(p).midpoint.y), 1.0f);
  EXPECT_EQ(PathPortalDestroy(engine_, p), 1u);
}

TEST_F(PathPortalTest, DescriptionsWithoutTwoListedGeometriesOfDifferentIdsAreRefusedWithNothingKept) {
  // A geometry that no list holds, and a listed one given the first one's id.
  const uint32_t stray = SoundGeometryCreate(SoundHeapAlloc(sizeof(PathRegion)));
  // Its id differs from those of both rooms, so only its absence from the list can cause the
  // refusal.
  At<PathRegion>(stray).id = 7;
  const uint32_t twin = Geometry({}, 3);
  // The twin is listed and has its own address, which leaves the shared id 1 as the reason for
  // refusal.
  At<PathRegion>(twin).id = 1;
  // Taken after both extra geometries exist, so any later difference comes from a refused create.
  const uint32_t held = Bytes();
  for (const auto& [home, linked] : std::vector<std::pair<uint32_t, uint32_t>>{
           {a_, a_}, {a_, twin}, {0, b_}, {a_, 0}, {a_, stray}, {stray, b_}, {a_, 0x12345678u}}) {
    EXPECT_EQ(PathPortalCreate(engine_, Desc(home, linked, 0, 0, 1, 0)), 0u) << home << " " << linked;
    EXPECT_EQ(Bytes(), held);
    EXPECT_EQ(At<SoundProcEngine>(engine_).portals.count, 0u);
  }
  // No list holds the stray, so it is torn down and freed by hand.
  SoundGeometryDestroy(stray);
  SoundHeapFree(stray);
  *g_sound_api_b_lock = 0;
  // The same pair of rooms is valid while the lock word is set; here the zero word alone causes
  // the refusal.
  EXPECT_EQ(PathPortalCreate(engine_, Desc(a_, b_, 0, 0, 1, 0)), 0u) << "no engine runs";
}

TEST_F(PathPortalTest, ADestroyTakesAPortalOutOnlyWhereItIsListedAndKeepsOneThatIsNot) {
  const uint32_t p = PathPortalCreate(engine_, Desc(a_, b_, 0, 0, 1, 0));
  // Home and linked are swapped for q, yet it appears in both rooms' arrays just like p and r.
  const uint32_t q = PathPortalCreate(engine_, Desc(b_, a_, 5, 0, 6, 0));
  const uint32_t r = PathPortalCreate(engine_, Desc(a_, b_, 8, 0, 9, 0));
  ASSERT_NE(p, 0u);
  ASSERT_NE(q, 0u);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(PathPortalDestroy(engine_, p), 1u);
  EXPECT_EQ(Words(At<SoundProcEngine>(engine_).portals), (std::vector<uint32_t>{q, r})) << "the rest in order";
  EXPECT_EQ(Words(G(a_).portals), (std::vector<uint32_t>{q, r}));
  EXPECT_EQ(PathPortalDestroy(engine_, r), 1u);
  // q left its home's array by another hand: the engine's array loses it, the portal is kept.
  ASSERT_EQ(SoundWordArrayRemoveOrdered(a_ + uint32_t(offsetof(PathRegion, portals)), Word(q)), 1u);
  ASSERT_EQ(SoundWordArrayRemoveOrdered(b_ + uint32_t(offsetof(PathRegion, portals)), Word(q)), 1u);
  // The result is 0 although the engine's array does lose q. The portal's memory stays allocated,
  // which is why it can be passed in once more below.
  EXPECT_EQ(PathPortalDestroy(engine_, q), 0u);
  EXPECT_EQ(At<SoundProcEngine>(engine_).portals.count, 0u);
  EXPECT_EQ(PathPortalDestroy(engine_, q), 0u) << "no longer listed anywhere";
  // Neither destroy released q, so the test runs the destructor and then frees the storage itself.
  PathPortalDtor(q);
  SoundHeapFree(q);
}

}  // namespace
}  // namespace tarn::sound
