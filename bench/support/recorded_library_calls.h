// The console graphics library calls a side makes from outside the library, recorded with their
// arguments and copies of the blocks they name, and made again straight from the record: the plain
// form of a side whose calls come out of walks, sorts and lookups. The library's probes see only
// some kinds of call, so the bench that records links with a wrapper of each entry recorded
// (bench/CMakeLists.txt); a call the library makes of itself inside one is not recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tarn::bench {

struct LibraryCall {
  enum class Kind : uint8_t {
    kState,            // DeviceStateSet(device, a state, b value)
    kSamplerState,     // DeviceSamplerStateSet(device, a sampler, b state, c value)
    kShadowWrite,      // ConstantShadowWrite(device, a register, b data)
    kVertexConstants,  // (device, a first, b data, c count)
    kPixelConstants,   // (device, a first, b data, c count)
    kVertexShader,     // (device, a shader)
    kPixelShader,      // (device, a shader)
    kStream,           // (device, a stream, b buffer, c offset, d stride)
    kIndices,          // (device, a buffer)
    kDeclaration,      // (device, a declaration)
    kTexture,          // (device, a sampler, b texture)
    kDrawIndexed,      // GpuDrawVerticesAlt(device, a primitive, b base vertex, c first index, d count)
    kDrawUserData,     // (device, a primitive, b count, c data, d stride)
    kClear,            // (device, a count, b rectangles, c flags, d colour, depth, e stencil, f unused)
  };
  Kind kind;
  uint32_t device = 0;
  uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  float depth = 0;
};

// The calls side makes, the blocks they name copied into blocks of the record's own (which live to
// the program's end).
std::vector<LibraryCall> RecordLibraryCalls(const std::function<void()>& side);

// Makes the calls, in their order.
void MakeLibraryCalls(const std::vector<LibraryCall>& calls);

}  // namespace tarn::bench
