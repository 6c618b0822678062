// What the sound engine asks the front end about its sound objects and sources: where an emitter's
// key lies, carried next to the main listener object, and where a positional source lies as seen
// from its nearest listener candidate. A key is the source key of a record of the physics or shape
// source list, or else a game object; 0 and -1 are none. Every case without a point or a listener
// answers the zero vector; a null output is not written. All take the sound lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// A sound component's parameter table (the emitter's block): eight words, then eight bytes.
inline constexpr uint32_t kSoundParamTableEntries = 8;
inline constexpr uint32_t kSoundParamWordLimit = 1000;
struct SoundParamTable {
  be<uint32_t> words[kSoundParamTableEntries];
  uint8_t bytes[kSoundParamTableEntries];
};
static_assert(offsetof(SoundParamTable, bytes) == 32 && sizeof(SoundParamTable) == 40);

// The second and fourth values of the built-in parameter block (the first and third are unit).
inline constexpr float kSoundParamDefaultA = 0.0f;
inline constexpr float kSoundParamDefaultB = 0.0f;

// The key's point: a tracked source's live point (the shape list's over the physics list's), or
// the game object's position; moved from the nearest listener object's frame into the main one's
// when the nearest is not the main one.
void SoundEmitterPositionQuery(uint32_t key, uint32_t out);
// The source's point relative to the nearest listener candidate, turned by its rows.
void SoundSourceRelativePosition(uint32_t key, uint32_t out);
// The same among the candidates not marked excluded.
void SoundSourceRelativePositionLocked(uint32_t key, uint32_t out);

// The key's velocity: a physics source's own, else its object's linked body's; the zero vector for
// key 0 or -1, an unusable key, no idle linked body, or the main listener object.
void SoundEmitterVelocityQuery(uint32_t key, uint32_t out);
// Row 0, 1 or 2 of the key's orientation: a physics source's pose, else its object's full matrix.
// Key 0 gives the unit axis; key -1 or an object without a full matrix leaves out unchanged.
void SoundEmitterAxisXQuery(uint32_t key, uint32_t out);
void SoundEmitterAxisYQuery(uint32_t key, uint32_t out);
void SoundEmitterAxisZQuery(uint32_t key, uint32_t out);

// The key's byte-keyed parameter index (below 128): its component's value, indexes 3 and 4 first
// refreshed from its body's world entry; without one, the manager's variant (6..13) or key value.
// Key -1 asks the manager's key values; no usable object gives 0.
uint32_t SoundEmitterByteParamQuery(uint32_t key, uint32_t index);

// The source's 16-byte parameter block into out: its component's enabled block, the listener
// record's default block, or the built-in one for a component without a parameter record; 1 when
// out was written, else 0 (key -1, null out, no usable object with a sound component).
uint32_t SoundSourceParamBlockQuery(uint32_t key, uint32_t out);
// A channel object's parameter block: its component's enabled block, 1; else 0 and out untouched.
uint32_t SoundChannelParamBlockQuery(uint32_t key, uint32_t out);
// The key's word (kind 0, limited to 1000) or byte parameter index 0..7 of its component's
// parameter table; key -1 asks the manager's typed values. 0 when there is none.
uint32_t SoundEmitterWordParamQuery(uint32_t key, uint32_t index, uint32_t kind);

}  // namespace tarn::sound
