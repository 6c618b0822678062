// Shape record queries read against the kit shape's state, the mask changes and the surface
// settings as the commands they post.
#include "game/physics/shape_record_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_shape_records.h"
#include "tests/game/physics/shape_record_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::physics {
namespace {

using test::F;
using Words = std::vector<uint32_t>;
namespace kit = orvix::physics;

// Its four bytes are equal, so the word reads the same in either byte order. As a float it is
// finite, about 3.4e38, far from the values the tests expect, and the checks compare it as a word.
constexpr uint32_t kPattern = 0x7F7F7F7F;  // a float nobody writes

class ShapeRecordSettingsTest : public test::ShapeRecordTest {
 protected:
  // A record whose shape stands on a static actor turned a quarter about z (x to y) at (4, 5, 6),
  // at local position (1, 0, 0).
  uint32_t PosedRecord(const kit::KitShapeDesc& desc) {
    kit::KitActorDesc a;
    // The matrix acts on column vectors, so it takes (1, 0, 0) to (0, 1, 0). The shape's local
    // offset therefore ends at (4, 5, 6) + (0, 1, 0) = (4, 6, 6), the position the placement test
    // expects.
    a.global_pose.rotation[0][0] = 0;
    a.global_pose.rotation[0][1] = -1;
    a.global_pose.rotation[1][0] = 1;
    a.global_pose.rotation[1][1] = 0;
    a.global_pose.position = {4, 5, 6};
    kit::KitShapeDesc shape = desc;
    shape.local_pose.position = {1, 0, 0};
    a.shapes = {shape};
    const uint32_t actor = kit::KitSceneCreateActor(scene_, a);
    const uint32_t record = NewRecord();
    // Clears the whole record first, so that no field depends on what the pool slot held. The
    // actor was made straight through the kit, and the kit shape set next is the record's one link
    // to it.
    R(record) = {};
    R(record).kit_shape = kit::KitActorGetShapes(actor)[0];
    return record;
  }
  // Fills a block word by word, so size must be a multiple of 4; with another size the last write
  // would run past the block. A word that still equals kPattern after a call shows that the call
  // left it alone.
  uint32_t NewPatterned(uint32_t size) {
    const uint32_t out = NewZeroed(size);
    for (uint32_t i = 0; i < size; i += 4) At<be<uint32_t>>(out + i) = kPattern;
    return out;
  }
  uint32_t Word(uint32_t address) { return At<be<uint32_t>>(address); }
  math::Matrix44& M(uint32_t m) { return At<math::Matrix44>(m); }
};

TEST_F(ShapeRecordSettingsTest, PlacementReadsTheShapesWorldPose) {
  const uint32_t record = PosedRecord({});
  const uint32_t position = NewPatterned(sizeof(math::Vec3));
  ShapeRecordGetPosition(record, position);
  EXPECT_EQ(math::Load(At<math::Vec3>(position)).x, 4.0f);
  EXPECT_EQ(math::Load(At<math::Vec3>(position)).y, 6.0f);
  EXPECT_EQ(math::Load(At<math::Vec3>(position)).z, 6.0f);

  // Row i holds the kit's column i: the world's x axis of the shape is (0, 1, 0).
  const uint32_t orientation = NewPatterned(sizeof(math::Matrix44));
  ShapeRecordGetOrientation(record, orientation);
  // The transpose of the kit matrix: its column 0 is (0, 1, 0) and its column 1 is (-1, 0, 0), and
  // these come out as rows 0 and 1. A copy without the transpose would swap the signs of the two
  // off-diagonal ones.
  const float rows[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(float(M(orientation).m[i][j]), rows[i][j]) << i << j;
    // The orientation fills a 3x3 block inside a 4x4 matrix, so the fourth float of a row, at
    // bytes 12, 28 and 44, must keep the caller's value, and so must the start of row 3 from byte
    // 48.
    EXPECT_EQ(Word(orientation + 16 * i + 12), kPattern) << "fourth float of row " << i;
    EXPECT_EQ(Word(orientation + 48 + 4 * i), kPattern) << "row 3";
  }

  // The full matrix joins both queries: the turned axes in rows 0 to 2 and the position in row 3.
  // Unlike the orientation query it also writes the fourth column, as 0, 0, 0, 1.
  const uint32_t matrix = NewPatterned(sizeof(math::Matrix44));
  ShapeRecordGetMatrix(record, matrix);
  EXPECT_EQ(float(M(matrix).m[0][1]), 1.0f);
  EXPECT_EQ(float(M(matrix).m[3][0]), 4.0f);
  EXPECT_EQ(float(M(matrix).m[3][1]), 6.0f);
  EXPECT_EQ(float(M(matrix).m[3][2]), 6.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(float(M(matrix).m[i][3]), 0.0f);
  EXPECT_EQ(float(M(matrix).m[3][3]), 1.0f);
}

// With a null kit shape there is no pose to read, and the three queries return without reporting
// it. A caller that needs a usable result must fill the output beforehand, since twelve of the
// matrix's sixteen floats stay as they were.
TEST_F(ShapeRecordSettingsTest, WithoutAKitShapeOnlyTheMatrixsFourthColumnIsWritten) {
  const uint32_t record = NewRecord();
  R(record) = {};
  const uint32_t position = NewPatterned(sizeof(math::Vec3));
  const uint32_t orientation = NewPatterned(sizeof(math::Matrix44));
  const uint32_t matrix = NewPatterned(sizeof(math::Matrix44));
  ShapeRecordGetPosition(record, position);
  ShapeRecordGetOrientation(record, orientation);
  ShapeRecordGetMatrix(record, matrix);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Word(position + 4 * i), kPattern);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(Word(orientation + 4 * i), kPattern) << i;
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(Word(matrix + 16 * r + 4 * c), kPattern) << r << c;
    EXPECT_EQ(float(M(matrix).m[r][3]), r == 3 ? 1.0f : 0.0f);
  }
}

