// Clip start on clip nodes and the standard tree's play, fade and query operations: how scripts
// and the animation record reset put clips on a character.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Deselects: the tree's selected record and playback record (and the word before them) cleared.
void AnimSelectionClear(uint32_t tree);

// Clip node operations (playback record, animation record, clip node index); nothing happens when
// the node is no usable clip node of the record's entry.
void AnimClipNodeStart(uint32_t playback, uint32_t record, uint16_t node, uint16_t clip, float phase);
void AnimClipNodeSetPaused(uint32_t playback, uint32_t record, uint16_t node, uint16_t clip, float phase);
void AnimClipNodeQueue(uint32_t playback, uint32_t record, uint16_t node, uint16_t clip);

// Standard tree operations; they act on the tree's last selected records (ManagerF4Select first).
void AnimTreeReset(uint32_t tree);
void AnimTreePlay(uint32_t tree, uint16_t clip, float phase);
void AnimTreePlayPair(uint32_t tree, uint16_t clip_a, uint16_t clip_b, float weight, float phase);
void AnimTreeFadeTo(uint32_t tree, uint16_t clip, float phase, float fade_time);
void AnimTreeFadeToPair(uint32_t tree, uint16_t clip_a, uint16_t clip_b, float weight, float phase,
                        float fade_time);
// The blend natives' flag word: bit 8 starts the new clips at the phase group 0's first leaf ran
// at (the argument's phase when it ran nothing), bit 9 changes nothing while group 0 already plays
// the clips (a script that asks for the same blend every frame does not restart it), bit 10 starts
// them held at their phase; the low byte and the other bits are not read.
struct AnimBlendBits {
  static constexpr uint32_t kKeepPhase = 0x100;
  static constexpr uint32_t kSkipPlaying = 0x200;
  static constexpr uint32_t kHold = 0x400;
};
// AnimTreeFadeTo and AnimTreeFadeToPair with the flag word (AnimBlendBits); those are these with
// flags 0.
void AnimTreeBlendTo(uint32_t tree, uint16_t clip, float phase, float fade_time, uint32_t flags);
void AnimTreeBlendToPair(uint32_t tree, uint16_t clip_a, uint16_t clip_b, float weight, float phase,
                         float fade_time, uint32_t flags);
void AnimTreeSetClipWeight(uint32_t tree, uint32_t unused, uint16_t n, float weight);
float AnimTreeFirstClipFrame(uint32_t tree);
// -1 when there is no such running clip.
int32_t AnimTreePlayingClipId(uint32_t tree, uint16_t n);
int32_t AnimTreeFirstNextClipId(uint32_t tree);

// Plays clip (or the pair) on the record through the standard tree and clears the selection.
void AnimPlayClip(uint32_t record, uint16_t clip, float phase);
void AnimPlayClipPair(uint32_t record, uint16_t clip_a, uint16_t clip_b, float weight, float phase);

}  // namespace tarn::characters
