#include "game/render/resources/render_layer_services.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

void TextureRecordSetupScreen(uint32_t record, uint32_t width, uint32_t height, uint32_t format, uint32_t depth_format,
                              uint32_t levels, uint32_t setup_word, uint32_t zero_word, uint8_t setup_byte) {
  core::LeastFormCallRecord("TextureRecordSetupScreen", record, (width & 0xFFFF) << 16 | (height & 0xFFFF), format);
  (void)zero_word;
  TextureRecordSetup(record, width, height, format, depth_format, levels, uint8_t(setup_word), 0, setup_byte, 0);
}

uint32_t TextureSetDepthSurface(uint32_t texture, uint32_t surface, uint8_t mode) {
  core::LeastFormCallRecord("TextureSetDepthSurface", texture, surface, mode);
  const TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  if (t.render_target == 0 || surface == 0) return 0;
  bridge::GuestStackFrame frame;
  auto desc = frame.Local<orvix::console::GpuSurfaceDesc>();
  const uint32_t object = core::GuestRef<GpuResourceRecord>(surface).surface;
  if (orvix::console::GpuSurfaceGetDesc(object, desc.address()) != orvix::console::kGpuOk) return 0;
  if (uint32_t(desc->width) < t.width || uint32_t(desc->height) < t.height) return 0;
  orvix::be<uint32_t>& depth = core::GuestRef<RenderTargetRecord>(t.render_target).depth_surface;
  GpuResourceAddRef(surface);
  if (const uint32_t old = depth; old != 0) GpuResourceRelease(old);
  depth = surface;
  return 1;
}

void BeginRenderToTexture(uint32_t texture, uint8_t a, uint32_t rect, uint8_t b) {
  core::LeastFormCallRecord("BeginRenderToTexture", texture, a, rect);
  (void)b;
}

void TextureReleaseGpu(uint32_t texture, uint8_t mode) {
  core::LeastFormCallRecord("TextureReleaseGpu", texture, mode);
  TextureRecordReleaseResources(texture);
}

}  // namespace tarn::render
