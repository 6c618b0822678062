// The vertex element codes of the console library's declarations that the game's element lists
// use, and the two helpers that write an element and a list's end marker.
#pragma once

#include <cstdint>

#include "orvix/console/graphics.h"

namespace tarn::render {

inline constexpr uint32_t kElementFloat4 = 0x001A23A6;
inline constexpr uint32_t kElementFloat3 = 0x002A23B9;
inline constexpr uint32_t kElementFloat2 = 0x002C23A5;
inline constexpr uint32_t kElementColour = 0x00182886;  // D3DCOLOR
inline constexpr uint32_t kElementUbyte4 = 0x001A2286;
inline constexpr uint32_t kElementShort2 = 0x002C2359;  // signed, read as integers
inline constexpr uint32_t kElementShort4 = 0x001A235A;
inline constexpr uint32_t kElementHalf2 = 0x002C235F;   // two 16-bit floats
// A direction: x, y and z signed and normalised, w one. In one word of 11, 11 and 10 bits (the
// quantised vertex's packed normal), or in three of four 16-bit fields.
inline constexpr uint32_t kElementPackedDirection = 0x002A2110;
inline constexpr uint32_t kElementShortDirection = 0x002A211A;
inline constexpr uint32_t kElementEndType = 0xFFFFFFFF;

inline constexpr uint8_t kUsagePosition = 0;
inline constexpr uint8_t kUsageBlendWeight = 1;
inline constexpr uint8_t kUsageBlendIndices = 2;
inline constexpr uint8_t kUsageNormal = 3;
inline constexpr uint8_t kUsageTexCoord = 5;
inline constexpr uint8_t kUsageTangent = 6;
inline constexpr uint8_t kUsageColour = 10;

inline orvix::console::GpuVertexElement VertexElement(uint16_t stream, uint16_t offset, uint32_t type, uint8_t usage,
                                                      uint8_t index) {
  orvix::console::GpuVertexElement e{};
  e.stream = stream;
  e.offset = offset;
  e.type = type;
  e.usage = usage;
  e.usage_index = index;
  return e;
}

inline orvix::console::GpuVertexElement VertexElementEnd() {
  return VertexElement(orvix::console::kGpuDeclarationEnd, 0, kElementEndType, 0, 0);
}

}  // namespace tarn::render
