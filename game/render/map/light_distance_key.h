// The sort key of an entry that names a light: how far the light's slot matrix sits from the
// origin, as an integer that orders like the distance.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// An entry of the tables sorted by LightSlotDistanceKey: its second word is the light.
struct LightKeyEntry {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> light;  // LoadedRecord
};
static_assert(sizeof(LightKeyEntry) == 8);

// The bit pattern of +infinity: the key of a light whose distance cannot be had.
inline constexpr uint32_t kLightKeyUnsettled = 0x7F800000;

// The bits of the squared distance of the entry's light's slot matrix translation from the origin.
// A light without a slot, with a slot past the matrix table, or no light at all, gets
// kLightKeyUnsettled, so it sorts after every light that has one. Reached through a guest function
// pointer.
uint32_t LightSlotDistanceKey(uint32_t entry);

}  // namespace tarn::render
