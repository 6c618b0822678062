// Listener registries A and B: per object handle, a subscription with its listener records and
// a queue of events; the instance pass takes a batch of the queued events under mutex A and
// delivers it after releasing the lock.
//
// Delivery calls listeners without mutex A, so a listener may register or unregister, even
// itself, during its call. While any delivery runs, the subscription and listener records that a
// registration lets go are only retired, and freed when the last delivery ends; a retired
// listener is not called again. The delivery count and the retired blocks are kept under mutex A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_containers.h"

namespace tarn::sound {

inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_registry_a{0x8264E670};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_registry_b{0x8264E674};

inline constexpr uint32_t kSoundTreeObjectClass = 0x820034D8;
inline constexpr uint32_t kSoundListenerClassA = 0x820020C4;
inline constexpr uint32_t kSoundListenerClassB = 0x820020C8;
inline constexpr uint32_t kSoundEventClassA = 0x82002104;
inline constexpr uint32_t kSoundEventClassB = 0x82005B68;

// A registry (handle -> subscription) and a batch (handle -> event payload) alike.
struct SoundRegistry {
  be<uint32_t> class_table;
  SoundTreeHeader map;  // int map
  be<uint32_t> unused24;
};
static_assert(offsetof(SoundRegistry, map) == 4 && sizeof(SoundRegistry) == 28);

struct SoundSubscription {
  be<uint32_t> set_class;
  SoundTreeHeader listeners;  // word set of listener record addresses
  be<uint32_t> unused24;
  be<uint32_t> values_class;
  SoundTreeHeader values;  // word map: listener value -> listener record
  be<uint32_t> unused52;
  be<uint32_t> events_class;
  SoundDynArray events;  // kind A: SoundPtrElement; kind B: 20-byte events
  be<uint32_t> unused72;
};
static_assert(offsetof(SoundSubscription, values_class) == 28 && offsetof(SoundSubscription, values) == 32);
static_assert(offsetof(SoundSubscription, events_class) == 56 && offsetof(SoundSubscription, events) == 60);
static_assert(sizeof(SoundSubscription) == 76);

struct SoundEventListenerRecord {
  be<uint32_t> class_table;  // slot 0 is called with (record, payload)
  be<uint32_t> value;
};
static_assert(sizeof(SoundEventListenerRecord) == 8);

struct SoundEventPayload {
  be<uint32_t> class_table;
  SoundDynArray events;
  be<uint32_t> unused16;
};
static_assert(offsetof(SoundEventPayload, events) == 4 && sizeof(SoundEventPayload) == 20);

// The registry, created on first use; 0 (the global left 0, so a later use tries again) when
// it cannot be allocated.
uint32_t SoundRegistryGetA();
uint32_t SoundRegistryGetB();
// Under mutex A: value 0 removes the handle's subscription, any other value replaces it by one
// with exactly that listener.
void SoundListenerSetA(uint32_t handle, uint32_t value);
void SoundListenerSetB(uint32_t handle, uint32_t value);
void SoundSubscriptionSetA(uint32_t registry, uint32_t handle_address, uint32_t value);
void SoundSubscriptionSetB(uint32_t registry, uint32_t handle_address, uint32_t value);
// Removes every listener record of the subscription (retired while a delivery runs).
void SoundSubscriptionClear(uint32_t subscription);
void SoundSubscriptionAddA(uint32_t subscription, uint32_t value);
void SoundSubscriptionAddB(uint32_t subscription, uint32_t value);
// Listeners cleared, queue emptied, both trees emptied; the record itself is not freed.
void SoundSubscriptionDestroyA(uint32_t subscription);
void SoundSubscriptionDestroyB(uint32_t subscription);
// Under the caller's mutex A (the instance pass): a batch with one payload per subscription (in handle order) holding its queued
// events, every queue emptied; 0 when no batch can be had. A subscription whose payload cannot
// be had keeps its events for the next take.
uint32_t SoundEventBatchTakeA(uint32_t registry);
uint32_t SoundEventBatchTakeB(uint32_t registry);
// Without mutex A held: each payload goes to the listeners of its handle's subscription, if the
// registry still holds it; then every payload and the batch are freed.
void SoundEventBatchDeliverA(uint32_t registry, uint32_t batch);
void SoundEventBatchDeliverB(uint32_t registry, uint32_t batch);
// Calls every live listener record of the subscription's listener set, in address order, with
// the payload; mutex A is held only to read the set.
void SoundListenerSetNotify(uint32_t subscription, uint32_t payload);
// Under the caller's mutex A (the engine's shutdown): every subscription destroyed and freed
// (retired while a delivery runs), the registry emptied, its class word the base class. The
// object itself stays.
void SoundRegistryDestroyA(uint32_t registry);
void SoundRegistryDestroyB(uint32_t registry);

}  // namespace tarn::sound
