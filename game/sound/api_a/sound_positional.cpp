/*
 * Manages listeners, emitters and a configurable pair of object items, and answers questions about
 * playing instances by id. Listeners and emitters are heap records whose guest addresses serve as
 * handles, kept in the growable word arrays of one shared positional block. Most entries take
 * mutex A themselves and return a neutral result when that fails; the entry create and find
 * functions, the list push and the id snapshot take no lock. An emitter's parameters come from a
 * callback installed on its positional object and are scaled when the emitter belongs to the
 * selected listener. The item pair must be configured, then applied to a record, before its flag
 * or parameters can be set.
 */
#include "game/sound/api_a/sound_positional.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/core/sound_shutdown.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Bounds the walks over the instance list, so a list whose links form a loop still ends the walk.
constexpr uint32_t kListWalkLimit = 4 * kSoundInstanceLimit;
constexpr uint32_t kWordBytes = 4;

SoundPositionalBlock& Block() { return *g_sound_positional; }

uint32_t ArrayCount(const SoundPlatformArray& a) {
  // A null or reversed array counts as empty. First 0x1000 and last 0x100C give 12 / 4 = 3
  // elements.
  return a.first == 0 || a.last < a.first ? 0 : (uint32_t(a.last) - uint32_t(a.first)) / kWordBytes;
}

// Does no range check; callers keep i below ArrayCount.
uint32_t ArrayAt(const SoundPlatformArray& a, uint32_t i) { return GuestRef<be<uint32_t>>(a.first + i * kWordBytes); }

// The first listed instance of that id, or 0; the caller holds mutex A.
uint32_t InstanceById(int32_t id) {
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && walked < kListWalkLimit;
       i = GuestRef<SoundInstance>(i).next, ++walked) {
    if (GuestRef<SoundInstance>(i).id == id) return i;
  }
  return 0;
}

// The engine object handle of a front-end record the item pair may act on, or null.
const SoundPositionalObject* PairTarget(uint32_t record) {
  // Until SoundItemPairConfigure has run, the apply, flag and parameter calls stop here.
  if (Block().item_pair_configured == 0) return nullptr;
  return core::GuestRecordOrNull<SoundPositionalObject>(record);
}

}  // namespace

// Appends one word, growing the array by half, or by one element while half rounds to 0:
// capacities run 0, 1, 2, 3, 4, 6, 9. Takes no lock, so the caller must keep others off the list.
// On false the array is as it was.
bool SoundListenerListPush(uint32_t list, uint32_t element_address) {
  SoundPlatformArray& a = GuestRef<SoundPlatformArray>(list);
  // Read before any growth, so the element may even lie in the block that is about to be freed.
  const uint32_t element = GuestRef<be<uint32_t>>(element_address);
  if (a.first == 0 || a.last >= a.end) {
    const uint32_t count = ArrayCount(a);
    const uint32_t capacity = a.first == 0 ? 0 : (uint32_t(a.end) - uint32_t(a.first)) / kWordBytes;
    const uint32_t grown = capacity + (capacity / 2 > 0 ? capacity / 2 : 1);
    const uint32_t block = SoundHeapAlloc(grown * kWordBytes);
    if (block == 0) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound lists: no room for {} elements", grown);
      return false;
    }
    // The old block is freed only after its elements are copied, and the three pointers change
    // together once the new block is ready. Element addresses from before a growth are stale
    // afterwards.
    if (count != 0) SoundMemCopy(block, a.first, count * kWordBytes);
    if (a.first != 0) SoundHeapFree(a.first);
    a.first = block;
    a.last = block + count * kWordBytes;
    a.end = block + grown * kWordBytes;
  }
  GuestRef<be<uint32_t>>(a.last) = element;
  a.last = a.last + kWordBytes;
  return true;
}

