// The texture slot table: allocation by the bitmap (a full table answers "unbound"), the five
// lists, acquiring an entry by key, unbinding and resolving a binding, and the collector's mark.
#include "game/render/texture_slot.h"

#include <gtest/gtest.h>

#include "game/core/heap_collector.h"
#include "game/render/resources/texture_slot_links.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/texture_residency.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

// List() gives the guest address of one of the record's lists, as the link and unlink calls want
// it, and L() views the same list as a structure.
class TextureSlotTest : public test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    residency_ = NewSlots();
  }
  TextureSlotTable& T() { return SlotTable(); }
  TextureResidency& R() { return At<TextureResidency>(residency_); }
  uint32_t List(uint32_t id) { return ResidencyList(residency_, id); }
  TextureSlotList& L(uint32_t id) { return At<TextureSlotList>(List(id)); }
  // A binding chained to entry, as the loader binds one.
  uint32_t Bind(uint16_t entry, uint32_t own = 0) {
    const uint32_t binding = Zeroed(sizeof(TextureSlot));
    TextureSlot& b = At<TextureSlot>(binding);
    b.own = own;
    b.entry_index = entry;
    // The old head is stored in the new binding before the binding becomes the head; the other way
    // round the rest of the chain would be lost.
    b.next = uint32_t(SlotEntry(entry).bindings);
    SlotEntry(entry).bindings = binding;
    // Each binding in the chain stands for one use, the count that unbinding takes down again.
    SlotEntry(entry).use_count = uint16_t(SlotEntry(entry).use_count + 1);
    return binding;
  }
  uint32_t residency_ = 0;
};

TEST_F(TextureSlotTest, AllocationTakesTheLowestFreeEntryAndTheHighWaterMarkNeverDrops) {
  // Entries 0 to 63 are filled first, so the next two calls have to search on past a stretch of
  // the bitmap that is wholly in use.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(TextureSlotEntryAlloc(), i);
  EXPECT_EQ(TextureSlotEntryAlloc(), 64);
  EXPECT_EQ(TextureSlotEntryAlloc(), 65);
  TextureSlotEntryFree(64);
  // 66 entries were taken and one was given back: 65 are in use, while the mark stays at the 66
  // reached before.
  EXPECT_EQ(T().used_count, 65u);
  EXPECT_EQ(T().high_water, 66u);
  EXPECT_EQ(TextureSlotEntryAlloc(), 64) << "entries 0 to 63 and 65 are in use";
  const TextureSlotEntry& e = SlotEntry(64);
  // An entry that is used again must carry nothing over from its earlier use: no key, no
  // neighbours and no list.
  EXPECT_EQ(e.key, kTextureSlotNoKey);
  EXPECT_EQ(e.previous, kNoTextureSlotEntry);
  EXPECT_EQ(e.next, kNoTextureSlotEntry);
  EXPECT_EQ(e.list_id, kTextureSlotNoList);
  for (uint16_t i = 0; i < 66; ++i) TextureSlotEntryFree(i);
  EXPECT_EQ(T().used_count, 0u);
  EXPECT_EQ(T().high_water, 66u);
}

TEST_F(TextureSlotTest, AFullTableAnswersUnboundAndAcquirePassesItOn) {
  for (uint32_t i = 0; i < kTextureSlotEntryCount; ++i) ASSERT_EQ(TextureSlotEntryAlloc(), i);
  orvix::test::LogCapture log;
  EXPECT_EQ(TextureSlotEntryAlloc(), kNoTextureSlotEntry);
  EXPECT_EQ(TextureSlotEntryAcquire(residency_, 0x77), kNoTextureSlotEntry);
  // One line comes from the direct call and one from the acquire, which allocates through the same
  // function.
  EXPECT_EQ(log.Count("all 2048 entries are in use"), 2u);
  EXPECT_EQ(T().used_count, kTextureSlotEntryCount);
  EXPECT_EQ(L(kSlotListIdle).count, 0u) << "nothing was linked";
  // An unbound binding resolves as one without an entry.
  R().slot_switch = 1;
  const uint32_t fallback = NewTexture(1);
  const uint32_t binding = Zeroed(sizeof(TextureSlot));
  // The unbound mark must be tested before the index is used, as it names no entry; the binding
  // then takes its fallback.
  At<TextureSlot>(binding).entry_index = kNoTextureSlotEntry;
  At<TextureSlot>(binding).fallback = fallback;
  ResolveBoundTexture(binding);
  EXPECT_EQ(uint32_t(At<TextureSlot>(binding).resolved), fallback);
}

