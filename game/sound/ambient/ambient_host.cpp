#include "game/sound/ambient/ambient_host.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

uint32_t Callback(uint32_t index) { return g_ambient_host_callbacks->entries[index]; }

uint32_t Op(uint32_t area, AmbientPlaybackEntry entry) {
  const uint32_t table = GuestRef<AmbientArea>(area).ops;
  if (table == 0) return 0;
  return GuestRef<AmbientPlaybackOps>(table).entries[entry];
}

uint32_t Context(uint32_t area) { return GuestRef<AmbientArea>(area).context; }

}  // namespace

bridge::PlacedGuestGlobal<AmbientHostCallbackTable> g_ambient_host_callbacks{"sound.ambient_host_callbacks"};
bridge::PlacedGuestGlobal<AmbientPlaybackOps> g_ambient_playback_ops[2] = {
    bridge::PlacedGuestGlobal<AmbientPlaybackOps>{"sound.ambient_playback_ops_plain"},
    bridge::PlacedGuestGlobal<AmbientPlaybackOps>{"sound.ambient_playback_ops_positioned"}};

void AmbientHostCallbacksSet(uint32_t table) {
  if (!AmbientGuestReadable(table, sizeof(AmbientHostCallbackTable::entries))) {
    ORVIX_LOG_WARN(orvix::log::core(), "ambient host callback table {:08X} is not readable", table);
    return;
  }
  SoundMemCopy(g_ambient_host_callbacks.address(), table, sizeof(AmbientHostCallbackTable::entries));
}

void AmbientHostWordSet(uint32_t word) { g_ambient_host_callbacks->word48 = word; }

uint32_t AmbientHostCallOwnerSlot(uint32_t slot, uint32_t word_address, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  uint32_t e, uint32_t f) {
  const uint32_t callback = Callback(slot);
  if (callback == 0 || word_address == 0) return 0;
  return bridge::GuestInvoke<uint32_t>(callback, uint32_t(GuestRef<be<uint32_t>>(word_address)), a, b, c, d, e, f);
}

uint32_t AmbientHostCallEntry20(uint32_t word_address, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                uint32_t f) {
  return AmbientHostCallOwnerSlot(kAmbientHostCall20, word_address, a, b, c, d, e, f);
}

void AmbientHostValuesGet(uint32_t area, uint32_t out_a, uint32_t out_b, uint32_t out_c) {
  AmbientArea& a = GuestRef<AmbientArea>(area);
  const uint32_t outs[3] = {out_a, out_b, out_c};
  uint32_t requests[3] = {0, 0, 0};
  bool asked = false;
  for (uint32_t i = 0; i < 3; ++i) {
    if (outs[i] == 0 || a.cached_valid[i] != 0) continue;
    requests[i] = core::GuestFieldAddress<AmbientArea>(area, a.cached) + 4 * i;
    a.cached_valid[i] = 1;
    asked = true;
  }
  const uint32_t routine = Callback(kAmbientHostValues);
  if (asked && routine != 0) bridge::GuestInvoke<void>(routine, uint32_t(a.owner), requests[0], requests[1], requests[2]);
  for (uint32_t i = 0; i < 3; ++i) {
    if (outs[i] != 0) GuestRef<be<float>>(outs[i]) = float(a.cached[i]);
  }
}

void AmbientHostCallVectors(uint32_t callback, uint32_t owner, uint32_t out_a, uint32_t out_b) {
  const uint32_t routine = Callback(callback);
  if (routine == 0) return;
  bridge::GuestInvoke<void>(routine, owner, out_a, out_b);
}

uint32_t AmbientHostCallWord(uint32_t callback, uint32_t owner) {
  const uint32_t routine = Callback(callback);
  if (routine == 0) return 0;
  return bridge::GuestInvoke<uint32_t>(routine, owner);
}

void AmbientHostCallPlace(uint32_t block_words, uint32_t word) {
  const uint32_t routine = Callback(kAmbientHostPlace);
  if (routine == 0) return;
  bridge::GuestInvoke<void>(routine, block_words, word);
}

uint32_t AmbientOpCreate(uint32_t area, uint32_t block, uint32_t object_word, uint32_t mode, float fade) {
  const uint32_t routine = Op(area, kAmbientOpCreate);
  if (routine == 0) return kAmbientNoVoice;
  return bridge::GuestInvoke<uint32_t>(routine, block, Context(area), object_word, 0u, 0u, mode, 4095u, fade);
}

void AmbientOpFadeOut(uint32_t area, uint32_t handle, uint32_t mode, float fade) {
  const uint32_t routine = Op(area, kAmbientOpFadeOut);
  if (routine != 0) bridge::GuestInvoke<void>(routine, handle, 0u, mode, fade);
}

uint32_t AmbientOpPlaying(uint32_t area, uint32_t block) {
  const uint32_t routine = Op(area, kAmbientOpPlaying);
  if (routine == 0) return 0;
  return bridge::GuestInvoke<uint32_t>(routine, block, Context(area));
}

void AmbientOpPause(uint32_t area, uint32_t block, uint32_t flags, float time) {
  const uint32_t routine = Op(area, kAmbientOpPause);
  if (routine != 0) bridge::GuestInvoke<void>(routine, block, Context(area), flags, time);
}

