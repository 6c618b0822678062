// The clips of the loaded animation data as the playback reads them: a clip (AnimChain) is a chain
// of entries, each naming a shared, counted segment (AnimSegment) that owns its track data. The
// clip loader stores a clip's total frame count once; the last release of a segment or of its
// track data unregisters and frees it.
#pragma once

#include <cstdint>

#include "game/characters/playback/anim_segment.h"
#include "game/objects/anim_sets.h"

namespace tarn::characters {

using AnimChain = objects::AnimSequencePart;     // the clip; its length is the total frame count
using AnimChainEntry = objects::AnimPartEntry;   // resource: the entry's AnimSegment

// A total frame count that stands for a clip without end; finite totals stop just below it.
inline constexpr uint16_t kEndlessClip = 65000;
inline constexpr uint16_t kLongestFiniteClip = kEndlessClip - 1;

inline uint32_t AnimChainEntryAt(uint32_t chain, uint32_t i) { return objects::AnimPartEntryAt(chain, i); }

// Walks the chain from entry 0 and stores the sum of repeat count x segment frame count; a chain
// that comes back to an entry or repeats one for ever is endless. A next index past the entries
// ends the chain.
void AnimChainTotalLength(uint32_t chain);
// A clip that can play: it has chain entries and a measured length.
bool AnimClipPlayable(uint32_t clip);
// Whether clip_id names a playable clip in the animation record's bank or bank set; *following
// receives the id of the clip that follows it in its bank (kNoClipId for none).
bool AnimClipFollowing(uint32_t anim_record, uint16_t clip_id, uint16_t* following);
// Drops one reference of the segment; the last unregisters it, releases its track data and its
// script object and frees it.
void RefCounted16ReleaseM(uint32_t segment);
// Drops one reference of the track data; the last frees its blocks, unregisters and frees it.
void AnimSegmentTrackDataRelease(uint32_t data);

}  // namespace tarn::characters
