// The collector routines of the clip data: a segment (the track-set record) with its node track
// sets and keyframe tracks, which may lie inside the segment's own block, its marker table and
// the parameter definition it drives.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Marks the segment once; relocates its marker table (followed), its parameter definition slot,
// each node track set reference and every channel's track reference, the last two as pointers
// that may lie inside a block.
void AnimSegmentGcMark(uint32_t segment);
// Marks the table once and relocates each of its marker references, which hold no references.
void AnimSegmentTrackDataGcMark(uint32_t data);
// The slot of a segment's parameter definition: relocated, and the definition marked.
void AnimScriptRefGcRelocate(uint32_t slot);

}  // namespace tarn::characters
