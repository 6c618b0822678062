#include "game/sound/sound_frame.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/sound/apib/sound_api_b_entries.h"
#include "game/objects/sound_records.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_effect_chain.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

namespace {

// Each record freed, then the count 0; the storage and its capacity stay. The count is re-read
// after every free.
void ListRecordsDrop(core::ShortArray& list) {
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    if (const uint32_t record = SoundListWord(list, i); record != 0) core::HeapFreeLocked(record);
  }
  list.count = 0;
}

void ListenersRenew(SoundListenerRecord& r) {
  if (r.secondary_id != 0) {
    SoundListenerDestroy(r.secondary_id);
    r.secondary_id = 0;
  }
  if (r.primary_id != 0) {
    SoundListenerDestroy(r.primary_id);
    r.source_level = kSoundZero;
    r.candidates.count = 0;
    r.objects.count = 0;
    r.primary_id = 0;
    r.source_mask = 0;
    r.next_id = 1;
  }
  // -1 (no listener could be made) is kept as it is: the engine refuses it later.
  r.primary_id = SoundListenerCreate();
  r.secondary_id = SoundListenerCreate();
  SoundListenerSelect(r.secondary_id);
}

}  // namespace

void SoundStopAll(uint32_t manager) {
  SoundLockScope lock;
  if (manager == 0) return;
  SoundManager& m = core::GuestRef<SoundManager>(manager);
  if (m.enabled == 0 || m.started == 0) return;
  if (m.group_b_present != 0) {
    SoundApiBClientStop(m.group_b_class, 0, kSoundZero);
  }
  if (m.listener_flag != 0) SoundPositionalStopAll(kSoundZero, 0);
  for (uint32_t i = 0; i < m.channel_count && i < kSoundChannelEntryCount; ++i) {
    SoundStopOwner(int32_t(uint32_t(m.channel_entries[i].engine_channel)), kSoundZero, 0);
  }
  ListRecordsDrop(m.channel_records);
  ListRecordsDrop(m.physics_sources);
  ListRecordsDrop(m.shape_sources);
  // Dropped voices are freed here: nothing else holds them once they leave the list.
  ListRecordsDrop(m.voices);
  for (uint32_t j = 0; j < m.category_count && j < kSoundCategoryCount; ++j) m.categories[j].play_count = 0;
}
TARN_GUEST_FUNCTION(SoundStopAll);

void SoundFrameUpdate() {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  if (manager == 0) return;
  SoundManager& m = core::GuestRef<SoundManager>(manager);
  if (m.enabled == 0) return;
  SoundStopAll(manager);
  objects::SoundScriptRequest(m.default_set, kSoundZero, kSoundZero, kSoundZero, 0, 0);
  if (m.layers[0] != 0) objects::SoundScriptRequest(m.layers[0], kSoundZero, kSoundZero, kSoundZero, 0, 0);
  for (be<uint32_t>& slot : m.layers) {
    if (slot == 0 || slot == m.default_set) continue;
    // A plain number in a slot names no record.
    if (slot >= core::kGcPlainNumberLimit) objects::RefCounted16ReleaseB(slot);
    slot = 0;
  }
  // Freed as the per-frame step frees them: the list held the only reference.
  ListRecordsDrop(m.delayed_params);
  if (const uint32_t listener = *g_sound_listener_record; listener != 0) {
    ListenersRenew(core::GuestRef<SoundListenerRecord>(listener));
  }
  {
    SoundLockScope inner;
    if (m.enabled != 0 && m.effect_chain_created == 0) SoundEffectChainCreate(manager);
  }
  m.key_values.count = 0;
  m.typed_values.count = 0;
}
TARN_GUEST_FUNCTION(SoundFrameUpdate);

}  // namespace tarn::sound
