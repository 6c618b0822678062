// Value-area sizes of the 4-byte element headers that parameter blocks and element lists share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct ElementHeader {
  uint8_t code;   // the parameter, the key of element lists
  uint8_t slot;   // the device register slot
  uint8_t type;   // bits 2-4 layout (0 constants, 1-4 curves, 5-7 none), bits 0-1 constant sub-type
  uint8_t count;  // four-component values of a constant item
};
static_assert(sizeof(ElementHeader) == 4);

inline constexpr uint32_t kElementCurveSize = 8;
inline constexpr uint32_t kElementVectorSize = 16;

inline uint32_t ElementLayout(const ElementHeader& h) { return (h.type >> 2) & 7; }
inline uint32_t ElementSubType(const ElementHeader& h) { return h.type & 3; }
inline bool ElementHasCurves(const ElementHeader& h) {
  const uint32_t layout = ElementLayout(h);
  return layout >= 1 && layout <= 4;
}

// The payload bytes after the header: 8 per curve for layouts 1 to 4, else 16 per counted value.
uint32_t FormatSizeLookup(uint32_t header);

}  // namespace tarn::scene
