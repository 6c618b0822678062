// The render side's per-frame arena (the shared arena, the handle pool): a bump allocator in one
// 1 MiB page of physical memory, in which the game side prepares the frame's snapshot for drawing.
// Its handle table names records in the page; the light code publishes it as a table of addresses.
// Its thread-local slot tells a thread that it works on that snapshot (value non-zero) rather than
// on the live records. The engine start-up creates the record and its slot; threads that never set
// the slot read 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kRenderFrameArenaEntryCapacity = 256;
inline constexpr uint32_t kRenderFrameArenaHandleCapacity = 2048;  // the 8 KiB handle table
inline constexpr uint32_t kNoArenaHandle = 0xFFFFFFFF;

struct RenderFrameArenaEntry {
  orvix::be<uint32_t> words[3];
  orvix::be<uint32_t> pending_handle;  // ~0 once the frame is presented
};
static_assert(sizeof(RenderFrameArenaEntry) == 16);

// A node pool of the frame: the render-node generation job resets cursor and limit and keeps the
// pool rebuild's result.
struct RenderFramePool {
  orvix::be<uint32_t> cursor;
  orvix::be<uint32_t> limit;
  orvix::be<uint32_t> result;
};
static_assert(sizeof(RenderFramePool) == 12);

struct RenderFrameArena {
  orvix::be<uint32_t> page;        // start of the 1 MiB page
  orvix::be<uint32_t> cursor;      // generation in bits 20 to 30, byte offset in bits 0 to 19
  orvix::be<uint32_t> generation;  // bits 20 to 30, other bits 0
  RenderFramePool pools[2];
  orvix::be<uint32_t> entry_count;
  orvix::be<uint32_t> entry_capacity;
  RenderFrameArenaEntry entries[kRenderFrameArenaEntryCapacity];
  orvix::be<uint32_t> handle_count;
  orvix::be<uint32_t> handle_capacity;
  orvix::be<uint32_t> handle_table;  // u32 arena handles, kNoArenaHandle for none
  orvix::be<uint32_t> render_words_b[3];
  orvix::be<uint32_t> thread_slot;  // kernel thread-local slot
};
static_assert(offsetof(RenderFrameArena, generation) == 8);
static_assert(offsetof(RenderFrameArena, pools) == 12 && offsetof(RenderFrameArena, entry_count) == 36);
static_assert(offsetof(RenderFrameArena, entries) == 44);
static_assert(offsetof(RenderFrameArena, handle_count) == 4140);
static_assert(offsetof(RenderFrameArena, handle_table) == 4148);
static_assert(offsetof(RenderFrameArena, thread_slot) == 4164);
static_assert(sizeof(RenderFrameArena) == 4168);
// The game objects' name for the same record: page is its base, generation its expected tag.
using FrameArena = RenderFrameArena;

extern bridge::PlacedGuestGlobal<orvix::guest_ptr<RenderFrameArena>> g_render_frame_arena;  // 0 before start-up

// The world copy reference the render snapshot stores when it copies the world record into the
// arena: the arena's generation at the copy in bits 20 to 30, the copy's byte offset in bits 0 to 19.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_world_copy_reference;
inline constexpr uint32_t kArenaGenerationMask = 0x7FF00000;
inline constexpr uint32_t kArenaOffsetMask = 0x000FFFFF;
inline constexpr uint32_t kArenaGenerationStep = 0x00100000;

// The start of the arena record that handle (generation in bits 20 to 30, byte offset in bits 0 to
// 19) names; 0 without an arena, and 0 for a handle of another generation, which also raises the
// debug-break notice: the record it named is gone.
uint32_t RenderFrameArenaResolve(uint32_t handle);

// Sets the calling thread's value of the arena's thread-local slot; without an arena there is no
// slot, and every thread reads 0.
void RenderFrameArenaSetThreadValue(uint32_t value);
// The calling thread's value of the slot (the thread flag of the render-node decodes).
uint32_t RenderFrameArenaThreadValue();

}  // namespace tarn::render