TEST_F(TextureSlotTest, ListsLinkAtTheHeadAndUnlinkAnywhere) {
  const uint16_t a = TextureSlotEntryAlloc(), b = TextureSlotEntryAlloc(), c = TextureSlotEntryAlloc();
  // In a list of one, the entry is head and tail at once.
  TextureSlotListLink(List(0), a);
  EXPECT_EQ(L(0).head, a);
  EXPECT_EQ(L(0).tail, a);
  EXPECT_EQ(L(0).count, 1u);
  TextureSlotListLink(List(0), b);
  EXPECT_EQ(L(0).head, b);
  EXPECT_EQ(SlotEntry(a).previous, b);
  TextureSlotListLink(List(0), b);
  EXPECT_EQ(L(0).count, 2u) << "an entry already carrying the list's id stays as it is";
  TextureSlotListLink(List(0), c);  // c b a
  // Unlinking returns the entry that followed the removed one, so a walk can go on from there: c
  // gives b, and the tail a gives the mark for none.
  EXPECT_EQ(TextureSlotListUnlink(List(0), c), b);
  EXPECT_EQ(L(0).head, b);
  EXPECT_EQ(TextureSlotListUnlink(List(0), a), kNoTextureSlotEntry);
  // With the tail gone, the entry before it takes its place; here b becomes head and tail.
  EXPECT_EQ(L(0).tail, b);
  EXPECT_EQ(TextureSlotListUnlink(List(0), b), kNoTextureSlotEntry);
  EXPECT_EQ(L(0).head, kNoTextureSlotEntry);
  EXPECT_EQ(L(0).tail, kNoTextureSlotEntry);
  EXPECT_EQ(L(0).count, 0u);
}

TEST_F(TextureSlotTest, AcquireFindsAKeyInAnyListElseMakesAnIdleEntry) {
  R().frame_stamp = 33;
  const uint16_t resident = TextureSlotEntryAcquire(residency_, 0xA);
  // An entry is in one list at a time and carries that list's id, so it is taken out of the idle
  // list before it is linked elsewhere.
  TextureSlotListUnlink(List(kSlotListIdle), resident);
  TextureSlotListLink(List(kSlotListResident), resident);
  EXPECT_EQ(TextureSlotEntryAcquire(residency_, 0xA), resident);
  EXPECT_EQ(SlotEntry(resident).use_count, 2u);
  EXPECT_EQ(T().used_count, 1u) << "nothing was allocated for a key in list 3";

  // The frame moves from 33 to 40 so that the new entry's stamp can only be that of its own
  // acquire.
  R().frame_stamp = 40;
  const uint16_t fresh = TextureSlotEntryAcquire(residency_, 0xB);
  EXPECT_NE(fresh, resident);
  EXPECT_EQ(SlotEntry(fresh).key, 0xBu);
  EXPECT_EQ(SlotEntry(fresh).stamp, 40u);
  EXPECT_EQ(SlotEntry(fresh).list_id, kSlotListIdle);
  EXPECT_EQ(SlotEntry(fresh).use_count, 1u);
}

TEST_F(TextureSlotTest, ResetUnbindsAndTheLastUseFreesTheEntry) {
  // Two references: the entry takes over one without raising the count, and the other keeps the
  // texture alive to be counted at the end.
  const uint32_t texture = NewTexture(2);
  const uint16_t entry = TextureSlotEntryAcquire(residency_, 0x5);
  SlotEntry(entry).texture = texture;
  SlotEntry(entry).use_count = 0;  // the bindings' uses only
  const uint32_t first = Bind(entry), second = Bind(entry);
  ObjectSlotReset(first);
  EXPECT_EQ(At<TextureSlot>(first).entry_index, kNoTextureSlotEntry);
  // Each bind goes to the head, so the chain is second, first. The reset takes first out from
  // behind and the head stays.
  EXPECT_EQ(uint32_t(SlotEntry(entry).bindings), second);
  EXPECT_TRUE(SlotEntryBit(T().allocated, entry));
  ObjectSlotReset(first);  // unbound: nothing
  ObjectSlotReset(second);
  EXPECT_FALSE(SlotEntryBit(T().allocated, entry));
  // Freeing the entry also takes it out of the idle list where the acquire had put it.
  EXPECT_EQ(L(kSlotListIdle).count, 0u);
  EXPECT_EQ(Count(texture), 1u) << "the entry's reference went with it";
  // A binding that is not in the chain changes nothing.
  const uint16_t other = TextureSlotEntryAcquire(residency_, 0x6);
  const uint32_t stray = Zeroed(sizeof(TextureSlot));
  EXPECT_EQ(TextureSlotTableUnlink(SlotEntryAddress(other), stray), 0);
  EXPECT_EQ(SlotEntry(other).use_count, 1u);
}

