/*
 * Turns a span of play into queued copies of the marker payloads that lie in it. The delivery
 * checks the marker array, builds a scaled range record and walks the markers; each hit is wrapped
 * in a temporary owned buffer and pushed to the subscription found by the channel's handle. The
 * push grows the queue by one element and stores a copy of its own there, so a queued payload
 * depends neither on the temporary nor on the node's data. An element leaves its old storage by
 * handing over its block pointer, so the storage is freed without freeing the buffers.
 */
#include "game/sound/manager/sound_marker_delivery.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_containers.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/output/sound_range_records.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kElementSize = sizeof(SoundPtrElement);

uint32_t ElementAt(uint32_t data, uint32_t i) { return data + i * kElementSize; }

// An owned buffer changes place by handing over its block: the bytes stay where they are, and
// nothing can fail half-way through a move.
void MoveElement(uint32_t destination, uint32_t source) {
  GuestRef<SoundPtrElement>(destination) = GuestRef<SoundPtrElement>(source);
}

// The subscription of the channel's handle in registry map, or 0.
uint32_t SubscriptionOf(uint32_t map, uint32_t channel) {
  if (map == 0) return 0;
  const uint32_t header = map + uint32_t(offsetof(SoundRegistry, map));
  const uint32_t node = SoundTreeFindInt(header, GuestRef<SoundRequestPair>(channel).block_selector);
  // The search answers the tree's header when the handle has no node, so the header must not be
  // read as a map node.
  return node == header ? 0 : uint32_t(GuestRef<SoundIntMapNode>(node).value);
}

// Delivers one marker's payload; false when it reached no queue.
bool DeliverOne(uint32_t channel, uint32_t payload) {
  // The size belongs to the channel, not to the marker: every payload delivered to it is copied at
  // this one length.
  const uint32_t size = GuestRef<SoundRequestPair>(channel).timeline_word;
  const uint32_t temporary = SoundHeapAlloc(kElementSize);
  if (temporary == 0) return false;
  bool pushed = false;
  if (payload == 0 || natives::GuestReadable(payload, size)) {
    if (SoundMgrBufferConstruct(temporary, size, payload)) {
      pushed = SoundMgrSubscriptionPush(SoundRegistryGetA(), channel, temporary) != 0;
    }
  } else {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound markers: payload {:08X} of {} bytes is not readable", payload, size);
  }
  SoundHeapFree(GuestRef<SoundPtrElement>(temporary).block);
  SoundHeapFree(temporary);
  return pushed;
}

}  // namespace

bool SoundMgrBufferConstruct(uint32_t element, uint32_t size, uint32_t source) {
  SoundPtrElement& e = GuestRef<SoundPtrElement>(element);
  e.block = 0;
  // The size is kept even without a source, so a marker whose payload is 0 still queues an entry,
  // with no block and the channel's size.
  e.word = size;
  if (source == 0) return true;
  const uint32_t copy = SoundHeapAlloc(size);
  if (copy == 0) return false;
  SoundMemCopy(copy, source, size);
  e.block = copy;
  return true;
}

bool SoundMgrBufferVectorResize(uint32_t vector, uint32_t n, uint32_t p, uint8_t exact) {
  SoundDynArray& v = GuestRef<SoundDynArray>(vector);
  const uint32_t capacity = v.capacity, count = v.count, old = v.data;
  if (n < count || p > count) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound vector {:08X}: resize of {} to {} at {} is refused", vector, count, n, p);
    return false;
  }
  // There is room already and the gap lies at the end, so no element has to move.
  if (capacity >= n && count == p) return true;
  uint32_t fresh = old, fresh_capacity = n;
  if (capacity < n) {
    // Growing by half keeps repeated pushes from reallocating each time. From empty, single pushes
    // give capacities 1, 2, 3, 4, 6 and 9; the maximum with n matters while half of the capacity
    // still rounds down to 0.
    fresh_capacity = exact != 0 ? n : std::max(n, capacity + capacity / 2);
    // Computed in 64 bits so that a large capacity is refused instead of wrapping to a small
    // block. The extra 4 bytes hold the capacity word in front of the elements.
    const uint64_t bytes = uint64_t(fresh_capacity) * kElementSize + 4;
    const uint32_t block = bytes > 0xFFFFFFFFull ? 0 : SoundHeapAlloc(uint32_t(bytes));
    if (block == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound vector {:08X}: no room for {} elements; it keeps its {}", vector,
                      fresh_capacity, capacity);
      return false;
    }
    GuestRef<be<uint32_t>>(block) = fresh_capacity;
    fresh = block + 4;
  }
  // Elements before p keep their index and the others go to the end of the new length. With count
  // 3, n 5 and p 1, element 2 moves to 4 and element 1 to 3, leaving places 1 and 2 as the gap.
  if (fresh != 0 && old != 0) {
    if (fresh != old) {
      for (uint32_t i = 0; i < p; ++i) MoveElement(ElementAt(fresh, i), ElementAt(old, i));
    }
    // The tail moves last first, so that a move within the same storage never overwrites an
    // element still to be moved.
    for (uint32_t k = 1; k <= count - p; ++k) MoveElement(ElementAt(fresh, n - k), ElementAt(old, count - k));
  }
  // The data pointer lies 4 bytes into its heap block, behind the capacity word, so the block
  // itself starts at old - 4.
  if (fresh != old && old != 0) SoundHeapFree(old - 4);
  // The count is left alone: the caller raises it once the gap holds constructed elements.
  v.data = fresh;
  v.capacity = fresh_capacity;
  return true;
}

