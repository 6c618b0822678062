/*
 * Starts platform voices while fewer than the limit are playing and keeps each voice's copy of its
 * description in step with its effect chain. Playing assigns the description, applies the settings
 * block, submits the buffer and starts the library voice, in that order. Later change records go
 * through the same rebuilding helpers as the first assignment. The description work runs under the
 * voice's lock, while the voice count is shared by all voices.
 */
#include "game/sound/output/sound_voice_start.h"

#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_params.h"
#include "game/sound/voices/sound_fx_effect.h"
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/audio.h"
#include "orvix/console/guest_range.h"

namespace tarn::sound {

namespace console = orvix::console;
using core::GuestFieldAddress;
using core::GuestRef;

namespace {

constexpr uint32_t kEffectIndex = 0;

SoundOutPlatformVoice& Voice(uint32_t voice) { return GuestRef<SoundOutPlatformVoice>(voice); }

// With a limit of 96, a count of 95 still lets one more voice start and 96 refuses it.
bool AtLimit() {
  if (g_sound_out_voice_count->count < kSoundOutVoiceLimit) return false;
  SoundOutTraceChannel(kSoundOutLimitTraceChannel, "platform voice: %u voices play already", kSoundOutVoiceLimit);
  return true;
}

// Yields the guest address of the field itself, as the chain routines take addresses.
uint32_t DescriptionNode(uint32_t voice) {
  return GuestFieldAddress<SoundOutPlatformVoice>(voice, Voice(voice).description_node);
}

// Rebuilds the voice's effect chain from its description record over the buffer source of the
// voice's effect object (none without one: the chain is then left empty).
void TakeDescription(uint32_t voice) {
  SoundOutPlatformVoice& v = Voice(voice);
  bridge::GuestStackFrame frame;
  // The chain routine takes the address of a source word, so a voice without an effect object
  // needs a real word holding 0. It lives in this stack frame and is valid only during the call.
  auto none = frame.Local<be<uint32_t>>();
  *none = 0;
  // Tested before the offset is added, since 0 plus the offset would look like a real address.
  const uint32_t effect = v.owner_node;
  const uint32_t source_slot =
      effect == 0 ? none.address() : effect + uint32_t(offsetof(SoundFxEffect, buffer_source));
  SoundEffectChainConfigure(DescriptionNode(voice), GuestFieldAddress<SoundOutPlatformVoice>(voice, v.description),
                            source_slot);
}

// Works on the description node's chain, so it follows TakeDescription whenever both are needed.
void TakeTable(uint32_t voice) {
  SoundOutPlatformVoice& v = Voice(voice);
  SoundEffectChainApplyStageParams(DescriptionNode(voice),
                                   GuestFieldAddress<SoundOutPlatformVoice>(voice, v.description.class_table));
}

// A refusal is only traced; callers get no result.
void SetEffect(uint32_t voice, uint32_t enabled) {
  const int32_t result = console::AudioVoiceSetEffectEnabled(Voice(voice).library_voice, kEffectIndex, enabled);
  if (result < 0) SoundOutTrace("platform voice: effect state refused (0x%08X)", uint32_t(result));
}

}  // namespace

uint32_t SoundOutPlatformVoiceStart(uint32_t voice, uint32_t block) {
  SoundOutPlatformVoice& v = Voice(voice);
  // Stored before the limit check, so even a refused start updates it. The library start below
  // reads it to choose looping.
  v.looping = GuestRef<SoundPlayParams>(block).flags & kSoundOutSettingsLooping;
  if (AtLimit()) return 0;
  // A block the library takes only in part still starts the voice.
  SoundOutPlatformVoiceApplyParams(voice, block);
  const int32_t submitted =
      console::AudioVoiceSubmit(v.library_voice, GuestFieldAddress<SoundOutPlatformVoice>(voice, v.submit), 1);
  if (submitted < 0) {
    SoundOutTrace("platform voice: buffer refused (0x%08X)", uint32_t(submitted));
    return 0;
  }
  const int32_t started = console::AudioVoiceStart(v.library_voice, v.looping != 0 ? console::kAudioStartLoop : 0);
  if (started < 0) {
    SoundOutTrace("platform voice: start refused (0x%08X)", uint32_t(started));
    return 0;
  }
  v.started = 1;
  // Counted only once the library has accepted both the buffer and the start, so a refused voice
  // takes no place under the limit.
  g_sound_out_voice_count->count = g_sound_out_voice_count->count + 1;
  return 1;
}

uint32_t SoundOutPlatformVoicePlay(uint32_t voice, uint32_t block, uint32_t description) {
  // The start checks the limit again; this earlier check keeps a refused voice's description from
  // being replaced.
  if (AtLimit()) return 0;
  if (SoundOutPlatformVoiceAssignEntry(voice, description) == 0) return 0;
  return SoundOutPlatformVoiceStart(voice, block);
}

uint32_t SoundOutPlatformVoiceAssignEntry(uint32_t voice, uint32_t description) {
  SoundOutPlatformVoiceLock lock(voice);
  // The copy comes first because both helpers read the voice's own description, not the caller's
  // record.
  SoundEntryAssign(GuestFieldAddress<SoundOutPlatformVoice>(voice, Voice(voice).description), description);
  TakeDescription(voice);
  TakeTable(voice);
  return 1;
}

// The flags are independent. With mode 0, parameters_changed 0 and flag_changed 1, the chain is
// not rebuilt, but the table is copied, its parameters are applied and the effect is synced.
uint32_t SoundOutPlatformVoiceApplyChange(uint32_t voice, uint32_t change) {
  SoundOutPlatformVoiceLock lock(voice);
  SoundOutPlatformVoice& v = Voice(voice);
  const SoundItemSet& c = GuestRef<SoundItemSet>(change);
  if (c.mode != 0) {
    v.description.description = c.description;
    v.description.description_word = c.description_word;
    TakeDescription(voice);
  }
  if (c.parameters_changed != 0 || c.flag_changed != 0) {
    SoundItemTableAssign(GuestFieldAddress<SoundOutPlatformVoice>(voice, v.description.table),
                         change + uint32_t(offsetof(SoundItemSet, table)));
    TakeTable(voice);
  }
  if (c.flag_changed != 0) {
    // Takes the same voice lock again while it is held here, so that lock must let its owner enter
    // twice.
    SoundOutPlatformVoiceSyncEffect(voice, change + uint32_t(offsetof(SoundItemSet, class_table)));
  }
  return 1;
}

void SoundOutPlatformVoiceSyncEffect(uint32_t voice, uint32_t table_object) {
  SoundOutPlatformVoiceLock lock(voice);
  SoundOutPlatformVoice& v = Voice(voice);
  // table_object is the address of a class_table field, and the difference of the two offsets
  // leads from it to the table beside it.
  const uint32_t table = table_object + uint32_t(offsetof(SoundItemSet, table) - offsetof(SoundItemSet, class_table));
  const SoundDynArray& t = GuestRef<SoundDynArray>(table);
  // An empty table skips the range check and the loop, and so ends in the bypass below.
  const uint32_t count = t.count;
  // A table that does not lie in guest memory says nothing of the effect: the state stays.
  if (count != 0 &&
      !console::GuestRangeInMemory("SoundOutPlatformVoiceSyncEffect", t.data, uint64_t{count} * sizeof(SoundItem))) {
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = SoundArrayAt32(table, i);
    // Empty places and entries of other kinds are passed over; the first match settles the answer.
    if (entry == 0 || GuestRef<SoundItem>(entry).flag != kSoundOutEffectEntryKind) continue;
    // effect_bypassed remembers the last state asked for, so a repeated sync with the same outcome
    // makes no library call.
    if (v.effect_bypassed != 0) {
      SetEffect(voice, 1);
      v.effect_bypassed = 0;
    }
    return;
  }
  if (v.effect_bypassed == 0) {
    SetEffect(voice, 0);
    v.effect_bypassed = 1;
  }
}

}  // namespace tarn::sound
