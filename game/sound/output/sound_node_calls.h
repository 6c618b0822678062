// The node interface: the operations of the nodes the output layer makes for a playing sound
// (single-source voice, multi-track nodes, silence node), by slot of the voice family's table.
// The voice family's fixed slots (delete 0, format check 1, format 2, hold 3, unhold 4, levels 9,
// source 10, settings 12, ramp state 15 and 16) are these operations.
#pragma once

#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundNodeSlotDestroy = 0;         // (flags)
inline constexpr uint32_t kSoundNodeSlotSupportsFormat = 1;  // (format) -> 1 or 0: SoundOutNodeAcceptsPcm16
inline constexpr uint32_t kSoundNodeSlotAcceptsFormat = 2;   // (format) -> 1 or 0: SoundOutVoiceBaseSetFormat
inline constexpr uint32_t kSoundNodeSlotPause = 3;
inline constexpr uint32_t kSoundNodeSlotResume = 4;
inline constexpr uint32_t kSoundNodeSlotRampLevel = 6;     // (duration, curve, target)
inline constexpr uint32_t kSoundNodeSlotSetLevel = 7;      // (level)
inline constexpr uint32_t kSoundNodeSlotGetTime = 8;       // () -> float
inline constexpr uint32_t kSoundNodeSlotGainPair = 9;      // (first*, second*[, track])
inline constexpr uint32_t kSoundNodeSlotTrackOutput = 10;  // (track) -> stage
inline constexpr uint32_t kSoundNodeSlotApplyParams = 12;  // (params, track)
inline constexpr uint32_t kSoundNodeSlotRampTrackStage = 13;
inline constexpr uint32_t kSoundNodeSlotRampTrackOutput = 14;
inline constexpr uint32_t kSoundNodeSlotGetRampState = 15;  // (four words*)
inline constexpr uint32_t kSoundNodeSlotSetRampState = 16;  // (four words*)
inline constexpr uint32_t kSoundNodeSlotQueueRequest = 17;  // (request, description slot) -> i32
inline constexpr uint32_t kSoundNodeSlotSwitch = 18;        // (request, description slot) -> 1 or 0
// Operations whose places the output layer's calls leave open.
inline constexpr uint32_t kSoundNodeSlotForwardToVoice = 19;
inline constexpr uint32_t kSoundNodeSlotPrepareRestart = 20;
inline constexpr uint32_t kSoundNodeSlotRestart = 21;
inline constexpr uint32_t kSoundNodeSlotRebuildTrack = 22;
inline constexpr uint32_t kSoundNodeSlotReportsOne = 23;
inline constexpr uint32_t kSoundNodeSlotSetMark = 24;
inline constexpr uint32_t kSoundNodeSlotClearMark = 25;
inline constexpr uint32_t kSoundNodeSlotNoOperation = 26;  // an empty body

}  // namespace tarn::sound
