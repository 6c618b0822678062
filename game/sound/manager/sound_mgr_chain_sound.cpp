/*
 * Builds a sound whose elements play through one voice chain, then steers, queries and stops that
 * chain. Creation runs in a fixed order: sound record, settings templates, element formats, chain;
 * the format step writes into the templates, so they must exist first. The finished chain is kept
 * as the binding's voice object, and a failure on the way destroys the sound. Later calls that
 * start from a sound look the chain up again through the playback list, while the part functions
 * take the chain itself.
 */
#include "game/sound/manager/sound_mgr_chain_sound.h"

#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_mgr_bindings.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_settings_convert.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/output/sound_voice_chain_sends.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kFormatBytes = uint32_t(sizeof(SoundOutFormat));

SoundPlaybackVoice& Binding(uint32_t sound) { return GuestRef<SoundPlayback>(sound).voice; }

// The route's key decides the path of element i: zero is a platform voice, non-zero the manager's
// mixer.
bool KeyZero(const SoundPlaybackVoice& b, uint32_t i) {
  return GuestRef<SoundSlotRoute>(b.routes + i * uint32_t(sizeof(SoundSlotRoute))).through_voice == 0;
}

// The destroy call takes the address of a word holding the sound, so the handle goes through a
// guest stack slot.
void FreeSound(uint32_t state, uint32_t sound) {
  bridge::GuestStackFrame frame;
  auto slot = frame.Local<be<uint32_t>>();
  *slot = sound;
  SoundPlaybackDestroy(state, slot.address());
}

}  // namespace

uint32_t SoundMgrParamTemplates(uint32_t state, uint32_t source, uint32_t sound) {
  const uint32_t records = SoundPlayParamsBuild(state, source, sound);
  if (records == 0) return 0;
  // The parameter records are only an intermediate form: one template per binding slot is made
  // from them, then they are freed even if the conversion gave 0.
  const uint32_t templates = SoundSettingsFromPlayParamsRun(records, Binding(sound).slot_count);
  SoundHeapFree(records);
  return templates;
}

uint32_t SoundMgrElementFormats(uint32_t state, uint32_t sound, uint32_t node, uint32_t templates) {
  const SoundPlaybackVoice& b = Binding(sound);
  const uint32_t count = b.slot_count;
  // The element count comes from the bank node: its arrays must fit 32-bit sizes.
  if (count == 0 || count > UINT32_MAX / kSoundMgrSettingsBlockBytes) return 0;
  const uint32_t formats = SoundHeapAlloc(count * kFormatBytes);
  if (formats == 0) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    SoundOutFormat& f = GuestRef<SoundOutFormat>(formats + i * kFormatBytes);
    // A mixed element takes the manager's output format, and its template stays as converted.
    if (!KeyZero(b, i)) {
      f = GuestRef<SoundEngineManager>(state).output_format;
      continue;
    }
    f.code = 1;
    // Skips the four-byte code word set above, so bits, channels and rate land in the three words
    // behind it.
    SoundMgrNodeFormat(node, formats + i * kFormatBytes + 4);
    SoundPlayParams& t = GuestRef<SoundPlayParams>(templates + i * kSoundMgrSettingsBlockBytes);
    // These defaults replace the pitch, level and pan that the start's parameters put into this
    // element's template.
    t.pitch = kSoundOutRatioUnity;
    t.level = 0;
    t.pan = 64;
  }
  return formats;
}

uint32_t SoundMgrChainVoiceBuild(uint32_t state, uint32_t sound, uint32_t node_slot, uint32_t templates) {
  SoundPlaybackVoice& b = Binding(sound);
  // Cleared first, so every failing return below leaves the binding without an object.
  b.voice_object = 0;
  const uint32_t node = GuestRef<be<uint32_t>>(node_slot);
  const uint32_t formats = SoundMgrElementFormats(state, sound, node, templates);
  if (formats == 0) return 0;
  bridge::GuestStackFrame frame;
  auto result = frame.Local<be<uint32_t>>();
  *result = 0;
  auto holder = frame.Local<be<uint32_t>>();
  *holder = node;
  const int32_t answer = SoundOutVoiceChainCreate(result.address(), formats, holder.address(), templates);
  SoundHeapFree(formats);
  const uint32_t chain = *result;
  // Both tests are needed: an answer of 0 with an empty result word is still a failure.
  if (answer == 0 && chain != 0) {
    b.voice_object = chain;
    return 1;
  }
  // A failed creation can leave an object behind in the result word; nothing else holds it, so it
  // is deleted here.
  if (chain != 0) SoundOutVoiceCallDelete(chain, kSoundOutDeleteFree);
  return 0;
}

