// What the sound engine asks the front end about its sound objects and sources: where an emitter's
// key lies, carried next to the main listener object, and where a positional source lies as seen
// from its nearest listener candidate. A key is the source key of a record of the physics or shape
// source list, or else a game object; 0 and -1 are none. Every case without a point or a listener
// answers the zero vector; a null output is not written. All take the sound lock.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The key's point: a tracked source's live point (the shape list's over the physics list's), or
// the game object's position; moved from the nearest listener object's frame into the main one's
// when the nearest is not the main one.
void SoundEmitterPositionQuery(uint32_t key, uint32_t out);
// The source's point relative to the nearest listener candidate, turned by its rows.
void SoundSourceRelativePosition(uint32_t key, uint32_t out);
// The same among the candidates not marked excluded.
void SoundSourceRelativePositionLocked(uint32_t key, uint32_t out);

}  // namespace tarn::sound
