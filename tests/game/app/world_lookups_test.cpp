// The world lookups: the record a thread works on (live or the arena copy), whether the current
// world still refers to a record, and the resize of a 16-bit vector, also on a failing heap.
#include "game/app/world_lookups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "game/app/world_record.h"
#include "game/characters/object_sets.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/thread_local_storage.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using orvix::be;
using Bits = objects::ObjectTypeBits;

// Builds a current world by hand, with lists, reference tables and character slots laid out word
// by word in guest memory, because the lookups walk these raw layouts. Each helper returns the
// guest address of what it made, ready to be stored in the next record.
class WorldLookupsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // The global has to be in committed memory before the world's address is stored in it.
    CommitOrFail(kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    world_ = NewZeroed(sizeof(WorldRecord));
    *kCurrentWorld = world_;
  }
  void TearDown() override {
    *kCurrentWorld = 0;
    *render::g_render_frame_arena = 0;
    GameHeapTest::TearDown();
  }
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t at = core::NewLocked(size);
    EXPECT_NE(at, 0u);
    std::memset(memory().At<uint8_t>(at), 0, size);
    return at;
  }
  // Allocates one word more than given, so two words take 12 bytes and the last stays 0. The extra
  // word also keeps the size above zero for an empty list.
  uint32_t NewWords(std::initializer_list<uint32_t> words) {
    const uint32_t at = NewZeroed(uint32_t(4 * words.size() + 4));
    uint32_t i = 0;
    for (uint32_t w : words) At<be<uint32_t>>(at + 4 * i++) = w;
    return at;
  }
  WorldRecord& World() { return At<WorldRecord>(world_); }
  // An object of the type whose definition holder's ninth and tenth words are given.
  uint32_t Object(uint32_t type, uint32_t ninth, uint32_t tenth) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    const uint32_t holder = NewZeroed(sizeof(objects::ObjectExtension));
    // These two fields are the ninth and tenth words the case names speak of: a direct reference
    // and the address of a reference table.
    At<objects::ObjectExtension>(holder).counted_record = ninth;
    At<objects::ObjectExtension>(holder).child_table = tenth;
    At<objects::GameObject>(object).type = type;
    At<objects::GameObject>(object).ext = holder;
    return object;
  }
  // A reference table of header_count header words and the entries.
  uint32_t Table(uint16_t header_count, const std::vector<uint32_t>& headers, const std::vector<uint32_t>& entries) {
    // The layout is 8 bytes of head, then the header words, then the entries. With two headers and
    // two entries, the headers lie at 8 and 12 and the entries at 16 and 20.
    const uint32_t table = NewZeroed(uint32_t(sizeof(ReferenceTable) + 4 * (header_count + entries.size())));
    At<ReferenceTable>(table).header_count = header_count;
    // The entry count is a single byte, so a table made here can describe at most 255 entries.
    At<ReferenceTable>(table).entry_count = uint8_t(entries.size());
    for (size_t i = 0; i < headers.size(); ++i) At<be<uint32_t>>(table + 8 + uint32_t(4 * i)) = headers[i];
    for (size_t i = 0; i < entries.size(); ++i) {
      At<be<uint32_t>>(table + 8 + 4 * header_count + uint32_t(4 * i)) = entries[i];
    }
    return table;
  }
  void SetSlot(uint32_t slot, const std::vector<uint32_t>& members) {
    // ObjectSetBytes(0) gives the fixed part of the set, to which each member adds one word.
    const uint32_t group = NewZeroed(uint32_t(characters::ObjectSetBytes(0) + 4 * members.size()));
    At<characters::ObjectSet>(group).entry_count = uint16_t(members.size());
    for (uint32_t i = 0; i < members.size(); ++i) At<be<uint32_t>>(characters::ObjectSetHeldAddress(group, i)) = members[i];
    World().character_slots[slot] = group;
  }

  uint32_t world_ = 0;
};

