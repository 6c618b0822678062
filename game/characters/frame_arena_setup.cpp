/*
 * Creates the records that per-frame work needs, marks the heap ones for the collector and frees
 * them at exit. The create functions register load handlers and publish addresses through globals
 * in which 0 means that the record is absent. The collector functions relocate a global first and
 * follow the address that comes back, since the old one may no longer hold the record. The release
 * functions free a record's inner blocks before the record that names them and then store 0, so a
 * second call finds nothing to do.
 */
#include "game/characters/frame_arena_setup.h"

#include "bridge/guest_function.h"
#include "game/app/job_queue.h"
#include "game/app/job_system_services.h"
#include "game/characters/engine_setup.h"
#include "game/characters/object_sets.h"
#include "game/characters/sound_mix_presets.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/creation/small_record_list.h"
#include "game/objects/creation/track_set.h"
#include "game/objects/frame_arena.h"
#include "game/physics/physics_materials.h"
#include "game/render/material_set.h"
#include "game/render/ref_object.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/thread_local_storage.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<be<uint32_t>> g_free_id_list{"characters.free_id_list"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_native_slot_pool{"characters.native_slot_pool"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_job_slot_table{"characters.job_slot_table"};

namespace {

using objects::MaterialCommand;
using physics::MaterialEntryLoad;
using physics::MaterialListLoad;

constexpr uint32_t kAnyPhysicalAddress = 0xFFFFFFFF;
constexpr uint32_t kItemHeadBytes = sizeof(MaterialCommand);
constexpr uint32_t kBlockWordBytes = sizeof(uint32_t);

uint32_t PhysicalBlock(uint32_t bytes) {
  return orvix::console::GuestPhysicalAlloc(bytes, kAnyPhysicalAddress, 0, kArenaPhysicalProtect);
}

// The arena record with both physical blocks, or 0 with nothing kept.
uint32_t ArenaCreate() {
  // The zeroed record starts with command_cursor at 0, so a collection before the first queued
  // command has nothing to walk.
  const uint32_t arena = core::NewLockedZeroed(sizeof(render::RenderFrameArena));
  if (arena == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderFrameArenaCreate: no room for the arena record");
    return 0;
  }
  const uint32_t page = PhysicalBlock(kArenaPageBytes);
  const uint32_t commands = PhysicalBlock(render::kFrameArenaCommandBytes);
  if (page == 0 || commands == 0) {
    // Every user tests the arena pointer; none tests the blocks.
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderFrameArenaCreate: no physical memory for the {}: no arena",
                    page == 0 ? "page" : "command block");
    // Both allocations are tried before the test, so either one may have succeeded and each is
    // checked before it is freed.
    if (page != 0) orvix::console::GuestPhysicalFree(page);
    if (commands != 0) orvix::console::GuestPhysicalFree(commands);
    core::HeapFreeLocked(arena);
    return 0;
  }
  render::RenderFrameArena& a = core::GuestRef<render::RenderFrameArena>(arena);
  a.page = page;
  a.queue_capacity = render::kFrameArenaQueueCapacity;
  a.command_limit = render::kFrameArenaCommandBytes;
  a.command_base = commands;
  // The thread slot comes last, after the failure exit above, which therefore has no slot to give
  // back.
  a.thread_slot = orvix::console::KeTlsAlloc();
  return arena;
}