// Makes the shared core listener on first need, then a record of its own for this caller, and
// lists it. Failure at any step returns kSoundNoListener.
uint32_t SoundListenerCreate() {
  SoundLockAScope lock;
  if (!lock) return kSoundNoListener;
  // The image holds -1 until the core listener is made; a zeroed image reads 0: both are none.
  if (*g_sound_default_listener == kSoundNoListener || *g_sound_default_listener == 0) {
    *g_sound_default_listener = SoundCoreListenerCreate();
    // The failure value stays in the global, so the next call tries to make the core listener
    // again.
    if (*g_sound_default_listener == kSoundNoListener) return kSoundNoListener;
  }
  const uint32_t listener = SoundHeapAlloc(sizeof(SoundEngineListener));
  if (listener == 0) return kSoundNoListener;
  // The fill must come before the axes: each axis then has a single unit component, at index 0, 1
  // and 2, which makes the three perpendicular.
  SoundMemFill(listener, 0, sizeof(SoundEngineListener));
  SoundEngineListener& l = GuestRef<SoundEngineListener>(listener);
  l.front[0] = kSoundUnit;
  l.top[1] = kSoundUnit;
  l.side[2] = kSoundUnit;
  // The push reads its element through a guest address, so the handle is first put into a guest
  // stack local.
  bridge::GuestStackFrame frame;
  const auto element = frame.Local<be<uint32_t>>();
  *element = listener;
  if (!SoundListenerListPush(g_sound_positional.address() + uint32_t(offsetof(SoundPositionalBlock, listeners)),
                             element.address())) {
    // An unlisted listener could never be destroyed: it is not handed out.
    SoundHeapFree(listener);
    return kSoundNoListener;
  }
  return listener;
}

// The handle stored here is what SoundEmitterParamQuery compares with an emitter's listener;
// kSoundNoListener turns the scaling off.
void SoundListenerSelect(uint32_t listener) {
  SoundLockAScope lock;
  if (!lock) return;
  *g_sound_selected_listener = listener;
}

// Records keep their item_pair_applied mark, but the cleared configured word turns the pair calls
// away until the next configuration.
void SoundItemPairClear() {
  SoundLockAScope lock;
  if (!lock) return;
  Block().item_second = 0;
  Block().item_first = 0;
  Block().item_description = 0;
  Block().item_pair_configured = 0;
}

void SoundItemPairConfigure(uint32_t description, uint32_t first) {
  SoundLockAScope lock;
  if (!lock) return;
  // The pair is two neighbouring item numbers, each cut to a byte: first = 4 gives 4 and 5, first
  // = 255 gives 255 and 0.
  Block().item_first = uint8_t(first);
  Block().item_second = uint8_t(first + 1);
  Block().item_description = description;
  Block().item_pair_configured = 1;
}

// Resets the object's items from the configured description and then clears the flag of both pair
// items. The record is marked as applied last; a negative reset result clears the mark, and the
// flag and parameter calls then ignore the record.
void SoundItemPairApply(uint32_t record) {
  SoundLockAScope lock;
  if (!lock) return;
  const SoundPositionalObject* target = PairTarget(record);
  if (target == nullptr) return;
  const int32_t handle = target->handle;
  // The reset keeps a byte of its caller's with the items; this caller has none of its own.
  if (int32_t(SoundObjItemsReset(handle, Block().item_description, 0)) < 0) {
    GuestRef<SoundPositionalObject>(record).item_pair_applied = 0;
    return;
  }
  SoundObjItemSetFlag(handle, Block().item_first, 0);
  SoundObjItemSetFlag(handle, Block().item_second, 0);
  GuestRef<SoundPositionalObject>(record).item_pair_applied = 1;
}

void SoundItemPairSetFlag(uint32_t record, uint32_t on) {
  SoundLockAScope lock;
  if (!lock) return;
  const SoundPositionalObject* target = PairTarget(record);
  if (target == nullptr || target->item_pair_applied == 0) return;
  // Acts on the first item alone, and any nonzero on becomes 1. The second item's flag stays as
  // the apply left it.
  SoundObjItemSetFlag(target->handle, Block().item_first, on != 0 ? 1 : 0);
}

void SoundItemPairSetParams(uint32_t record, uint32_t key, uint32_t values, uint32_t word) {
  SoundLockAScope lock;
  if (!lock) return;
  const SoundPositionalObject* target = PairTarget(record);
  if (target == nullptr || target->item_pair_applied == 0) return;
  // word and values change places here compared with this function's own parameter order.
  SoundObjItemSetParams(target->handle, Block().item_first, key, word, values);
}

