// A playback's voice part: its poll, release and per-slot parameter delivery, and the output
// callbacks that the voice manager calls for every voice it plays (stop, is-playing and slot
// parameters). A callback's playback is looked up on the manager's list first; a stale one gets
// the not-alive result.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Cancels a multi-part voice's deferred calls, releases the route handles while route 0 holds one,
// destroys the voice object and leaves the part idle.
void SoundPlaybackVoiceRelease(uint32_t manager, uint32_t voice_part);
// 1 while the part is active and its voice object has not finished; else the part is released, 0.
uint32_t SoundPlaybackVoicePoll(uint32_t manager, uint32_t voice_part);
// Delivers slot's record: a direct slot's (key 0) to its platform voice at the device; a
// through-voice slot's was taken by the voice object at its build. 1, or 0 when the voice is no
// longer alive.
uint32_t SoundPlaybackSlotApply(uint32_t manager, uint32_t voice_part, uint32_t params, uint32_t slot);
// 1 when the playback's voice part has no voice object or has finished; no lock.
uint32_t SoundMgrInstanceIsDone(uint32_t manager, uint32_t playback);

// Under lock B, when started and the playback is listed: pause or resume its voice object (a
// voice part played by the voice object) or its voice at the voice manager.
void SoundMgrInstancePause(uint32_t manager, uint32_t playback);
void SoundMgrInstanceResume(uint32_t manager, uint32_t playback);
// Under lock B, when started: the voice object's state queries of a listed playback, else 0.
uint32_t SoundMgrInstanceCheck(uint32_t manager, uint32_t playback);
uint32_t SoundMgrInstanceCheckB(uint32_t manager, uint32_t playback);
uint32_t SoundMgrInstanceCheckC(uint32_t manager, uint32_t playback);
// Under lock B, when started: control 0 halts the playback's voice, 1 and 2 reset its first or
// second part; a voice that has then finished ends the playback (0), else 1.
uint32_t SoundPlaybackVoiceControl(uint32_t manager, uint32_t playback, uint32_t control);
// The playback's time in seconds: its voice object's or its voice manager voice's; the unset marker
// for no playback or object, and when not started.
float SoundPlaybackCurrentTime(uint32_t manager, uint32_t playback);

// The output callbacks of the manager's table, in its order (entries 0 and 5 are SoundMgrOpsCreate
// and SoundMgrOpsQueryFloat) (other names: SoundManagerHandler0 to 8), each under lock B (nothing,
// or 0, when it cannot be taken), with the request's voice handle and its user word, the sound
// (a SoundPlayback). A bound sound is its own voice handle; any other handle is a platform voice
// holder (sound_wave_voice.h). A sound the manager does not list is never read.
// Release: a bound sound's voice part ends (immediate: it is released); a holder is stopped.
void SoundCbVoiceStop(uint32_t voice, uint32_t sound, uint32_t immediate);
// Update, with the request's new settings blocks and parameter record (0 when there are none): a
// bound sound's direct slots take one block each, in slot order; a holder takes the first block
// and the record. 1 while the voice lives.
uint32_t SoundCbSlotParams(uint32_t voice, uint32_t sound, uint32_t entries, uint32_t record);
// Hold and unhold: the voice's answer, 0 for no voice.
uint32_t SoundCbVoicePause(uint32_t voice, uint32_t sound);
uint32_t SoundCbVoiceResume(uint32_t voice, uint32_t sound);
// Poll: 0 once the voice has finished (a holder is then freed).
uint32_t SoundCbVoiceIsPlaying(uint32_t voice, uint32_t sound);
// Keep-pending test. Kind 3: whether the playback's key group holds an entry of a non-zero kind;
// else the node's kind flag.
uint32_t SoundCbVoiceQuery(uint32_t playback, uint32_t node_ref);
// Slot choice: the slot index, below the scheduler's one slot.
uint32_t SoundCbVoiceCheck(uint32_t description, uint32_t sound);

}  // namespace tarn::sound
