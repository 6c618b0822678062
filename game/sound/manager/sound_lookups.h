// Sound ids turned into the loaded records they name, for the package banks: two searches by id
// and two direct lookups by the id's bits (slot, half, second-array flag, index).
#pragma once

#include <cstdint>

#include "game/sound/manager/sound_package_records.h"

namespace tarn::sound {

// The definition record with that id, the level bank before the global one and the secondary
// halves only while the secondary package is used, stored at out (0 when none); returns out.
uint32_t SoundDefFindById(uint32_t out, uint32_t id);
// The definition record the id's bits select; 0 (category 8) without one or past the count.
uint32_t SoundDefAtId(uint32_t id);
// The node record the id's bits select; 0 (category 8 when its array is gone or the index lies
// past it) otherwise.
uint32_t SoundNodeRecordAtId(uint32_t id);
// The loaded node with that id, the global slot's before the level slot's; 0 when none.
uint32_t SoundNodeFind(uint32_t id);

}  // namespace tarn::sound
