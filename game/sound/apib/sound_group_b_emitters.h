// What the sound front end calls of engine group B's emitters: level and zones. Its stop,
// description, curve and commit are the ambient entries (AmbientAreaFadeEntry,
// AmbientAreaScatterEntry, AmbientAreaOneShotSoundEntry, AmbientAreaUpdateEntry). These
// entries are not joined to the ambient entries yet: each records its call
// (core::LeastFormCallRecord) for the front end's tests and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The zone block that SoundEmitterZonesSet takes: mode 0, one engine object id; mode 1, the
// address of mode-1 count ids (read during the call only).
struct SoundEmitterZones {
  orvix::be<uint32_t> mode;
  orvix::be<uint32_t> value;
};
static_assert(sizeof(SoundEmitterZones) == 8);

// Recorded as (handle at handle_address, mode, level bits) and (ramp bits).
void SoundEmitterLevelSet(uint32_t handle_address, uint32_t, uint32_t, uint32_t mode, float level, float ramp);
// Recorded as (handle at handle_address, mode, value) and (start byte, start value bits), then in
// mode 1 one (id) for each of the array's first count ids (at most kSoundEmitterZonesRecorded).
// Group B does not read count; the front end passes the zone count there.
inline constexpr uint32_t kSoundEmitterZonesRecorded = 64;
void SoundEmitterZonesSet(uint32_t handle_address, uint32_t zones, uint32_t count, uint32_t start, float start_value);

}  // namespace tarn::sound
