// The render side's per-frame arena (the shared arena, the handle pool): a bump allocator in one
// 1 MiB page of physical memory, in which the game side prepares the frame's snapshot for drawing.
// Its light index names records in the page; the light code publishes it as a table of addresses.
// The game side writes its object snapshot packets there and queues material commands and
// reference assignments in the record, which the frame applies.
// Its thread-local slot tells a thread that it works on that snapshot (value non-zero) rather than
// on the live records. The engine start-up creates the record and its slot; threads that never set
// the slot read 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kFrameArenaQueueCapacity = 256;
inline constexpr uint32_t kFrameArenaLightIndexCapacity = 256;   // u32 cursors
inline constexpr uint32_t kFrameArenaObjectListCapacity = 2048;  // u32 object addresses
inline constexpr uint32_t kFrameArenaCommandBytes = 0x2000;      // the 8 KiB command buffer
inline constexpr uint32_t kNoArenaHandle = 0xFFFFFFFF;

// A counted array the frame start allocates in the page: count used of capacity u32 elements at data.
struct FrameArenaList {
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> data;
};
static_assert(sizeof(FrameArenaList) == 12);

// A queued reference assignment: object goes into slot of the reference array of mesh part
// part_index + 1 of the holder's mesh set. The present step sets object to kNoArenaHandle in the
// entries it has drawn.
struct FrameArenaQueueEntry {
  orvix::be<uint32_t> holder;
  orvix::be<uint32_t> part_index;
  orvix::be<uint32_t> slot;
  orvix::be<uint32_t> object;
};
static_assert(sizeof(FrameArenaQueueEntry) == 16);

struct RenderFrameArena {
  orvix::be<uint32_t> page;        // start of the 1 MiB page
  orvix::be<uint32_t> cursor;      // generation in bits 20 to 30, byte offset in bits 0 to 19
  orvix::be<uint32_t> generation;  // bits 20 to 30, other bits 0
  // Per light index, the cursor of the light's snapshot this frame, kNoArenaHandle for none: the
  // handle table the light code publishes.
  FrameArenaList light_index;
  FrameArenaList object_list;  // the objects that have a snapshot packet, in write order
  orvix::be<uint32_t> queue_count;
  orvix::be<uint32_t> queue_capacity;
  FrameArenaQueueEntry queue[kFrameArenaQueueCapacity];
  // The material command buffer: bytes used, byte size and address of the buffer.
  orvix::be<uint32_t> command_cursor;
  orvix::be<uint32_t> command_limit;
  orvix::be<uint32_t> command_base;
  orvix::be<uint32_t> render_words_b[3];
  orvix::be<uint32_t> thread_slot;  // kernel thread-local slot
};
static_assert(offsetof(RenderFrameArena, generation) == 8);
static_assert(offsetof(RenderFrameArena, light_index) == 12 && offsetof(RenderFrameArena, object_list) == 24);
static_assert(offsetof(RenderFrameArena, queue_count) == 36 && offsetof(RenderFrameArena, queue) == 44);
static_assert(offsetof(RenderFrameArena, command_cursor) == 4140 && offsetof(RenderFrameArena, command_limit) == 4144);
static_assert(offsetof(RenderFrameArena, command_base) == 4148);
static_assert(offsetof(RenderFrameArena, thread_slot) == 4164);
static_assert(sizeof(RenderFrameArena) == 4168);
// The game objects' name for the same record (also the object snapshot state): page is its base,
// generation its expected tag.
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
