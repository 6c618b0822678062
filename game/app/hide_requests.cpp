/*
 * Hides and shows a world's objects on request. WorldModeSet picks the mode and queues an object,
 * HideRequestPush enlarges the queue when needed, and HideRequestsApply consumes mode and queue
 * together. The world's step_hold carries the state between calls: applying sets it to 1,
 * restoring clears it. Hiding touches both the object's own flag byte and, where it has one, its
 * render node.
 */
#include "game/app/hide_requests.h"

#include <algorithm>

#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/movie_commands.h"
#include "game/core/vectors.h"
#include "game/math/object_transform.h"
#include "game/objects/game_object.h"
#include "game/render/render_object.h"

namespace tarn::app {

using core::GuestRef;
using objects::GameObject;
using Bits = objects::ObjectTypeBits;
using Display = objects::ObjectDisplayBits;
using NodeState = render::RenderObjectFlags2;

namespace {

constexpr uint32_t kSaturatedCapacity = 0xFFFFFFFF;
constexpr uint32_t kLow31Bits = 0x7FFFFFFF;

void SetNodeHidden(const GameObject& o, bool hidden) {
  // The type bit is tested as well as the pointer: render is used as a render node only for
  // objects of that type.
  if ((o.type & Bits::kRenderObject) == 0 || o.render == 0) return;
  render::RenderObject& n = GuestRef<render::RenderObject>(o.render);
  n.flags2 = hidden ? uint16_t(n.flags2 | NodeState::kHiddenByRequest)
                          : uint16_t(n.flags2 & ~NodeState::kHiddenByRequest);
}

// The hidden class (the active objects whose cached type word has a bit of the mask) shown again.
void RestoreHiddenClass(uint32_t world, uint32_t mask) {
  WorldListForEachPair(world + uint32_t(offsetof(WorldRecord, active_list)), [mask](uint32_t object, uint32_t type) {
    if ((type & mask) == 0) return;
    math::ObjectSetFlagByteMasked(object, 0, Display::kHiddenByRequest);
    SetNodeHidden(GuestRef<GameObject>(object), false);
  });
}

void ApplyQueue(const WordQueue& queue) {
  // The count is capped by the capacity, and a queue without storage counts as empty, so no entry
  // is read outside the storage.
  const uint32_t count = queue.data != 0 ? std::min<uint32_t>(queue.count, queue.capacity) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const HideRequest& r = GuestRef<HideRequest>(queue.data + i * uint32_t(sizeof(HideRequest)));
    const uint32_t object = r.object;
    if (object == 0) continue;
    GameObject& o = GuestRef<GameObject>(object);
    // Any kind other than hide shows the object. Requests run in queue order, so the last one for
    // an object decides.
    const bool hide = r.kind == kHideKindHide;
    o.flags11 = hide ? uint8_t(o.flags11 | Display::kHiddenByRequest) : uint8_t(o.flags11 & ~Display::kHiddenByRequest);
    if ((o.type & Bits::kPartsObject) && o.ext != 0) {
      if (const uint32_t parts = GuestRef<objects::ObjectExtension>(o.ext).parts; parts != 0) {
        GuestRef<objects::PartsObjectHead>(parts).flag_changed = 0;
      }
    }
    SetNodeHidden(o, hide);
  }
}

}  // namespace

// Doubles until needed fits: capacity 4 with 5 needed gives 8, and an empty queue gets exactly
// needed. Where doubling would wrap to 0, as from 0x80000000, the result saturates to 0xFFFFFFFF,
// which also ends the loop.
uint32_t HideQueueGrownCapacity(uint32_t capacity, uint32_t needed) {
  uint32_t grown = capacity != 0 ? capacity * 2 : needed;
  if (grown == 0) grown = kSaturatedCapacity;
  while (grown < needed) grown = (grown & kLow31Bits) == 0 ? kSaturatedCapacity : grown * 2;
  return grown;
}

void HideRequestPush(uint32_t world, uint8_t kind, uint32_t object, uint8_t flag) {
  if (world == 0) return;
  WordQueue& queue = GuestRef<WorldRecord>(world).hide_requests;
  const uint32_t count = queue.count;
  const uint32_t needed = count + 1;
  // needed is 0 when the count was 0xFFFFFFFF and wrapped; that request is dropped, as grown stays
  // 0.
  if (needed == 0 || needed > queue.capacity) {
    const uint32_t grown = needed == 0 ? 0 : HideQueueGrownCapacity(queue.capacity, needed);
    // The reserve takes signed capacities of at most 0x7FFFFFFF entries.
    if (grown == 0 || grown > uint32_t(core::kVectorCapacityLimit)) {
      ORVIX_LOG_WARN(WorldLog(), "hide requests of world {:#010x}: no room past {} requests: request for {:#010x} "
                     "dropped", world, count, object);
      return;
    }
    const uint32_t queue_address = world + uint32_t(offsetof(WorldRecord, hide_requests));
    core::Vector8Reserve(queue_address, grown);
    // Vector8Reserve's outcome is read back from the queue itself; without this test the write
    // below could land past the storage.
    if (queue.capacity < needed || queue.data == 0) {
      ORVIX_LOG_WARN(WorldLog(), "hide requests of world {:#010x}: the queue could not grow to {}: request for "
                     "{:#010x} dropped", world, grown, object);
      return;
    }
  }
  HideRequest& r = GuestRef<HideRequest>(queue.data + count * uint32_t(sizeof(HideRequest)));
  r.object = object;
  r.kind = kind;
  r.flag = flag;
  queue.count = needed;
}

void HideRequestsApply(uint32_t world) {
  if (world == 0) return;
  WorldRecord& w = GuestRef<WorldRecord>(world);
  // A restore goes by the type mask alone; requests still queued are discarded below without being
  // applied.
  if (w.hide_mode == kHideModeRestore && w.step_hold == 1) {
    RestoreHiddenClass(world, w.hide_type_mask);
    w.step_hold = 0;
  } else if (w.hide_mode == kHideModeApply || w.step_hold == 1) {
    // This also runs without a new mode while the hold is 1, so requests pushed later still take
    // effect.
    ApplyQueue(w.hide_requests);
    w.step_hold = 1;
  }
  // Cleared on every path: requests pushed with no mode set and no hold are dropped here, not kept
  // for a later call.
  w.hide_requests.count = 0;
  w.hide_mode = kHideModeNone;
}

void WorldModeSet(uint32_t world, uint8_t on, uint32_t object, uint32_t mask, uint32_t) {
  if (world == 0) return;
  WorldRecord& w = GuestRef<WorldRecord>(world);
  // Only a change of state sets a mode. Switching on while the hold is already set just queues the
  // object, and switching off without a hold leaves the mode as it was.
  if (w.step_hold != 0 && on == 0) {
    w.hide_mode = kHideModeRestore;
    core::LockedListNewNode();
  }
  if (w.step_hold == 0 && on == 1) {
    w.hide_mode = kHideModeApply;
    core::LockedListPostKind2();
  }
  // Stored on every call, also when switching off, so a restore uses the mask of the latest call.
  w.hide_type_mask = mask;
  if (on != 0) HideRequestPush(world, kHideKindHide, object, 0);
}

}  // namespace tarn::app