uint32_t SoundMgrSubscriptionPush(uint32_t map, uint32_t channel, uint32_t element) {
  const uint32_t subscription = SubscriptionOf(map, channel);
  if (subscription == 0) return 0;
  const uint32_t queue = subscription + uint32_t(offsetof(SoundSubscription, events));
  const uint32_t count = GuestRef<SoundDynArray>(queue).count;
  if (!SoundMgrBufferVectorResize(queue, count + 1, count, 0)) return 0;
  // The data pointer is read again here because the resize may have moved the queue to new
  // storage.
  if (!SoundPtrElementCopy(ElementAt(GuestRef<SoundDynArray>(queue).data, count), element)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound markers: no room to queue a payload for handle {}",
                    int32_t(GuestRef<SoundRequestPair>(channel).block_selector));
    return 0;
  }
  // Raised last, so that a failed copy leaves its half-made element outside the queue.
  GuestRef<SoundDynArray>(queue).count = count + 1;
  return 1;
}

uint32_t SoundMgrMarkersDeliver(uint32_t /*state*/, uint32_t markers, int32_t start, int32_t end,
                                uint32_t kind_address, uint32_t channel) {
  if (GuestRef<SoundRequestPair>(channel).block_selector == kSoundNoMarkerChannel) return 0;
  const SoundTimelineBlock array = GuestRef<SoundTimelineBlock>(markers);
  const uint32_t count = array.count;
  // The limit is tested before the multiplication: at 0x10000 markers of 8 bytes the size is
  // 0x80000, so it cannot wrap.
  if (count > kSoundMarkerArrayLimit ||
      (count != 0 && !natives::GuestReadable(array.items, count * uint32_t(sizeof(SoundMgrMarker))))) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound markers: {} markers at {:08X} cannot be read", count,
                    uint32_t(array.items));
    return 0;
  }
  // The range record and its valid word.
  const uint32_t range = SoundHeapAlloc(sizeof(SoundOutRangeRecord) + 4);
  if (range == 0) return 0;
  const uint32_t valid = range + uint32_t(sizeof(SoundOutRangeRecord));
  // Marker times are compared as stored, so the engine's integer times are scaled to their unit
  // first.
  const float low = float(start) * kSoundMgrTimeScale, high = float(end) * kSoundMgrTimeScale;
  SoundOutRangeSet(range, low, high, kind_address, valid);
  if (GuestRef<be<uint32_t>>(valid) == 0) {
    SoundSlotFlagSettle(kSoundBadSpanReport);
    SoundHeapFree(range);
    return 0;
  }
  // Until the first hit, markers outside the span are skipped; after it, the first one outside
  // ends the walk. For a span of 4 to 7, times 1, 5, 6, 9, 12 skip 1, deliver 5 and 6 and stop at
  // 9.
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const SoundMgrMarker marker = GuestRef<SoundMgrMarker>(array.items + i * uint32_t(sizeof(SoundMgrMarker)));
    if (SoundOutRangeContains(range, float(marker.time)) != 0) {
      found = true;
      // A payload that reached no queue is only reported: the walk goes on and the answer is still
      // 1.
      if (!DeliverOne(channel, marker.payload)) SoundSlotFlagSettle(kSoundNoSubscriberReport);
    } else if (found) {
      break;  // markers are in time order: the rest lie behind the span
    }
  }
  SoundHeapFree(range);
  return 1;
}

}  // namespace tarn::sound
