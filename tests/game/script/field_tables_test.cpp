// Field tables and value lists: defaults and overrides by reset depth, clone and destroy with
// their reference counts, the kind dispatch, and the collector steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/heap_collector.h"
#include "game/objects/sound_records.h"
#include "game/render/device_lock.h"
#include "game/render/material_set.h"
#include "game/script/field_table.h"
#include "tests/support/heap_walker.h"
#include "tests/support/script_objects_fixture.h"

namespace tarn::test {
namespace {

using orvix::be;
using script::FieldFlags;
using script::ObjectKind;

constexpr uint16_t kDefault = FieldFlags::kHasDefault;
constexpr uint16_t kRef = FieldFlags::kReference;
constexpr uint32_t kBlockSize = 32;
constexpr uint8_t kOld = 0xEE;

class FieldTablesTest : public ScriptObjectsTest {
 protected:
  void SetUp() override {
    ScriptObjectsTest::SetUp();
    render::DeviceLockStaticInit();  // an engine object (a material set) is destroyed under it
  }
  // An engine object is an empty material set; the other kinds fit the fixture's 16 bytes.
  static uint32_t ObjectBytes(uint16_t kind) {
    switch (kind) {
      case ObjectKind::kEngineObject:
        return render::kMaterialSetHeaderSize;
      case ObjectKind::kSoundObject:
        return sizeof(objects::SoundLevelSet);
      case ObjectKind::kStreamRecord168:
        return sizeof(objects::StreamRecord168);
      case ObjectKind::kStreamRecord264:
        return sizeof(objects::StreamRecord264);
      default:
        return 16;
    }
  }
  uint32_t NewBlock() {
    const uint32_t block = NewZeroed(kBlockSize);
    orvix::console::GuestMemset(block, kOld, kBlockSize);
    return block;
  }
  std::vector<uint8_t> Bytes(uint32_t block) {
    std::vector<uint8_t> bytes(kBlockSize);
    for (uint32_t i = 0; i < kBlockSize; ++i) bytes[i] = At<uint8_t>(block + i);
    return bytes;
  }
  uint32_t Value(uint32_t list, uint32_t i) { return At<script::ValueListEntry>(script::ValueEntryAt(list, i)).value; }
};

// One table of every placement, applied at each depth: a field of level L is rewritten only when
// L + depth <= 3, a 3-byte default takes the word's three high bytes, a field without a default
// is zeroed, a wide default is copied.
TEST_F(FieldTablesTest, DefaultsArePlacedBySizeAndRewrittenByLevel) {
  const uint32_t wide = NewZeroed(6);
  for (uint32_t i = 0; i < 6; ++i) At<uint8_t>(wide + i) = uint8_t(0xA0 + i);
  const uint32_t table = NewFieldTable({
      {4, 0, uint16_t(Level(3) | kDefault), 0xAAAAAAAA},
      {4, 4, uint16_t(Level(2) | kDefault), 0xBBBBBBBB},
      {3, 8, kDefault, 0x11223344},
      {2, 12, kDefault, 0x11223344},
      {1, 14, kDefault, 0x11223344},
      {4, 16, Level(1)},
      {6, 20, kDefault, wide},
      {4, 30, kDefault, 0x12345678},  // runs past the 32-byte block: left alone
  });
  const std::vector<uint8_t> level0 = {kOld, kOld, kOld, kOld, kOld, kOld, kOld, kOld, 0x11, 0x22, 0x33, kOld,
                                       0x33, 0x44, 0x44, kOld, kOld, kOld, kOld, kOld, 0xA0, 0xA1, 0xA2, 0xA3,
                                       0xA4, 0xA5, kOld, kOld, kOld, kOld, kOld, kOld};
  struct Case {
    uint8_t depth;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> rewritten;  // beyond the level-0 fields
  } cases[] = {
      {3, {}},
      {2, {{16, {0, 0, 0, 0}}}},
      {1, {{16, {0, 0, 0, 0}}, {4, {0xBB, 0xBB, 0xBB, 0xBB}}}},
      {0, {{16, {0, 0, 0, 0}}, {4, {0xBB, 0xBB, 0xBB, 0xBB}}, {0, {0xAA, 0xAA, 0xAA, 0xAA}}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> expected = level0;
    for (const auto& [offset, bytes] : c.rewritten) std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
    const uint32_t block = NewBlock();
    script::FieldTableApplyDefaults(table, block, c.depth, kBlockSize);
    EXPECT_EQ(Bytes(block), expected) << "depth " << int(c.depth);
  }
}

TEST_F(FieldTablesTest, OverridesAreAppliedOverDefaultsWithinTheirLevel) {
  const uint32_t wide = NewWords({0x01020304, 0x05060708});
  const uint32_t table = NewFieldTable({
      {4, 0, uint16_t(Level(3) | kDefault), 0x11111111},
      {2, 4, kDefault, 0x2222},
      {8, 8, 0},
  });
  const uint32_t list = NewValueList({
      {0, 0, 0x99999999},
      {1, 0, 0x00007777},
      {script::kNoField, 0, 0x55555555},  // a field id the table lacked: nothing to place
      {2, 0, wide},
  });
  for (const uint8_t depth : {0, 1}) {
    const uint32_t block = NewBlock();
    script::FieldTableApplyDefaults(table, block, depth, kBlockSize);
    script::ValueListApply(list, block, depth, table, kBlockSize);
    EXPECT_EQ(At<be<uint32_t>>(block), depth == 0 ? 0x99999999u : 0xEEEEEEEEu) << int(depth);
    EXPECT_EQ(At<be<uint16_t>>(block + 4), 0x7777u);
    EXPECT_EQ(At<be<uint32_t>>(block + 8), 0x01020304u);
    EXPECT_EQ(At<be<uint32_t>>(block + 12), 0x05060708u);
    EXPECT_EQ(At<be<uint32_t>>(block + 16), 0xEEEEEEEEu) << "nothing written past the fields";
  }
}

// Which kinds are counted, and that each release routine is the one of its kind: an added
// reference is given back by the release, and a release at the last reference unregisters and
// frees the object.
TEST_F(FieldTablesTest, KindsCountAndReleaseTheirObjects) {
  struct Case {
    uint16_t kind;
    bool counted;
  } cases[] = {{ObjectKind::kCurveResource, true}, {ObjectKind::kGameObject, false}, {ObjectKind::kEngineObject, true},
               {ObjectKind::kParamDef, true},      {ObjectKind::kSoundObject, true}, {ObjectKind::kStreamRecord168, true},
               {ObjectKind::kStreamRecord264, true},     {ObjectKind::kKind23609, false}, {4321, false}};
  for (const Case& c : cases) {
    const uint32_t object = NewCounted(c.kind, 1, ObjectBytes(c.kind));
    // A stream record that was read keeps its registry entry until its release.
    if (c.kind == ObjectKind::kStreamRecord264) At<objects::StreamRecord264>(object).registered = 1;
    EXPECT_EQ(script::ObjectKindOf(object), c.kind);
    script::KindAddRef(object);
    EXPECT_EQ(Count(object), c.counted ? 2 : 1) << c.kind;
    script::KindRelease(object);
    EXPECT_EQ(Count(object), 1) << c.kind;
    script::KindRelease(object);
    EXPECT_EQ(Registered(object), !c.counted) << c.kind << ": the last release ends a counted object";
  }
  const uint32_t loose = NewZeroed(16);
  EXPECT_EQ(script::ObjectKindOf(loose), ObjectKind::kNone);
  EXPECT_EQ(script::ObjectKindOf(0), ObjectKind::kNone);
  script::KindAddRef(loose);
  EXPECT_EQ(Count(loose), 0) << "an unregistered object is not counted";
}

TEST_F(FieldTablesTest, IndexedReferencesReleaseGameObjectsToo) {
  const uint32_t game_object = NewCounted(ObjectKind::kGameObject, 1);
  const uint32_t def = NewCounted(ObjectKind::kParamDef, 2);
  // Three words (the first holds the word count), then the index list naming words 1 and 2.
  const uint32_t record = NewWords({3u << 16, game_object, def, 0x00010002, 0xFFFF0000});
  script::ReleaseIndexedRefs(record);
  EXPECT_FALSE(Registered(game_object)) << "released at its last reference";
  EXPECT_EQ(Count(def), 1);
}

TEST_F(FieldTablesTest, CloneCountsReferencesAndCopiesWideValuesAndDestroyGivesThemBack) {
  const uint32_t a = NewCounted(ObjectKind::kParamDef, 1);
  const uint32_t b = NewCounted(ObjectKind::kSoundObject, 1);
  const uint32_t game_object = NewCounted(ObjectKind::kGameObject, 1);
  const uint32_t table = NewFieldTable({{4, 0, kRef}, {8, 4, kRef}, {4, 12, kRef}, {6, 16, 0}});
  const uint32_t refs = NewWords({b, 0});
  const uint32_t bytes = NewWords({0x41424344, 0x45460000});
  const uint32_t list = NewValueList({{0, kRef, a}, {1, kRef, refs}, {2, kRef, game_object}, {3, 0, bytes}});

  const uint32_t clone = script::ValueListClone(list, table);
  ASSERT_NE(clone, 0u);
  EXPECT_EQ(Count(a), 2);
  EXPECT_EQ(Count(b), 2);
  EXPECT_EQ(Count(game_object), 1) << "game objects are not counted";
  EXPECT_NE(Value(clone, 1), refs);
  EXPECT_NE(Value(clone, 3), bytes);
  EXPECT_EQ(At<be<uint32_t>>(Value(clone, 1)), b);
  EXPECT_EQ(At<be<uint32_t>>(Value(clone, 3)), 0x41424344u);
  At<be<uint32_t>>(Value(clone, 3)) = 0;
  EXPECT_EQ(At<be<uint32_t>>(bytes), 0x41424344u) << "the clone's blocks are its own";

  const uint32_t copied_blocks[] = {Value(clone, 1), Value(clone, 3)};
  script::ValueListDestroy(clone, table);
  EXPECT_EQ(Count(a), 1);
  EXPECT_EQ(Count(b), 1);
  for (const uint32_t block : copied_blocks) EXPECT_TRUE(Freed(block));

  // Without a table the words are copied as they are and nothing is counted.
  const uint32_t plain = script::ValueListClone(list, 0);
  EXPECT_EQ(Value(plain, 1), refs);
  EXPECT_EQ(Count(a), 1);
}

TEST_F(FieldTablesTest, FieldTableDestroyReleasesDefaultReferences) {
  const uint32_t a = NewCounted(ObjectKind::kEngineObject, 1, ObjectBytes(ObjectKind::kEngineObject));
  const uint32_t b = NewCounted(ObjectKind::kCurveResource, 2);
  const uint32_t refs = NewWords({0, b});
  const uint32_t table = NewFieldTable({{4, 0, uint16_t(kRef | kDefault), a}, {8, 4, uint16_t(kRef | kDefault), refs}});
  script::FieldTableDestroy(table);
  EXPECT_FALSE(Registered(a));
  EXPECT_EQ(Count(b), 1);
  EXPECT_TRUE(Freed(refs));
  EXPECT_TRUE(Freed(table));
}

// The collector relocates default and value references into moved objects, and their wide
// blocks; small words are never offered.
TEST_F(FieldTablesTest, CollectorStepsRelocateReferencesAndBlocks) {
  const uint32_t gap = NewZeroed(256);
  const uint32_t object = NewCounted(ObjectKind::kParamDef, 1);
  const uint32_t refs = NewWords({object, 8191});
  uint32_t table = NewFieldTable({{4, 0, uint16_t(kRef | kDefault), object},
                                  {8, 4, uint16_t(kRef | kDefault), refs},
                                  {4, 12, uint16_t(FieldFlags::kTraced | kDefault), 8191}});
  const uint32_t list_refs = NewWords({object, 0});
  uint32_t list = NewValueList({{0, kRef, object}, {1, kRef, list_refs}});
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  uint32_t moved_object = 0;
  SetRoots([&] {
    moved_object = core::GcRelocatePointer(object, 0);
    table = core::GcRelocateField(table);
    list = core::GcRelocateField(list);
    script::GcMarkFieldTable(table);
    script::GcMarkValueList(list, table);
  });
  core::GcCollect();
  ASSERT_NE(moved_object, 0u);
  ASSERT_NE(moved_object, object);
  const auto def = [&](uint32_t i) -> script::FieldDef& { return At<script::FieldDef>(script::FieldDefAt(table, i)); };
  EXPECT_EQ(def(0).value, moved_object);
  EXPECT_EQ(At<be<uint32_t>>(def(1).value), moved_object);
  EXPECT_EQ(At<be<uint32_t>>(def(1).value + 4), 8191u);
  EXPECT_EQ(def(2).value, 8191u);
  EXPECT_EQ(Value(list, 0), moved_object);
  EXPECT_EQ(At<be<uint32_t>>(Value(list, 1)), moved_object);
  EXPECT_TRUE(CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::test
