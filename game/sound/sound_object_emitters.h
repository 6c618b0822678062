// Object emitters: a game object's emitters in engine group B, one 16-byte entry each in the sound
// manager's object emitter list (created with the object's emitter, released by SoundRecordFree),
// and the routines that push the object's sound parameter object to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/sound_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundObjectEmitterEntry {
  be<uint32_t> handle;  // engine group B's emitter
  be<uint32_t> object;  // GameObject
  uint8_t channel;      // SoundChannelEntry whose levels apply
  uint8_t reserved9[3];
  be<float> level;  // the emitter's own level term
};
static_assert(offsetof(SoundObjectEmitterEntry, channel) == 8 && offsetof(SoundObjectEmitterEntry, level) == 12);
static_assert(sizeof(SoundObjectEmitterEntry) == 16);

// Zone modes of a sound parameter object (StreamRecord264::byte48).
inline constexpr uint8_t kSoundZoneSingle = 0;  // one reference record
inline constexpr uint8_t kSoundZoneList = 1;    // the first zone-count reference slots
// The most zones one update sends, the parameter object's reference slots; a larger count is
// refused (logged) and no zones are sent.
inline constexpr uint32_t kSoundZoneLimit = objects::kStreamItemSlots;
// The entries a single zone's engine object may list (SoundObjectEnumerate's capacity).
inline constexpr uint32_t kSoundZoneEntryKind = 11;

struct SoundManager;

// The entry at index i (below the held count) of the manager's object emitter list.
uint32_t SoundObjectEmitterAt(const SoundManager& m, uint32_t i);
// Sends the entry's emitter level through a copy of its handle.
void SoundObjectEmitterLevelSend(uint32_t entry, uint32_t mode, float level, float time);

// The footprint of object's shape node 0 on the ground plane: its four corners (x, y) from the
// half extents along the first two rows of the node's shape frame, into region (8 floats), and its
// height into height. Nothing for an object without the node. The first and third arguments are
// not read.
void SoundObjectRegion(uint32_t manager, uint32_t object, uint32_t, uint32_t region, uint32_t height);
// The magnitudes of shape node index's three half extents into out; nothing without the node.
void SoundObjectNodeExtent(uint32_t manager, uint32_t object, uint32_t index, uint32_t out);
// Once per parameter object (its emitter byte 0 until then): an emitter in group B for object,
// from its footprint, the extents of shape nodes 1 and 2 (also written into params), its zones,
// curve and description, then an entry in the object emitter list and its level. The handle, or
// kSoundNoHandle: without the host interface, zones or a curve, shape nodes 0 to 2 (also for
// object 0), with more zones than kSoundZoneLimit, a single zone that cannot be found, or when
// group B refuses. The first argument is not read.
uint32_t SoundObjectEmitterCreate(uint32_t manager, uint32_t params, uint32_t object);

// For every emitter entry of object, while the manager is enabled, its host interface registered,
// object and parameter object are not 0 and the object's sound component has a template parameter
// object with its emitter byte set: sends the parameter object's description, level, curve and
// zones to the emitter, stores its level term in the entry, then commits. A single zone whose
// reference, id, engine object or entries are missing ends the update there, uncommitted; a
// reference word that names no readable record is none (a script may hand the parameter object).
// The first and fourth arguments are not read.
void SoundObjectParamsApply(uint32_t manager, uint32_t object, uint32_t params, uint32_t, uint32_t start,
                            float start_value);
// Under the same conditions, with the manager passed: stores value in the first emitter entry of
// object and sends that emitter its level, from parameter object's level term; no commit.
void SoundObjectLevelSet(uint32_t manager, uint32_t object, uint32_t params, uint32_t, uint32_t, uint32_t start,
                         float value, float start_value);

}  // namespace tarn::sound
