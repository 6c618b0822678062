// A current world record in the game heap with growable lists, objects of given type words with
// the records the list routines read (class record with its group byte, physics representation,
// character links, light), and readers of the lists' entries.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/objects/character_record.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::app::test {

using Words = std::vector<uint32_t>;
using Bits = objects::ObjectTypeBits;

// Written to each list that AllLists() returns. A zeroed world record has a growth of 0, and a
// full list whose factor does not enlarge it refuses the next entry, as the registration test with
// 1.0 shows.
inline constexpr float kListGrowth = 2.0f;

// SetUp builds one zeroed world in the game heap and makes it the current world. Tests then create
// objects, push entries into its lists and read them back. Handles are guest addresses (uint32_t),
// turned into references by At<>, so a helper's result can be stored in another record as it is.
class WorldListTest : public tarn::test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // The global behind kCurrentWorld needs committed memory before it is written below. The mask
    // rounds its address down to a 64 KiB boundary: an address ending in 5678 commits from the one
    // ending in 0000.
    CommitOrFail(kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    world_ = NewZeroed(sizeof(WorldRecord));
    for (WorldListRecord* list : AllLists()) list->growth = kListGrowth;
    // The per-kind refill reads the list named here; outside explicit registration that is the
    // active list, the state WorldRestoreMainObjectSet returns to.
    W().source_pair_list = List(offsetof(WorldRecord, active_list));
    *kCurrentWorld = world_;
  }
  // The global is cleared before the heap that holds the world is torn down, so it does not keep a
  // dangling address.
  void TearDown() override {
    *kCurrentWorld = 0;
    GameHeapTest::TearDown();
  }

  // EXPECT is used because a gtest ASSERT cannot return from a function with a result. A failed
  // allocation gives 0 and skips the clearing.
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  WorldRecord& W() { return At<WorldRecord>(world_); }
  uint32_t List(size_t offset) { return world_ + uint32_t(offset); }
  uint32_t Registration() { return List(offsetof(WorldRecord, registration_list)); }
  uint32_t Active() { return List(offsetof(WorldRecord, active_list)); }
  uint32_t Placed() { return List(offsetof(WorldRecord, placed_list)); }
  uint32_t Shown() { return List(offsetof(WorldRecord, shown_list)); }
  // The band index is not checked; callers stay below kWorldBandCount.
  uint32_t Band(uint32_t band) {
    return List(offsetof(WorldRecord, activity_bands) + band * sizeof(WorldListRecord));
  }
  uint32_t Kind(uint32_t k) { return WorldKindListAddress(world_, k); }
  WorldListRecord& Record(uint32_t list) { return At<WorldListRecord>(list); }

  // The pointers lead into the world record itself, so writes through them change the lists. A
  // list left out here gets no growth factor in SetUp.
  std::vector<WorldListRecord*> AllLists() {
    WorldRecord& w = W();
    std::vector<WorldListRecord*> lists = {&w.registration_list, &w.placed_list, &w.active_list, &w.shown_list};
    for (WorldListRecord& band : w.activity_bands) lists.push_back(&band);
    for (WorldListRecord& kind : w.kind_lists) lists.push_back(&kind);
    return lists;
  }

  // An object of the type word; with kComponentSet a class record of the group byte.
  uint32_t NewObject(uint32_t type, uint8_t group = 0) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    Obj(object).type = type;
    if (type & Bits::kComponentSet) SetGroup(object, group);
    return object;
  }
  objects::GameObject& Obj(uint32_t object) { return At<objects::GameObject>(object); }
  // Creates the holder on first use. A test that needs an object without one must not call this,
  // not even to read.
  objects::ObjectExtension& Holder(uint32_t object) {
    if (Obj(object).ext == 0) Obj(object).ext = NewZeroed(sizeof(objects::ObjectExtension));
    return At<objects::ObjectExtension>(Obj(object).ext);
  }
  void SetGroup(uint32_t object, uint8_t group) {
    const uint32_t record = NewZeroed(script::kComponentSetHeader);
    At<script::ComponentSet>(record).group = group;
    Holder(object).component_set = record;
  }
  // A physics representation whose first byte is busy.
  void SetPhysics(uint32_t object, uint8_t busy) {
    Obj(object).physics = NewZeroed(sizeof(objects::LinkedRecordHead));
    At<objects::LinkedRecordHead>(Obj(object).physics).busy = busy;
  }
  // Each second link is the first plus one: first 4 and second 9 give {4, 5} and {9, 10}. The cast
  // wraps 0xFFFF to 0.
  objects::CharacterLinkSlots& SetCharacterLinks(uint32_t object, uint16_t first, uint16_t second, uint8_t flags) {
    Obj(object).anim = NewZeroed(sizeof(objects::CharacterLinkSlots));
    objects::CharacterLinkSlots& r = At<objects::CharacterLinkSlots>(Obj(object).anim);
    r.links[0] = first;
    r.links[1] = uint16_t(first + 1);
    r.second_links[0] = second;
    r.second_links[1] = uint16_t(second + 1);
    r.flags = flags;
    return r;
  }

  // A failed ASSERT leaves only this helper; the test records the failure and runs on.
  void PushPair(uint32_t list, uint32_t object, uint32_t type) { ASSERT_TRUE(GrowVectorPushPair(list, object, type)); }
  void PushWord(uint32_t list, uint32_t word) { ASSERT_TRUE(GrowVectorPush(list, word)); }
  // A pair entry whose object word is tagged.
  void PushTagged(uint32_t list, uint32_t object, uint32_t type) { PushPair(list, object | kWorldListTag, type); }

  // The first words of a list's count entries, tagged ones included.
  Words Entries(uint32_t list, uint32_t entry_size) {
    // The stride must fit the list: kPairEntry for pair lists, kWordEntry for word lists. With the
    // wrong one, type words would be read as objects.
    Words words;
    const WorldListRecord& l = Record(list);
    for (uint32_t i = 0; i < l.count; ++i) words.push_back(At<orvix::be<uint32_t>>(l.data + i * entry_size));
    return words;
  }
  Words KindEntries(uint32_t k) { return Entries(Kind(k), kWordEntry); }
  // Every per-kind list's entries, by index.
  std::vector<Words> AllKinds() {
    std::vector<Words> kinds;
    for (uint32_t k = 0; k < kWorldKindListCount; ++k) kinds.push_back(KindEntries(k));
    return kinds;
  }
  // Copies the world record alone: counts, data addresses and modes. Changes in the lists' entry
  // storage or in the objects do not show.
  std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> bytes(sizeof(WorldRecord));
    std::memcpy(bytes.data(), &W(), bytes.size());
    return bytes;
  }

  uint32_t world_ = 0;
};

}  // namespace tarn::app::test
