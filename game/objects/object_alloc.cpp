/*
 * Makes fresh object records and reference slots, resolves frame-arena handles and stores an
 * object's present transform as its saved one. Heap work is done under the heap lock, while the
 * new blocks are filled after it is released. A result of 0 means failure, so callers must test it
 * before using the address.
 */
#include "game/objects/object_alloc.h"

#include "game/characters/variant_records.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_allocator.h"
#include "game/core/heap_object_marks.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::objects {

bridge::PlacedGuestGlobal<uint8_t> g_object_serial{"objects.object_serial"};

uint32_t AllocObjectRecord() {
  uint32_t object = 0;
  {
    core::HeapLockScope lock;
    object = core::HeapNew(uint32_t(sizeof(GameObject)));
    // Marked in the same hold of the lock as the allocation, so no other holder of the lock can
    // find the block without its mark.
    if (object != 0) core::HeapRecordMark(object, core::HeapRecordKind::kGameObject);
  }
  if (object == 0) return 0;
  // Clearing comes before the field writes below, which set only what differs from zero.
  orvix::console::GuestMemset(object, 0, uint32_t(sizeof(GameObject)));
  GameObject& o = core::GuestRef<GameObject>(object);
  o.state = kFreshState;
  o.byte9 = kFreshDetailByte;
  o.arena_handle = kNoArenaHandle;
  uint8_t& serial = *g_object_serial;
  o.serial = serial;
  // The serial is one byte and wraps: after 255 the next record takes 0, so it does not identify
  // an object uniquely. A failed allocation uses none up.
  serial = uint8_t(serial + 1);
  o.activity_index = kNoIndex;
  o.view_index = kNoIndex;
  o.box_written = kBoxWritten;
  return object;
}

uint32_t RefSlotCreate() {
  uint32_t slot = 0;
  {
    core::HeapLockScope lock;
    slot = core::HeapNew(uint32_t(sizeof(RefSlot)));
  }
  if (slot == 0) return 0;
  RefSlot& s = core::GuestRef<RefSlot>(slot);
  // Both words must be set before the slot is handed out, as RefSlotDestroy releases any non-zero
  // held word.
  s.selected = 0;
  s.held = 0;
  return slot;
}

void RefSlotDestroy(uint32_t slot) {
  // The held record's release may take the heap lock itself, so it runs before the lock is taken.
  if (const uint32_t held = core::GuestRef<RefSlot>(slot).held; held != 0) characters::RefCounted16ReleaseI(held);
  core::HeapLockScope lock;
  core::HeapFree(slot);
}

namespace {

// The block's first word lies at offset; the resolved address is the word after it.
inline constexpr uint32_t kArenaBlockHeadBytes = 4;
// The offset mask's low 20 bits give a page of 0x100000 bytes.
inline constexpr uint32_t kFrameArenaPageBytes = render::kArenaOffsetMask + 1;

}  // namespace

uint32_t ArenaHandleResolve(uint32_t, uint32_t handle) {
  const uint32_t arena_address = *render::g_render_frame_arena;
  if (arena_address == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "arena handle {:#010x} resolved without a frame arena", handle);
    return 0;
  }
  const render::FrameArena& arena = core::GuestRef<render::FrameArena>(arena_address);
  // The tag is compared in place, without a shift, so the arena keeps its generation in the same
  // bit position as the handle.
  if ((handle & render::kArenaGenerationMask) != arena.generation) orvix::console::GuestDebugBreak();
  const uint32_t offset = handle & render::kArenaOffsetMask;
  // The last offset accepted is 0xFFFFC, whose head word ends exactly at the page's end; 0xFFFFD
  // is refused.
  if (offset > kFrameArenaPageBytes - kArenaBlockHeadBytes) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "arena handle {:#010x} names a block past the arena's page", handle);
    return 0;
  }
  return arena.page + offset + kArenaBlockHeadBytes;
}

void ObjectStoreTransform(uint32_t object) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if (!(o.type & ObjectTypeBits::kSavedTransform) || o.transform == 0) return;
  if (o.type & ObjectTypeBits::kFullTransform) {
    auto* m = &core::GuestRef<math::Matrix44>(o.transform);
    // The saved half directly follows the present one, so element 1 is the saved matrix. That
    // second element is part of the record only with the saved-transform bit, hence the test
    // above.
    m[1] = m[0];
    return;
  }
  auto* v = &core::GuestRef<math::Vec3>(o.transform);
  v[1] = v[0];
}

}  // namespace tarn::objects
