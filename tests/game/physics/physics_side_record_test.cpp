// The physics side's record utilities: the controller-side record's release and the instance
// entry's head read from load data.
#include "game/physics/physics_side_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "tests/support/directory_block.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

// Gives each test a four-entry object registry, installed as the global directory because the code
// under test takes no directory argument.
class PhysicsSideRecordTest : public test::GameObjectTest {
 protected:
  static constexpr uint32_t kEntries = 4;
  void SetUp() override {
    GameObjectTest::SetUp();
    directory_ = NewZeroed(sizeof(core::IdRegistry));
    const uint32_t entries = NewZeroed(kEntries * sizeof(core::IdRegistryEntry));
    core::IdRegistry& d = At<core::IdRegistry>(directory_);
    d.entries = entries;
    d.entry_count = kEntries;
    // Both indexes hash the same entry array and differ only in the key they read: the id here,
    // the object's address in the next one. They are built before the directory goes into the
    // global, so the registry is complete once it can be found there.
    ASSERT_TRUE(core::IdHashInit(directory_ + uint32_t(offsetof(core::IdRegistry, id_index)), entries, kEntries,
                                 sizeof(core::IdRegistryEntry), core::kEntryIdOffset));
    ASSERT_TRUE(core::IdHashInit(directory_ + uint32_t(offsetof(core::IdRegistry, address_index)), entries, kEntries,
                                 sizeof(core::IdRegistryEntry), core::kEntryObjectOffset));
    *core::g_object_directory = directory_;
  }
  // The global is cleared before the base teardown, so it does not go on naming this test's
  // directory.
  void TearDown() override {
    *core::g_object_directory = 0;
    GameObjectTest::TearDown();
  }
  uint32_t directory_ = 0;
};

TEST_F(PhysicsSideRecordTest, ControllerLinkLeavesTheRegistryWithItsLastCount) {
  const uint32_t record = NewZeroed(sizeof(ControllerLinkRecord));
  At<ControllerLinkRecord>(record).count = 2;
  At<ControllerLinkRecord>(record).kind = 1;
  // The id is written first and the object is then set through the registry call, which makes the
  // record findable by address, as the next check confirms.
  core::DirectoryEntry(directory_, 2)->id = 77;
  core::RegistryEntrySetObject(directory_, 2, record);
  ASSERT_EQ(core::DirectoryFindObject(directory_, record), 2);

  // The count goes from 2 to 1 and the entry stays. The second release takes the last count, and
  // the lookup by address then returns -1.
  ControllerLinkRelease(record);
  EXPECT_EQ(At<ControllerLinkRecord>(record).count, 1);
  EXPECT_EQ(core::DirectoryFindObject(directory_, record), 2) << "still held";

  ControllerLinkRelease(record);
  EXPECT_EQ(core::DirectoryFindObject(directory_, record), -1);
}

TEST_F(PhysicsSideRecordTest, InstanceEntryHeadTakesTheLoadValuesInTheirPlaces) {
  std::vector<uint8_t> bytes;
  // Values go in low byte first, the order in which the load data is read. The repeated-digit
  // words look the same either way, but the float 8.0, 0x41000000, goes in as 00 00 00 41 and
  // would expose a wrong order.
  auto put32 = [&](uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(v >> (8 * b)));
  };
  for (uint32_t w : {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}) put32(w);
  // Three single bytes after the 16 bytes of words put the first float at offset 19, so the floats
  // are not aligned. Six floats of 4 bytes then bring the head to 43 bytes.
  for (uint8_t b : {uint8_t(5), uint8_t(6), uint8_t(7)}) bytes.push_back(b);
  for (int i = 8; i <= 13; ++i) put32(std::bit_cast<uint32_t>(float(i)));
  bytes.push_back(0xEE);  // the next field's
  core::IdRegistry& d = At<core::IdRegistry>(directory_);
  ASSERT_NE(test::DirectoryBlockPut(d, {}, bytes), 0u);
  // The cursor is read after the block is in place, so the final check measures only what
  // InstanceEntryRead consumes.
  const uint32_t start = d.block_cursor;

  const uint32_t entry = NewZeroed(140);
  // The marker sits on the first byte after the head. A read that ran one byte too far would
  // overwrite it with the 0xEE that follows in the load data.
  At<uint8_t>(entry + kInstanceEntryHeadBytes) = 0x5A;
  InstanceEntryRead(entry);
  const InstanceEntryHead& h = At<InstanceEntryHead>(entry);
  EXPECT_EQ(h.words[0], 0x11111111u);
  EXPECT_EQ(h.words[3], 0x44444444u);
  EXPECT_EQ(h.bytes[0], 5);
  EXPECT_EQ(h.bytes[2], 7);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(float(h.first[i]), float(8 + i));
    EXPECT_EQ(float(h.second[i]), float(11 + i));
  }
  EXPECT_EQ(At<uint8_t>(entry + kInstanceEntryHeadBytes), 0x5A) << "43 bytes only";
  // The cursor must stop on the 0xEE byte, or the reader of the next field would start in the
  // wrong place.
  EXPECT_EQ(d.block_cursor, start + kInstanceEntryHeadBytes);
}

}  // namespace
}  // namespace tarn::physics
