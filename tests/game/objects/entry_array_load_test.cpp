// Entry arrays (kind 0x4113) written by the level-record writer and built through the registry into
// body definitions: what each entry reads, the items' fields in the in-memory order, the flag bit,
// and refusals of counts that run past the block.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/objects/creation/entry_arrays.h"
#include "game/physics/body_definitions.h"
#include "tests/game/objects/registered_record_fixture.h"
#include "tools/level_records/param_record_writer.h"

namespace tarn::objects {

// Writes entry arrays with the record writer, opens them as registered records and acquires them,
// which runs the loader by its guest address. A measuring wrapper around the loader leaves the
// number of bytes read in this global, where a test can hold it against the size the writer
// reports. The other tests look at the built variants and their items, or at the heap after a
// refused load.
uint32_t g_entry_array_bytes_read = 0;
uint32_t EntryArrayLoadMeasured(uint32_t element, uint32_t user) {
  const uint32_t header = EntryArrayLoad(element, user);
  const core::IdRegistry& d = core::GuestRef<core::IdRegistry>(*core::g_object_directory);
  // The wrapper's return value has to stay the loader's header, so the count leaves by the global.
  // It is the distance from the payload's start to where the cursor stands right after the load.
  g_entry_array_bytes_read = d.block_cursor - d.payload_start;
  return header;
}
TARN_GUEST_FUNCTION(EntryArrayLoadMeasured);

namespace {

using orvix::be;
using physics::ActorDescriptor;
using physics::BodyDefinition;
using physics::BodyVariant;
using physics::JointDescriptor;
using physics::ShapeDescriptorEntry;

class EntryArrayLoadTest : public test::RegisteredRecordTest {
 protected:
  // A result of 0 means either that the record did not open or that the acquisition gave nothing.
  uint32_t Load(const tools::EntryArrayDesc& d, uint32_t pad = 0) {
    if (!OpenWith(kEntryArrayKind, TARN_GUEST_ADDRESS(EntryArrayLoadMeasured), tools::WriteEntryArray(d), pad)) return 0;
    return Acquire();
  }
  // The index is not checked here, so callers compare variant_count first or ask for an entry they
  // know was built.
  BodyVariant& Variant(uint32_t header, uint32_t i) {
    return At<BodyVariant>(At<BodyDefinition>(header).variants + i * uint32_t(sizeof(BodyVariant)));
  }
};

// Makes every field differ: Actor(0x10) has the bytes 0x10 to 0x15 and the halves 0x1110, 0x2210,
// 0x3310, 0x4410 and 0x5510, so a swapped or skipped field shows up as a wrong number.
tools::ActorItemDesc Actor(uint8_t base) {
  tools::ActorItemDesc a;
  for (uint8_t i = 0; i < 6; ++i) a.bytes[i] = uint8_t(base + i);
  for (uint16_t i = 0; i < 5; ++i) a.halves[i] = uint16_t(0x1100 * (i + 1) + base);
  return a;
}
// Each group of fields has a number range of its own, so a value found in the wrong place tells
// which group it came from.
tools::JointItemDesc Joint() {
  tools::JointItemDesc j;
  j.bytes = {6, 1, 2, 3};
  for (uint16_t i = 0; i < 6; ++i) j.halves_a[i] = uint16_t(0xA000 + i);
  for (uint32_t i = 0; i < 15; ++i) j.words_a[i] = 0x3F800000u + i;
  j.halves_b = {0xB001, 0xB002};
  j.words_b = {0xC0000001, 0xC0000002, 0xC0000003};
  j.halves_c = {0xD001, 0xD002, 0xD003, 0xD004};
  return j;
}

TEST_F(EntryArrayLoadTest, TheDataCursorAdvancesByTheEntriesCounts) {
  struct Case {
    const char* name;
    std::vector<tools::EntryDesc> entries;
  };
  // An entry lists its flags, actors, shapes and joints, then three optional stored counts in the
  // same order. An empty count leaves the stored number to follow the list's size.
  const Case cases[] = {
      {"no entries", {}},
      {"an empty entry", {{}}},
      {"items of every size", {{0, {Actor(1), Actor(2)}, {{}}, {Joint()}, {}, {}, {}}, {}}},
      {"three entries", {{1, {Actor(3)}, {}, {}, {}, {}, {}}, {}, {0, {}, {{}, {}}, {Joint(), Joint()}, {}, {}, {}}}},
  };
  for (const Case& c : cases) {
    // The framework sets the fixture up once per test, so the loop renews it by hand to give each
    // case a registry and heap of its own.
    TearDown();
    SetUp();
    tools::EntryArrayDesc d;
    d.entries = c.entries;
    // The pad of 5 is not part of the expected count: the cursor has to stop where the entries
    // end.
    const uint32_t header = Load(d, 5);
    ASSERT_NE(header, 0u) << c.name;
    EXPECT_EQ(g_entry_array_bytes_read, tools::EntryArraySize(d)) << c.name;
    const BodyDefinition& b = At<BodyDefinition>(header);
    EXPECT_EQ(b.user_count, 1) << c.name << ": the test's acquisition";
    // Stops the test on a wrong count, because the loop below indexes the variants by the number
    // of entries written.
    ASSERT_EQ(b.variant_count, c.entries.size()) << c.name;
    for (uint32_t i = 0; i < c.entries.size(); ++i) {
      const BodyVariant& v = Variant(header, i);
      EXPECT_EQ(v.actor_count, c.entries[i].actors.size()) << c.name << " " << i;
      EXPECT_EQ(v.shape_count, c.entries[i].shapes.size()) << c.name << " " << i;
      EXPECT_EQ(v.joint_count, c.entries[i].joints.size()) << c.name << " " << i;
      EXPECT_EQ(v.last_built, 0u);
    }
  }
}

TEST_F(EntryArrayLoadTest, ItemsAreReadFieldByFieldIntoTheInMemoryOrder) {
  tools::EntryArrayDesc d;
  tools::ShapeItemDesc shape;
  shape.bytes = {2, 0x6E, 9, 0};
  shape.words = {0x01020304, 0xFFFFFFFF};
  d.entries.push_back({0xFF, {Actor(0x10)}, {shape}, {Joint()}, {}, {}, {}});
  const uint32_t header = Load(d);
  ASSERT_NE(header, 0u);
  const BodyVariant& v = Variant(header, 0);
  EXPECT_EQ(v.flags, 0x01) << "only bit 0 of the stored flags";

  const ActorDescriptor& a = At<ActorDescriptor>(v.actor_entries);
  EXPECT_EQ(a.flags, 0x10);
  // The sixth byte, 0x10 + 5. The halves below are the first and the fifth of the five.
  EXPECT_EQ(a.angular_damping, 0x15);
  EXPECT_EQ(a.setting6.bits, 0x1110);
  EXPECT_EQ(a.setting14.bits, 0x5510);

  const ShapeDescriptorEntry& s = At<ShapeDescriptorEntry>(v.shape_entries);
  EXPECT_EQ(s.flags, 0x6E) << "stored bytes replace the defaults";
  EXPECT_EQ(s.argument, 9);
  EXPECT_EQ(s.reference, 0x01020304u);
  EXPECT_EQ(At<uint8_t>(v.shape_entries + 4), 0x01) << "big-endian in guest memory";

  const JointDescriptor& j = At<JointDescriptor>(v.joint_entries);
  EXPECT_EQ(j.kind, 6);
  EXPECT_EQ(j.node, 3);
  EXPECT_EQ(j.vector_a[0], 0xA000);
  // The six halves fill two vectors of three, so the last of them, 0xA005, ends the second vector.
  EXPECT_EQ(j.vector_b[2], 0xA005);
  EXPECT_EQ(At<be<uint32_t>>(v.joint_entries + offsetof(JointDescriptor, frame)), 0x3F800000u);
  // Word 14, the last of the fifteen, lies 8 bytes into block, so block starts at word 12. Reading
  // the raw word compares exact bits instead of float values.
  EXPECT_EQ(At<be<uint32_t>>(v.joint_entries + offsetof(JointDescriptor, block) + 8), 0x3F80000Eu);
  EXPECT_EQ(j.gated_a, 0xB001);
  EXPECT_EQ(j.gated_b, 0xB002);
  EXPECT_EQ(At<be<uint32_t>>(v.joint_entries + offsetof(JointDescriptor, vector_set_a) + 8), 0xC0000003u);
  EXPECT_EQ(j.gated_c, 0xD001);
  EXPECT_EQ(j.value_f, 0xD004);
}

TEST_F(EntryArrayLoadTest, CountsPastTheBlockAreRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    tools::EntryArrayDesc desc;
  };
  tools::EntryArrayDesc entries_past;
  entries_past.entries = {{}};
  // The stored count says 2 while the data of only one entry follows.
  entries_past.entry_count = 2;
  tools::EntryArrayDesc joints_past;
  joints_past.entries = {{0, {}, {}, {Joint()}, {}, {}, uint8_t(255)}};
  tools::EntryArrayDesc actors_past;
  actors_past.entries = {{0, {Actor(1)}, {}, {}, uint8_t(2), {}, {}}};
  tools::EntryArrayDesc cut_head;
  cut_head.entry_count = 1;
  const Case cases[] = {
      {"an entry count past the data", entries_past},
      {"255 joints over one", joints_past},
      {"an actor count one past", actors_past},
      {"an entry without its head", cut_head},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_TRUE(OpenWith(kEntryArrayKind, TARN_GUEST_ADDRESS(EntryArrayLoad), tools::WriteEntryArray(c.desc))) << c.name;
    // Taken after the record is opened, so that only what the refused load itself allocates could
    // change the number.
    const uint32_t used = UsedBytes();
    EXPECT_EQ(Acquire(), 0u) << c.name;
    EXPECT_EQ(UsedBytes(), used) << c.name << ": nothing stays in the heap";
  }
}

}  // namespace
}  // namespace tarn::objects
