// Guest records of the console's Direct3D library and the movie codec that more than one probe
// reads, and the texture fetch constant words they decode. Only the fields the probes use are named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvix/memory/byte_order.h"

namespace tarn::probe {

using orvix::be;

// The Direct3D device that every hooked Direct3D routine receives in r3.
struct GpuDevice {
  uint8_t unknown_0[0x28C0];
  uint8_t flag;  // +0x28C0
  uint8_t unknown_28c1[0x2CB8 - 0x28C1];
  be<uint32_t> shadow;  // +0x2CB8
  be<uint32_t> flags;   // +0x2CBC
  uint8_t unknown_2cc0[0x2D78 - 0x2CC0];
  be<uint32_t> rt0;  // +0x2D78 the first render target
  uint8_t unknown_2d7c[0x2EB0 - 0x2D7C];
  be<uint32_t> scissor_test;  // +0x2EB0
  uint8_t unknown_2eb4[0x30F8 - 0x2EB4];
  be<uint32_t> render_surface;  // +0x30F8
  uint8_t unknown_30fc[0x34A8 - 0x30FC];
  be<uint32_t> alt_width;   // +0x34A8
  be<uint32_t> alt_height;  // +0x34AC
};
static_assert(offsetof(GpuDevice, flag) == 0x28C0);
static_assert(offsetof(GpuDevice, shadow) == 0x2CB8);
static_assert(offsetof(GpuDevice, flags) == 0x2CBC);
static_assert(offsetof(GpuDevice, rt0) == 0x2D78);
static_assert(offsetof(GpuDevice, scissor_test) == 0x2EB0);
static_assert(offsetof(GpuDevice, render_surface) == 0x30F8);
static_assert(offsetof(GpuDevice, alt_width) == 0x34A8);
static_assert(offsetof(GpuDevice, alt_height) == 0x34AC);
static_assert(sizeof(GpuDevice) == 0x34B0);

inline constexpr size_t kFetchConstantWords = 6;

// A texture fetch constant in guest memory.
struct GuestFetchConstant {
  be<uint32_t> dword[kFetchConstantWords];
};
static_assert(sizeof(GuestFetchConstant) == 24);

// A Direct3D texture object: its fetch constant, as the GPU reads it.
struct GpuTextureObject {
  uint8_t unknown_0[28];
  GuestFetchConstant fetch;  // +28
};
static_assert(offsetof(GpuTextureObject, fetch) == 28);
static_assert(sizeof(GpuTextureObject) == 52);

// A Direct3D surface object.
struct GpuSurfaceObject {
  uint8_t unknown_0[24];
  be<uint32_t> size;  // +24 SurfaceSize
};
static_assert(offsetof(GpuSurfaceObject, size) == 24);

// A surface's or texture's size word: width - 1 in bits 0 to 12, height - 1 in bits 13 to 25.
struct SurfaceSize {
  uint32_t raw;
  uint32_t width() const { return (raw & 0x1FFF) + 1; }
  uint32_t height() const { return ((raw >> 13) & 0x1FFF) + 1; }
};

// The six words of a texture fetch constant, in host order.
struct FetchConstant {
  uint32_t dword[kFetchConstantWords];

  // dword 0
  uint32_t type() const { return dword[0] & 0x3; }
  uint32_t pitch() const { return ((dword[0] >> 22) & 0x1FF) * 32; }  // texels, stored in units of 32
  bool tiled() const { return dword[0] >> 31; }
  // dword 1
  uint32_t format() const { return dword[1] & 0x3F; }
  uint32_t endian() const { return (dword[1] >> 6) & 0x3; }
  uint32_t base_address() const { return dword[1] & 0xFFFFF000; }
  // dword 2
  SurfaceSize size() const { return SurfaceSize{dword[2]}; }
  // dword 3, bits 13 to 18 as a signed 6-bit number
  int32_t exp_adjust() const { return int32_t(dword[3] << 13) >> 26; }

  // The caller has tested that the words are readable.
  static FetchConstant Read(const GuestFetchConstant& words) {
    FetchConstant constant;
    for (size_t i = 0; i < kFetchConstantWords; ++i) constant.dword[i] = words.dword[i];
    return constant;
  }
};

// The movie codec's handle: the movie's size and frame counter.
struct BinkHandle {
  be<uint32_t> width;        // +0
  be<uint32_t> height;       // +4
  be<uint32_t> frame_count;  // +8
  be<uint32_t> frame;        // +12 the current frame number
};
static_assert(sizeof(BinkHandle) == 16);

}  // namespace tarn::probe
