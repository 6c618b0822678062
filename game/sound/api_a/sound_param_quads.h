// Parameter quads: four floats {a, b, c, d} that the engine turns into its integer parameter
// records. A field may hold the unset marker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_manager_services.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundParamQuad {
  be<float> a, b, c, d;
};
static_assert(sizeof(SoundParamQuad) == 16);

// The marker of an unset field (the time conversion turns it into -0x10000).
inline constexpr float kSoundUnsetMarker = -1.0f;

// The six error words of the validation, by the rule each names (title image data).
inline constexpr uint32_t kSoundQuadErrorCount = 6;
inline constexpr bridge::GuestGlobal<be<uint32_t>[kSoundQuadErrorCount]> g_sound_quad_errors{0x825D0BAC};

// 1 for a valid quad; 0, with the error word of the first rule it breaks stored at error, for
// one that is not. 0 is stored at error first.
uint32_t SoundParamQuadValidate(uint32_t quad, uint32_t error);
// The quad as a parameter record: a valid a scaled (0 unset), b scaled or -1, c and d scaled only
// when both are set and a < c < d (else -1); -2 fields take the default record's. An invalid quad
// is reported and converted all the same.
void SoundParamQuadToRecord(uint32_t quad, uint32_t record);
// Turns the block's -1 entry fields into -2 and, when the action carries a record that is not all
// -2, sets every entry and the current record from it (its -2 fields from the default record).
void SoundParamBlockSetRecords(uint32_t action, uint32_t block);

}  // namespace tarn::sound
