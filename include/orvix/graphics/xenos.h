// Numbers of the console GPU's command stream and draws that the front end decodes.
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/xenos_shader.h"

namespace orvix::graphics::xenos {

// The 6-bit primitive code of a draw initiator; codes not named here pass through unchanged.
enum class PrimitiveType : uint32_t {
  kNone = 0,
  kPointList = 1,
  kLineList = 2,
  kLineStrip = 3,
  kTriangleList = 4,
  kTriangleFan = 5,
  kTriangleStrip = 6,
  kRectangleList = 8,
  kLineLoop = 12,
  kQuadList = 13,
  kTrianglePatch = 17,
  kQuadPatch = 18,
};

// The highest code of the primitives the vertex grouper handles without an explicit major mode.
inline constexpr uint32_t kLastImplicitMajorModePrimitive = 15;

// How guest data is byte-swapped on its way to and from the GPU.
enum class Endian : uint32_t {
  kNone = 0,
  k8in16 = 1,  // the bytes within each 16-bit half
  k8in32 = 2,  // all four bytes: ordinary big-endian words
  k16in32 = 3,  // the two 16-bit halves
};

constexpr uint32_t GpuSwap(uint32_t value, Endian endian) {
  switch (endian) {
    case Endian::kNone:
      return value;
    case Endian::k8in16:
      return ((value & 0x00FF00FFu) << 8) | ((value >> 8) & 0x00FF00FFu);
    case Endian::k8in32:
      return __builtin_bswap32(value);
    case Endian::k16in32:
      return (value << 16) | (value >> 16);
  }
  return value;
}

enum class IndexFormat : uint32_t {
  kInt16 = 0,
  kInt32 = 1,
};

// Where a draw's vertex indices come from.
enum class SourceSelect : uint32_t {
  kDMA = 0,        // an index buffer in memory
  kImmediate = 1,  // in the packet
  kAutoIndex = 2,  // generated
};

enum class MajorMode : uint32_t {
  kImplicit = 0,
  kExplicit = 1,
};

// The test of the wait and conditional-write packets: (value & mask) against the reference.
enum class CompareFunction : uint32_t {
  kNever = 0,
  kLess = 1,
  kLessEqual = 2,
  kEqual = 3,
  kNotEqual = 4,
  kGreaterEqual = 5,
  kGreater = 6,
  kAlways = 7,
};

constexpr bool CompareMatches(CompareFunction function, uint32_t value, uint32_t reference) {
  switch (function) {
    case CompareFunction::kNever:
      return false;
    case CompareFunction::kLess:
      return value < reference;
    case CompareFunction::kLessEqual:
      return value <= reference;
    case CompareFunction::kEqual:
      return value == reference;
    case CompareFunction::kNotEqual:
      return value != reference;
    case CompareFunction::kGreaterEqual:
      return value >= reference;
    case CompareFunction::kGreater:
      return value > reference;
    case CompareFunction::kAlways:
      return true;
  }
  return false;
}

// Event types written to VGT_EVENT_INITIATOR that the front end raises itself.
enum class VgtEventType : uint32_t {
  kVizQueryStart = 7,
  kVizQueryEnd = 8,
};

}  // namespace orvix::graphics::xenos
