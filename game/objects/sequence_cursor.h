// The cursor of an animation sequence that plays: which part plays, which follows, whether the
// chain has ended, and the position within the part. Begin, seek and advance walk the chain of
// parts; playing one part (a clip) is AnimClipSeek's and AnimClipAdvance's on the clip cursor
// (game/characters/playback/clip_seek.h).
//
// A part that runs out at once and names itself, or a cycle of such parts, would be walked for ever:
// one call takes at most as many steps as the sequence has parts and then ends the chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/playback_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

// SequenceCursor::state, bits 0 and 1; the other bits are not the cursor's.
struct SequenceCursorState {
  static constexpr uint8_t kMask = 0x03;
  static constexpr uint8_t kEnded = 0x01;
  static constexpr uint8_t kRunning = 0x02;
};

inline constexpr uint16_t kNoSequencePart = 0xFFFF;

struct SequenceCursor {
  uint8_t state;
  uint8_t padding1;
  be<uint16_t> current;
  be<uint16_t> next;  // kNoSequencePart for none
  uint8_t padding6[10];
  be<float> position;
  characters::AnimClipCursor part_state;  // the clip cursor of the current part
};
static_assert(offsetof(SequenceCursor, current) == 2 && offsetof(SequenceCursor, next) == 4);
static_assert(offsetof(SequenceCursor, position) == 16 && offsetof(SequenceCursor, part_state) == 20);
static_assert(sizeof(SequenceCursor) == 28);
// The cursor is the first part of a playback record's leaf state.
static_assert(offsetof(SequenceCursor, part_state) == offsetof(characters::AnimLeafState, cursor));

// The fraction a seek takes as the current one in a part shorter than 2 (a value of the game's
// data, the mix requests' ramp time).
inline constexpr float kShortPartFraction = 0.5f;

// The part of index k in seq, or 0.
uint32_t SequencePartAt(uint32_t seq, uint16_t k);
// The index of the part after part, kNoSequencePart for none.
uint16_t SequenceNextIndex(uint32_t seq, uint32_t part);

// Starts the cursor at part index with the time at t (a guest float); context (the collect flag)
// and extra (the root-difference accumulator) go on to AnimClipSeek.
void SequenceCursorBegin(uint32_t seq, uint32_t owner, uint32_t cursor, uint32_t t, uint32_t ignored, uint16_t index,
                         uint32_t context, uint32_t extra);
// Puts the cursor at fraction x (length - 1) within part index; nothing for an index without a part.
void SequenceCursorSeek(uint32_t seq, uint32_t owner, uint32_t cursor, uint16_t index, uint32_t ignored,
                        uint32_t context, float fraction);
// Moves on by the time at dt: mode 0 from the position, mode 1 from the current part's start.
// A current index without a part ends the chain.
void SequenceCursorAdvance(uint32_t seq, uint32_t owner, uint32_t cursor, uint32_t dt, uint32_t mode,
                           uint32_t context);

}  // namespace tarn::objects
