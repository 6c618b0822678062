// The clip-chain evaluation that the playback stages call: a leaf state (characters::AnimLeafState)
// placed on a clip of a bank at a frame position, following the bank's next clips while the
// position lies past the clip's chain.
#pragma once

#include <cstdint>

namespace tarn::objects {

// Looks clip_id up in bank (an AnimSequence); without it the cursor's state becomes "no clip" and
// nothing else is written. Otherwise the cursor takes the clip and its next clip, and the clip
// cursor is sought (characters::AnimClipSeek) to the frame position at *position; while the
// position lies past the clip, it goes on in the next clip with the position reduced by the
// clip's frames. The cursor ends placed (state "placed", its position := *position) or, when no
// next clip holds the rest, with state "no clip" and the position reached. ignored is not read;
// collect, accumulator, root_start and root_now go unchanged to the seek. At most 256 clips are
// followed (more than a bank holds; logged), so a loop of next clips ends.
void AnimChainEvaluate(uint32_t bank, uint32_t record, uint32_t cursor, uint32_t position, uint32_t ignored,
                       uint16_t clip_id, uint8_t collect, uint32_t accumulator, uint32_t root_start,
                       uint32_t root_now);

}  // namespace tarn::objects
