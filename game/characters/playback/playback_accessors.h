// What the script natives read and change of a character's playback state: the node state of a
// node of the character's entry (named by its node pool index) or the parameter of a link (by its
// link index), and the queries of running clips and of the clip records of the character's bank.
// A node that is not usable, of another kind or not in the entry, or a record without entry,
// gives the fallback and changes nothing.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The phase that a request passes to leave the phase as it is: no real phase takes it.
inline constexpr float kNoPhase = -1.0e30f;
// The clamp bounds of a requested phase.
inline constexpr double kPhaseFloor = 0.0;
inline constexpr double kPhaseCeiling = 1.0;

inline constexpr uint32_t kNoClipValue = 0xFFFFFFFF;  // the getters' fallback
inline constexpr uint16_t kNoClipNode = 0xFFFF;

// A clip node's clip id and next clip id, zero-extended; kNoClipValue otherwise.
uint32_t ManagerF4GetSlotValue16(uint32_t playback, uint16_t node);
uint32_t AnimNodeGetNextClip(uint32_t playback, uint16_t node);
// The phase of any node of the entry; kAnimK0 when there is none to read.
float ManagerF4GetSlotFloat(uint32_t playback, uint16_t node);
// A clip node's length scale; kAnimK1 otherwise.
float AnimClipScaleGet(uint32_t playback, uint16_t node);
void AnimClipScaleSet(uint32_t playback, uint16_t node, float value);
// The length scale of the node's own state (AnimClipScaleSet); the related states of its kind are
// not written yet.
void AnimSlotSetWeights(uint32_t playback, uint16_t node, float value);
// Clip and synchronized nodes: stop, or play from the clamped phase (kNoPhase keeps it).
void AnimNodeStop(uint32_t playback, uint16_t node);
void AnimNodePlayAt(uint32_t playback, uint16_t node, float phase);
// Synchronized nodes only: the clamped phase, then stopped.
void AnimSyncNodeStopAt(uint32_t playback, uint16_t node, float phase);
// The parameter of a link of the entry; kAnimK0 when there is none to read.
float AnimLinkParamGet(uint32_t playback, uint16_t link);
void AnimLinkParamSet(uint32_t playback, uint16_t link, float value);
// Copies the whole node state of source over target's when both are usable and of one kind.
void AnimNodeStateCopy(uint32_t playback, uint16_t source, uint16_t target);
// A cross-fade node fades to the child that link joins to it (none: every child fades out).
void AnimCrossFadeSelect(uint32_t playback, uint16_t node, uint16_t link, float fade_time);
// Hands value to every target of control item number item, then stores it in the item.
void AnimControlSet(uint32_t playback, uint8_t item, float value);
// 1 when the node state plays and its phase lies in [K0, K1).
uint8_t AnimNodeIsRunning(uint32_t node_state);
// The running clip nodes that have a clip, in the entry's node order.
uint16_t AnimClipsPlayingCount(uint32_t playback);
uint16_t AnimClipPlayingNth(uint32_t playback, uint16_t n);
// The clip record of clip_id in the record's bank, or the first bank of its bank set that has one;
// *first_id receives that bank's first clip id (kNoClipId when none). 0 = none.
uint32_t RangeTableLookupFirstId(uint32_t anim_record, uint16_t clip_id, uint32_t first_id);

}  // namespace tarn::characters
