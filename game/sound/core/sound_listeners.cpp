/*
 * Keeps two maps from object handles to subscriptions and moves queued events from them to
 * listener calls. Both kinds run through the same helpers, with a Kind record supplying the
 * global, class words and array routines that differ. Events travel in two steps: a take moves the
 * queues into a private batch under mutex A, and a deliver looks each handle up again and calls
 * its listeners with the lock released. Registrations can change during those calls, so
 * subscriptions and listener records that a delivery may be reading go to one shared retired list,
 * which the last delivery to end empties.
 */
#include "game/sound/core/sound_listeners.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_manager_services.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The two registries differ in their global, their class tables and how their events are
// copied and let go.
struct Kind {
  const char* name;
  uint32_t global;
  uint32_t listener_class;
  uint32_t event_class;
  uint32_t (*copy_events)(uint32_t destination, uint32_t source);
  void (*release_events)(uint32_t array);
};

const Kind kKindA{"A", g_sound_registry_a.address(), kSoundListenerClassA, kSoundEventClassA, SoundPtrArrayAssign,
                  SoundPtrArrayClear};
const Kind kKindB{"B", g_sound_registry_b.address(), kSoundListenerClassB, kSoundEventClassB, SoundArrayAssign20,
                  SoundArrayRelease};

// Deliveries running and the blocks retired meanwhile; both under mutex A.
struct Retired {
  // A count and not a flag, because deliveries of either kind can overlap: with 2 running, the end
  // of the first leaves 1 and frees nothing.
  uint32_t deliveries = 0;
  std::vector<uint32_t> blocks;
};
Retired g_retired;

// A block that a running delivery may still read is retired instead of freed.
void FreeOrRetire(uint32_t block) {
  if (block == 0) return;
  if (g_retired.deliveries == 0) {
    SoundHeapFree(block);
  } else {
    g_retired.blocks.push_back(block);
  }
}

bool IsRetired(uint32_t block) {
  // A listed block has not gone back to the heap, so its address cannot belong to a newer record
  // and a match means the same record.
  return std::find(g_retired.blocks.begin(), g_retired.blocks.end(), block) != g_retired.blocks.end();
}

// A tree search that finds nothing answers the header's address, so callers compare a node with
// the header and not with 0. The map starts 4 bytes in: an object at 0x1000 has its header at
// 0x1004. Batches share this layout.
uint32_t Header(uint32_t object) { return object + uint32_t(offsetof(SoundRegistry, map)); }
uint32_t SetHeader(uint32_t s) { return s + uint32_t(offsetof(SoundSubscription, listeners)); }
uint32_t ValuesHeader(uint32_t s) { return s + uint32_t(offsetof(SoundSubscription, values)); }
uint32_t Events(uint32_t s) { return s + uint32_t(offsetof(SoundSubscription, events)); }

// The value word of an int-map or word-map node.
uint32_t ValueOf(uint32_t node) { return GuestRef<SoundIntMapNode>(node).value; }

// A tree object {class table, header} without elements, as the registry and batch objects are.
uint32_t NewTreeObject(uint32_t size) {
  const uint32_t object = SoundHeapAlloc(size);
  if (object == 0) return 0;
  SoundMemFill(object, 0, size);
  GuestRef<be<uint32_t>>(object) = kSoundTreeObjectClass;
  SoundTreeHeaderInit(object + 4);
  return object;
}

uint32_t RegistryGet(const Kind& kind) {
  // No lock is taken here. The caller holds mutex A, or two threads could both read 0 and each
  // create a registry.
  be<uint32_t>& global = GuestRef<be<uint32_t>>(kind.global);
  if (global == 0) {
    global = NewTreeObject(sizeof(SoundRegistry));
    if (global == 0) ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: no room; the next use tries again", kind.name);
  }
  return global;
}