// Makes an emitter but does not list it; that is left to the caller, as is any locking. The new
// record's own use count starts at 0 from the fill.
uint32_t SoundSourceEntryCreate(uint32_t user, uint32_t positional_object, uint32_t listener, uint32_t reference) {
  const uint32_t emitter = SoundHeapAlloc(sizeof(SoundEmitter));
  if (emitter == 0) return 0;
  SoundMemFill(emitter, 0, sizeof(SoundEmitter));
  SoundEmitter& e = GuestRef<SoundEmitter>(emitter);
  e.user = user;
  if (reference != 0) {
    e.reference = reference;
    SoundEmitter& r = GuestRef<SoundEmitter>(reference);
    // Counts the new emitter as a user of the referenced one. This comes after the allocation
    // check, so a failed create leaves the count alone.
    r.use_count = r.use_count + 1;
  }
  e.positional_object = positional_object;
  e.listener = listener;
  return emitter;
}

// Returns the first listed emitter that matches in user, object and listener alike, or 0. The same
// user and object under another listener is a different emitter.
uint32_t SoundSourceEntryFind(uint32_t user, uint32_t positional_object, uint32_t listener) {
  const SoundPlatformArray& list = Block().emitters;
  for (uint32_t i = 0; i < ArrayCount(list); ++i) {
    const uint32_t emitter = ArrayAt(list, i);
    const auto* e = core::GuestRecordOrNull<SoundEmitter>(emitter);
    if (e != nullptr && e->user == user && e->positional_object == positional_object && e->listener == listener) {
      return emitter;
    }
  }
  return 0;
}

// Runs the callback kept in the object's slot28 with the emitter's user value, letting it fill
// destination, then scales the four floats there if the emitter's listener is the selected one.
// The callback runs while mutex A is held. The result is the callback's own, scaled or not.
uint32_t SoundEmitterParamQuery(uint32_t emitter, uint32_t destination) {
  SoundLockAScope lock;
  if (!lock || emitter == 0 || emitter == kSoundNoListener) return 0;
  const auto* e = core::GuestRecordOrNull<SoundEmitter>(emitter);
  const auto* object = e == nullptr ? nullptr : core::GuestRecordOrNull<SoundPositionalObject>(e->positional_object);
  if (object == nullptr || object->slot28 == 0) return 0;
  const uint32_t result = bridge::GuestInvoke<uint32_t>(uint32_t(object->slot28), uint32_t(e->user), destination);
  const uint32_t selected = *g_sound_selected_listener;
  auto* values = core::GuestRecordOrNull<be<float>[4]>(destination);
  // The test for no selection comes first: an emitter whose listener is also kSoundNoListener
  // would otherwise match and be scaled.
  if (selected == kSoundNoListener || selected != e->listener || values == nullptr) return result;
  const float scale = *g_sound_positional_scalar;
  for (be<float>& v : *values) {
    // Unset fields must stay exactly -1, or the quad code would read them as values. With a scalar
    // of 2, {1, -1, 4, 8} becomes {2, -1, 8, 16}.
    if (std::bit_cast<uint32_t>(float(v)) != std::bit_cast<uint32_t>(kSoundUnsetMarker)) v = float(v) * scale;
  }
  return result;
}

void SoundEmitterParamInstall(uint32_t positional_object, uint32_t callback) {
  SoundLockAScope lock;
  if (!lock) return;
  auto* object = positional_object == kSoundNoListener
                     ? nullptr
                     : core::GuestRecordOrNull<SoundPositionalObject>(positional_object);
  if (object == nullptr) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound emitters: no positional object {:08X} for a parameter query",
                    positional_object);
    return;
  }
  // The engine object is given SoundEmitterParamQuery, not the caller's callback, which goes into
  // slot28 for that query to run. Installing 0 makes the query return 0 without touching its
  // destination.
  SoundObjectSetAux(object->handle, TARN_GUEST_ADDRESS(SoundEmitterParamQuery));
  object->slot28 = callback;
}

void SoundSourceClassSetMarkerCallback(uint32_t source_class, uint32_t callback) {
  // -1 is what a failed class creation hands back: it names no record.
  const auto* object = source_class == kSoundNoRecord ? nullptr : core::GuestRecordOrNull<SoundPositionalObject>(source_class);
  if (object == nullptr) return;
  // Passes on the handle held in the record, not the record's address.
  SoundListenerSetA(uint32_t(int32_t(object->handle)), callback);
}

