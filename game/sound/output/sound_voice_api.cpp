/*
 * Gives callers keyed access to the listed voices: an entry point takes mutex B, finds the voice
 * for a key and passes the request on, and a lock that cannot be had gives the same neutral answer
 * as a missing voice. Play adds voices to the list, and the idle checks take them out again. A
 * voice is unlinked before it is destroyed, so that the list does not point to freed memory.
 */
#include "game/sound/output/sound_voice_api.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_node_check.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/voices/sound_listed_voice.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

// The engine's debug-report channel for a missing voice and a refused value.
inline constexpr uint32_t kSoundVoiceReportChannel = 0;

// The node that holds the voice, or 0.
uint32_t NodeOf(uint32_t list, uint32_t voice) {
  for (uint32_t node = GuestRef<SoundOutVoiceList>(list).head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    if (GuestRef<SoundListNode>(node).payload == voice) return node;
  }
  return 0;
}

// Undoes the allocation and constructor call in SoundOutVoicePlay, in reverse order.
void DestroyVoice(uint32_t voice) {
  SoundVoiceDtor(voice);
  SoundHeapFree(voice);
}

// An idle voice leaves the list and is destroyed.
void DropIfIdle(uint32_t list, uint32_t voice) {
  if (SoundVoiceIsIdle(voice) == 0) return;
  // A voice without a node is destroyed all the same; there is just nothing to unlink.
  if (const uint32_t node = NodeOf(list, voice)) SoundListUnlink(list, node);
  DestroyVoice(voice);
}

}  // namespace

float SoundOutVoiceQueryFloat(uint32_t list, uint32_t key) {
  const SoundLockBScope lock;
  const uint32_t voice = lock ? SoundOutVoiceListFind(list, key) : 0;
  return voice != 0 ? SoundVoiceQueryFloat(voice, key) : SoundTimeToFloat(kSoundFirstSpecialTime);
}

void SoundOutVoiceCallA(uint32_t list, uint32_t key) {
  const SoundLockBScope lock;
  if (!lock) return;
  if (const uint32_t voice = SoundOutVoiceListFind(list, key)) SoundVoiceHandleOpA(voice);
}

void SoundOutVoiceCallB(uint32_t list, uint32_t key) {
  const SoundLockBScope lock;
  if (!lock) return;
  if (const uint32_t voice = SoundOutVoiceListFind(list, key)) {
    // Both operations run under one hold of the lock, so no other thread that takes mutex B can
    // come between them.
    SoundVoiceHandleOpA(voice);
    SoundVoiceHandleOpB(voice);
  }
}

uint32_t SoundOutVoiceSetValue(uint32_t list, uint32_t key, uint32_t value) {
  const SoundLockBScope lock;
  if (!lock) return 0;
  const uint32_t voice = SoundOutVoiceListFind(list, key);
  if (voice != 0 && SoundVoiceHandleSet(voice, value) != 0) return 1;
  // Reached for a missing voice and for a refused value alike, but not when the lock was not had.
  SoundSlotFlagSettle(kSoundVoiceReportChannel);
  return 0;
}

void SoundOutVoiceRemove(uint32_t list, uint32_t key) {
  const SoundLockBScope lock;
  if (!lock) return;
  const uint32_t voice = SoundOutVoiceListFind(list, key);
  if (voice == 0) return;
  SoundVoiceKeyOpA(voice, key);
  // The key operation may have ended the voice's last work. Just this voice is checked, not the
  // whole list.
  DropIfIdle(list, voice);
}

uint32_t SoundOutVoiceCallC(uint32_t list, uint32_t key, uint32_t argument) {
  const SoundLockBScope lock;
  if (!lock || key == 0) return 0;
  const uint32_t voice = SoundOutVoiceListFind(list, key);
  if (voice == 0) return 0;
  // The answer is kept before the purge, which may destroy this very voice. The purge takes mutex
  // B again, so its holder must be able to lock it a second time.
  const uint32_t r = SoundVoiceKeyOpB(voice, key, argument);
  SoundOutVoicePurgeIdle(list);
  return r;
}