// The nodes of a tree in order (a tree that loops is cut at its count).
std::vector<uint32_t> Nodes(uint32_t header) {
  // The list is complete before the caller acts on the first node, so a loop over it does not step
  // through a tree that may change meanwhile. A count of 0 gives an empty list.
  std::vector<uint32_t> nodes;
  const SoundTreeHeader& h = GuestRef<SoundTreeHeader>(header);
  for (uint32_t at = h.leftmost; at != header && at != 0 && nodes.size() < h.count; at = SoundTreeNext(at)) {
    nodes.push_back(at);
  }
  return nodes;
}

void SubscriptionDestroy(const Kind& kind, uint32_t s) {
  SoundSubscription& sub = GuestRef<SoundSubscription>(s);
  // Clearing comes first, as it needs both trees intact. The headers set up again below matter for
  // a retired subscription: a delivery that still holds its address finds an empty set and calls
  // nobody.
  SoundSubscriptionClear(s);
  sub.events_class = g_sound_base_data_class.address();
  kind.release_events(Events(s));
  sub.values_class = g_sound_base_data_class.address();
  SoundTreeFreeAll(ValuesHeader(s), sub.values.root);
  SoundTreeHeaderInit(ValuesHeader(s));
  sub.set_class = g_sound_base_data_class.address();
  SoundTreeFreeAll(SetHeader(s), sub.listeners.root);
  SoundTreeHeaderInit(SetHeader(s));
}

