/*
 * Converts packed ARGB words to float colours, red first and alpha last, and stores them in a
 * world colour record.
 */
#include "game/scene/colour_slot.h"

#include "game/core/guest_ref.h"

namespace tarn::scene {

namespace {

float Channel(uint32_t argb, uint32_t shift) { return float((argb >> shift) & 0xFF) * kColourScale; }

}  // namespace

app::ColourSlot ColourFromArgb(uint32_t argb) {
  // 0x40102030 yields 0x10, 0x20, 0x30, 0x40 before scaling.
  return {Channel(argb, 16), Channel(argb, 8), Channel(argb, 0), Channel(argb, 24)};
}

bool ColourSlotSet(uint32_t record, uint32_t slot, uint32_t argb) {
  if (slot >= app::kWorldColourSlotCount) return false;
  core::GuestRef<app::WorldColourRecord>(record).slots[slot] = ColourFromArgb(argb);
  return true;
}

}  // namespace tarn::scene
