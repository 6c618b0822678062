// The contact search through the VM's native-call path and the pair test under it: a current
// object of spheres, boxes and capsules walked against its candidates one touching pair per call
// until the end bit, the cursor's fields, type masks, and candidates or holders that are missing.
#include "game/natives/contact_search_natives.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bridge/guest_function.h"
#include "game/natives/current_object.h"
#include "game/natives/shape_pair_overlap.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "tests/game/natives/contact_fixture.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using Kind = physics::ShapeEntryKind;
using math::Vec3f;

class ContactSearchTest : public test::ContactShapes<test::NativeTest> {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    Shaped(current_, {0, 0, 0});
    Object(current_).flags8 = 1;
  }
  uint32_t Next(uint32_t cursor) { return Call(TARN_GUEST_ADDRESS(NativeFindNextContact), {cursor}); }
  uint32_t NextOfType(uint32_t cursor, uint32_t mask) {
    return Call(TARN_GUEST_ADDRESS(NativeFindNextContactOfType), {cursor, mask});
  }
  // Every pair the walk reports from the first call, as (candidate, own shape, candidate shape).
  std::vector<std::array<uint32_t, 3>> Walk(uint32_t cursor = kContactFirstCall) {
    std::vector<std::array<uint32_t, 3>> hits;
    for (int guard = 0; guard < 100; ++guard) {
      cursor = Next(cursor);
      if (cursor & kContactEnd) return hits;
      EXPECT_TRUE(cursor & kContactFound);
      hits.push_back({cursor & 0xFF, (cursor >> 14) & 63, (cursor >> 8) & 63});
    }
    ADD_FAILURE() << "the walk does not end";
    return hits;
  }
};

TEST_F(ContactSearchTest, TheWalkReportsEveryTouchingPairOnceInOrderAndEnds) {
  // Own: 0 disabled sphere, 1 empty, 2 sphere r1 at the origin, 3 box around (5, 0, 0), 4 capsule
  // along z at x = -5.
  SetShapes(current_, {Sphere({0, 0, 0}, 100, 0), 0, Sphere({0, 0, 0}, 1), Box({4, -1, -1}, {6, 1, 1}),
                       Capsule({-5, 0, -3}, {-5, 0, 3}, 0.5f)});
  const uint32_t far = Candidate({50, 0, 0}, {Sphere({0, 0, 0}, 1)});
  // Candidate 1 at the origin: a sphere exactly touching own sphere 2 (centres 2 apart), a box
  // overlapping the own box, and a sphere near the capsule.
  const uint32_t near = Candidate({0, 0, 0}, {Sphere({2, 0, 0}, 1), Box({5.5f, 0, 0}, {7, 2, 2}),
                                              Sphere({-5, 0, 3.4f}, 0.1f), Capsule({0, 0, 0}, {0, 0, 1}, 0.1f, 0)});
  const uint32_t unshaped = NewObject(Bits::kPlaced);
  const uint32_t mover = Candidate({-5, 0, 0}, {Capsule({0, -1, 0}, {0, 1, 0}, 0.25f)});
  SetCandidates({far, near, 0, unshaped, mover});
  // Own sphere 2 touches candidate sphere 0 only; the disabled candidate capsule never counts; the
  // last hit's candidate byte is the mover's alone, not merged with the one resumed from.
  const auto hits = Walk();
  EXPECT_EQ(hits, (std::vector<std::array<uint32_t, 3>>{{1, 2, 0}, {1, 3, 1}, {1, 4, 2}, {4, 4, 0}}));
}

TEST_F(ContactSearchTest, CursorFieldsFollowTheSearch) {
  SetShapes(current_, {Sphere({0, 0, 0}, 1, 0), 0, Sphere({0, 0, 0}, 1)});
  const uint32_t c0 = Candidate({0, 0, 0}, {Sphere({50, 0, 0}, 1), Sphere({1, 0, 0}, 1)});
  const uint32_t c1 = Candidate({1, 0, 0}, {Sphere({0, 0, 0}, 1)});
  SetCandidates({c0, c1});
  EXPECT_EQ(Next(kContactFirstCall), 0x04208100u) << "i0 = i = 2, j = 1, n = 0";
  EXPECT_EQ(Next(0x04208100u), 0x04208001u) << "after the candidate's last shape: the next candidate";
  EXPECT_EQ(Next(0x04208001u), 0x30208002u) << "end, the low byte at the count, restart as the walk left it";
  EXPECT_EQ(Next(kContactStart), 0x04208001u) << "without the found bit the walk begins at candidate 1";
  EXPECT_EQ(Next(0xD4208100u) & 0xC0000000u, 0xC0000000u) << "bits 30 and 31 are carried";
  EXPECT_EQ(Next(0x12345678u), 0x12345678u) << "an end cursor comes back unchanged";
  EXPECT_EQ(NextOfType(kContactFirstCall, kContactAnyType), 0x04208100u);
  EXPECT_EQ(NextOfType(kContactFirstCall, 0), 0x04208100u);
  EXPECT_EQ(NextOfType(kContactFirstCall, Bits::kPhysicsSide | Bits::kPlaced), 0x04208100u);
  EXPECT_EQ(NextOfType(kContactFirstCall, 0x40000000u), 0x30208002u) << "no candidate has the bit";
}

