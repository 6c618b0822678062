// The bulk list's drain: one resource after another is built from its copied block while the
// step's time allows, and delivered to every listed request for the same entry.
#include "bridge/guest_stack_frame.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "orvix/console/memory_routines.h"

namespace tarn::core {

using orvix::be;

namespace {

ResourceBulkEntry& BulkEntry(const ResourceRegistry& r, uint32_t i) {
  return GuestRef<ResourceBulkEntry>(r.bulk.data + i * sizeof(ResourceBulkEntry));
}

// The first record at or after from whose element is key; count when none.
uint32_t NextOfKey(const ResourceRegistry& r, uint32_t from, uint32_t key) {
  const uint32_t count = r.bulk.count;
  for (uint32_t i = from; i < count; ++i) {
    if (BulkEntry(r, i).request.element == key) return i;
  }
  return count;
}

// The record to build: the first one when the step has just begun, else the first whose estimate
// fits the rest of the budget; count when none fits.
uint32_t ChooseRecord(const ResourceRegistry& r, float elapsed) {
  const uint32_t count = r.bulk.count;
  if (elapsed < kDrainQuietTime) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const float estimate = BulkEntry(r, i).cost;
    if (estimate > kDrainMinimumEstimate && elapsed + estimate < kDrainBudgetLimit) return i;
  }
  return count;
}

void RemoveRecord(ResourceRegistry& r, uint32_t i) {
  const uint32_t count = r.bulk.count;
  const uint32_t at = r.bulk.data + i * sizeof(ResourceBulkEntry);
  orvix::console::GuestMemmove(at, at + sizeof(ResourceBulkEntry), (count - 1 - i) * sizeof(ResourceBulkEntry));
  r.bulk.count = count - 1;
}

}  // namespace

void ResourceBulkDrain(uint32_t registry) {
  ResourceRegistry& r = GuestRef<ResourceRegistry>(registry);
  while (r.bulk.count != 0) {
    const float elapsed = float(GameClockElapsed() - r.step_time);
    uint32_t i = ChooseRecord(r, elapsed);
    if (i == r.bulk.count) return;
    // A repeated record carries no block: build from the first record of its element, which
    // holds the copy, so that the element is built once.
    const uint32_t key = BulkEntry(r, i).request.element;
    i = NextOfKey(r, 0, key);

    // The handler may queue requests that grow (and move) the list: build from a copy.
    bridge::GuestStackFrame frame;
    auto request = frame.Local<AcquireRequest>();
    *request = BulkEntry(r, i).request;
    const uint32_t block = BulkEntry(r, i).buffer;
    const uint32_t size = BulkEntry(r, i).buffer_length;
    IdRegistry& dir = GuestRef<IdRegistry>(r.directory);
    dir.cached_block = block;
    dir.cached_block_length = size;
    const uint32_t object = ResourceConstruct(registry, request.address());
    // A handler that did not take the block must not be handed it later: it is freed now.
    dir.cached_block = 0;
    dir.cached_block_length = 0;
    r.bulk_bytes = r.bulk_bytes - size;
    if (block != 0) {
      HeapLockScope lock;
      HeapFree(block);
    }

    for (i = NextOfKey(r, 0, key); i < r.bulk.count; i = NextOfKey(r, i, key)) {
      const AcquireRequest delivered = BulkEntry(r, i).request;
      RemoveRecord(r, i);
      if (delivered.result_slot != 0) GuestRef<be<uint32_t>>(delivered.result_slot) = object;
      if ((delivered.state & RequestState::kAddReference) != 0 && object != 0) RefCounted16Add(object);
      if (delivered.deferred != kNoDeferredCall) DeferredCallCountDown(registry, delivered.deferred);
    }
  }
}

}  // namespace tarn::core
