#include "game/sound/core/sound_objects.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The entry words this file writes, by their offsets in the {handle, entry} element: the owner
// word, the default hook, aux words A and B; beside them the bank reference, the ramp and its timer, the item record
// (holder, item flag, change words) and the timed-change list.
static_assert(offsetof(SoundObjectEntry, level_word) == 68 && offsetof(SoundObjectEntry, default_hook) == 72);
static_assert(offsetof(SoundObjectEntry, current_parameter_callback) == 76);
static_assert(offsetof(SoundObjectEntry, parameter_table_callback) == 80);
static_assert(offsetof(SoundObjectEntry, last_action) == 96 && offsetof(SoundObjectEntry, ramp_start) == 100);
static_assert(offsetof(SoundObjectEntry, ramp_state) == 108 && offsetof(SoundObjectEntry, ramp_timer) == 112);
static_assert(offsetof(SoundObjectEntry, items) + offsetof(SoundItemSet, class_table) == 140);
static_assert(offsetof(SoundObjectEntry, items) + offsetof(SoundItemSet, mode) == 160);
static_assert(offsetof(SoundObjectEntry, items) + offsetof(SoundItemSet, parameters_changed) == 164);
static_assert(offsetof(SoundObjectEntry, items) + offsetof(SoundItemSet, flag_changed) == 168);
static_assert(offsetof(SoundObjectEntry, first_link) == 172);

// The entry of a present handle other than 0, or 0 (reported).
SoundObjectEntry* AuxTarget(int32_t handle) {
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t node = SoundTreeFindInt(header, handle);
  if (node == header || handle == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound objects: no aux words for handle {}", handle);
    return nullptr;
  }
  return &GuestRef<SoundHandleMapNode>(node).entry;
}

}  // namespace

int32_t SoundObjectCreate(uint32_t description, uint32_t owner) {
  if (description == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound objects: no description; no object is created");
    return kSoundNoObject;
  }
  SoundLockAScope lock;
  if (!lock) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound objects: mutex A not held; no object is created");
    return kSoundNoObject;
  }
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t count = GuestRef<SoundTreeHeader>(header).count;
  // Element access may have added entries for handles never issued: step past them rather than
  // overwrite them.
  int32_t handle = count == 0 ? 0 : int32_t(count + 1);
  while (SoundTreeFindInt(header, handle) != header) ++handle;
  const uint32_t handle_word = SoundHeapAlloc(sizeof(be<int32_t>));
  if (handle_word == 0) return kSoundNoObject;
  GuestRef<be<int32_t>>(handle_word) = handle;
  const uint32_t entry = SoundHandleMapFindOrAdd(header, handle_word);
  SoundHeapFree(handle_word);
  if (entry == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound objects: no entry for handle {}; no object is created", handle);
    return kSoundNoObject;
  }
  SoundObjectEntry& e = GuestRef<SoundObjectEntry>(entry);
  e.level_word = owner;
  SoundObjectDescriptionFill(entry + uint32_t(offsetof(SoundObjectEntry, callbacks)), description);
  for (uint32_t i = 0; i < 4; ++i) e.record[i] = (*g_sound_default_object_record)[i];
  return handle;
}

void SoundObjectSetAux(int32_t handle, uint32_t word) {
  if (SoundObjectEntry* e = AuxTarget(handle)) e->current_parameter_callback = word;
}

void SoundObjectSetAuxB(int32_t handle, uint32_t word) {
  if (SoundObjectEntry* e = AuxTarget(handle)) e->parameter_table_callback = word;
}

void SoundObjectSetDefaultHook(int32_t handle, uint32_t routine) {
  // Under mutex A: the instance pass adds entries to the map while the front end sets hooks.
  SoundLockAScope lock;
  if (!lock) return;
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t node = SoundTreeFindInt(header, handle);
  if (node == header) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound objects: no entry for handle {}; no hook stored", handle);
    return;
  }
  GuestRef<SoundHandleMapNode>(node).entry.default_hook = routine;
}

}  // namespace tarn::sound