TEST_F(ContactSearchTest, MissingRecordsEndTheSearch) {
  SetShapes(current_, {Sphere({0, 0, 0}, 1)});
  SetCandidates({});
  EXPECT_EQ(Next(kContactFirstCall), 0x30000000u) << "no candidates: end at n = 0";
  Object(current_).flags8 = 0;
  SetCandidates({Candidate({0, 0, 0}, {Sphere({0, 0, 0}, 1)})});
  EXPECT_EQ(Next(kContactFirstCall | 5), 0x30000000u) << "search disabled: end with n = 0";
  Object(current_).flags8 = 1;
  // A candidate that claims shapes but has no extension, or a list without an array.
  const uint32_t bare = NewObject(Bits::kPlaced);
  Object(bare).type = Object(bare).type | Bits::kPhysicsSide;
  const uint32_t hollow = Candidate({0, 0, 0}, {});
  At<physics::ShapeList>(Extension(hollow).physics_side).entry_count = 5;
  At<physics::ShapeList>(Extension(hollow).physics_side).entries = 0;
  SetCandidates({bare, hollow, 0});
  EXPECT_EQ(Next(kContactFirstCall) & (kContactEnd | 0xFF), kContactEnd | 3u);
  // No own shapes enabled, no shape list, no extension, no current object.
  SetShapes(current_, {Sphere({0, 0, 0}, 1, 0)});
  EXPECT_EQ(Next(kContactFirstCall), kContactFirstCall | kContactEnd);
  Object(current_).type = Object(current_).type & ~Bits::kPhysicsSide;
  EXPECT_EQ(Next(kContactFirstCall), kContactFirstCall | kContactEnd);
  Object(current_).ext = 0;
  EXPECT_EQ(Next(0x04000000u) & kContactEnd, kContactEnd);
  SetCurrent(0);
  EXPECT_EQ(Next(kContactFirstCall), kContactFirstCall | kContactEnd);
  EXPECT_EQ(Next(0x04000000u), 0x10000000u);
}

class ShapePairTest : public ContactSearchTest {};

TEST_F(ShapePairTest, FormsFollowTheirOwnersFrames) {
  const uint32_t other = Candidate({0, 0, 0}, {});
  // A box on a turned, doubled object keeps its half extents: only the centre moves.
  math::Store(Matrix(current_), {{{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}}});
  const uint32_t box = Box({0, -0.5f, -0.5f}, {2, 0.5f, 0.5f});  // centre (1, 0, 0) -> world (10, 2, 0)
  EXPECT_TRUE(ShapePairOverlap(box, current_, Sphere({10, 2.9f, 0}, 0.5f), other)) << "half extent 0.5 in y";
  EXPECT_FALSE(ShapePairOverlap(box, current_, Sphere({11.6f, 2, 0}, 0.5f), other)) << "not 2 in x";
  // Radii grow with the owner's scale; a world capsule ignores the position but is scaled too.
  EXPECT_TRUE(ShapePairOverlap(Sphere({0, 0, 0}, 1), current_, Sphere({10, 2.05f, 0}, 0.1f), other));
  const uint32_t world = Capsule({0, 0, 0}, {0, 0, 1}, 1, kOn | 0x0040);
  EXPECT_TRUE(ShapePairOverlap(world, current_, Sphere({1.9f, 0, 0}, 0.05f), other));
  EXPECT_FALSE(ShapePairOverlap(world, current_, Sphere({10, 0, 0}, 1), other));
  // An owner holding only a position moves its shapes by it and keeps the radii.
  const uint32_t placed = NewObject(Bits::kPlaced);
  math::Store(At<math::Vec3>(Object(placed).transform), {0, 0, -50});
  EXPECT_TRUE(ShapePairOverlap(Sphere({0, 0, 0}, 1), placed, Sphere({0, 0, -48}, 1), other)) << "2 apart: touching";
  EXPECT_FALSE(ShapePairOverlap(Sphere({0, 0, 0}, 1), placed, Sphere({0, 0, -47.9f}, 1), other));
  // Points, segments and oriented boxes never overlap.
  for (const uint8_t kind : {Kind::kPoint, Kind::kTwoPoint, Kind::kBoxHalfExtents, Kind::kNone, uint8_t(200)}) {
    const uint32_t odd = Shape(kind, kOn);
    EXPECT_FALSE(ShapePairOverlap(odd, other, Sphere({0, 0, 0}, 100), other)) << int(kind);
    EXPECT_FALSE(ShapePairOverlap(Sphere({0, 0, 0}, 100), other, odd, other)) << int(kind);
  }
  // Capsules against boxes and capsules, both ways round.
  const uint32_t cap = Capsule({0, 0, 0}, {0, 0, 4}, 0.5f);
  EXPECT_TRUE(ShapePairOverlap(cap, other, Box({0.4f, -1, 3}, {1, 1, 5}), other));
  EXPECT_TRUE(ShapePairOverlap(Box({0.4f, -1, 3}, {1, 1, 5}), other, cap, other));
  EXPECT_TRUE(ShapePairOverlap(cap, other, Capsule({0.9f, 0, 2}, {3, 0, 2}, 0.5f), other));
  EXPECT_FALSE(ShapePairOverlap(cap, other, Capsule({1.1f, 0, 2}, {3, 0, 2}, 0.05f), other));
}

}  // namespace
}  // namespace tarn::natives
