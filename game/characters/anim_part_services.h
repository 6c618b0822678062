// What the animation sets use of the playback manager and of the character helpers: the releases
// and collector marks of the records the sets reach; the sequence refreshes are the creation
// routines' (game/objects/creation/anim_sequences.h). The sequence cursor plays a part through
// AnimClipSeek and AnimClipAdvance (playback/clip_seek.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/clip_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// The counted release of a part entry's resource is RefCounted16ReleaseM (clip_records.h).
// Collector mark of an animation-side record: visited once.
void GcMarkAnimRecord(uint32_t record);
// The sound channel record's release and mark, RefCounted16ReleaseL and GcMarkLinkedRecord, are
// the link records' (objects/creation/link_records.h).

}  // namespace tarn::characters
