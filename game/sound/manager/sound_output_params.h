// The manager's listeners and the output values of a voice: its final pitch, level and position
// value (pan, pan and depth, or direction) from its parameters, heard through the first listener
// for a positioned voice, and the level at its best-placed listener.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundListenerDescriptionWords = 12;

// A listener of the manager's list (other name: the manager's SoundListener).
struct SoundManagerListener {
  be<float> position[3];
  be<float> velocity[3];
  be<float> front[3];
  be<float> top[3];
  be<uint32_t> disabled;  // the state word: cleared by every update
  be<uint32_t> word52;
  be<uint32_t> next;
  be<uint32_t> previous;
  be<uint32_t> owner;
};
static_assert(offsetof(SoundManagerListener, disabled) == 48 && offsetof(SoundManagerListener, next) == 56);
static_assert(offsetof(SoundManagerListener, owner) == 64 && sizeof(SoundManagerListener) == 68);

struct SoundManagerListenerList {
  be<uint32_t> first;
  be<uint32_t> last;
  be<uint32_t> count;
  be<uint32_t> listeners;  // created and not destroyed; 0 means no listener
};
static_assert(sizeof(SoundManagerListenerList) == 16);

inline constexpr uint32_t kSoundOutputPan = 0;
inline constexpr uint32_t kSoundOutputPanDepth = 1;
inline constexpr uint32_t kSoundOutputDirection = 2;

struct SoundVoiceOutput {
  be<int32_t> pitch;  // 16.16
  be<int32_t> level;  // 16.16 dB
  be<uint32_t> mode;
  be<uint32_t> position;  // mode 0: pan in the first byte; 1: pan, then depth; 2: the direction
};
static_assert(sizeof(SoundVoiceOutput) == 16);

extern bridge::PlacedGuestGlobal<SoundManagerListenerList> g_sound_manager_listeners;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_no_listener_warned;

uint32_t SoundListenerListInit();
// A listener at the list's end from a 12-word description, or silent (disabled) without one; 0
// when there is no room.
uint32_t SoundManagerListenerCreate(uint32_t description);
void SoundManagerListenerDestroy(uint32_t listener);

// params and out are guest records; node may be 0.
void SoundOutputParamsCompute(uint32_t params, uint32_t out, uint32_t mode, uint32_t node);
void SoundOutputParamsSelect(uint32_t params, uint32_t out, uint32_t mode);
void SoundOutputParamsFlat(uint32_t params, uint32_t out, uint32_t mode);
void SoundOutputParams3D(uint32_t params, uint32_t out, uint32_t mode);
int32_t SoundLoudestListenerLevel(uint32_t params);

}  // namespace tarn::sound