TEST_F(ShapeRecordSettingsTest, CapsuleSizeOnlyFromACapsule) {
  kit::KitShapeDesc capsule;
  capsule.type = kit::KitShapeType::kCapsule;
  capsule.radius = 0.25f;
  capsule.height = 1.5f;
  kit::KitShapeDesc sphere;
  sphere.radius = 3;
  // Both calls share these two outputs, so the sphere has to come first: once the capsule has
  // written them, an untouched pattern could no longer be seen.
  const uint32_t radius = NewPatterned(4), height = NewPatterned(4);
  ShapeRecordGetCapsuleSize(PosedRecord(sphere), radius, height);
  EXPECT_EQ(Word(radius), kPattern);
  EXPECT_EQ(Word(height), kPattern);
  ShapeRecordGetCapsuleSize(PosedRecord(capsule), radius, height);
  EXPECT_EQ(Word(radius), F(0.25f));
  EXPECT_EQ(Word(height), F(1.5f));
}

// The count is three per triangle, so 10 triangles give 30. A null mesh, a holder without a
// description and a null holder all count as 0, so a caller need not test for them first.
TEST_F(ShapeRecordSettingsTest, MeshHolderIndexCount) {
  EXPECT_EQ(MeshHolderIndexCount(At<characters::PhysicsMeshSource>(NewMeshSource(10)).mesh_holder), 30u);
  EXPECT_EQ(MeshHolderIndexCount(At<characters::PhysicsMeshSource>(NewMeshSource(0, false)).mesh_holder), 0u);
  const uint32_t bare = NewZeroed(sizeof(MeshHolder));
  EXPECT_EQ(MeshHolderIndexCount(bare), 0u) << "no description";
  EXPECT_EQ(MeshHolderIndexCount(0), 0u);
}

