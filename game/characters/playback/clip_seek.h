// Placing a clip cursor (AnimClipCursor) on a clip's chain of entries: seeking to a frame position
// and advancing by a frame step, entry after entry; and the root of a clip sampled at a frame, with
// the two script queries built on it (how far and how much the root moves and turns between two
// times).
//
// The four values after the time go unchanged to the segment routines (clip_playback_state.h):
// collect (raise markers, drive the parameter channel), then the root-difference accumulator, the
// reference sample and the pose sample (RootTransforms, or 0 for no root difference).
#pragma once

#include <cstdint>

namespace tarn::characters {

// Subtracted from a clip's total frame count to give the last time the root sample reads: a clip
// of one entry ends one frame before its frame count.
inline constexpr float kClipRootSampleMargin = 1.0f;

// Seeks the cursor (an AnimClipCursor) of clip (an AnimChain) to the frame position at *time,
// through the pose evaluation record: 1 when the position lies inside the clip, the cursor then
// stands on its entry with *time reduced to a time inside that entry's segment; 0 for an empty
// clip, a position past the chain's end or an exhausted repeat (an empty clip leaves the cursor
// as it was).
uint8_t AnimClipSeek(uint32_t clip, uint32_t record, uint32_t cursor, uint32_t time, uint32_t ignored,
                     uint8_t collect, uint32_t accumulator, uint32_t root_start, uint32_t root_now);
// Mode 0 moves the cursor on by the frames at *time along the chain (the cursor must stand on an
// entry of clip); any other mode restarts it at the frame position at *time. 0 when the chain
// ends or a repeat is exhausted (the cursor stays on the last entry reached), else 1.
uint8_t AnimClipAdvance(uint32_t clip, uint32_t record, uint32_t cursor, uint32_t time, uint32_t mode,
                        uint8_t collect);
// The root's position (three floats at position) and rotation (x, y, z, w at rotation) of clip at
// time, clamped to the clip's total frame count less kClipRootSampleMargin. Without a root track
// in the entry found, or when the seek fails, (0, 0, 0) and (0, 0, 0, 1).
void AnimClipRootSample(uint32_t clip, uint32_t record, float time, uint32_t position, uint32_t rotation);
// The root's displacement (three floats at out) of the clip clip_id of anim_record between time 1
// and time 2, in the root's frame at time 1; with local 0 turned by the rows of object's transform.
// (0, 0, 0) for a clip id the record's banks do not hold.
void AnimClipRootDisplacement(uint32_t out, uint32_t anim_record, uint32_t object, uint16_t clip_id, uint8_t local,
                              float time1, float time2);
// The Euler angles (three floats at out) of the root's turn from time 1 to time 2.
void AnimClipRootTurn(uint32_t out, uint32_t anim_record, uint32_t object, uint16_t clip_id, float time1,
                      float time2);

}  // namespace tarn::characters
