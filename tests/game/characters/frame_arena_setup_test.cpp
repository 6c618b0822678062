// The frame arena, job slot and native pool start-up parts: their records and registrations, an
// arena that is never left half made, and the arena's collector root over its command items:
// moved blocks found again, damaged item chains stopped at the block's end.
#include "game/characters/frame_arena_setup.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/app/job_system_services.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/creation/track_set.h"
#include "game/objects/frame_arena.h"
#include "game/render/material_set.h"
#include "game/render/render_frame_arena.h"
#include "game/render/resources/texture.h"
#include "orvix/console/graphics.h"
#include "orvix/console/thread_local_storage.h"
#include "game/core/heap_block.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {
namespace {

using objects::MaterialCommand;
using objects::MaterialCommandKind;

// Gives each test its own zeroed resource registry and a null arena address, so whatever a
// creation call registers or publishes comes from that test alone. The physical memory helpers
// below let a test decide which of the arena's two physical allocations can succeed.
class FrameArenaSetupTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    // The registry has to be in place before any creation call, because those calls register their
    // handlers through the global.
    registry_ = core::NewLockedZeroed(sizeof(core::ResourceRegistry));
    ASSERT_NE(registry_, 0u);
    *core::g_resource_registry = registry_;
    *render::g_render_frame_arena = 0;
  }
  // Both globals are cleared before the base fixture is torn down, so neither carries an address
  // from this test into the next one.
  void TearDown() override {
    *core::g_resource_registry = 0;
    *render::g_render_frame_arena = 0;
    CollectorTest::TearDown();
  }

  // Picks the acquire table for link and the load table otherwise, then reads one position inside
  // the kind's bucket. With a fresh registry, the first handler registered in a bucket sits at
  // position 0.
  const core::ResourceHandlerEntry& Slot(bool link, uint16_t kind, uint32_t slot) {
    const core::ResourceRegistry& r = At<core::ResourceRegistry>(registry_);
    return (link ? r.acquire_handlers : r.load_handlers).entries[core::ResourceHandlerBucket(kind)][slot];
  }
  // Reads the global on every call, because a collection can move the arena record. A reference
  // kept from before a collection may name the old place.
  render::RenderFrameArena& Arena() { return At<render::RenderFrameArena>(*render::g_render_frame_arena); }

  // Takes all physical memory: aligned blocks of 1 MiB first, then whatever pages are left.
  void ExhaustPhysicalMemory() {
    orvix::test::LogCapture quiet;
    // Each block is as large as the arena's page and aligned to its own size, so giving one back
    // makes room for exactly one page.
    for (uint32_t b; (b = orvix::console::GuestPhysicalAlloc(kArenaPageBytes, 0xFFFFFFFF, kArenaPageBytes, 4)) != 0;) {
      pages_.push_back(b);
    }
    // Sweeps up the remaining 4 KiB pages with no alignment demand. Without this, leftovers could
    // still satisfy the smaller command block and creation would not fail.
    for (uint32_t b; (b = orvix::console::GuestPhysicalAlloc(0x1000, 0xFFFFFFFF, 0, 4)) != 0;) held_.push_back(b);
  }
  // Returns up to n of the large blocks, last taken first, and stops early when none are left.
  void GiveBackPages(size_t n) {
    for (; n != 0 && !pages_.empty(); --n) {
      orvix::console::GuestPhysicalFree(pages_.back());
      pages_.pop_back();
    }
  }
  // The count is passed by value, so the vector shrinking inside the call does not cut the loop
  // short.
  void GiveBackAll() {
    GiveBackPages(pages_.size());
    for (const uint32_t b : held_) orvix::console::GuestPhysicalFree(b);
    held_.clear();
  }

  // A guest address; the whole arena-sized blocks go to pages_ and everything else a test must
  // free goes to held_.
  uint32_t registry_ = 0;
  std::vector<uint32_t> pages_, held_;
};

