// The character-side manager record of a copied object's animation playback record, filled from
// its source's. A hook until the playback manager builds it: it records its call
// (game/core/least_form_calls.h) and changes nothing.
#pragma once

#include <cstdint>

namespace tarn::characters {

void ManagerF4RecordCreate(uint32_t target, uint32_t source);

}  // namespace tarn::characters
