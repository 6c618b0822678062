// The engine start-up parts that create the records used every frame: the render frame arena in
// physical memory with its thread-local slot, the job system's work area and threads, and the
// natives' slot pool with the job slot table. Also the arena's collector root, which keeps alive
// what the arena's queued command items name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kArenaPageBytes = 0x100000;
inline constexpr uint32_t kArenaPhysicalProtect = 0x20000004;  // read-write, large pages


inline constexpr uint16_t kNativeSlotCapacity = 512;
inline constexpr uint16_t kNativeItemCapacity = 2048;
inline constexpr uint16_t kJobSlotTableCapacity = 512;
// The natives own what their slots and items hold; the sizes are this port's.
inline constexpr uint32_t kNativeSlotBytes = 8;
inline constexpr uint32_t kNativeItemBytes = 8;

struct NativeSlotPool {
  be<uint16_t> slot_capacity;
  be<uint16_t> slot_count;
  be<uint32_t> index_block;  // kNativeSlotCapacity u32 words
  be<uint16_t> item_capacity;
  be<uint16_t> item_count;
  be<uint32_t> item_block;  // kNativeItemCapacity items
  be<uint16_t> third_count;
  be<uint16_t> unused;
  uint8_t slots[kNativeSlotCapacity * kNativeSlotBytes];  // left as the heap gave them
};
static_assert(offsetof(NativeSlotPool, index_block) == 4 && offsetof(NativeSlotPool, item_capacity) == 8);
static_assert(offsetof(NativeSlotPool, item_block) == 12 && offsetof(NativeSlotPool, third_count) == 16);
static_assert(offsetof(NativeSlotPool, slots) == 20);

// Each 0 until start-up. The arena itself is render::g_render_frame_arena (0 when it could not be
// made whole), the job system app::g_job_system.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_free_id_list;     // core::ShortArray
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_native_slot_pool;  // NativeSlotPool
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_job_slot_table;    // app::JobSlotTable

// The free-id list, then the arena: without its record, its page or its command block there is
// no arena (logged; what was allocated goes back). Registers the object-stream and object-set
// handlers either way.
void RenderFrameArenaCreate();
// Registers its four loaders; the work area from the run-time allocator, cleared, its threads
// started and the system published. Without a work area no thread starts (logged).
void JobSystemCreate();
// Registers its two loaders; the pool with its index and item blocks, then the job slot table.
void NativeSlotPoolCreate();
// At exit: the pool's index and item blocks, then the pool; the global is cleared.
void NativeSlotPoolRelease();
// At exit: the job slot table's slots, then the table; the global is cleared.
void JobSlotTableRelease();
// The collector roots of the same two records: each global relocated and its record marked; the
// pool's two blocks and the table's slots relocated.
void JobSlotTableGcMark();
void NativeSlotPoolGcRelocate();

// The arena's collector root: the arena relocated; then, along the command items' own lengths,
// each item's engine object relocated and marked, and a texture item's block word relocated and
// its block marked. The walk stops where the chain leaves the command block (logged).
void RenderFrameArenaGcMark();
// Engine shutdown's own releases of what RenderFrameArenaCreate made: the free-id list, the
// arena's thread-local slot and its two physical blocks, then the arena record; both globals 0.
void RenderFrameArenaRelease();

// The object sets' handlers are in object_sets.h.

}  // namespace tarn::characters