// The items from offset 0 while below the used bytes, each next one payload length + 12 bytes on.
void CommandItemsMark(const render::RenderFrameArena& a) {
  const uint32_t used = a.command_cursor;
  if (used == 0) return;
  const uint32_t block = a.command_base;
  constexpr uint32_t kBlockBytes = render::kFrameArenaCommandBytes;
  if (block == 0 || used > kBlockBytes) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "RenderFrameArenaGcMark: {} command bytes used of a block of {} at {:#010x}", used,
                             kBlockBytes, block);
    return;
  }
  for (uint32_t offset = 0; offset < used;) {
    // The whole 12-byte header must lie in the block before a field is read: in 8,192 bytes the
    // last offset accepted is 8,180. Subtracting from the block size avoids a sum that could wrap.
    if (offset > kBlockBytes - kItemHeadBytes) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderFrameArenaGcMark: the command item at {} passes the block",
                               offset);
      return;
    }
    MaterialCommand& item = core::GuestRef<MaterialCommand>(block + offset);
    // Values below kGcPlainNumberLimit are taken as plain numbers, not heap addresses, and stay as
    // they are. Relocation is handed the field itself, and marking gets the address it returns.
    if (item.object >= core::kGcPlainNumberLimit) render::GcMarkObjectB(core::GcRelocateField(item.object));
    if (item.kind == objects::MaterialCommandKind::kTexture) {
      const uint32_t at = item.data_offset;
      // The word's place counts from the start of the block, not from the item, so it needs its
      // own bound: 8,188 is the last offset with room for four bytes.
      if (at > kBlockBytes - kBlockWordBytes) {
        ORVIX_LOG_REPEATED_ERROR(
            core::CoreLog(), "RenderFrameArenaGcMark: the texture item at {} names word {} past the block", offset, at);
        return;
      }
      be<uint32_t>& texture = core::GuestRef<be<uint32_t>>(block + at);
      if (texture >= core::kGcPlainNumberLimit) render::GcMarkBlock(core::GcRelocateField(texture));
    }
    // An item with 20 payload bytes at 0 puts the next at 32. The header's share keeps the walk
    // moving when data_size is 0.
    offset += kItemHeadBytes + item.data_size;  // at most 8,180 + 12 + 65,535: no wrap
  }
}

}  // namespace

void RenderFrameArenaCreate() {
  const uint32_t free_ids = core::NewLockedZeroed(sizeof(core::ShortArray));
  *g_free_id_list = free_ids;
  *render::g_render_frame_arena = ArenaCreate();
  LoadHandlerRegister(objects::kGameObjectLoadKind, TARN_GUEST_ADDRESS(GameObjectLoad));
  LoadHandlerRegister(kObjectSetKind, TARN_GUEST_ADDRESS(ObjectSetLoad));
  LinkHandlerRegister(kObjectSetKind, TARN_GUEST_ADDRESS(ObjectSetRefresh));
}

void JobSystemCreate() {
  // Loaders are registered before the allocation, so the early return below still leaves the four
  // kinds with their handlers.
  LoadHandlerRegister(app::kJobSystemEntryKind, TARN_GUEST_ADDRESS(EntryLoad25C9));
  LoadHandlerRegister(physics::kMaterialEntryKind, TARN_GUEST_ADDRESS(MaterialEntryLoad));
  LoadHandlerRegister(physics::kMaterialListKind, TARN_GUEST_ADDRESS(MaterialListLoad));
  LoadHandlerRegister(kWordTable64Kind, TARN_GUEST_ADDRESS(WordTable64Load));
  // The work area comes from the run-time allocator: the collector never moves it.
  const uint32_t queue = orvix::console::GuestMalloc(sizeof(app::JobQueue));
  if (queue == 0) {
    ORVIX_LOG_ERROR(app::JobLog(), "JobSystemCreate: no room for the job system's work area: no job threads");
    return;
  }
  // The allocator does not clear its memory, and the threads are handed this block next, so it is
  // zeroed before they start.
  orvix::console::GuestMemset(queue, 0, sizeof(app::JobQueue));
  app::JobThreadsCreate(queue);
  app::JobSystemPublish(queue);
}

