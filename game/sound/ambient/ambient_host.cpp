#include "game/sound/ambient/ambient_host.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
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

uint32_t AmbientOpCreate(uint32_t area, uint32_t block, uint32_t object_word) {
  const uint32_t routine = Op(area, kAmbientOpCreate);
  if (routine == 0) return kAmbientNoVoice;
  return bridge::GuestInvoke<uint32_t>(routine, block, Context(area), object_word, 0u, 0u, 0u, 4095u, kAmbientZero);
}

void AmbientOpLevel(uint32_t area, uint32_t handle, uint32_t time, float level) {
  const uint32_t routine = Op(area, kAmbientOpLevel);
  if (routine != 0) bridge::GuestInvoke<void>(routine, handle, 0u, time, level);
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

// The engine's side of the operations, least forms until the engine's object voices take a
// placement block: no voice is made, so the areas keep drawing and placing but sound nothing.
uint32_t AmbientEngineVoiceCreate(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float) {
  return kAmbientNoVoice;
}
void AmbientEngineVoiceLevel(uint32_t, uint32_t, uint32_t, float) {}
uint32_t AmbientEngineVoicePlaying(uint32_t, uint32_t) { return 0; }
void AmbientEngineVoiceTimed(uint32_t, uint32_t, uint32_t, float) {}
void AmbientEngineVoiceSetLevel(uint32_t, uint32_t, uint32_t, float, float) {}
TARN_GUEST_FUNCTION(AmbientEngineVoiceCreate);
TARN_GUEST_FUNCTION(AmbientEngineVoiceLevel);
TARN_GUEST_FUNCTION(AmbientEngineVoicePlaying);
TARN_GUEST_FUNCTION(AmbientEngineVoiceTimed);
TARN_GUEST_FUNCTION(AmbientEngineVoiceSetLevel);

void AmbientPlaybackOpsStaticInit() {
  for (auto& table : g_ambient_playback_ops) {
    if (table->entries[kAmbientOpCreate] != 0) continue;
    table->entries[kAmbientOpCreate] = TARN_GUEST_ADDRESS(AmbientEngineVoiceCreate);
    table->entries[kAmbientOpLevel] = TARN_GUEST_ADDRESS(AmbientEngineVoiceLevel);
    table->entries[kAmbientOpPlaying] = TARN_GUEST_ADDRESS(AmbientEngineVoicePlaying);
    table->entries[kAmbientOpPause] = TARN_GUEST_ADDRESS(AmbientEngineVoiceTimed);
    table->entries[kAmbientOpResume] = TARN_GUEST_ADDRESS(AmbientEngineVoiceTimed);
    table->entries[kAmbientOpRelease] = TARN_GUEST_ADDRESS(AmbientEngineVoiceTimed);
    table->entries[kAmbientOpSetLevel] = TARN_GUEST_ADDRESS(AmbientEngineVoiceSetLevel);
  }
}
TARN_GUEST_FUNCTION(AmbientPlaybackOpsStaticInit);

uint32_t AmbientPlaybackOpsFor(uint32_t positional) { return g_ambient_playback_ops[positional != 0 ? 1 : 0].address(); }

}  // namespace tarn::sound
