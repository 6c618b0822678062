// Any bytes as one registered record of the level data, built through the registry by the routine
// that start-up registers for its type: byte 0 chooses the type (kLevelRecordTypes, by the byte
// modulo their number), byte 1 the number of little-endian ids in front of the payload (at most
// 64), then the ids and the payload. The archive also holds objects 0x300 to 0x30F that the ids
// may name, the record itself (0x100) among them. Every read stays inside its block, and the
// registry's work ends. A type whose routine another start-up part registers adds that
// registration to LevelRecordRoutinesRegister.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/creation/anim_sequences.h"
#include "game/objects/creation/counted_record_loads.h"
#include "game/objects/creation/entry_arrays.h"
#include "game/objects/creation/mesh_desc_load.h"
#include "game/objects/creation/param_records.h"
#include "game/objects/creation/shape_desc_load.h"
#include "game/objects/creation/small_record_list.h"
#include "game/objects/creation/track_set.h"

namespace tarn::test {

inline constexpr uint32_t kLevelSeedRecord = 0x100;
inline constexpr uint32_t kLevelSeedFirstObject = 0x300;
inline constexpr uint32_t kLevelSeedObjects = 16;
inline constexpr uint16_t kLevelSeedObjectType = 0x0B0F;
inline constexpr uint32_t kLevelSeedMaxIds = 64;
inline constexpr size_t kLevelSeedSizeLimit = 1u << 14;

inline constexpr uint16_t kLevelRecordTypes[] = {
    objects::kCountedRecord40Kind,
    objects::kPairRecordKind,
    objects::kRefArrayRecordKind,
    objects::kParamRecordKind,
    objects::kEntryArrayKind,
    objects::kSmallRecordKind,
    objects::kTrackSetKind,
    objects::kShapeDescType,
    objects::kMeshDescType,
    objects::kAnimSequencePartType,
    objects::kAnimSequenceType,
};

// The load routines of every type above, and the objects' own.
void LevelRecordRoutinesRegister();
void LevelRecordsInputRun(const uint8_t* data, size_t size);

}  // namespace tarn::test
