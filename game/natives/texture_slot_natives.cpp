/*
 * Lets scripts read and set fields of the texture residency record and start an age-out on it.
 * Each native fetches the record through its global during the call, so none keeps a pointer
 * between calls. Until the record exists, setters and the purge do nothing and getters answer 0,
 * which a caller cannot tell from a stored 0. Values are stored without a range check.
 */
#include "game/natives/texture_slot_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/render/texture_residency.h"

namespace tarn::natives {

using render::TextureResidency;

namespace {

constexpr uint32_t kWorldByte = 0;

// The residency record, read afresh on every call; null before the render core made it.
TextureResidency* Residency() {
  const uint32_t record = *render::g_texture_residency;
  return record != 0 ? &core::GuestRef<TextureResidency>(record) : nullptr;
}

}  // namespace

void NativeSetSlotWorldFlag(uint32_t value) {
  // Only the low byte survives, so 256 is stored as 0.
  if (TextureResidency* r = Residency()) r->native_bytes[kWorldByte] = uint8_t(value);
}
TARN_GUEST_FUNCTION(NativeSetSlotWorldFlag);

void NativeSetSlotAgeLimit(uint32_t value) {
  if (TextureResidency* r = Residency()) r->age_limit = value;
}
TARN_GUEST_FUNCTION(NativeSetSlotAgeLimit);

uint32_t NativeGetSlotAgeLimit() {
  const TextureResidency* r = Residency();
  return r != nullptr ? uint32_t(r->age_limit) : 0;
}
TARN_GUEST_FUNCTION(NativeGetSlotAgeLimit);

void NativeSetSlotPassInterval(uint32_t value) {
  if (TextureResidency* r = Residency()) r->request_interval = value;
}
TARN_GUEST_FUNCTION(NativeSetSlotPassInterval);

uint32_t NativeGetSlotPassInterval() {
  const TextureResidency* r = Residency();
  return r != nullptr ? uint32_t(r->request_interval) : 0;
}
TARN_GUEST_FUNCTION(NativeGetSlotPassInterval);

void NativeSetSlotPassLimit(uint32_t value) {
  if (TextureResidency* r = Residency()) r->requests_per_pass = value;
}
TARN_GUEST_FUNCTION(NativeSetSlotPassLimit);

uint32_t NativeGetSlotPassLimit() {
  const TextureResidency* r = Residency();
  return r != nullptr ? uint32_t(r->requests_per_pass) : 0;
}
TARN_GUEST_FUNCTION(NativeGetSlotPassLimit);

void NativeSetSlotSettingD(uint32_t value) {
  if (TextureResidency* r = Residency()) r->native_word = value;
}
TARN_GUEST_FUNCTION(NativeSetSlotSettingD);

uint32_t NativeGetSlotSettingD() {
  const TextureResidency* r = Residency();
  return r != nullptr ? uint32_t(r->native_word) : 0;
}
TARN_GUEST_FUNCTION(NativeGetSlotSettingD);

void NativeSetSlotMode(uint32_t value) {
  // Cut to a byte, so 0x101 reads back as 1 from NativeGetSlotMode.
  if (TextureResidency* r = Residency()) r->slot_switch = uint8_t(value);
}
TARN_GUEST_FUNCTION(NativeSetSlotMode);

uint32_t NativeGetSlotMode() {
  const TextureResidency* r = Residency();
  return r != nullptr ? uint32_t(r->slot_switch) : 0;
}
TARN_GUEST_FUNCTION(NativeGetSlotMode);

void NativePurgeTextureSlots() {
  // TextureSlotAgeOut takes the record's guest address, not a reference, so the global is read
  // directly rather than through Residency, and the test for 0 has to be repeated here.
  if (const uint32_t record = *render::g_texture_residency; record != 0) render::TextureSlotAgeOut(record);
}
TARN_GUEST_FUNCTION(NativePurgeTextureSlots);

}  // namespace tarn::natives
