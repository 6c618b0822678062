/*
 * Writes each emitter call into the call record and changes nothing else, with floats as raw bits
 * and the handle as the word read at its address; a null zone block leaves no record at all.
 */
#include "game/sound/apib/sound_group_b_emitters.h"

#include <algorithm>
#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::sound {

namespace {

using orvix::be;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
// A null address gives 0 without a guest read, so a null handle address is recorded as handle 0.
uint32_t WordAt(uint32_t address) { return address == 0 ? 0 : uint32_t(core::GuestRef<be<uint32_t>>(address)); }

}  // namespace

void SoundEmitterLevelSet(uint32_t handle_address, uint32_t, uint32_t, uint32_t mode, float level, float ramp) {
  core::LeastFormCallRecord("SoundEmitterLevelSet", WordAt(handle_address), mode, Bits(level));
  core::LeastFormCallRecord("SoundEmitterLevelSet.ramp", Bits(ramp));
}

void SoundEmitterZonesSet(uint32_t handle_address, uint32_t zones, uint32_t count, uint32_t start, float start_value) {
  if (zones == 0) return;
  const SoundEmitterZones& z = core::GuestRef<SoundEmitterZones>(zones);
  core::LeastFormCallRecord("SoundEmitterZonesSet", WordAt(handle_address), z.mode, z.value);
  core::LeastFormCallRecord("SoundEmitterZonesSet.start", start, Bits(start_value));
  if (z.mode != 1 || z.value == 0) return;
  // Bounds the guest reads: a count of 100 gives 64 id records, a count of 0 none.
  const uint32_t n = std::min(count, kSoundEmitterZonesRecorded);
  for (uint32_t i = 0; i < n; ++i) core::LeastFormCallRecord("SoundEmitterZonesSet.id", WordAt(z.value + 4 * i));
}

}  // namespace tarn::sound