TEST_F(FrameArenaSetupTest, TheArenaStartsEmptyWithItsBlocksAndSlot) {
  RenderFrameArenaCreate();
  const uint32_t free_ids = *g_free_id_list;
  ASSERT_NE(free_ids, 0u);
  const core::ShortArray& ids = At<core::ShortArray>(free_ids);
  // The list record itself exists, but it owns no storage until an id is put in it.
  EXPECT_EQ(ids.data, 0u);
  EXPECT_EQ(ids.capacity, 0);
  EXPECT_EQ(ids.count, 0);
  ASSERT_NE(*render::g_render_frame_arena, 0u);
  const render::RenderFrameArena& a = Arena();
  EXPECT_NE(a.page, 0u);
  EXPECT_EQ(a.page % 0x10000, 0u) << "large pages";
  EXPECT_TRUE(memory().IsAccessible(a.page, kArenaPageBytes));
  EXPECT_TRUE(memory().IsAccessible(a.command_base, render::kFrameArenaCommandBytes));
  EXPECT_EQ(a.cursor, 0u);
  EXPECT_EQ(a.generation, 0u);
  EXPECT_EQ(a.queue_count, 0u);
  EXPECT_EQ(a.queue_capacity, 256u);
  // The last of the 256 queue places, read to show that the queue is zero up to its end.
  EXPECT_EQ(a.queue[255].object, 0u);
  EXPECT_EQ(a.command_cursor, 0u);
  EXPECT_EQ(a.command_limit, 8192u);
  EXPECT_LT(a.thread_slot, orvix::console::kTlsSlotCount);
  // Setting a value succeeds only for an allocated slot, so this tells a real slot from a number
  // that merely lies in range.
  EXPECT_NE(orvix::console::KeTlsSetValue(a.thread_slot, 1), 0u) << "a slot of its own";
}

TEST_F(FrameArenaSetupTest, EachPartRegistersItsHandlersInTheirBuckets) {
  RenderFrameArenaCreate();
  NativeSlotPoolCreate();
  struct Case {
    bool link;
    uint16_t kind;
    uint32_t handler;
  };
  const Case cases[] = {
      {false, 0x1C2F, TARN_GUEST_ADDRESS(GameObjectLoad)},
      {false, 0x3C4B, TARN_GUEST_ADDRESS(ObjectSetLoad)},
      {true, 0x3C4B, TARN_GUEST_ADDRESS(ObjectSetRefresh)},  // the same bucket of the other table
      {false, 0x05C9, TARN_GUEST_ADDRESS(TrackSetLoad)},
      {false, 0x04B6, TARN_GUEST_ADDRESS(SmallRecordListLoad)},
  };
  // Position 0 is expected throughout: each listed kind must be the first one in its bucket of its
  // table.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.kind << (c.link ? " link" : " load"));
    EXPECT_EQ(Slot(c.link, c.kind, 0).type, c.kind);
    EXPECT_EQ(Slot(c.link, c.kind, 0).function, c.handler);
  }
  // Slot() finds its bucket with the same function as the registration, so both would agree even
  // on a wrong bucket. This fixed number pins the function itself.
  EXPECT_EQ(core::ResourceHandlerBucket(0x3C4B), 15u);
}