// A listener record is filed twice: under its listener value, which shows whether the value is
// registered already, and under its own address in the set that delivery walks. A value already
// present leaves the subscription unchanged.
void SubscriptionAdd(const Kind& kind, uint32_t s, uint32_t value) {
  const uint32_t values = ValuesHeader(s);
  // One scratch block: the key word, the {value, record} element and the result record.
  const uint32_t scratch = SoundHeapAlloc(4 + 8 + sizeof(SoundInsertResult));
  if (scratch == 0) return;
  // The tree routines take guest addresses, so their arguments share one block: the key at offset
  // 0, the pair at 4 to 11, the result from 12.
  const uint32_t key = scratch, element = scratch + 4, result = scratch + 12;
  GuestRef<be<uint32_t>>(key) = value;
  if (SoundTreeFindB(values, key) != values) {
    SoundHeapFree(scratch);
    return;
  }
  const uint32_t record = SoundHeapAlloc(sizeof(SoundEventListenerRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: no room for listener {:08X}", kind.name, value);
    SoundHeapFree(scratch);
    return;
  }
  GuestRef<SoundEventListenerRecord>(record) = SoundEventListenerRecord{kind.listener_class, value};
  GuestRef<be<uint32_t>>(element) = value;
  GuestRef<be<uint32_t>>(element + 4) = record;
  SoundWordMapInsertUnique(result, values, element);
  const bool mapped = GuestRef<SoundInsertResult>(result).node != 0;
  // The set is keyed by record address, so the key word changes meaning here; the failure path
  // puts the value back before it searches the values tree.
  GuestRef<be<uint32_t>>(key) = record;
  if (mapped) SoundWordSetInsertUnique(result, SetHeader(s), key);
  if (!mapped || GuestRef<SoundInsertResult>(result).node == 0) {
    // Half a registration is none: the record leaves both trees again.
    ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: no room to register listener {:08X}", kind.name, value);
    GuestRef<be<uint32_t>>(key) = value;
    if (const uint32_t node = SoundTreeFindB(values, key); node != values) SoundTreeEraseNode(values, node);
    // Freed outright even while a delivery runs: the record never got into the set, so no delivery
    // can have collected it.
    SoundHeapFree(record);
  }
  SoundHeapFree(scratch);
}

// The old subscription goes first, with any events still queued on it, and only then is the new
// one built. A failed allocation therefore leaves the handle unsubscribed, not with its former
// listener. Setting the same value again also drops the queue, since the values are not compared.
void SubscriptionSet(const Kind& kind, uint32_t registry, uint32_t handle_address, uint32_t value) {
  if (registry == 0) return;
  const uint32_t map = Header(registry);
  const int32_t handle = GuestRef<be<int32_t>>(handle_address);
  if (const uint32_t node = SoundTreeFindInt(map, handle); node != map) {
    const uint32_t old = ValueOf(node);
    if (old != 0) {
      SubscriptionDestroy(kind, old);
      FreeOrRetire(old);
    }
    SoundTreeEraseNode(map, node);
  }
  if (value == 0) return;
  const uint32_t s = SoundHeapAlloc(sizeof(SoundSubscription));
  if (s == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: no room for a subscription of handle {}", kind.name, handle);
    return;
  }
  SoundMemFill(s, 0, sizeof(SoundSubscription));
  SoundSubscription& sub = GuestRef<SoundSubscription>(s);
  sub.set_class = kSoundTreeObjectClass;
  SoundTreeHeaderInit(SetHeader(s));
  sub.values_class = kSoundTreeObjectClass;
  SoundTreeHeaderInit(ValuesHeader(s));
  sub.events_class = kind.event_class;
  const uint32_t scratch = SoundHeapAlloc(8 + sizeof(SoundInsertResult));
  uint32_t node = 0;
  if (scratch != 0) {
    GuestRef<be<int32_t>>(scratch) = handle;
    GuestRef<be<uint32_t>>(scratch + 4) = s;
    SoundIntMapInsertUnique(scratch + 8, map, scratch);
    node = GuestRef<SoundInsertResult>(scratch + 8).node;
    SoundHeapFree(scratch);
  }
  // The node is 0 both when the scratch block was missing and when the insertion failed. The new
  // subscription has no listeners or events yet, so freeing its block is enough.
  if (node == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: no room to subscribe handle {}", kind.name, handle);
    SoundHeapFree(s);
    return;
  }
  SubscriptionAdd(kind, ValueOf(node), value);
}

// A queue is emptied only after its copy has proved whole, so a failure partway loses no events.
// An empty batch is a valid answer, given for registry 0 or when there is no scratch block; 0
// means that the batch itself could not be allocated.
uint32_t BatchTake(const Kind& kind, uint32_t registry) {
  const uint32_t batch = NewTreeObject(sizeof(SoundRegistry));
  if (batch == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: no room for an event batch; the events wait", kind.name);
    return 0;
  }
  if (registry == 0) return batch;
  const uint32_t scratch = SoundHeapAlloc(8 + sizeof(SoundInsertResult));
  if (scratch == 0) return batch;
  for (const uint32_t node : Nodes(Header(registry))) {
    const int32_t handle = GuestRef<SoundIntMapNode>(node).key;
    const uint32_t s = ValueOf(node);
    if (s == 0) continue;
    const uint32_t payload = SoundHeapAlloc(sizeof(SoundEventPayload));
    if (payload == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: no room for the events of handle {}; they wait",
                      kind.name, handle);
      continue;
    }
    SoundMemFill(payload, 0, sizeof(SoundEventPayload));
    GuestRef<SoundEventPayload>(payload).class_table = kind.event_class;
    GuestRef<be<int32_t>>(scratch) = handle;
    GuestRef<be<uint32_t>>(scratch + 4) = payload;
    SoundIntMapInsertUnique(scratch + 8, Header(batch), scratch);
    const uint32_t events = payload + uint32_t(offsetof(SoundEventPayload, events));
    kind.copy_events(events, Events(s));
    const uint32_t queued = GuestRef<SoundDynArray>(Events(s)).count;
    // Both the insertion and the copy must have succeeded. With 5 events queued and only 3 copied,
    // the node leaves the batch, the 3 copies are released with their payload, and all 5 stay
    // queued.
    if (GuestRef<SoundInsertResult>(scratch + 8).node == 0 || GuestRef<SoundDynArray>(events).count != queued) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: no room to take the events of handle {}; they wait",
                      kind.name, handle);
      if (GuestRef<SoundInsertResult>(scratch + 8).node != 0) {
        SoundTreeEraseNode(Header(batch), GuestRef<SoundInsertResult>(scratch + 8).node);
      }
      kind.release_events(events);
      SoundHeapFree(payload);
      continue;
    }
    kind.release_events(Events(s));
  }
  SoundHeapFree(scratch);
  return batch;
}

