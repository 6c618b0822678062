/*
 * Sets up the presentation parameters for the fixed-size back buffer and answers format and
 * texture-size questions by asking the console graphics library. PresentParamsFill writes both the
 * parameter block and the device record, and takes its depth format from DepthFormatChoose. Engine
 * ids are turned into console codes for the library and back into ids for callers, using the
 * tables of pixel_formats.
 */
#include "game/render/present_parameters.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/pixel_formats.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/kernel/video_mode.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;

inline constexpr float kGammaStartValue = 1.0f;
inline constexpr uint32_t kSwapDiscard = 1;
inline constexpr uint32_t kMultisampled = 1;
inline constexpr uint32_t kPresentOne = 1;
inline constexpr uint32_t kAdapter = 0, kDeviceHal = 1, kResourceSurface = 1;
// The order is the preference: the first candidate that passes both tests wins.
inline constexpr uint32_t kDepthCandidates[] = {0x1A220197, 0x2D200196, 0x2DA00196, 0x1A2201A1};

}  // namespace

uint32_t DepthFormatChoose(uint32_t, uint32_t, uint32_t colour_id, uint32_t) {
  for (uint32_t candidate : kDepthCandidates) {
    // A candidate must work as a depth surface and also pair with the colour format. The second
    // query is made only when the first succeeds.
    if (console::GpuCheckFormatSupport(kAdapter, kDeviceHal, kBackBufferFormat, console::kGpuUseDepthStencil,
                                       kResourceSurface, candidate) == console::kGpuOk &&
        console::GpuCheckDepthStencilMatch(kAdapter, kDeviceHal, kBackBufferFormat, ToD3DFormat(colour_id),
                                           candidate) == console::kGpuOk) {
      return FromD3DFormat(candidate);
    }
  }
  return 0;
}

void PresentParamsFill(uint32_t record, uint32_t parameters, uint32_t, uint32_t depth_flag) {
  PresentParameters& p = core::GuestRef<PresentParameters>(parameters);
  p.front_buffer_format = kBackBufferFormat;
  p.back_buffer_format = kBackBufferFormat;
  p.swap_effect = kSwapDiscard;
  p.back_buffer_count = 1u;
  // The display's mode changes nothing: the back buffer stays 1280 x 720.
  orvix::kernel::X_VIDEO_MODE mode{};
  orvix::kernel::VdQueryVideoMode(&mode);
  p.back_buffer_width = kBackBufferWidth;
  p.back_buffer_height = kBackBufferHeight;
  DeviceRecord& d = core::GuestRef<DeviceRecord>(record);
  d.gamma_value = kGammaStartValue;
  // Without a request, the multisample type and quality keep whatever the caller had in them. An
  // accepted request sets the type to 1 whatever its value, and leaves the quality as it was.
  if (const uint32_t request = d.multisample_request; request != 0) {
    if (console::GpuCheckMultiSampleType(kAdapter, kDeviceHal, kBackBufferFormat, 0, request, 0) == console::kGpuOk) {
      p.multisample_type = kMultisampled;
    } else {
      // Clearing the request in the device record as well keeps it in agreement with the
      // parameters after a refusal.
      d.multisample_request = 0u;
      p.multisample_type = 0u;
      p.multisample_quality = 0u;
    }
  }
  p.auto_depth_stencil = 0u;
  p.no_auto_front_buffer = 1u;
  p.no_auto_back_buffer = 1u;
  p.back_buffer_count = 0u;
  const uint32_t depth = DepthFormatChoose(record, 1, FromD3DFormat(kBackBufferFormat), depth_flag);
  p.flags = 0u;
  p.presentation_interval = kPresentOne;
  // When no depth format was found, depth is 0, and ToD3DFormat turns that into kNoFormatCode.
  p.auto_depth_stencil_format = ToD3DFormat(depth);
}

uint32_t RenderFormatSupported(uint32_t, uint32_t id) {
  // The display mode the console asks for here answers nothing that the test uses.
  return console::GpuCheckFormatSupport(kAdapter, kDeviceHal, kBackBufferFormat, console::kGpuUseRenderTarget,
                                        kResourceSurface, ToD3DFormat(id)) == console::kGpuOk
             ? 1
             : 0;
}

// Counts bare texels, without the alignment and page padding of TextureByteSize. A 256 x 256 level
// of format 0x28280106 has 32 bits per texel and adds 262144 bytes; the 128 x 128 level after it
// adds 65536.
uint32_t TextureMemorySize(uint32_t texture) {
  const uint32_t levels = console::GpuTextureGetLevelCount(texture);
  bridge::GuestStackFrame frame;
  auto d = frame.Local<console::GpuSurfaceDescription>();
  uint64_t total = 0;
  for (uint32_t l = 0; l < levels; ++l) {
    const uint32_t surface = console::GpuTextureGetSurfaceLevel(texture, l);
    const bool described = surface != 0 && console::GpuSurfaceDescribe(surface, d.address()) == console::kGpuOk;
    // Fetching the level took a reference, which is given back whether or not the describe worked.
    // The description lies in the local frame, so it can still be read afterwards.
    if (surface != 0) console::GpuResourceDecRef(surface);
    // The first level that fails ends the sum, and the levels before it are still returned.
    if (!described) break;
    total += uint64_t(uint32_t(d->texel_width)) * uint32_t(d->texel_height) * FormatBitsPerTexel(d->format) / 8;
  }
  return uint32_t(total);
}

}  // namespace tarn::render