// With nothing given back, the page allocation fails at once. With one block given back, the page
// succeeds and uses it up, so the command block fails and the page must be returned. Both rounds
// have to end with a null arena.
TEST_F(FrameArenaSetupTest, WithoutEitherPhysicalBlockThereIsNoArenaAndNothingIsKept) {
  for (const size_t given_back : {size_t(0), size_t(1)}) {  // none, or room for the page alone
    SCOPED_TRACE(given_back);
    *render::g_render_frame_arena = 0;
    ExhaustPhysicalMemory();
    GiveBackPages(given_back);
    // Starts after the memory is exhausted, so only messages from the creation call are counted.
    orvix::test::LogCapture log;
    RenderFrameArenaCreate();
    EXPECT_EQ(*render::g_render_frame_arena, 0u);
    EXPECT_EQ(log.Count("no arena"), 1u);
    EXPECT_NE(*g_free_id_list, 0u);
    EXPECT_EQ(Slot(false, 0x1C2F, 0).type, 0x1C2F) << "registered all the same";
    if (given_back != 0) {
      // All other physical memory is still held, so this allocation can succeed only if the failed
      // creation freed its page. The block joins held_ to be freed with the rest.
      const uint32_t page = orvix::console::GuestPhysicalAlloc(kArenaPageBytes, 0xFFFFFFFF, 0, kArenaPhysicalProtect);
      EXPECT_NE(page, 0u) << "the page went back";
      held_.push_back(page);
    }
    GiveBackAll();
    // Emptying both tables makes the next round's check at position 0 see that round's
    // registration and not this one's.
    At<core::ResourceRegistry>(registry_).load_handlers = {};
    At<core::ResourceRegistry>(registry_).acquire_handlers = {};
  }
}

TEST_F(FrameArenaSetupTest, ThePoolAndTheJobSlotTableStartEmpty) {
  NativeSlotPoolCreate();
  ASSERT_NE(*g_native_slot_pool, 0u);
  const NativeSlotPool& p = At<NativeSlotPool>(*g_native_slot_pool);
  EXPECT_EQ(p.slot_capacity, 512);
  EXPECT_EQ(p.slot_count, 0);
  EXPECT_EQ(p.item_capacity, 2048);
  EXPECT_EQ(p.item_count, 0);
  EXPECT_EQ(p.third_count, 0);
  // The index takes 4 bytes a slot, 2048 in all. The comparison is a lower bound because a heap
  // block may be larger than what was asked for.
  EXPECT_GE(core::HeapPayloadBytes(p.index_block), 512u * 4);
  EXPECT_GE(core::HeapPayloadBytes(p.item_block), 2048u * kNativeItemBytes);
  ASSERT_NE(*g_job_slot_table, 0u);
  const app::JobSlotTable& t = At<app::JobSlotTable>(*g_job_slot_table);
  EXPECT_EQ(t.capacity, 512);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.second_count, 0);
  EXPECT_GE(core::HeapPayloadBytes(t.data), 512u * app::kJobSlotBytes);
}

// Sets up a heap in which a collection must move the arena, and in which the arena's items are
// what keeps the object and texture blocks referenced.
class ArenaRootTest : public FrameArenaSetupTest {
 protected:
  void SetUp() override {
    FrameArenaSetupTest::SetUp();
    // Allocated before the arena, so that freeing it later opens a hole at a lower address for the
    // arena and its blocks to slide into.
    gap_ = core::NewLockedZeroed(4096);
    RenderFrameArenaCreate();
    ASSERT_NE(*render::g_render_frame_arena, 0u);
    arena_ = *render::g_render_frame_arena;
    object_ = core::NewLockedZeroed(sizeof(render::MaterialSet));
    texture_ = core::NewLockedZeroed(sizeof(render::TextureRecord));
    // The arena's marking function is the only root, so a block survives a collection only if that
    // function reaches it.
    SetRoots([] { RenderFrameArenaGcMark(); });
  }
  // Frees the gap in front of the arena and the items' blocks, then collects.
  void Collect() {
    // The gap is freed only here, after the test has written its items. Call this once per test,
    // since gap_ keeps the freed address.
    core::HeapFreeLocked(gap_);
    core::GcCollect();
  }
  // The command block is physical memory outside the collected heap. Offsets into it therefore
  // stay good when the arena record moves.
  uint32_t Block() { return Arena().command_base; }
  // Writes a 12-byte item head. The next item starts at offset + 12 + payload, while block_offset
  // counts from the start of the block, not from the item.
  void Item(uint32_t offset, uint8_t kind, uint16_t payload, uint32_t object, uint32_t block_offset) {
    At<MaterialCommand>(Block() + offset) = {kind, 0, payload, object, block_offset};
  }
  MaterialCommand& ItemAt(uint32_t offset) { return At<MaterialCommand>(Block() + offset); }
  orvix::be<uint32_t>& Word(uint32_t offset) { return At<orvix::be<uint32_t>>(Block() + offset); }