TEST_F(TextureSlotTest, ResolutionFollowsTheSwitches) {
  const uint32_t streamed = NewTexture(1), substitute = NewTexture(1), fallback = NewTexture(1),
                 previous = NewTexture(1);
  const uint16_t entry = TextureSlotEntryAcquire(residency_, 0x9);
  SlotEntry(entry).texture = streamed;
  TextureSlotListUnlink(List(kSlotListIdle), entry);
  TextureSlotListLink(List(kSlotListRequested), entry);
  // With slot_switch at 0 neither the own texture nor the entry's is used, only a fallback. With
  // it at 1, resident_first decides: when set, a resident entry beats the own texture but a
  // requested one yields to it; when clear, the own texture wins even over a resident entry.
  struct Case {
    const char* name;
    uint8_t slot_switch, resident_first;
    bool bound, own, with_fallback, resident;
    uint32_t want;
  } cases[] = {
      {"off, no fallback: unchanged", 0, 1, true, true, false, false, previous},
      {"off: the fallback, never the own", 0, 1, true, true, true, false, fallback},
      {"resident first, unbound: as off", 1, 1, false, true, true, false, fallback},
      {"resident first, requested: the substitute", 1, 1, true, true, false, false, substitute},
      {"resident first, requested, no own: the entry's", 1, 1, true, false, false, false, streamed},
      {"resident first, resident: the entry's", 1, 1, true, true, false, true, streamed},
      {"own first: the own", 1, 0, true, true, false, true, substitute},
      {"own first, unbound, no own: unchanged", 1, 0, false, false, false, false, previous},
      {"own first, no own: the entry's", 1, 0, true, false, false, false, streamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().slot_switch = c.slot_switch;
    R().resident_first = c.resident_first;
    const uint8_t list = c.resident ? kSlotListResident : kSlotListRequested;
    // The entry is moved only when the row needs the other list, since linking ignores an entry
    // that already carries the list's id.
    if (SlotEntry(entry).list_id != list) {
      TextureSlotListUnlink(List(SlotEntry(entry).list_id), entry);
      TextureSlotListLink(List(list), entry);
    }
    // A new frame for each row, so a stamp left by an earlier row cannot pass for this row's.
    R().frame_stamp = R().frame_stamp + 1;
    const uint32_t binding = Zeroed(sizeof(TextureSlot));
    TextureSlot& b = At<TextureSlot>(binding);
    // resolved starts as a texture found nowhere else in the row, so "unchanged" can be told apart
    // from a result of 0 and from every other source.
    b = {c.own ? substitute : 0u, previous, c.with_fallback ? fallback : 0u, 0, c.bound ? entry : kNoTextureSlotEntry, 0, 0, 0};
    ResolveBoundTexture(binding);
    EXPECT_EQ(uint32_t(b.resolved), c.want);
    // Under these settings a bound entry is stamped with the current frame even when the binding
    // ends up with its own texture.
    if (c.slot_switch && c.resident_first && c.bound) {
      EXPECT_EQ(SlotEntry(entry).stamp, R().frame_stamp);
    }
  }
}

TEST_F(TextureSlotTest, TheCollectorMovesEntryTexturesAndBindingChains) {
  // A block in front of everything allocated next. Once it is freed, the collector has room to
  // move the later blocks down.
  const uint32_t hole = core::NewLocked(0x4000);
  residency_ = NewSlots();  // behind the hole
  const uint32_t texture = NewTexture(1);
  // The chain's address points 16 bytes into this block and not at its start, so the collector has
  // to follow an address inside a block.
  const uint32_t material = Zeroed(64);  // a binding lives inside a record
  const uint16_t entry = TextureSlotEntryAcquire(residency_, 0x1);
  SlotEntry(entry).texture = texture;
  SlotEntry(entry).bindings = material + 16;
  // The old address is kept as a plain number, because the global itself is changed by the
  // collection.
  const uint32_t table = *g_texture_slot_table;
  core::HeapFreeLocked(hole);
  SetRoots([&] {
    // The global pointer is relocated first and the table is marked through the result. The second
    // mark must do nothing, or the pointers held by the entries would be relocated twice.
    const uint32_t moved = core::GcRelocateField(*g_texture_slot_table);
    GcMarkTextureSlotTable(moved);
    GcMarkTextureSlotTable(moved);  // once only
    core::GcRelocateField(*g_texture_residency);
  });
  core::GcCollect();
  EXPECT_LT(uint32_t(*g_texture_slot_table), table);
  // The entry is looked up again after the collection; a reference taken earlier would still point
  // at the table's old place.
  const TextureSlotEntry& e = SlotEntry(entry);
  EXPECT_LT(uint32_t(e.texture), texture);
  // Reading the count through the new address shows that the texture's contents moved along with
  // the pointer.
  EXPECT_EQ(Count(e.texture), 1u);
  EXPECT_LT(uint32_t(e.bindings), material + 16);
}

}  // namespace
}  // namespace tarn::render
