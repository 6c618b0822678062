// Shape entries: new and cloned records, the world boxes of each kind under one frame and swept
// between two, and the volume's centre, local box and pose.
#include "game/physics/shape_entry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/app/hud_passes.h"
#include "game/core/heap.h"
#include "tests/support/shape_list_fixture.h"

namespace tarn::physics {
namespace {

using test::ExpectBox;
using test::ExpectMatrix;

class ShapeEntriesTest : public test::ShapeListTest {
 protected:
  // An inside-out box: min 77 lies above max -77 on each axis, so no box expected below can match
  // it. A bounds call that writes nothing leaves exactly these numbers, which tells "not written"
  // from "written as zero".
  math::Aabb Untouched() {
    math::Aabb box;
    math::Store(box.min, {77, 77, 77});
    math::Store(box.max, {-77, -77, -77});
    return box;
  }
  math::Matrix44 M(const math::Mat4f& m) {
    math::Matrix44 out;
    math::Store(out, m);
    return out;
  }
};

TEST_F(ShapeEntriesTest, ADefaultEntryHasNoVolumeAndNothingLeftFromTheHeap) {
  // A freed block full of stale bytes, which the new entry is likely to reuse.
  const uint32_t stale = core::NewLocked(sizeof(ShapeEntry));
  // With the block filled with 0xCD, a field that the create call leaves unset would read as a
  // large odd number instead of a zero that passes by luck.
  std::memset(&At<uint8_t>(stale), 0xCD, sizeof(ShapeEntry));
  core::HeapFreeLocked(stale);

  const uint32_t entry = ShapeEntryCreateDefault();
  ASSERT_NE(entry, 0u);
  const ShapeEntry& e = Entry(entry);
  EXPECT_EQ(e.reference_count, 0);
  EXPECT_EQ(e.flags, 0);
  EXPECT_EQ(e.kind, ShapeEntryKind::kNone);
  EXPECT_EQ(e.variant, kShapeEntryNoVariant);
  EXPECT_EQ(e.node, 0);
  EXPECT_EQ(e.node2, 0);
  EXPECT_EQ(e.word, 0u);
  EXPECT_EQ(app::HudHalfToFloat(e.mass), kShapeEntryDefaultMass);
  EXPECT_EQ(app::HudHalfToFloat(e.density), kShapeEntryOne);
  for (const auto& id : e.ids) EXPECT_EQ(id, kShapeEntryNoId);
  for (const auto& w : e.geometry) EXPECT_EQ(w, 0u);

  // Kind 6 stands for no volume everywhere.
  const math::Aabb before = Untouched();
  math::Aabb box = before;
  const math::Matrix44 m = M(math::kIdentity);
  // The three calls get the same box in turn and its bytes are compared once at the end, so a
  // write by one of them is enough to fail.
  ShapeEntryBounds(entry, &box, &m);
  ShapeEntrySweptBounds(entry, &box, &m, &m);
  const math::Vec3 offset = {1, 2, 3};
  ShapeKindBounds(entry, &box, &offset);
  EXPECT_EQ(std::memcmp(&box, &before, sizeof(box)), 0);
}

TEST_F(ShapeEntriesTest, ACloneKeepsTheVolumeButNotTheCountNodeOrWord) {
  // The source gets a count of 5 and, below, non-zero nodes and word. A zero in the clone
  // therefore means that the clone call cleared the field; a plain copy of the record would carry
  // 5, 7, 8 and 0x12345678 along.
  const uint32_t src = NewEntry(ShapeEntryKind::kCapsule, {1, 2, 3, 4, 5, 6, 0.5f}, 0x010D, 5);
  ShapeEntry& s = Entry(src);
  s.variant = 3;
  s.node = 7;
  s.node2 = 8;
  s.word = 0x12345678;
  s.mass = 0x4200;
  s.density = 0x3800;
  for (uint32_t i = 0; i < kShapeEntryIdCount; ++i) s.ids[i] = uint16_t(i * 3);
  s.geometry[kShapeVolumeWords + 2] = 0xDEADBEEF;  // the initial copy goes along

  const uint32_t clone = ShapeEntryClone(src);
  ASSERT_NE(clone, 0u);
  const ShapeEntry& c = Entry(clone);
  EXPECT_EQ(c.reference_count, 0);
  EXPECT_EQ(c.node, 0);
  EXPECT_EQ(c.node2, 0);
  EXPECT_EQ(c.word, 0u);
  EXPECT_EQ(c.flags, 0x010D);
  EXPECT_EQ(c.kind, ShapeEntryKind::kCapsule);
  EXPECT_EQ(c.variant, 3);
  EXPECT_EQ(c.mass, 0x4200);
  EXPECT_EQ(c.density, 0x3800);
  EXPECT_EQ(std::memcmp(c.ids, s.ids, sizeof(c.ids)), 0);
  EXPECT_EQ(std::memcmp(c.geometry, s.geometry, sizeof(c.geometry)), 0);
}

// Under a quarter turn about z moved to (10, 20, 30): (x, y, z) goes to (10 − y, 20 + x, 30 + z).
TEST_F(ShapeEntriesTest, EachKindsWorldBoxUnderOneFrame) {
  const math::Matrix44 m = M(test::TurnZ(10, 20, 30));
  const struct {
    const char* name;
    uint8_t kind;
    // Words in the order the kind reads them: a sphere is centre then radius, a capsule its two
    // ends then radius, a placed box its half extents followed by a 4x4 placement with the
    // translation in the last row.
    std::initializer_list<float> data;
    // Multiplies the radius alone, not the position. The sphere at (1, 2, 3) with radius 2 has its
    // centre carried to (8, 21, 33); scale 3 makes the radius 6, so the box runs from (2, 15, 27)
    // to (14, 27, 39).
    float scale;
    // For the placed box, half extents (1, 2, 3) moved by (5, 0, 0) span x 4 to 6, y -2 to 2 and z
    // -3 to 3. The turn then gives x = 10 - y, so 8 to 12, and y = 20 + x, so 24 to 26.
    math::Vec3f min, max;
  } cases[] = {
      {"a point collapses to its image", ShapeEntryKind::kPoint, {1, 2, 3}, 1, {8, 21, 33}, {8, 21, 33}},
      {"two points", ShapeEntryKind::kTwoPoint, {1, 2, 3, -1, 0, 5}, 1, {8, 19, 33}, {10, 21, 35}},
      {"a sphere", ShapeEntryKind::kSphere, {1, 2, 3, 2}, 1, {6, 19, 31}, {10, 23, 35}},
      {"a scaled sphere's radius", ShapeEntryKind::kSphere, {1, 2, 3, 2}, 3, {2, 15, 27}, {14, 27, 39}},
      {"a box by its corners", ShapeEntryKind::kBoxCorners, {0, 0, 0, 2, 4, 6}, 1, {6, 20, 30}, {10, 22, 36}},
      {"a placed box: placement, then the frame",
       ShapeEntryKind::kBoxHalfExtents,
       {1, 2, 3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1},
       1,
       {8, 24, 27},
       {12, 26, 33}},
      {"a capsule", ShapeEntryKind::kCapsule, {0, 0, 0, 0, 2, 0, 1}, 1, {7, 19, 29}, {11, 21, 31}},
      {"a scaled capsule's radius", ShapeEntryKind::kCapsule, {0, 0, 0, 0, 2, 0, 1}, 3, {5, 17, 27}, {13, 23, 33}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = NewEntry(c.kind, c.data);
    math::Aabb box = Untouched();
    if (c.scale == 1) {
      ShapeEntryBounds(entry, &box, &m);
    } else {
      PieceBoundsEvalScaled(entry, &box, &m, c.scale);
    }
    ExpectBox(box, c.min, c.max);
  }
  // Kind 7 lies past the known kinds: the box keeps its starting corners even though the entry
  // holds numbers that would read as a sphere.
  const uint32_t unknown = NewEntry(7, {1, 2, 3, 4});
  math::Aabb box = Untouched();
  ShapeEntryBounds(unknown, &box, &m);
  ExpectBox(box, {77, 77, 77}, {-77, -77, -77});
}

TEST_F(ShapeEntriesTest, SweptBoxesOfTwoPointsAndCapsulesOnly) {
  const math::Matrix44 from = M(math::kIdentity), to = M(test::Translation(10, 0, 0));
  // The second point is put far off at (50, 50, 50), so a sweep that took it in would stretch the
  // box well past (11, 2, 3).
  const uint32_t two_point = NewEntry(ShapeEntryKind::kTwoPoint, {1, 2, 3, 50, 50, 50});
  math::Aabb box = Untouched();
  ShapeEntrySweptBounds(two_point, &box, &from, &to);
  ExpectBox(box, {1, 2, 3}, {11, 2, 3});  // the first point carried by both frames

  const uint32_t capsule = NewEntry(ShapeEntryKind::kCapsule, {0, 0, 0, 0, 2, 0, 1});
  // The box still holds the two-point result. A call that merged instead of overwriting would
  // leave max z at 3, not 1.
  ShapeEntrySweptBounds(capsule, &box, &from, &to);
  ExpectBox(box, {-1, -1, -1}, {11, 3, 1});  // end A in from, end B in to

  for (uint8_t kind : {ShapeEntryKind::kPoint, ShapeEntryKind::kSphere, ShapeEntryKind::kBoxCorners}) {
    box = Untouched();
    ShapeEntrySweptBounds(NewEntry(kind, {1, 1, 1, 1, 1, 1}), &box, &from, &to);
    ExpectBox(box, {77, 77, 77}, {-77, -77, -77});
  }
}

TEST_F(ShapeEntriesTest, TheVolumesCentreLocalBoxAndPose) {
  // The offset is added to the local box but has no part in the centre: ShapeKindEval isn't given
  // it, so the expected centres stay without the 100.
  const math::Vec3 offset = {100, 0, 0};
  const struct {
    const char* name;
    uint8_t kind;
    std::initializer_list<float> data;
    math::Vec3f centre, min, max;
  } cases[] = {
      {"a point", ShapeEntryKind::kPoint, {1, 2, 3}, {1, 2, 3}, {101, 2, 3}, {101, 2, 3}},
      {"two points", ShapeEntryKind::kTwoPoint, {0, 0, 0, 2, -4, 6}, {1, -2, 3}, {100, -4, 0}, {102, 0, 6}},
      {"a sphere of radius 0", ShapeEntryKind::kSphere, {1, 2, 3, 0}, {1, 2, 3}, {101, 2, 3}, {101, 2, 3}},
      {"a sphere", ShapeEntryKind::kSphere, {1, 2, 3, 1}, {1, 2, 3}, {100, 1, 2}, {102, 3, 4}},
      {"a box", ShapeEntryKind::kBoxCorners, {0, 0, 0, 2, 4, 6}, {1, 2, 3}, {100, 0, 0}, {102, 4, 6}},
      {"a placed box: its centre is the placement's translation",
       ShapeEntryKind::kBoxHalfExtents,
       {1, 2, 3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1},
       {5, 6, 7},
       {104, 4, 4},
       {106, 8, 10}},
      {"a capsule", ShapeEntryKind::kCapsule, {0, 0, 0, 0, 2, 0, 1}, {0, 1, 0}, {99, -1, -1}, {101, 3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t entry = NewEntry(c.kind, c.data);
    math::Vec3 centre;
    ShapeKindEval(entry, &centre);
    EXPECT_EQ(math::Load(centre).x, c.centre.x);
    EXPECT_EQ(math::Load(centre).y, c.centre.y);
    EXPECT_EQ(math::Load(centre).z, c.centre.z);
    math::Aabb box;
    ShapeKindBounds(entry, &box, &offset);
    ExpectBox(box, c.min, c.max, 0);
  }

  // Kinds 6 and above leave every output as it was.
  const uint32_t none = NewEntry(6, {1, 2, 3, 4, 5, 6, 7});
  math::Vec3 centre = {9, 9, 9};
  ShapeKindEval(none, &centre);
  EXPECT_EQ(math::Load(centre).x, 9.0f);
  math::Matrix44 pose = M(test::Translation(9, 9, 9));
  ShapeKindPose(none, &pose);
  ExpectMatrix(pose, test::Translation(9, 9, 9), 0);
}

TEST_F(ShapeEntriesTest, PosesByKind) {
  // One matrix is reused down the test, so each pose has to write its rotation as well as its
  // translation. The last capsule would otherwise show the axes left by the one before it.
  math::Matrix44 pose;
  const uint32_t sphere = NewEntry(ShapeEntryKind::kSphere, {1, 2, 3, 4});
  ShapeKindPose(sphere, &pose);
  ExpectMatrix(pose, test::Translation(1, 2, 3), 0);

  const uint32_t box = NewEntry(ShapeEntryKind::kBoxCorners, {0, 0, 0, 2, 4, 6});
  // A corner box is placed at its midpoint, half of (2, 4, 6), without rotation.
  ShapeKindPose(box, &pose);
  ExpectMatrix(pose, test::Translation(1, 2, 3), 0);

  // All sixteen elements of the placement, its fourth column included.
  const uint32_t placed = NewEntry(ShapeEntryKind::kBoxHalfExtents,
                                   {1, 1, 1, 0, 1, 0, 7, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 2});
  ShapeKindPose(placed, &pose);
  ExpectMatrix(pose, {{{0, 1, 0, 7}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 2}}}, 0);

  // Along y the first hint is parallel, so the basis takes x as its hint.
  const uint32_t vertical = NewEntry(ShapeEntryKind::kCapsule, {0, 0, 0, 0, 2, 0, 1});
  ShapeKindPose(vertical, &pose);
  // The capsule's axis becomes the second row and the midpoint of its ends, (0, 1, 0), the fourth.
  // The third row equals the hint x, and the first is the second crossed with the third.
  ExpectMatrix(pose, {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 1}}});

  const uint32_t along_x = NewEntry(ShapeEntryKind::kCapsule, {0, 0, 0, 2, 0, 0, 1});
  ShapeKindPose(along_x, &pose);
  // Here y is free to serve as the hint and turns up as the third row; the axis x fills the
  // second, and x cross y gives the first, (0, 0, 1).
  ExpectMatrix(pose, {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 1}}});

  // Coinciding ends: no axis, so the orientation stays the identity (no NaN) at the shared point.
  const uint32_t point = NewEntry(ShapeEntryKind::kCapsule, {3, 4, 5, 3, 4, 5, 1});
  ShapeKindPose(point, &pose);
  ExpectMatrix(pose, test::Translation(3, 4, 5), 0);
}

}  // namespace
}  // namespace tarn::physics