uint32_t SoundMgrChainSoundCreate(uint32_t state, uint32_t node_slot, uint32_t source, uint32_t request) {
  // The sound keeps its own copy of the node word.
  bridge::GuestStackFrame frame;
  auto node = frame.Local<be<uint32_t>>();
  *node = uint32_t(GuestRef<be<uint32_t>>(node_slot));
  const uint32_t sound = SoundPlaybackCreate(state, node.address(), request);
  if (sound == 0) return 0;
  const SoundPlayback& s = GuestRef<SoundPlayback>(sound);
  // The kind is known only once the record exists, so a node of another kind costs a sound that is
  // destroyed again.
  if (s.has_voice_part == 0 || s.voice.kind != kSoundMgrBindingChain) {
    FreeSound(state, sound);
    return 0;
  }
  const uint32_t templates = SoundMgrParamTemplates(state, source, sound);
  const bool built = templates != 0 && SoundMgrChainVoiceBuild(state, sound, node.address(), templates) != 0;
  // The templates belong to this function and are released on both outcomes, before a failed sound
  // is destroyed.
  SoundHeapFree(templates);
  if (built) return sound;
  FreeSound(state, sound);
  return 0;
}

uint32_t SoundMgrChainOf(uint32_t state, uint32_t sound) {
  // Membership in the playback list is checked before the record is read, so a handle no longer
  // listed gives 0 without being dereferenced.
  if (sound == 0 || !SoundPlaybackIsListed(state, sound)) return 0;
  const SoundPlayback& s = GuestRef<SoundPlayback>(sound);
  if (s.has_voice_part == 0 || s.voice.kind != kSoundMgrBindingChain) return 0;
  return s.voice.voice_object;
}

// Sends A and B share one part and one record; C and D each have their own. An unknown part, such
// as 3, returns 0 like a failed step.
uint32_t SoundMgrChainSendUpdate(uint32_t chain, uint32_t part, uint32_t record) {
  switch (part) {
    case kSoundMgrChainSendsAB: return SoundOutVoiceChainApplySendsAB(chain, record);
    case kSoundMgrChainSendC: return SoundOutVoiceChainUpdateSendC(chain, record);
    case kSoundMgrChainSendD: return SoundOutVoiceChainUpdateSendD(chain, record);
    default: return 0;
  }
}

uint32_t SoundMgrChainSendPlaying(uint32_t chain, uint32_t part) {
  switch (part) {
    case kSoundMgrChainSendsAB: return SoundOutVoiceChainSendsABPlaying(chain);
    case kSoundMgrChainSendC: return SoundOutVoiceChainSendCPlaying(chain);
    case kSoundMgrChainSendD: return SoundOutVoiceChainSendDPlaying(chain);
    // An unknown part reads the same as sends that have ended.
    default: return 0;
  }
}

void SoundMgrChainSendReset(uint32_t chain, uint32_t part) {
  switch (part) {
    case kSoundMgrChainSendsAB: SoundOutVoiceChainResetSendsAB(chain); break;
    case kSoundMgrChainSendC: SoundOutVoiceChainResetSendC(chain); break;
    case kSoundMgrChainSendD: SoundOutVoiceChainResetSendD(chain); break;
    default: break;
  }
}

uint32_t SoundMgrChainSoundSend(uint32_t state, uint32_t sound, uint32_t part, uint32_t record) {
  const SoundLockBScope lock;
  // Tested here as well as in the chain lookup, because that lookup gives 0 both for an unlisted
  // sound and for one without a chain, and the two need different answers.
  if (!lock || sound == 0 || !SoundPlaybackIsListed(state, sound)) return 0;
  const uint32_t chain = SoundMgrChainOf(state, sound);
  // Nothing to apply counts as success, also when the record is null.
  if (chain == 0 || record == 0) return 1;
  return SoundMgrChainSendUpdate(chain, part, record);
}

void SoundMgrChainSoundPosition(uint32_t state, uint32_t sound, uint32_t params) {
  const uint32_t chain = SoundMgrChainOf(state, sound);
  const SoundPlayParams* p = core::GuestRecordOrNull<SoundPlayParams>(params);
  if (chain == 0 || p == nullptr) return;
  // A direct record's position is unset: the chain keeps the pan it has.
  if ((uint32_t(p->flags) & kSoundPlayDirect) != 0) return;
  // Passes the guest address of the position inside the record, not a copy of it.
  SoundOutVoiceChainUpdate3D(chain, params + uint32_t(offsetof(SoundPlayParams, position)));
}

}  // namespace tarn::sound
