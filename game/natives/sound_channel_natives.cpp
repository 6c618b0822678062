/*
 * Turns script calls into sound work on the manager, whose address is read from one global. Calls
 * on a single channel first pass a lookup that gives the manager or 0, so one test covers both a
 * missing manager and a channel out of range. Changes are then handed to the sound front end with
 * no lock taken here, while the bus, channel and playing queries hold the sound lock over their
 * reads of manager fields. The calls for all channels but one walk the table and apply a stop,
 * pause or resume through a shared function type.
 */
#include "game/natives/sound_channel_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_levels.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_channel_sends.h"
#include "game/sound/sound_levels.h"
#include "game/sound/sound_pause.h"
#include "game/sound/sound_requests.h"
#include "game/sound/sound_services.h"

namespace tarn::natives {

using core::GuestRef;
using sound::SoundLockScope;
using sound::SoundManager;

namespace {

uint32_t Manager() { return *sound::g_sound_manager; }

// The channels in use: the count byte, never more than the manager's table holds.
uint32_t ChannelCount(uint32_t m) {
  // The clamp keeps an index that passes the range test inside channel_entries, even if the count
  // byte is larger than the table.
  return std::min<uint32_t>(GuestRef<SoundManager>(m).channel_count, sound::kSoundChannelEntryCount);
}

// The manager when channel is one it has, else 0.
uint32_t ManagerWithChannelWord(uint32_t channel) {
  // The global is read once, and the caller goes on with the returned address, so the range test
  // and the call that follows concern the same manager.
  const uint32_t m = Manager();
  return m != 0 && channel < ChannelCount(m) ? m : 0u;
}
// The same for a channel taken as a byte, as the front end takes it.
uint32_t ManagerWithChannel(uint32_t channel) { return ManagerWithChannelWord(channel & 0xFFu); }

using ChannelCall = void (*)(uint32_t m, uint8_t channel, float fade, uint32_t flags);

// Reorders the arguments to fit ChannelCall, which SoundChannelPause and SoundChannelResume match
// as they are, so that the walk below can take any of the three.
void Stop(uint32_t m, uint8_t channel, float fade, uint32_t flags) { sound::SoundChannelStop(m, channel, 0, flags, fade); }

// Lock-free by design: the called routine takes the lock per channel, so other threads' sound
// work may run between two channels; the manager and its count are read afresh each time.
void ForOtherChannels(int32_t except, float fade, uint32_t flags, ChannelCall call) {
  for (uint32_t i = 0;; ++i) {
    // Reading again on every pass ends the walk early if the manager goes away or its count drops
    // while another thread has the lock.
    const uint32_t m = Manager();
    if (m == 0 || i >= ChannelCount(m)) return;
    // The comparison is signed, so an except of -1 matches no index and every channel gets the
    // call. The cast loses nothing, since the count comes from a byte and i stays below 255.
    if (int32_t(i) != except) call(m, uint8_t(i), fade, flags);
  }
}

}  // namespace

float NativeGetSoundBusLevel(uint32_t bus) {
  const uint32_t m = Manager();
  SoundLockScope lock;
  // Only the low byte names the bus: 0x101 reads bus 1. The range test below must come after this
  // mask and before the index into buses.
  bus &= 0xFFu;
  if (m == 0 || GuestRef<SoundManager>(m).enabled == 0 || bus >= sound::kSoundBusCount) return sound::kSoundZero;
  return sound::SoundLevelToFloat(GuestRef<SoundManager>(m).buses[bus].bus_object);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeGetSoundBusLevel, 820F7B98);

float NativeGetSoundChannelLevel(uint32_t channel) {
  SoundLockScope lock;
  // Looked up with the lock already held, so the channel's entry and the level read through it
  // belong to one state of the manager, as far as other holders of the lock are concerned.
  const uint32_t m = ManagerWithChannel(channel);
  if (m == 0) return sound::kSoundZero;
  return sound::SoundObjectGetLevel(
      int32_t(uint32_t(GuestRef<SoundManager>(m).channel_entries[channel & 0xFFu].engine_channel)));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeGetSoundChannelLevel, 820F7C60);

void NativeSetSoundChannelLevel(uint32_t channel, float level, float time, uint32_t flags) {
  // The mask repeats the one in ManagerWithChannel, so the channel passed on is the one that was
  // tested: 0x102 is tested and set as channel 2.
  if (const uint32_t m = ManagerWithChannel(channel)) sound::SoundParamUpdate(m, channel & 0xFFu, level, time, flags);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetSoundChannelLevel, 820F7C30);

void NativeSetSoundChannelLevelTimed(uint32_t channel, float level, float time, uint32_t flags, float a, float b) {
  if (const uint32_t m = ManagerWithChannel(channel)) {
    // The two times go before the flags here, unlike in the script's argument order.
    sound::SoundChannelLevelTimed(m, channel & 0xFFu, level, time, a, b, flags, flags);
  }
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetSoundChannelLevelTimed, 820F7C48);

void NativeStopSoundChannel(uint32_t channel, float fade, uint32_t flags) {
  // The narrowing to a byte agrees with the masked test, so a channel word of 0x103 stops channel
  // 3.
  if (const uint32_t m = ManagerWithChannel(channel)) Stop(m, uint8_t(channel), fade, flags);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeStopSoundChannel, 820F8818);

void NativePauseSoundChannel(uint32_t channel, float fade, uint32_t flags) {
  if (const uint32_t m = ManagerWithChannel(channel)) sound::SoundChannelPause(m, uint8_t(channel), fade, flags);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePauseSoundChannel, 820F8B00);

void NativeResumeSoundChannel(uint32_t channel, float fade, uint32_t flags) {
  if (const uint32_t m = ManagerWithChannel(channel)) sound::SoundChannelResume(m, uint8_t(channel), fade, flags);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeResumeSoundChannel, 820F8B98);

void NativeStopOtherSoundChannels(int32_t except, float fade, uint32_t flags) {
  // The lock is not held over the whole walk, so a channel started by another thread during it may
  // be stopped too, if its index is still to come.
  ForOtherChannels(except, fade, flags, Stop);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeStopOtherSoundChannels, 820F8830);

void NativePauseOtherSoundChannels(int32_t except, float fade, uint32_t flags) {
  ForOtherChannels(except, fade, flags, sound::SoundChannelPause);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePauseOtherSoundChannels, 820F8B18);

void NativeResumeOtherSoundChannels(int32_t except, float fade, uint32_t flags) {
  ForOtherChannels(except, fade, flags, sound::SoundChannelResume);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeResumeOtherSoundChannels, 820F8BB0);

void NativePauseAllSound(float fade, uint32_t flags) {
  // Goes to the front end in one call instead of through the channel walk, so neither the channel
  // count nor an excluded channel plays a part.
  if (const uint32_t m = Manager()) sound::SoundPauseAll(m, flags, fade);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativePauseAllSound, 820F8AF0);

void NativeResumeAllSound(float fade, uint32_t flags) {
  if (const uint32_t m = Manager()) sound::SoundResumeAll(m, flags, fade);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeResumeAllSound, 820F8B88);

void NativeStopSound(uint32_t sound, float fade, uint32_t flags) {
  // The handle is passed on unchecked by this function; only the manager is tested.
  if (const uint32_t m = Manager()) sound::SoundEntryStop(m, sound, 0, flags, fade);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeStopSound, 820F8AD8);

uint32_t NativeIsSoundPlaying(uint32_t sound) {
  const uint32_t m = Manager();
  SoundLockScope lock;
  if (m == 0 || sound == sound::kSoundNoHandle) return 0;
  const SoundManager& r = GuestRef<SoundManager>(m);
  // The engine is asked only when the manager is both enabled and started; otherwise the answer is
  // 0 whatever the handle.
  if (r.enabled == 0 || r.started == 0) return 0;
  return sound::SoundInstanceExists(int32_t(sound)) != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeIsSoundPlaying, 820F8788);

void NativeStopObjectSounds(float fade, uint32_t flags) {
  const uint32_t object = CurrentObject();
  const uint32_t m = Manager();
  // Both values are fetched before the test, and the object is handed over as the owner whose
  // sounds are meant.
  if (object != 0 && m != 0) sound::SoundUpdateAll(m, object, 0, flags, fade);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeStopObjectSounds, 820F88A0);

void NativeRampObjectSoundLevel(float level, float time, uint32_t flags) {
  if (const uint32_t m = Manager()) sound::SoundOwnerLevelApply(m, CurrentObject(), level, time, flags);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeRampObjectSoundLevel, 820F7CC8);

float NativeGetObjectSoundLevel() {
  const uint32_t m = Manager();
  return m != 0 ? sound::SoundOwnerLevelGet(m, CurrentObject()) : sound::kSoundZero;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeGetObjectSoundLevel, 820F7CE8);

void NativeClearSoundChannelSends(uint32_t channel) {
  // The unmasked lookup refuses 0x100, because the channel count never exceeds 255. The whole word
  // can then be passed on, being known to lie below the count.
  if (const uint32_t m = ManagerWithChannelWord(channel)) sound::SoundChannelEffectsAttach(m, channel);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeClearSoundChannelSends, 820FA058);

void NativeSetSoundChannelSend(uint32_t channel, uint32_t on, float level) {
  // The switch is cut to its low byte, so 0x100 arrives as 0, although the channel beside it is
  // taken whole.
  if (const uint32_t m = ManagerWithChannelWord(channel)) sound::SoundChannelEffectBSet(m, channel, on & 0xFFu, level);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetSoundChannelSend, 820FA080);

void NativeSetSoundChannelSendPair(uint32_t channel, uint32_t on, uint32_t word, float a, float b, float c) {
  if (const uint32_t m = ManagerWithChannelWord(channel)) {
    // Only the switch is narrowed here too; word and the three floats go through unchanged.
    sound::SoundChannelEffectASet(m, channel, on & 0xFFu, word, a, b, c);
  }
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetSoundChannelSendPair, 820FA068);

}  // namespace tarn::natives
