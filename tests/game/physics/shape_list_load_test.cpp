// Collision shape lists (kind 0x0C6D) written by the level-record writer and built through the
// registry: the list's counts and slots, each entry's fields with its volume twice (current and
// initial), the counts that the list and its holders keep, the release that gives it all back, and
// refusals of slots that run past the block or carry a damaged marker.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bridge/guest_function.h"
#include "game/physics/entry_load_0c6d.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "tests/game/objects/registered_record_fixture.h"
#include "tests/game/physics/fuzz/shape_list_load_input.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/heap_walker.h"
#include "tools/level_records/param_record_writer.h"

namespace tarn::physics {
namespace {

using orvix::be;

class ShapeListLoadTest : public test::RegisteredRecordTest {
 protected:
  // Writes the described list, opens it as a record of this kind with pad extra bytes behind it,
  // and acquires it. Returns 0 both when opening fails and when the loader refuses the data, so
  // callers check for 0 before reading.
  uint32_t Load(const tools::ShapeListDesc& d, uint32_t pad = 0) {
    if (!OpenWith(kEntry0C6DKind, TARN_GUEST_ADDRESS(EntryLoad0C6D), tools::WriteShapeList(d), pad)) return 0;
    return Acquire();
  }
  const ShapeList& List(uint32_t list) { return At<ShapeList>(list); }
  const ShapeEntry& Entry(uint32_t entry) { return At<ShapeEntry>(entry); }
  float Volume(uint32_t entry, uint32_t word) { return At<be<float>>(entry + kShapeVolumeOffset + 4 * word); }
  float Initial(uint32_t entry, uint32_t word) { return At<be<float>>(entry + kShapeVolumeInitialOffset + 4 * word); }
  // A payload counts as freed in three ways: the walk has no block for it, the block is not in
  // use, or it is marked fast, even with in_use still set. The heap's invariants are checked on
  // the same walk, so damage shows up here too.
  bool Freed(uint32_t payload) {
    test::HeapWalk walk;
    EXPECT_TRUE(test::CheckHeapInvariants(&walk));
    const test::WalkedBlock* block = walk.Find(core::BlockOfPayload(payload));
    return block == nullptr || !block->in_use || block->fast;
  }
};

tools::ShapeListEntryDesc Sphere() {
  tools::ShapeListEntryDesc e;
  // The per-instance flag decides what ShapeListInstance does with this entry: it is cloned, while
  // a box entry beside it is shared.
  e.flags = ShapeEntryFlags::kNodeAttached | ShapeEntryFlags::kPerInstance;
  e.kind = ShapeEntryKind::kSphere;
  e.variant = 2;
  e.node = 3;
  e.node2 = 4;
  e.mass = 0x4000;     // 2.0
  e.density = 0x3800;  // 0.5
  for (uint16_t i = 0; i < 8; ++i) e.ids[i] = uint16_t(0x100 + i);
  e.volume[0] = 1.0f;
  e.volume[1] = 2.0f;
  e.volume[2] = 3.0f;
  e.volume[3] = 0.75f;
  return e;
}

TEST_F(ShapeListLoadTest, SlotsAndEntriesAreReadIntoTheListAndItsRecords) {
  tools::ShapeListDesc d;
  d.slots = {tools::BoxShapeEntry({-1, -2, -3}, {1, 2, 3}), std::nullopt, Sphere()};
  // 0x13 is binary 10011: 2 in the bits above the low three, and 3 in those three. The loader
  // stores the byte as it is and still fills all three slots.
  d.packed_count = 0x13;  // two slots copied, and bits 0-2 carried
  const uint32_t list = Load(d, 7);
  ASSERT_NE(list, 0u);
  // Two count bytes, one marker byte for each of the three slots, and two stored entries; the
  // empty slot costs its marker alone.
  EXPECT_EQ(BytesRead(), 2u + 3 + 2 * kStoredShapeEntryBytes) << "the pad bytes after the list are not read";
  const ShapeList& l = List(list);
  EXPECT_EQ(uint16_t(l.reference_count), 1u) << "the test's acquisition";
  EXPECT_EQ(l.entry_count, 3);
  EXPECT_EQ(l.packed_count, 0x13);
  EXPECT_EQ(uint32_t(l.next_list), 0u);
  EXPECT_EQ(ShapeListEntry(list, 1), 0u) << "the empty slot";

  const uint32_t box = ShapeListEntry(list, 0);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(uint16_t(Entry(box).reference_count), 1u) << "held by its list";
  EXPECT_EQ(Entry(box).kind, ShapeEntryKind::kBoxCorners);
  EXPECT_EQ(Entry(box).variant, kShapeEntryNoVariant);
  EXPECT_EQ(uint16_t(Entry(box).ids[7]), kShapeEntryNoId);
  for (uint32_t w = 0; w < 6; ++w) {
    // Words 0 to 2 give -1, -2, -3 and words 3 to 5 give 1, 2, 3; for w = 4, 4 % 3 + 1 = 2 with a
    // plus sign.
    const float expected = (w < 3 ? -1.0f : 1.0f) * float(w % 3 + 1);
    EXPECT_EQ(Volume(box, w), expected) << w;
    EXPECT_EQ(Initial(box, w), expected) << "the initial copy " << w;
  }
  math::Aabb bounds{};
  const math::Vec3 at{10, 0, 0};
  ShapeKindBounds(box, &bounds, &at);
  EXPECT_FLOAT_EQ(float(bounds.min.x), 9.0f) << "the volume reads as a box";
  EXPECT_FLOAT_EQ(float(bounds.max.z), 3.0f);

  const uint32_t sphere = ShapeListEntry(list, 2);
  ASSERT_NE(sphere, 0u);
  const ShapeEntry& e = Entry(sphere);
  EXPECT_EQ(uint16_t(e.flags), ShapeEntryFlags::kNodeAttached | ShapeEntryFlags::kPerInstance);
  EXPECT_EQ(e.kind, ShapeEntryKind::kSphere);
  EXPECT_EQ(e.variant, 2);
  EXPECT_EQ(e.node, 3);
  EXPECT_EQ(e.node2, 4);
  EXPECT_EQ(uint32_t(e.word), 0u);
  EXPECT_EQ(uint16_t(e.mass), 0x4000);
  EXPECT_EQ(uint16_t(e.density), 0x3800);
  EXPECT_EQ(uint16_t(e.ids[0]), 0x100);
  EXPECT_EQ(uint16_t(e.ids[7]), 0x107);
  EXPECT_EQ(Volume(sphere, 3), 0.75f);
  EXPECT_EQ(Initial(sphere, 3), 0.75f);
}

// A list's last holder gives back the list, its array and its entries; an entry another list
// shares stays for that list.
TEST_F(ShapeListLoadTest, TheLastReleaseGivesTheListAndItsEntriesBack) {
  tools::ShapeListDesc d;
  d.slots = {tools::BoxShapeEntry({0, 0, 0}, {1, 1, 1}), Sphere()};
  const uint32_t list = Load(d);
  ASSERT_NE(list, 0u);
  // An instance shares the box and owns a copy of the per-instance sphere.
  const uint32_t instance = ShapeListInstance(list);
  ASSERT_NE(instance, 0u);
  ASSERT_NE(instance, list);
  // ShapeListInstance hands the new list out with a count of 0. Setting 1 makes the test its
  // holder, so that the release at the end is the last one.
  At<be<uint16_t>>(instance) = 1;
  const uint32_t box = ShapeListEntry(list, 0), sphere = ShapeListEntry(list, 1);
  const uint32_t copy = ShapeListEntry(instance, 1), entries = List(list).entries;
  ASSERT_NE(copy, sphere);
  EXPECT_EQ(uint16_t(Entry(box).reference_count), 2u);
  ShapeListRelease(list);
  // The sphere goes with its list, since the instance holds a clone and added nothing to the
  // sphere's count.
  for (const uint32_t block : {list, entries, sphere}) EXPECT_TRUE(Freed(block)) << std::hex << block;
  EXPECT_FALSE(Freed(box)) << "the instance still holds the box";
  EXPECT_EQ(uint16_t(Entry(box).reference_count), 1u);
  ShapeListRelease(instance);
  for (const uint32_t block : {instance, box, copy}) EXPECT_TRUE(Freed(block)) << std::hex << block;
}

TEST_F(ShapeListLoadTest, AnEmptyListHasItsArrayAndNoSlots) {
  const uint32_t list = Load(tools::ShapeListDesc{});
  ASSERT_NE(list, 0u);
  EXPECT_EQ(List(list).entry_count, 0);
  EXPECT_NE(uint32_t(List(list).entries), 0u);
  uint32_t out = 1;
  EXPECT_EQ(ShapeListNextEntry(list, &out, 255), kShapeListNoEntry);
  EXPECT_EQ(out, 0u);
}

TEST_F(ShapeListLoadTest, DamagedListsAreRefusedBeforeAnythingIsKept) {
  struct Case {
    const char* name;
    tools::ShapeListDesc desc;
    uint32_t cut;  // bytes taken off the written block's end
  };
  tools::ShapeListDesc more_slots;
  more_slots.slots = {Sphere()};
  // Overrides the written slot count: the block announces two slots and carries one, so reading
  // the second would run off its end.
  more_slots.slot_count = 2;
  tools::ShapeListDesc marker;
  marker.slots = {Sphere()};
  marker.marker = 2;
  tools::ShapeListDesc cut;
  cut.slots = {Sphere(), Sphere()};
  const Case cases[] = {
      {"more slots than the block holds", more_slots, 0},
      {"a marker that is neither 0 nor 1", marker, 0},
      {"an entry cut short", cut, 1},
      {"no packed count", tools::ShapeListDesc{}, 1},
  };
  for (const Case& c : cases) {
    // Starts each case on a new fixture, so that the record and heap use of the case before don't
    // enter into the byte counts.
    TearDown();
    SetUp();
    tools::MaterialStream s = tools::WriteShapeList(c.desc);
    // An empty list is two count bytes; taking one off leaves the slot count without the packed
    // count.
    s.bytes.resize(s.bytes.size() - c.cut);
    ASSERT_TRUE(OpenWith(kEntry0C6DKind, TARN_GUEST_ADDRESS(EntryLoad0C6D), s)) << c.name;
    const uint32_t before = UsedBytes();
    EXPECT_EQ(Acquire(), 0u) << c.name;
    // Usage may end up lower than before the acquisition but not higher: whatever was allocated
    // for the list before the damage was met has to be given back.
    EXPECT_LE(UsedBytes(), before) << c.name << ": nothing kept";
  }
}

TEST(ShapeListLoadFuzzTest, SeedsLoadAndTheirCutsAreRefusedOrRead) {
  // A result below 3 fails, so a run that comes back with 0 can't pass.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("shape_list_load_fuzz", 64, 5, test::ShapeListLoadInputRun), 3u);
}

}  // namespace
}  // namespace tarn::physics
