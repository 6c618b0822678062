// Releases and collector steps of the counted records that script fields may hold, by their
// registered kind. Each record keeps a u16 reference count as its first field; the release that
// finds it at 1 ends the record: its registry entry under its own address goes and its block is
// freed under the heap lock. A release at count 0 wraps the count to 0xFFFF and frees nothing.
#pragma once

#include <cstdint>

#include "game/objects/sound_records.h"

namespace tarn::objects {

// Game objects (kind 7215); the last release also frees the object's transform record. mode 1
// would also release the object's child records.
void GameObjectRelease(uint32_t object, uint32_t mode);

// Kind 19633's release and mark are the parameter definitions' (param_def.h); kinds 19896, 19915
// and 20179's are the sound-side records' (sound_records.h); kind 23609's, the counted
// area-membership records', are in counted_record40.h.

// The collector's mark of a game object: its block once (the visits of its parts come with them).
void GcMarkChildren(uint32_t object);

// The world controller's block marked once; the visits of one alias entry (its two key objects)
// and one keyed entry (its key object and its two arrays), each pointer relocated first.
void GcMarkControllerBlock(uint32_t block);
void GcVisitAliasEntry(uint32_t entry);
void GcVisitKeyedEntry(uint32_t entry);

}  // namespace tarn::objects
