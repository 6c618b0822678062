// What the animation sets and the sequence cursor use of the playback manager and of the
// character helpers, in least form: the two part operations by their contract, the releases and
// collector marks of the records the sets reach, and the sequence refreshes. Each records its
// call (core::LeastFormCallRecord).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/clip_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// The state of the part that a cursor plays, owned by PartBegin and PartStep.
struct PartState {
  orvix::be<float> position;  // within the part, 0 to length - 1
};
static_assert(sizeof(PartState) == 4);

// Play one AnimSequencePart from its start (PartBegin) or on from where the state stands (PartStep,
// mode 0; mode 1 restarts it) by the time at t. While the part lasts the result is 1 and *t is left
// as it was; when it runs out the result is 0 and *t holds the time left over. A part without
// entries or of length 0 runs out at once, *t untouched.
uint8_t PartBegin(uint32_t part, uint32_t owner, uint32_t state, uint32_t t, uint32_t zero, uint32_t context,
                  uint32_t extra_a, uint32_t extra_b);
uint8_t PartStep(uint32_t part, uint32_t owner, uint32_t state, uint32_t t, uint32_t mode, uint32_t context,
                 uint32_t zero_a, uint32_t zero_b);

// The counted release of a part entry's resource is RefCounted16ReleaseM (clip_records.h).
// Collector mark of an animation-side record: visited once.
void GcMarkAnimRecord(uint32_t record);
// The sound channel record's release and mark, RefCounted16ReleaseL and GcMarkLinkedRecord, are
// the stream items' (stream_items.h).

// Refreshes each part of the sequence that is not 0 (owner 0 allowed).
void AnimSequenceRefresh(uint32_t seq, uint32_t owner);
void AnimSequencePartRefresh(uint32_t part, uint32_t seq);

}  // namespace tarn::characters