// The value in the thread's slot picks the world: 0 gives the live one, 1 the arena copy. The
// copy's address is the arena page plus the low 20 bits of the reference, so 0x50000000 and 0x1230
// give 0x50001230.
TEST_F(WorldLookupsTest, AThreadWithoutTheArenaSlotGetsTheLiveWorld) {
  EXPECT_EQ(CurrentWorld(), world_) << "no arena";
  // Static, so that repeated runs in one process share one slot and do not take a new one each
  // time.
  static const uint32_t slot = orvix::console::KeTlsAlloc();
  ASSERT_NE(slot, orvix::console::kTlsOutOfIndexes);
  const uint32_t arena = NewZeroed(sizeof(render::RenderFrameArena));
  render::RenderFrameArena& a = At<render::RenderFrameArena>(arena);
  a.page = 0x50000000;
  a.generation = 0x00300000;
  a.thread_slot = slot;
  *render::g_render_frame_arena = arena;
  *render::g_world_copy_reference = 0x00300000 | 0x1230;
  // Arena and copy both exist by now, so only the slot value can lead to the live world.
  orvix::console::KeTlsSetValue(slot, 0);
  EXPECT_EQ(CurrentWorld(), world_) << "slot value 0: the live world even when a copy exists";

  orvix::console::KeTlsSetValue(slot, 1);
  // The count, not the log: the log keeps one break in many once others ran in this process.
  const uint64_t breaks = orvix::console::GuestDebugBreakCount();
  EXPECT_EQ(CurrentWorld(), 0x50001230u) << "the copy in the arena";
  EXPECT_EQ(orvix::console::GuestDebugBreakCount(), breaks);
  *render::g_world_copy_reference = 0x00200000 | 0x1230;
  // Generation 0x00200000 differs from the arena's 0x00300000. This costs one debug break but does
  // not change the address.
  EXPECT_EQ(CurrentWorld(), 0x50001230u) << "a stale copy still resolves";
  EXPECT_EQ(orvix::console::GuestDebugBreakCount(), breaks + 1) << "after a debug break";
  *render::g_world_copy_reference = 0x80000000u | 0x00300000 | 0xFFFFF;
  // All 20 offset bits are set and the generation matches; bit 31 must not leak into the result.
  EXPECT_EQ(CurrentWorld(), 0x500FFFFFu) << "bit 31 is neither tag nor offset";
  // The slot outlives this test, and a value left at 1 would send later lookups on this thread to
  // the copy.
  orvix::console::KeTlsSetValue(slot, 0);
}

