/*
 * Keeps one audio library registration per key in a dynamic array of 16-byte entries. An acquire
 * first searches by key and answers the stored description's id; only a miss appends an entry and
 * registers it. Key and id are held apart because the library may rewrite the stored description.
 * The release withdraws the ids and then gives up the array.
 */
#include "game/sound/output/sound_engine_ids.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_array_ops.h"
#include "orvix/console/audio.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::console::AudioCountedList;

uint32_t Entries(uint32_t registry) { return registry + uint32_t(offsetof(SoundOutIdRegistry, array)); }

uint32_t DescOf(uint32_t entry) { return entry + uint32_t(offsetof(SoundOutIdEntry, desc)); }

uint8_t IdOf(uint32_t entry) { return GuestRef<SoundOutIdEntry>(entry).desc.id; }

}  // namespace

uint8_t SoundOutIdFind(uint32_t registry, uint8_t key) {
  const uint32_t entries = Entries(registry);
  const uint32_t count = GuestRef<SoundDynArray>(entries).count;
  // Keys are unique, so a sound registry never holds an index past 254.
  for (uint32_t i = 0; i < count && i < kSoundOutIdNone; ++i) {
    const uint32_t entry = SoundArrayAt16(entries, i);
    if (entry != 0 && GuestRef<SoundOutIdEntry>(entry).key == key) return uint8_t(i);
  }
  return kSoundOutIdNone;
}

// For example, a description whose first byte is 3 is stored under key 3; if registration changes
// the stored id to 7, the next acquire with 3 finds the key and answers 7 without registering
// again.
uint8_t SoundOutIdAcquire(uint32_t registry, uint32_t description) {
  const orvix::console::AudioDescription& wanted = GuestRef<orvix::console::AudioDescription>(description);
  const uint8_t key = wanted.id;
  const uint32_t entries = Entries(registry);
  const uint8_t found = SoundOutIdFind(registry, key);
  if (found != kSoundOutIdNone) {
    const uint32_t entry = SoundArrayAt16(entries, found);
    return entry == 0 ? kSoundOutIdNone : IdOf(entry);
  }
  bridge::GuestStackFrame frame;
  auto entry = frame.Local<SoundOutIdEntry>();
  entry->key = key;
  entry->desc = wanted;
  if (!SoundEntryArrayAppend(entries, entry.address())) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound ids: no room for key {}; nothing is registered", key);
    return kSoundOutIdNone;
  }
  // The request must point at the array's own copy: the frame's entry ends with this call, and the
  // id answered below is read from the stored one.
  const uint32_t stored = SoundArrayAt16(entries, GuestRef<SoundDynArray>(entries).count - 1);
  if (stored == 0) return kSoundOutIdNone;
  auto request = frame.Local<AudioCountedList>();
  *request = AudioCountedList{1, {0, 0, 0}, DescOf(stored)};
  // The entry stays whatever the engine answers: a failed registration is the engine's to report.
  orvix::console::AudioDescriptionsRegister(request.address());
  return IdOf(stored);
}

// The ids are read out of the entries, so the array may be released only after the loop has
// withdrawn them.
void SoundOutIdReleaseAll(uint32_t registry) {
  const uint32_t entries = Entries(registry);
  const uint32_t count = GuestRef<SoundDynArray>(entries).count;
  bridge::GuestStackFrame frame;
  auto id = frame.Local<uint8_t>();
  auto request = frame.Local<AudioCountedList>();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = SoundArrayAt16(entries, i);
    if (entry == 0) continue;
    *id = IdOf(entry);
    *request = AudioCountedList{1, {0, 0, 0}, id.address()};
    orvix::console::AudioIdsUnregister(request.address());
  }
  SoundArrayRelease(entries);
}

}  // namespace tarn::sound