TEST_F(ShapeRecordSettingsTest, MaskChangesPostTheFourWordsAfterTheChange) {
  const uint32_t record = NewRecord();
  R(record) = {};
  // A word becomes (old & ~clear) | set. The a pair acts on the upper word of the half, 1 or 3,
  // and the b pair on the lower, 0 or 2. In the second case word 1 goes from 0x20 through 0 to
  // 0x100, and word 0 from 0x10 to 0x3. As the set comes last, a bit in both masks ends up set.
  struct Case {
    const char* name;
    bool high;
    uint32_t set_a, set_b, clear_a, clear_b;
    uint32_t words[4];  // words 0 to 3 after
  } cases[] = {
      {"low: word 1 replaced, word 0 kept", false, 0x1, 0, 0xFFFFFFFF, 0, {0x10, 0x1, 0x30, 0x40}},
      {"low: set and clear bits", false, 0x100, 0x3, 0x20, 0x10, {0x3, 0x100, 0x30, 0x40}},
      {"high: word 3 and word 2", true, 0x5, 0x6, 0x40, 0xFFFFFFFF, {0x10, 0x20, 0x6, 0x5}},
      {"high: a set bit wins over its clear", true, 0x40, 0, 0x40, 0, {0x10, 0x20, 0x30, 0x40}},
  };
  Record();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores words 0 to 3 to 0x10, 0x20, 0x30 and 0x40, since the changes of the case before are
    // still in the record.
    for (uint32_t i = 0; i < 4; ++i) R(record).masks[i] = 0x10 * (i + 1);
    const size_t before = Recorded().size();
    if (c.high) {
      ShapeRecordChangeMaskHigh(record, c.set_a, c.set_b, c.clear_a, c.clear_b);
    } else {
      ShapeRecordChangeMaskLow(record, c.set_a, c.set_b, c.clear_a, c.clear_b);
    }
    // The record's own words change within the call even though the command is merely recorded, so
    // a second change before the replay builds on the first.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(R(record).masks[i], c.words[i]) << "word " << i << ", before the run";
    const Words all = Recorded();
    // The recorded words pile up over the cases, so this case's command is cut out from where the
    // list ended before the call.
    const Words posted(all.begin() + long(before), all.end());
    // Both halves are posted whichever one changed, with the upper word of a half first. The first
    // case posts 0x1, 0x10, 0x40, 0x30 after the id and the record.
    EXPECT_EQ(posted, (Words{PhysicsCommandId::kShapeSetMasks, record, c.words[1], c.words[0], c.words[3], c.words[2]}));
  }
}

// Adds a record with a real kit shape, a sphere built on a shaped object, since applying a surface
// writes the group masks through to the kit shape as well as posting commands.
class ShapeRecordSurfaceTest : public ShapeRecordSettingsTest {
 protected:
  void SetUp() override {
    ShapeRecordSettingsTest::SetUp();
    object_ = NewShapedObject();
    record_ = PhysicsSphereShapeNew(object_, 0, 0, 1.0f);
    ASSERT_NE(R(record_).kit_shape, 0u);
    for (uint32_t i = 0; i < 4; ++i) R(record_).masks[i] = 0x99;
  }
  // Builds a loose entry that belongs to no object's list, as the surface call takes the entry's
  // address directly. The name hides the base fixture's Entry(object, index) in this class and its
  // tests.
  uint32_t Entry(uint16_t flags, uint16_t material, uint16_t mask_material) {
    const uint32_t entry = NewZeroed(sizeof(ShapeEntry));
    ShapeEntry& e = At<ShapeEntry>(entry);
    e.flags = flags;
    for (auto& id : e.ids) id = test::kNoMaterialId;
    e.ids[kShapeEntryMaterialId] = material;
    e.ids[kShapeEntryMaskMaterialId] = mask_material;
    return entry;
  }
  uint32_t object_ = 0, record_ = 0;
};