  uint32_t gap_ = 0, arena_ = 0, object_ = 0, texture_ = 0;
};

// Three items are in use: 0 + 12 + 16 = 28, 28 + 12 + 0 = 40, 40 + 12 + 4 = 56. The cursor of 56
// ends the chain there, although a well-formed fourth item follows.
TEST_F(ArenaRootTest, TheArenaAndEveryItemsBlocksAreFoundAtTheirNewPlaces) {
  Item(0, MaterialCommandKind::kTexture, 16, object_, 12);  // its word is its payload's first
  Word(12) = texture_;
  Item(28, MaterialCommandKind::kVector, 0, 0x1FFF, 0);      // a number: skipped; length 0: 12 on
  Item(40, MaterialCommandKind::kTexture, 4, 0, 52);         // no object, but a texture word
  Word(52) = texture_;
  Item(56, MaterialCommandKind::kVector, 0, object_, 0);     // past the used bytes: not read
  Arena().command_cursor = 56;
  Collect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  const uint32_t arena = *render::g_render_frame_arena;
  ASSERT_LT(arena, arena_);
  const uint32_t moved_object = ItemAt(0).object;
  EXPECT_LT(moved_object, object_);
  // Two items name the same texture, so both words must be rewritten to one new address.
  EXPECT_EQ(Word(12), Word(52));
  EXPECT_LT(uint32_t(Word(12)), texture_);
  EXPECT_EQ(ItemAt(28).object, 0x1FFFu);
  // This item names the same object as the first one. Keeping the old address shows that the
  // marking never reached it.
  EXPECT_EQ(ItemAt(56).object, object_) << "beyond the used bytes";
}

// The command cursor is still 0, so the item at offset 0 is not part of a chain and its object
// address must stay as written.
TEST_F(ArenaRootTest, AnArenaWithNoCommandsIsRelocatedOnly) {
  Item(0, MaterialCommandKind::kVector, 0, object_, 0);
  Collect();
  EXPECT_LT(uint32_t(*render::g_render_frame_arena), arena_);
  EXPECT_EQ(ItemAt(0).object, object_);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(ArenaRootTest, ADamagedChainStopsAtTheBlocksEnd) {
  struct Case {
    const char* what;
    uint32_t used;
    uint32_t second_item;     // where the chain's second item starts
    uint32_t texture_offset;  // of the second item, a texture item
  };
  constexpr uint32_t kBlock = render::kFrameArenaCommandBytes;
  // The second head would need 12 bytes where 8 remain. The word at kBlock - 2 would end two bytes
  // past the block. For 0xFFFFFFFE, adding the word's 4 bytes wraps to 2, which a check on the sum
  // alone would accept.
  const Case cases[] = {
      {"more bytes used than the block holds", kBlock + 1, 12, 0},
      {"an item whose head does not fit", kBlock, kBlock - 8, 0},
      {"a texture word past the block", kBlock, 12, kBlock - 2},
      {"a texture word offset that would wrap", kBlock, 12, 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the items of the previous case, which would otherwise still lie in the block.
    orvix::console::GuestMemset(Block(), 0, kBlock);
    Item(0, MaterialCommandKind::kVector, uint16_t(c.second_item - 12), object_, 0);
    // A second item is written only if its whole head fits; for kBlock - 8 the test itself would
    // write past the block.
    if (c.second_item <= kBlock - 12) Item(c.second_item, MaterialCommandKind::kTexture, 0, 0, c.texture_offset);
    Arena().command_cursor = c.used;
    orvix::test::LogCapture log;
    core::GcCollect();
    EXPECT_TRUE(test::CheckHeapInvariants());
    // Exactly one message is expected per collection, so the damage is reported once and the walk
    // goes no further.
    EXPECT_EQ(log.Count("RenderFrameArenaGcMark"), 1u);
  }
}

}  // namespace
}  // namespace tarn::characters