void NativeSlotPoolCreate() {
  LoadHandlerRegister(objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad));
  LoadHandlerRegister(objects::kSmallRecordKind, TARN_GUEST_ADDRESS(SmallRecordListLoad));
  const uint32_t pool = core::NewLocked(sizeof(NativeSlotPool));
  if (pool != 0) {
    NativeSlotPool& p = core::GuestRef<NativeSlotPool>(pool);
    // NewLocked memory is not cleared, so capacities and counts are set by hand; a count left out
    // would start with whatever the heap held.
    p.slot_capacity = kNativeSlotCapacity;
    p.slot_count = 0;
    p.item_capacity = kNativeItemCapacity;
    p.item_count = 0;
    p.third_count = 0;
    // 512 index words take 2,048 bytes, and 2,048 items of 8 bytes take 16,384.
    p.index_block = core::NewLocked(kNativeSlotCapacity * uint32_t(sizeof(uint32_t)));
    p.item_block = core::NewLocked(kNativeItemCapacity * kNativeItemBytes);
  }
  *g_native_slot_pool = pool;
  *g_job_slot_table = app::JobSlotTableCreate(kJobSlotTableCapacity);
}

void NativeSlotPoolRelease() {
  if (const uint32_t pool = *g_native_slot_pool; pool != 0) {
    NativeSlotPool& p = core::GuestRef<NativeSlotPool>(pool);
    core::HeapFreeLocked(p.index_block);
    core::HeapFreeLocked(p.item_block);
    core::HeapFreeLocked(pool);
  }
  *g_native_slot_pool = 0;
}

void JobSlotTableRelease() {
  if (const uint32_t table = *g_job_slot_table; table != 0) {
    core::HeapFreeLocked(core::GuestRef<app::JobSlotTable>(table).data);
    core::HeapFreeLocked(table);
  }
  *g_job_slot_table = 0;
}

void JobSlotTableGcMark() {
  const uint32_t table = core::GcRelocateField(*g_job_slot_table);
  if (table < core::kGcPlainNumberLimit || !core::GcVisitObject(table)) return;
  core::GcVisitRecordBlock(core::GcRelocateField(core::GuestRef<app::JobSlotTable>(table).data));
}

void NativeSlotPoolGcRelocate() {
  const uint32_t pool = core::GcRelocateField(*g_native_slot_pool);
  if (pool < core::kGcPlainNumberLimit || !core::GcVisitObject(pool)) return;
  NativeSlotPool& p = core::GuestRef<NativeSlotPool>(pool);
  core::GcVisitRecordBlock(core::GcRelocateField(p.index_block));
  core::GcVisitRecordBlock(core::GcRelocateField(p.item_block));
}

void RenderFrameArenaGcMark() {
  auto& root = *render::g_render_frame_arena;
  if (root < core::kGcPlainNumberLimit) return;
  // The arena's two physical blocks are not heap blocks, so their addresses are used as stored;
  // what the command items name does need relocating.
  const uint32_t arena = core::GcRelocateField(root);
  CommandItemsMark(core::GuestRef<render::RenderFrameArena>(arena));
}

void RenderFrameArenaRelease() {
  // The free-id list is handled ahead of the arena test because it can exist when ArenaCreate
  // failed. Its data may still be 0, as the record was made zeroed.
  if (const uint32_t free_ids = *g_free_id_list; free_ids != 0) {
    if (const uint32_t data = core::GuestRef<core::ShortArray>(free_ids).data; data != 0) core::HeapFreeLocked(data);
    core::HeapFreeLocked(free_ids);
    *g_free_id_list = 0;
  }
  const uint32_t arena = *render::g_render_frame_arena;
  if (arena == 0) return;
  // The slot and both blocks are known only through the record, so it goes last. The blocks need
  // no test, because ArenaCreate returns an arena just when it has both.
  const render::RenderFrameArena& a = core::GuestRef<render::RenderFrameArena>(arena);
  orvix::console::KeTlsFree(a.thread_slot);
  orvix::console::GuestPhysicalFree(a.page);
  orvix::console::GuestPhysicalFree(a.command_base);
  core::HeapFreeLocked(arena);
  *render::g_render_frame_arena = 0;
}

}  // namespace tarn::characters
