// What the sound front end calls of engine group B's emitters: level, description, curve and
// zones; its stop is the ambient stop entry (AmbientAreaFadeEntry) and its per-frame commit the
// ambient update entry (AmbientAreaUpdateEntry). These
// entries are not joined to the ambient entries yet: each records its call
// (core::LeastFormCallRecord) for the front end's tests and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The emitter description that SoundEmitterDescSet takes.
struct SoundEmitterDesc {
  orvix::be<uint32_t> word0;
  orvix::be<float> values[5];
};
static_assert(offsetof(SoundEmitterDesc, values) == 4 && sizeof(SoundEmitterDesc) == 24);

// The zone block that SoundEmitterZonesSet takes: mode 0, one engine object id; mode 1, the
// address of mode-1 count ids (read during the call only).
struct SoundEmitterZones {
  orvix::be<uint32_t> mode;
  orvix::be<uint32_t> value;
};
static_assert(sizeof(SoundEmitterZones) == 8);

// Recorded as (handle at handle_address, mode, level bits) and (ramp bits).
void SoundEmitterLevelSet(uint32_t handle_address, uint32_t, uint32_t, uint32_t mode, float level, float ramp);
// Recorded as (handle, word0, value 0 bits) and (value 1 bits, value 2 bits, value 3 bits) and
// (value 4 bits); 0.
uint32_t SoundEmitterDescSet(uint32_t handle, uint32_t desc);
// Recorded as (handle at handle_address, curve).
void SoundEmitterCurveSet(uint32_t handle_address, uint32_t curve);
// Recorded as (handle at handle_address, mode, value) and (start byte, start value bits), then in
// mode 1 one (id) for each of the array's first count ids (at most kSoundEmitterZonesRecorded).
// Group B does not read count; the front end passes the zone count there.
inline constexpr uint32_t kSoundEmitterZonesRecorded = 64;
void SoundEmitterZonesSet(uint32_t handle_address, uint32_t zones, uint32_t count, uint32_t start, float start_value);

}  // namespace tarn::sound