// Frees the batch with every payload and its events.
void BatchFree(const Kind& kind, uint32_t batch) {
  for (const uint32_t node : Nodes(Header(batch))) {
    const uint32_t payload = ValueOf(node);
    if (payload == 0) continue;
    kind.release_events(payload + uint32_t(offsetof(SoundEventPayload, events)));
    SoundBaseObjectDelete(payload, 1);
  }
  // The payloads had to go first, because the nodes freed here hold their addresses.
  SoundTreeFreeAll(Header(batch), GuestRef<SoundRegistry>(batch).map.root);
  SoundBaseObjectDelete(batch, 1);
}

void BatchDeliver(const Kind& kind, uint32_t registry, uint32_t batch) {
  if (batch == 0) return;
  {
    SoundLockAScope lock;
    if (!lock) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound registry {}: the engine is stopped; a batch is dropped", kind.name);
      BatchFree(kind, batch);
      return;
    }
    // From here until the count drops again, FreeOrRetire keeps its blocks. That lets the loop
    // below use a subscription's address after it has released the lock.
    ++g_retired.deliveries;
  }
  // The batch is this delivery's own; the registry is read under mutex A only.
  for (const uint32_t node : Nodes(Header(batch))) {
    const int32_t handle = GuestRef<SoundIntMapNode>(node).key;
    const uint32_t payload = ValueOf(node);
    uint32_t s = 0;
    {
      SoundLockAScope lock;
      const uint32_t live = lock ? uint32_t(GuestRef<be<uint32_t>>(kind.global)) : 0;
      // The lookup is repeated for each payload because an earlier listener may have changed the
      // map. If a listener of handle 4 replaces the subscription of handle 9, the payload of 9
      // goes to the new one; if it removes it, s stays 0 and the payload is only freed.
      if (live != 0 && live == registry) {
        if (const uint32_t found = SoundTreeFindInt(Header(registry), handle); found != Header(registry)) {
          s = ValueOf(found);
        }
      }
    }
    if (s != 0 && payload != 0) SoundListenerSetNotify(s, payload);
  }
  BatchFree(kind, batch);
  SoundLockAScope lock;
  if (!lock) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound registry {}: the engine stopped during a delivery; {} retired blocks stay",
                    kind.name, g_retired.blocks.size());
    return;
  }
  if (--g_retired.deliveries == 0) {
    for (const uint32_t block : g_retired.blocks) SoundHeapFree(block);
    g_retired.blocks.clear();
  }
}

void RegistryDestroy(const Kind& kind, uint32_t registry) {
  if (registry == 0) return;
  const uint32_t map = Header(registry);
  for (const uint32_t node : Nodes(map)) {
    const uint32_t s = ValueOf(node);
    if (s == 0) continue;
    SubscriptionDestroy(kind, s);
    FreeOrRetire(s);
  }
  // The map is left empty but usable: a running delivery still sees this registry in the global,
  // looks its handle up and finds nothing.
  SoundTreeFreeAll(map, GuestRef<SoundRegistry>(registry).map.root);
  SoundTreeHeaderInit(map);
  GuestRef<SoundRegistry>(registry).class_table = g_sound_base_data_class.address();
}

}  // namespace

uint32_t SoundRegistryGetA() { return RegistryGet(kKindA); }
uint32_t SoundRegistryGetB() { return RegistryGet(kKindB); }

void SoundListenerSetA(uint32_t handle, uint32_t value) {
  SoundLockAScope lock;
  if (!lock) return;
  // The handle is passed on by guest address, so it needs a temporary guest word. One hold of
  // mutex A covers creating the registry and changing its map; the lock is recursive, so a caller
  // may already hold it.
  const uint32_t handle_address = SoundHeapAlloc(4);
  if (handle_address == 0) return;
  GuestRef<be<uint32_t>>(handle_address) = handle;
  SoundSubscriptionSetA(SoundRegistryGetA(), handle_address, value);
  SoundHeapFree(handle_address);
}

