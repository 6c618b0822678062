// The console graphics library: the device object the game holds and the library routines it
// calls. Every GPU command it makes is PM4 written into the GPU plug-in's ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

// State offsets are four times the state's number; the tables hold one guest routine per state.
inline constexpr uint32_t kGpuStateOffsetLimit = 464;  // the last state offset
inline constexpr uint32_t kGpuStateCount = kGpuStateOffsetLimit / 4 + 1;
inline constexpr uint32_t kGpuSamplerStateFirst = 388;  // these take (device, sampler, value)
inline constexpr uint32_t kGpuSamplerStateLast = 444;
inline constexpr uint32_t kGpuConstantRegisterCount = 512;  // vertex 0-255, pixel n at 256 + n
inline constexpr uint32_t kGpuPixelConstantFirst = 256;

// The device object (the game's Direct3D device). The fields the game reads or writes directly are
// named; the rest belongs to the library.
struct GpuDevice {
  uint8_t library0[16];
  // Bit 63 - g marks constant group g (registers 4g to 4g + 3) changed; the first mask covers
  // registers 0-255, the second 256-511. The library sends every marked group before a draw.
  be<uint64_t> constant_dirty[2];
  uint8_t library32[64];
  be<uint32_t> set_state[kGpuStateCount];  // routine of state s at entry s / 4: (device, value)
  be<uint32_t> get_state[kGpuStateCount];  // (device, s) -> the state's value
  uint8_t library1032[888];
  be<uint32_t> constants[kGpuConstantRegisterCount][4];  // the constant shadow: x, y, z, w per register
};
static_assert(offsetof(GpuDevice, constant_dirty) == 16);
static_assert(offsetof(GpuDevice, set_state) == 96 && offsetof(GpuDevice, get_state) == 564);
static_assert(offsetof(GpuDevice, constants) == 1920);

// The calling thread becomes the device's owner, and stops being it (after a memory barrier).
void GpuAcquireThreadOwnership(uint32_t device);
void GpuReleaseThreadOwnership(uint32_t device);

// Copies the 1,536-byte ramp (three 512-byte channel tables, red first); when it differs from the
// device's current ramp, stores and applies it.
void GpuSetGammaRamp(uint32_t device, uint32_t flags, uint32_t ramp);

// Writes count vertex-shader constant registers from first, from the data at data.
void GpuSetVertexShaderConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count);

}  // namespace orvix::console