uint32_t SoundOutVoiceCallD(uint32_t list, uint32_t key, uint32_t a, uint32_t b, uint32_t c) {
  const SoundLockBScope lock;
  if (!lock || key == 0) return 0;
  const uint32_t voice = SoundOutVoiceListFind(list, key);
  if (voice == 0) return 0;
  const uint32_t r = SoundVoiceKeyOpC(voice, key, a, b, c);
  SoundOutVoicePurgeIdle(list);
  return r;
}

int32_t SoundOutVoicePlay(uint32_t list, uint32_t id, uint32_t node, uint32_t c, uint32_t d, uint32_t e,
                          uint32_t f) {
  const SoundLockBScope lock;
  if (!lock) return kSoundOutVoicePlayFailed;
  const uint32_t refuse = SoundMgrNodeCheck(node, c);
  uint32_t voice = SoundOutVoiceListFindUsable(list, id, refuse);
  if (voice == kSoundOutVoiceUnusable) return kSoundOutVoicePlayFailed;
  // A voice that was asked to stop and has stopped is not reused: a new one is made under the same
  // id, and the old one stays listed until an idle check removes it.
  const bool replace = voice != 0 && GuestRef<SoundListedVoice>(voice).stop_request != 0 &&
                       SoundVoiceState(voice) == kSoundVoiceStateStopped;
  if (voice == 0 || replace) {
    const uint32_t block = SoundHeapAlloc(kSoundListedVoiceBytes);
    if (block == 0) return kSoundOutVoicePlayFailed;
    voice = SoundVoiceCtor(block, id, refuse == 0 ? 1 : 0);
    if (voice == 0) {
      SoundHeapFree(block);
      return kSoundOutVoicePlayFailed;
    }
    // A voice that cannot be listed would be lost: it is destroyed at once.
    if (SoundListAppendB(list, voice) == 0) {
      DestroyVoice(voice);
      return kSoundOutVoicePlayFailed;
    }
  }
  const uint32_t block = SoundHeapAlloc(kSoundVoiceInstanceBytes);
  const uint32_t instance = block != 0 ? SoundVoiceInstanceCtor(block, node) : 0;
  if (instance == 0) {
    SoundHeapFree(block);
    // A voice made just above has no instance yet and would stay behind empty; one that is still
    // busy is kept.
    DropIfIdle(list, voice);
    return kSoundOutVoicePlayFailed;
  }
  SoundVoiceAddInstance(voice, instance, c);
  // The instance is added first, then started only if the voice is new or stopped. In other states
  // adding it is all that happens here.
  const uint32_t state = SoundVoiceState(voice);
  if ((state == kSoundVoiceStateNew || state == kSoundVoiceStateStopped) &&
      SoundVoiceStartInstance(voice, c, d, e, f) == -1) {
    return kSoundOutVoicePlayFailed;
  }
  // The address may come out negative as a signed number, so compare the result with
  // kSoundOutVoicePlayFailed, not with zero.
  return int32_t(instance);
}

void SoundOutVoicePurgeIdle(uint32_t list) {
  const SoundLockBScope lock;
  if (!lock) return;
  for (uint32_t node = GuestRef<SoundOutVoiceList>(list).head; node != 0;) {
    const SoundListNode& n = GuestRef<SoundListNode>(node);
    // Both are read before the unlink, after which the node may be gone.
    const uint32_t next = n.next, voice = n.payload;
    if (voice == 0 || SoundVoiceIsIdle(voice) != 0) {
      SoundListUnlink(list, node);
      if (voice != 0) DestroyVoice(voice);
    }
    node = next;
  }
}

// Overwrites the header without freeing nodes, so it is meant for a list that holds none.
void SoundOutVoiceListInit(uint32_t list) { GuestRef<SoundOutVoiceList>(list) = SoundOutVoiceList{}; }

void SoundOutVoiceListFree(uint32_t list) { SoundListFreeAll(list); }

}  // namespace tarn::sound