// Two places can refer to a record: the area list, and the objects in the character slots. For
// such an object the type word decides whether its holder's ninth word or its reference table is
// searched, not both.
TEST_F(WorldLookupsTest, WhatTheWorldRefersTo) {
  const uint32_t r = NewZeroed(16);
  const uint32_t other = NewZeroed(16);
  struct Case {
    const char* name;
    std::vector<uint32_t> area;  // entries of the area-object list
    std::vector<uint32_t> members;  // members of character slot 5
    uint8_t refers;
  };
  // With kExtension alone the ninth word counts; with kChildTable as well, the table's entries
  // take its place.
  const uint32_t single = Bits::kExtension;
  const uint32_t tabled = Bits::kExtension | Bits::kChildTable;
  const std::vector<Case> cases = {
      {"an area entry", {other, r}, {}, 1},
      {"a tagged area entry never matches", {r | kWorldListTag}, {}, 0},
      {"a holder's ninth word", {}, {0, Object(single, r, 0)}, 1},
      {"an object without 0x100 is not looked into", {}, {Object(0, r, Table(0, {}, {r}))}, 0},
      {"a table entry", {}, {Object(tabled, r, Table(2, {r, r}, {other, r}))}, 1},
      {"header words are no entries", {}, {Object(tabled, 0, Table(2, {r, r}, {other}))}, 0},
      {"with a table the ninth word is not read", {}, {Object(tabled, r, Table(0, {}, {}))}, 0},
      {"no table", {}, {Object(tabled, 0, 0)}, 0},
      {"nothing refers", {other}, {Object(single, other, 0)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the area list and all character slots, so a reference from an earlier case cannot
    // answer for this one.
    World() = WorldRecord{};
    if (!c.area.empty()) {
      World().area_list.data = NewZeroed(uint32_t(4 * c.area.size()));
      for (size_t i = 0; i < c.area.size(); ++i) At<be<uint32_t>>(World().area_list.data + uint32_t(4 * i)) = c.area[i];
      World().area_list.count = uint32_t(c.area.size());
      // The capacity has to be set too: the lookup reads no further than it, and 0 would hide the
      // entries.
      World().area_list.capacity = uint32_t(c.area.size());
    }
    // Slot 5 lies away from the start, so the search must go past empty slots to reach it.
    if (!c.members.empty()) SetSlot(5, c.members);
    // The first argument is no world at all, yet the answers are right: the lookup works from
    // kCurrentWorld. The last check shows the reverse, a valid world passed in with no current
    // one.
    EXPECT_EQ(WorldReferencesObject(0xDEAD0000, r), c.refers);
  }
  // The match is at index 1. With count 2 but capacity 1, only index 0 may be read, and that holds
  // other.
  World() = WorldRecord{};
  World().area_list.data = NewWords({other, r});
  World().area_list.count = 2;
  World().area_list.capacity = 1;
  EXPECT_EQ(WorldReferencesObject(0, r), 0) << "a count past the capacity is held to it";
  *kCurrentWorld = 0;
  EXPECT_EQ(WorldReferencesObject(world_, r), 0) << "no current world";
}

// One vector goes through growing, shrinking and two refused sizes. A refusal must leave data,
// capacity and count as they were.
TEST_F(WorldLookupsTest, SettingACapacityHoldsTheCountToIt) {
  const uint32_t vector = NewZeroed(sizeof(U16Vector));
  U16Vector& v = At<U16Vector>(vector);
  ASSERT_TRUE(U16VectorSetCapacity(vector, 10));
  ASSERT_NE(v.data, 0u);
  // Element i holds 100 + i, so a misplaced copy shows up as a wrong number.
  for (uint16_t i = 0; i < 10; ++i) At<be<uint16_t>>(v.data + 2 * i) = uint16_t(100 + i);
  v.count = 10;
  ASSERT_TRUE(U16VectorSetCapacity(vector, 400));
  EXPECT_EQ(v.capacity, 400u);
  EXPECT_EQ(v.count, 10u) << "growing keeps the count";
  for (uint16_t i = 0; i < 10; ++i) EXPECT_EQ(At<be<uint16_t>>(v.data + 2 * i), 100 + i);
  ASSERT_TRUE(U16VectorSetCapacity(vector, 4));
  EXPECT_EQ(v.capacity, 4u);
  EXPECT_EQ(v.count, 4u) << "shrinking below the count clamps it";
  // Byte offset 6 is index 3, the last element left after the clamp to 4.
  EXPECT_EQ(At<be<uint16_t>>(v.data + 6), 103);

  const uint32_t data = v.data;
  orvix::test::LogCapture log;
  // Two bytes for each of 0x80000000 elements make 2^32, which wraps to 0 in 32 bits. Unless
  // refused, it would pass as a tiny allocation.
  EXPECT_FALSE(U16VectorSetCapacity(vector, 0x80000000u)) << "2^32 bytes";
  EXPECT_EQ(v.data, data);
  EXPECT_EQ(v.capacity, 4u);
  EXPECT_EQ(v.count, 4u);
  std::vector<uint32_t> filler;
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Large blocks use up the heap quickly, then 64-byte blocks fill the gaps they leave, until even
  // that small a request fails.
  for (uint32_t block; (block = core::NewLocked(0x10000)) != 0;) filler.push_back(block);
  for (uint32_t block; (block = core::NewLocked(64)) != 0;) filler.push_back(block);
  // 0x100000 elements need 2 MiB, far more than the filled heap can give. From here on the checks
  // are EXPECTs, so a failure cannot skip the unblocking at the end.
  EXPECT_FALSE(U16VectorSetCapacity(vector, 0x100000));
  EXPECT_EQ(v.data, data) << "a failing heap keeps the old storage";
  EXPECT_EQ(v.capacity, 4u);
  EXPECT_EQ(At<be<uint16_t>>(v.data + 6), 103);
  // One message for the overflowing size and one for the exhausted heap.
  EXPECT_EQ(log.Count("no room"), 2u);
  UnblockFreeSpace();
}

}  // namespace
}  // namespace tarn::app
