// The voice side of the output layer that the manager's playback code still plays through, beside
// the real output device (sound_output_start.h, sound_output_ops.h): the voice manager's voices
// and their watching thread, the sample loads, the device-side sends, and the release of the
// manager's output objects (pull-graph nodes).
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
  bool refuse_voice = false;    // the voice manager starts no voice and voice objects do not start
  bool no_output_thread = false;  // the voice manager plays without its voice thread
};
void SoundOutputDeviceSetFaults(const SoundOutputDeviceFaults& faults);

// Non-zero when the device can take voices.
uint32_t SoundOutputDeviceAvailable(uint32_t device);
// The device's voice-check operation: non-zero while its voices are in order.
uint32_t SoundOutputDeviceVoiceCheck(uint32_t device);
// Non-zero when the device can play the wave record.
uint32_t SoundOutputDeviceCanPlayWave(uint32_t device, uint32_t wave);
// Applies one slot's parameter record to a device-side send. The stand-in keeps the count and the
// last kSoundDeviceSentKept {handle, record} pairs for tests to read back.
inline constexpr uint32_t kSoundDeviceSentKept = 8;
struct SoundDeviceSends {
  uint32_t sent = 0;
  uint32_t last[kSoundDeviceSentKept][2] = {};
  uint32_t released = 0;
};
void SoundOutputDeviceSendParams(uint32_t device, uint32_t handle, uint32_t params);
// Releases a device-side send: non-zero when released.
uint32_t SoundOutputDeviceReleaseSend(uint32_t device, uint32_t handle);
SoundDeviceSends SoundOutputDeviceSends();
void SoundOutputDeviceSendsReset();
// Asynchronous sample loads: a load id (0 or more), or -1 when the load is refused; its status is
// 2 while pending, 3 once done, anything else failed. An ended load's id is forgotten.
inline constexpr uint32_t kSoundLoadPending = 2;
inline constexpr uint32_t kSoundLoadDone = 3;
inline constexpr uint32_t kSoundLoadFailed = 4;
int32_t SoundOutputDeviceLoadStart(uint32_t device);
uint32_t SoundOutputDeviceLoadStatus(uint32_t device, int32_t id);

// Output object A's release operation for one of its handles: non-zero when released.
uint32_t SoundOutputObjectReleaseHandle(uint32_t object_a, uint32_t handle);
// Deletes the node that the slot holds (when set) through its slot 16, freeing it, and clears
// the slot.
void SoundReleaseObjectRef(uint32_t slot);

// The voice manager is the voice scheduler (sound_out_scheduler.h); the stand-in's voices below
// take their ids from its sequence word and its output thread polls through its ops.
// Stops the output thread and the file layer and forgets the voices; the scheduler's own
// shutdown is the manager's.
void SoundVoiceManagerShutdown(uint32_t voice_manager);

// The voice manager's output thread: started once the manager has started (one at a time; nothing
// when it already runs or the faults forbid it), it runs the deferred calls and asks the is-playing callback (index 6) about each of its voices' playbacks,
// every kSoundOutputThreadPassMs. Its callbacks take lock B, so it is stopped with lock B not held:
// 1 once it has ended (or none ran), 0 when it did not end within kSoundOutputThreadJoinMs (logged;
// it is left to end by itself and does nothing more).
inline constexpr uint32_t kSoundOutputThreadPassMs = 2;
inline constexpr uint32_t kSoundOutputThreadJoinMs = 5000;
inline constexpr uint32_t kSoundOutputIsPlayingCallback = 6;
void SoundVoiceManagerStartThread(uint32_t voice_manager);
uint32_t SoundVoiceManagerStopThread(uint32_t voice_manager);
// The thread's guest entry: passes until told to end.
uint32_t SoundVoiceManagerThread(uint32_t voice_manager);
// The passes the output thread has made since it started; for tests.
uint64_t SoundOutputThreadPasses();
// Starts an output voice that plays count records of the run for the playback: its id (0 or more;
// the scheduler's sequence word counts the ids given), or -1.
int32_t SoundVoiceManagerStartVoice(uint32_t voice_manager, uint32_t node, uint32_t playback, uint32_t count,
                                    uint32_t run, uint32_t start_flag, uint32_t arg_a, uint32_t arg_b);
// Stops a voice of the voice manager; an id it does not hold is ignored.
void SoundVoiceManagerStopVoice(uint32_t voice_manager, int32_t id);
// Mark a voice paused or not (the voices are not played yet, so nothing reaches the device).
void SoundVoiceManagerPauseVoice(uint32_t voice_manager, int32_t id);
void SoundVoiceManagerResumeVoice(uint32_t voice_manager, int32_t id);
uint32_t SoundVoiceManagerIsPaused(int32_t id);
// Non-zero while a started voice has not been stopped.
uint32_t SoundVoiceManagerIsPlaying(uint32_t voice_manager, int32_t id);
// Hands a run of parameter records to a voice: non-zero while the voice exists.
uint32_t SoundVoiceManagerSetParams(uint32_t voice_manager, int32_t id, uint32_t run, uint32_t arg);
// The voice's time in seconds; the unset marker for a voice it does not hold.
float SoundVoiceManagerVoiceTime(uint32_t voice_manager, int32_t id);
// Checks a voice start fault; for the voice objects' own start.
bool SoundOutputVoiceStartRefused();

}  // namespace tarn::sound
