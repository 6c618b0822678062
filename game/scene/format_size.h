// Payload sizes of the packed elements that material parameter lists hold, from their 4-byte
// headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The header of a parameter element; its payload follows it.
struct ParamElement {
  uint8_t id;           // unique within its list
  uint8_t reg;          // first shader constant register; kNoParamRegister when the parameter has none
  uint8_t format;       // bits 2-4 the type (0 vectors, 1-4 curves, 5-7 vectors unused), bits 0-1 type 0's sub-type
  uint8_t count;        // 16-byte vectors of types 0 and 5 to 7
};
static_assert(sizeof(ParamElement) == 4);

inline constexpr uint32_t kElementCurveSize = 8;
inline constexpr uint32_t kElementVectorSize = 16;
inline constexpr uint32_t kElementTypeShift = 2;
inline constexpr uint8_t kElementTypeMask = 7;
inline constexpr uint8_t kElementSubTypeMask = 3;
inline constexpr uint32_t kElementMaxCurves = 4;

inline uint32_t ElementType(const ParamElement& h) { return (h.format >> kElementTypeShift) & kElementTypeMask; }
inline uint32_t ElementSubType(const ParamElement& h) { return h.format & kElementSubTypeMask; }
inline bool ElementHasCurves(const ParamElement& h) {
  const uint32_t type = ElementType(h);
  return type >= 1 && type <= kElementMaxCurves;
}
inline uint8_t ElementFormatWithType(uint8_t format, uint32_t type) {
  return uint8_t((format & ~(kElementTypeMask << kElementTypeShift)) | ((type & kElementTypeMask) << kElementTypeShift));
}

// The payload bytes after the header (the header not included): 8 per curve for types 1 to 4,
// else 16 per counted vector.
uint32_t FormatSizeLookup(uint32_t element);

}  // namespace tarn::scene
