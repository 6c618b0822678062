// What of the earlier stand-in device the manager's node code still reads, beside the real output
// device (sound_output_start.h, sound_output_ops.h): its availability and wave checks, the sample
// loads, the release of device-side sends and object-A handles, and the release of the manager's
// output objects (pull-graph nodes). Playbacks play through the voice scheduler's requests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_bases.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The stream data rate: one 16-bit channel at the output rate.
inline constexpr uint32_t kSoundStreamBytesPerSecond = 48000 * 2;

// What the voice side does wrong, set by tests; a default one does nothing wrong.
struct SoundOutputDeviceFaults {
  bool unavailable = false;  // the device takes no voices
  bool refuse_load = false;        // a load cannot be started
  bool load_fails = false;         // a started load ends failed (status 4)
  uint32_t load_pending_polls = 0;  // polls a load answers pending before it ends; ~0u never ends
  bool refuse_wave = false;     // the device cannot play any wave
  bool refuse_release = false;  // send and object-A handle releases answer 0
  bool refuse_voice = false;    // voice objects do not start
};
void SoundOutputDeviceSetFaults(const SoundOutputDeviceFaults& faults);

// Non-zero when the device can take voices.
uint32_t SoundOutputDeviceAvailable(uint32_t device);
// Non-zero when the device can play the described wave.
uint32_t SoundOutputDeviceCanPlayWave(uint32_t device, uint32_t wave);
// Releases a device-side send, the stream the device made for a route (its slot 32): non-zero
// when the device held it.
uint32_t SoundOutputDeviceReleaseSend(uint32_t device, uint32_t handle);
// The releases counted; for tests.
uint32_t SoundOutputDeviceSendsReleased();
void SoundOutputDeviceSendsReset();
// Asynchronous sample loads: a load id (0 or more), or -1 when the load is refused; its status is
// 2 while pending, 3 once done, anything else failed. An ended load's id is forgotten.
inline constexpr uint32_t kSoundLoadPending = 2;
inline constexpr uint32_t kSoundLoadDone = 3;
inline constexpr uint32_t kSoundLoadFailed = 4;
int32_t SoundOutputDeviceLoadStart(uint32_t device);
uint32_t SoundOutputDeviceLoadStatus(uint32_t device, int32_t id);

// Output object A's release operation for one of its handles: the mixer input is removed (its
// slot 2); non-zero when released, also for the empty handle -1.
uint32_t SoundOutputObjectReleaseHandle(uint32_t object_a, uint32_t handle);
// Deletes the node that the slot holds (when set) through its slot 16, freeing it, and clears
// the slot.
void SoundReleaseObjectRef(uint32_t slot);

// Checks a voice start fault; for the voice objects' own start.
bool SoundOutputVoiceStartRefused();

}  // namespace tarn::sound