void AmbientOpResume(uint32_t area, uint32_t block, uint32_t flags, float time) {
  const uint32_t routine = Op(area, kAmbientOpResume);
  if (routine != 0) bridge::GuestInvoke<void>(routine, block, Context(area), flags, time);
}

void AmbientOpRelease(uint32_t area, uint32_t block, uint32_t flags, float time) {
  const uint32_t routine = Op(area, kAmbientOpRelease);
  if (routine != 0) bridge::GuestInvoke<void>(routine, block, Context(area), flags, time);
}

void AmbientOpSetLevel(uint32_t area, uint32_t block, float level, float time, uint32_t mode) {
  const uint32_t routine = Op(area, kAmbientOpSetLevel);
  if (routine != 0) bridge::GuestInvoke<void>(routine, block, Context(area), mode, level, time);
}

// The plain table's operations are the engine core's own entries for a key and an owner: the
// block is the key and the voice context word (the layer's engine object) the owner, so a voice
// is one instance of the engine's play path, whose position the object's callbacks read from the
// block. Create is SoundEngineChannelOpenB itself: the create call's fourth word (0) is the
// posting's word, its fifth (0) the voice kind, its seventh (4095) the fade curve and its float
// the fade-in time; the sixth, the layer's fade mode, stands where the float's image would be and
// is not read. A
// level is in the engine's decibels (0 the sound's own level), as the game's levels that the
// layer adds up are (a bus's, a channel's, an emitter's own term, a fade's offset); the key's link
// value carries it into every pass's level. A flags or mode word is the fade curve.
float AmbientLevelToEngine(float level) {
  constexpr float kMostLevel = 24.0f;  // the top of the engine's level table
  if (!(level > kSoundMixFloor)) return kSoundMixFloor;
  return level < kMostLevel ? level : kMostLevel;
}

// The layer ends its voices through the fade-out by handle: a bed voice the listener walked out of
// its zone of, a one-shot past its outer zone. The handle is the instance's id; the voice is
// gone, and the still-playing entry answers 0, once the fade has ended.
void AmbientEngineVoiceFadeOut(uint32_t handle, uint32_t, uint32_t mode, float fade) {
  SoundStopInstance(int32_t(handle), fade > kAmbientZero ? fade : kAmbientZero, mode);
}

void AmbientEngineVoicePause(uint32_t block, uint32_t context, uint32_t flags, float time) {
  SoundPauseKeyFade(int32_t(block), int32_t(context), time, flags);
}

void AmbientEngineVoiceResume(uint32_t block, uint32_t context, uint32_t flags, float time) {
  SoundResumeKeyFade(int32_t(block), int32_t(context), time, flags);
}

void AmbientEngineVoiceRelease(uint32_t block, uint32_t context, uint32_t flags, float time) {
  SoundStopKey(int32_t(block), int32_t(context), time, flags);
}

void AmbientEngineVoiceSetLevel(uint32_t block, uint32_t context, uint32_t mode, float level, float time) {
  SoundObjectRampB(int32_t(block), int32_t(context), AmbientLevelToEngine(level), time, mode);
}
TARN_GUEST_FUNCTION(AmbientEngineVoiceFadeOut);
TARN_GUEST_FUNCTION(AmbientEngineVoicePause);
TARN_GUEST_FUNCTION(AmbientEngineVoiceResume);
TARN_GUEST_FUNCTION(AmbientEngineVoiceRelease);
TARN_GUEST_FUNCTION(AmbientEngineVoiceSetLevel);

// Only the plain table is filled: the positioned one serves areas whose context is a client of
// API group B, which the layer makes only for a host that asks for positioning; until a host
// does, those areas are refused at their create and the table stays empty.
void AmbientPlaybackOpsStaticInit() {
  AmbientPlaybackOps& table = *g_ambient_playback_ops[0];
  if (table.entries[kAmbientOpCreate] != 0) return;
  table.entries[kAmbientOpCreate] = TARN_GUEST_ADDRESS(SoundEngineChannelOpenB);
  table.entries[kAmbientOpFadeOut] = TARN_GUEST_ADDRESS(AmbientEngineVoiceFadeOut);
  table.entries[kAmbientOpPlaying] = TARN_GUEST_ADDRESS(SoundKeyInstanceExists);
  table.entries[kAmbientOpPause] = TARN_GUEST_ADDRESS(AmbientEngineVoicePause);
  table.entries[kAmbientOpResume] = TARN_GUEST_ADDRESS(AmbientEngineVoiceResume);
  table.entries[kAmbientOpRelease] = TARN_GUEST_ADDRESS(AmbientEngineVoiceRelease);
  table.entries[kAmbientOpSetLevel] = TARN_GUEST_ADDRESS(AmbientEngineVoiceSetLevel);
}
TARN_GUEST_FUNCTION(AmbientPlaybackOpsStaticInit);

uint32_t AmbientPlaybackOpsFor(uint32_t positional) { return g_ambient_playback_ops[positional != 0 ? 1 : 0].address(); }

}  // namespace tarn::sound