void SoundListenerSetB(uint32_t handle, uint32_t value) {
  SoundLockAScope lock;
  if (!lock) return;
  const uint32_t handle_address = SoundHeapAlloc(4);
  if (handle_address == 0) return;
  GuestRef<be<uint32_t>>(handle_address) = handle;
  SoundSubscriptionSetB(SoundRegistryGetB(), handle_address, value);
  SoundHeapFree(handle_address);
}

void SoundSubscriptionSetA(uint32_t registry, uint32_t handle_address, uint32_t value) {
  SubscriptionSet(kKindA, registry, handle_address, value);
}
void SoundSubscriptionSetB(uint32_t registry, uint32_t handle_address, uint32_t value) {
  SubscriptionSet(kKindB, registry, handle_address, value);
}

void SoundSubscriptionClear(uint32_t subscription) {
  SoundSubscription& sub = GuestRef<SoundSubscription>(subscription);
  const uint32_t set = SetHeader(subscription);
  const uint32_t key = SoundHeapAlloc(4);
  for (const uint32_t node : Nodes(ValuesHeader(subscription))) {
    const uint32_t record = ValueOf(node);
    if (key != 0) {
      // The record leaves the set before it is let go, so that a later walk of the set does not
      // meet it.
      GuestRef<be<uint32_t>>(key) = record;
      if (const uint32_t in_set = SoundTreeFindB(set, key); in_set != set) SoundTreeEraseNode(set, in_set);
    }
    FreeOrRetire(record);
  }
  SoundHeapFree(key);
  SoundTreeFreeAll(ValuesHeader(subscription), sub.values.root);
  SoundTreeHeaderInit(ValuesHeader(subscription));
}

void SoundSubscriptionAddA(uint32_t subscription, uint32_t value) { SubscriptionAdd(kKindA, subscription, value); }
void SoundSubscriptionAddB(uint32_t subscription, uint32_t value) { SubscriptionAdd(kKindB, subscription, value); }

void SoundSubscriptionDestroyA(uint32_t subscription) { SubscriptionDestroy(kKindA, subscription); }
void SoundSubscriptionDestroyB(uint32_t subscription) { SubscriptionDestroy(kKindB, subscription); }

uint32_t SoundEventBatchTakeA(uint32_t registry) { return BatchTake(kKindA, registry); }
uint32_t SoundEventBatchTakeB(uint32_t registry) { return BatchTake(kKindB, registry); }

void SoundEventBatchDeliverA(uint32_t registry, uint32_t batch) { BatchDeliver(kKindA, registry, batch); }
void SoundEventBatchDeliverB(uint32_t registry, uint32_t batch) { BatchDeliver(kKindB, registry, batch); }

void SoundListenerSetNotify(uint32_t subscription, uint32_t payload) {
  // The addresses are copied first because the set may change while listeners run without the
  // lock; a listener added after the copy does not get this payload. The caller must keep the
  // subscription and its records from being freed meanwhile, as BatchDeliver does through the
  // delivery count.
  std::vector<uint32_t> records;
  {
    SoundLockAScope lock;
    if (!lock) return;
    for (const uint32_t node : Nodes(SetHeader(subscription))) {
      records.push_back(GuestRef<SoundWordSetNode>(node).key);
    }
  }
  // The retired check comes right before each call: if the first of three listeners unregisters
  // the third, the second still runs and the third is skipped.
  for (const uint32_t record : records) {
    uint32_t function = 0;
    {
      SoundLockAScope lock;
      if (!lock) return;
      // A listener unregistered by an earlier call of this delivery is not called.
      if (record == 0 || IsRetired(record)) continue;
      const uint32_t class_table = GuestRef<SoundEventListenerRecord>(record).class_table;
      function = class_table != 0 ? uint32_t(GuestRef<be<uint32_t>>(class_table)) : 0;
    }
    if (function == 0) {
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound registry: listener {:08X} has no call", record);
      continue;
    }
    bridge::GuestInvoke<void>(function, record, payload);
  }
}

void SoundRegistryDestroyA(uint32_t registry) { RegistryDestroy(kKindA, registry); }
void SoundRegistryDestroyB(uint32_t registry) { RegistryDestroy(kKindB, registry); }

}  // namespace tarn::sound