// Stops the sounds of each matching emitter, whatever its listener, using the emitter's address as
// the key. The third parameter is ignored.
void SoundSourceClassStopKey(uint32_t user, uint32_t positional_object, uint32_t, uint32_t value, float seconds) {
  SoundLockAScope lock;
  if (!lock) return;
  const SoundPlatformArray& list = Block().emitters;
  // Each stop may change the list: its bounds are read again before every element.
  for (uint32_t i = 0; i < ArrayCount(list); ++i) {
    const uint32_t emitter = ArrayAt(list, i);
    const auto* e = core::GuestRecordOrNull<SoundEmitter>(emitter);
    if (e == nullptr || e->user != user || e->positional_object != positional_object) continue;
    const auto* object = core::GuestRecordOrNull<SoundPositionalObject>(positional_object);
    SoundStopKey(int32_t(emitter), object == nullptr ? 0 : int32_t(object->handle), seconds, value);
  }
}

// Answers 0 without taking the mutex while the bypass word is set or for an id of -1.
uint32_t SoundInstanceExists(int32_t id) {
  if (*g_sound_event_bypass != 0 || id == -1) return 0;
  SoundLockAScope lock;
  if (!lock) return 0;
  return InstanceById(id) != 0 ? 1 : 0;
}

// Takes a sorted snapshot of the listed ids, so many lookups cost one walk. Takes no lock itself,
// and instances listed or removed later do not show. Under the bypass it stays empty, so Exists is
// false for any id, as SoundInstanceExists would answer.
SoundListedInstanceIds::SoundListedInstanceIds() {
  if (*g_sound_event_bypass != 0) return;
  uint32_t walked = 0;
  for (uint32_t i = g_sound_instance_list->first; i != 0 && walked < kListWalkLimit;
       i = GuestRef<SoundInstance>(i).next, ++walked) {
    ids_.push_back(GuestRef<SoundInstance>(i).id);
  }
  std::sort(ids_.begin(), ids_.end());
}

bool SoundListedInstanceIds::Exists(int32_t id) const {
  return id != -1 && std::binary_search(ids_.begin(), ids_.end(), id);
}

// Finds and reads the instance under one hold of mutex A, so no other holder can unlist it in
// between. The bypass, an id of -1, a failed lock and an unlisted id all give kSoundNoVoiceValue.
float SoundVoiceTimeGet(int32_t id) {
  if (*g_sound_event_bypass != 0 || id == -1) return kSoundNoVoiceValue;
  SoundLockAScope lock;
  if (!lock) return kSoundNoVoiceValue;
  const uint32_t instance = InstanceById(id);
  return instance == 0 ? kSoundNoVoiceValue : SoundInstanceLeafValue(instance);
}

TARN_GUEST_FUNCTION(SoundListenerCreate, 82377FD8);
TARN_GUEST_FUNCTION(SoundListenerSelect, 82370AF0);
TARN_GUEST_FUNCTION(SoundItemPairClear, 82370C38);
TARN_GUEST_FUNCTION(SoundItemPairConfigure, 82370BD8);
TARN_GUEST_FUNCTION(SoundItemPairApply, 82370C78);
TARN_GUEST_FUNCTION(SoundItemPairSetFlag, 82370D08);
TARN_GUEST_FUNCTION(SoundItemPairSetParams, 82370DA0);
TARN_GUEST_FUNCTION(SoundSourceEntryCreate, 823712A0);
TARN_GUEST_FUNCTION(SoundSourceEntryFind, 823744F0);
TARN_GUEST_FUNCTION(SoundEmitterParamQuery, 823710A8);
TARN_GUEST_FUNCTION(SoundEmitterParamInstall, 823714B8);
TARN_GUEST_FUNCTION(SoundSourceClassSetMarkerCallback);
TARN_GUEST_FUNCTION(SoundSourceClassStopKey);
TARN_GUEST_FUNCTION(SoundInstanceExists, 8237A568);
TARN_GUEST_FUNCTION(SoundVoiceTimeGet);

}  // namespace tarn::sound