TEST_F(ShapeRecordSurfaceTest, FilterMaterialMasksPhysicalMaterialAndTrigger) {
  // The posted material number counts physical materials from 1 and passes over filter entries: id
  // 9 is number 1 and id 12 number 2. The number travels in the high half of the word, hence 2 <<
  // 16. The filter's words are stored from word 3 down, so 0xA to 0xD read back as words 3 to 0.
  SetMaterialList({NewFilterMaterial(5, {0xA, 0xB, 0xC, 0xD}), NewPhysicalMaterial(9), NewPhysicalMaterial(12)});
  constexpr uint32_t kRec = 0xFFFFFFFF;  // stands for the record in the posted words
  struct Case {
    const char* name;
    uint16_t flags, material, mask_material;
    uint32_t words[4];  // the record's words 0 to 3, set at once
    Words posted;
  } cases[] = {
      {"filter masks and the second physical material", 0, 12, 5, {0xD, 0xC, 0xB, 0xA},
       {PhysicsCommandId::kShapeSetMaterial, kRec, 2u << 16}},
      {"trigger first; a physical material as mask material gives zeros", kShapeEntryTrigger, 9, 9, {0, 0, 0, 0},
       {PhysicsCommandId::kShapeSetTrigger, kRec, PhysicsCommandId::kShapeSetMaterial, kRec, 1u << 16}},
      {"a filter material as material keeps the shape's", 0, 5, 77, {0, 0, 0, 0}, {}},
      {"no material at all", 0, test::kNoMaterialId, test::kNoMaterialId, {0, 0, 0, 0}, {}},
  };
  Record();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<core::U32Vector>(list_ + offsetof(PhysicsCommandList, words)).count = 0;
    // A nonzero start value makes the expected zeros meaningful: a missing or unsuitable mask
    // material must clear the old masks, not leave them.
    for (uint32_t i = 0; i < 4; ++i) R(record_).masks[i] = 0x99;
    ShapeRecordApplySurface(record_, Entry(c.flags, c.material, c.mask_material));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(R(record_).masks[i], c.words[i]) << "word " << i;
    // The masks reach the kit shape although the list is recording, while the material and the
    // trigger flag wait as commands.
    EXPECT_EQ(kit::KitShapeGetGroupsMask(R(record_).kit_shape),
              (kit::KitGroupsMask{c.words[0], c.words[1], c.words[2], c.words[3]}));
    Words expected = c.posted;
    for (uint32_t& w : expected) w = w == kRec ? record_ : w;
    EXPECT_EQ(Recorded(), expected);
  }
  // Run at once, command 6 gives the kit shape the material (made here as the start-up would).
  kit::KitSceneCreateMaterial(scene_, {});
  kit::KitSceneCreateMaterial(scene_, {});
  // With recording off the posts take effect at once, so the results are read from the kit shape.
  // Id 12 is the second physical material, which is why material 2 is expected.
  At<PhysicsCommandList>(list_).recording = 0;
  ShapeRecordApplySurface(record_, Entry(kShapeEntryTrigger, 12, 5));
  EXPECT_EQ(kit::KitShapeGetMaterial(R(record_).kit_shape), 2u);
  EXPECT_EQ(kit::KitShapeGetFlags(R(record_).kit_shape) & kit::KitShapeFlag::kTriggerEnable,
            kit::KitShapeFlag::kTriggerEnable);
}

// Past 255 materials command 6 carries the index's low 8 bits, as the material map holds no more;
// the first such index is logged.
TEST_F(ShapeRecordSurfaceTest, MaterialIndexPastTheMapIsPostedModulo256) {
  std::vector<uint32_t> materials;
  // Ids run from 1 without a gap and each entry is physical, so an id equals its material number:
  // 257 is 0x101 and is posted as 1, while 255 still fits and is posted unchanged.
  for (uint16_t id = 1; id <= 257; ++id) materials.push_back(NewPhysicalMaterial(id));
  SetMaterialList(materials);
  Record();
  orvix::test::LogCapture log;
  ShapeRecordApplySurface(record_, Entry(0, 257, test::kNoMaterialId));
  ShapeRecordApplySurface(record_, Entry(0, 255, test::kNoMaterialId));
  ShapeRecordApplySurface(record_, Entry(0, 257, test::kNoMaterialId));
  EXPECT_EQ(Recorded(), (Words{PhysicsCommandId::kShapeSetMaterial, record_, 1u << 16, PhysicsCommandId::kShapeSetMaterial,
                               record_, 255u << 16, PhysicsCommandId::kShapeSetMaterial, record_, 1u << 16}));
  // Two of the three calls go past 255, yet a second log line would fail here.
  EXPECT_LE(log.Count("low 8 bits"), 1u);
}

}  // namespace
}  // namespace tarn::physics
