/*
 * Looks up and stores small values that the sound manager keeps under one-byte keys. One list is
 * searched by key alone, the other by key and kind together. Each entry point takes the sound
 * lock, finds the manager through the global and searches from the front. A missing value reads as
 * 0, so a caller that must tell it from a stored 0 passes the address of a found byte.
 * SoundFrameUpdate empties both lists by setting their counts to 0.
 */
#include "game/sound/sound_key_values.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/sound/sound_front_end.h"

namespace tarn::sound {

namespace {

template <typename Entry>
Entry& EntryAt(uint32_t data, uint32_t i) {
  // The index is not checked here; callers keep it below Held.
  return core::GuestRef<Entry>(data + uint32_t(sizeof(Entry)) * i);
}

// The entries a list holds: never past its storage.
template <typename List>
uint32_t Held(const List& list) {
  // A list without storage counts as empty, and a count of 9 over a capacity of 8 is read as 8.
  return list.data == 0 ? 0 : std::min<uint32_t>(list.count, list.capacity);
}

void Report(uint32_t found, bool present) {
  // A found address of 0 means the caller does not want the answer.
  if (found != 0) core::GuestRef<uint8_t>(found) = present ? 1 : 0;
}

// The typed entry with key and kind, or nullptr; under the sound lock.
SoundTypedValue* TypedFind(SoundManager& m, uint8_t key, uint8_t kind) {
  // The returned pointer leads into the list's own storage, so it must not be kept after the lock
  // is released.
  const uint32_t n = Held(m.typed_values);
  for (uint32_t i = 0; i < n; ++i) {
    SoundTypedValue& e = EntryAt<SoundTypedValue>(m.typed_values.data, i);
    // The kind is part of the identity: key 5 can hold an integer and a boolean side by side as
    // two entries.
    if (e.key == key && e.kind == kind) return &e;
  }
  return nullptr;
}

uint32_t TypedGet(uint32_t key, uint32_t found, uint8_t kind) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  // Only the low byte of the key counts, so 0x105 finds the entry of key 5.
  const SoundTypedValue* e = m != nullptr ? TypedFind(*m, uint8_t(key), kind) : nullptr;
  Report(found, e != nullptr);
  return e != nullptr ? uint32_t(e->value) : 0;
}

}  // namespace

uint32_t SoundKeyValueGet(uint32_t, uint32_t key, uint32_t found) {
  SoundLockScope lock;
  if (const SoundManager* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager); m != nullptr) {
    const uint32_t n = Held(m->key_values);
    for (uint32_t i = 0; i < n; ++i) {
      const SoundKeyValue& e = EntryAt<SoundKeyValue>(m->key_values.data, i);
      // The first entry with the key wins; later duplicates are not reached.
      if (e.key != uint8_t(key)) continue;
      Report(found, true);
      return e.value;
    }
  }
  Report(found, false);
  return 0;
}
TARN_GUEST_FUNCTION(SoundKeyValueGet);

void SoundTypedValueSet(uint32_t, uint32_t key, uint32_t value, uint32_t kind) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr) return;
  // Overwriting in place keeps this function from adding a second entry for the same key and kind,
  // which TypedFind would never reach.
  if (SoundTypedValue* e = TypedFind(*m, uint8_t(key), uint8_t(kind)); e != nullptr) {
    e->value = value;
    return;
  }
  const uint32_t list = core::GuestFieldAddress<SoundManager>(manager, m->typed_values);
  const uint32_t added = core::ShortArrayAppend(list, sizeof(SoundTypedValue));
  // When the append fails the value is dropped, and a later get reports the key as not found.
  if (added == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundTypedValueSet: the typed value list cannot take key {}", key & 0xFF);
    return;
  }
  SoundTypedValue& e = core::GuestRef<SoundTypedValue>(added);
  e.key = uint8_t(key);
  e.value = value;
  e.kind = uint8_t(kind);
}
TARN_GUEST_FUNCTION(SoundTypedValueSet);

uint32_t SoundTypedValueGetInt(uint32_t, uint32_t key, uint32_t found) { return TypedGet(key, found, kSoundTypedInt); }
TARN_GUEST_FUNCTION(SoundTypedValueGetInt);

uint32_t SoundTypedValueGetBool(uint32_t, uint32_t key, uint32_t found) {
  // Any stored value other than 0 comes back as 1, so a stored 7 reads as 1; a missing entry reads
  // as 0.
  return TypedGet(key, found, kSoundTypedBool) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(SoundTypedValueGetBool);

}  // namespace tarn::sound
