/*
 * Makes and frees the textures that passes draw into and walks them for the collector.
 * RenderTexturesCreate sizes nine of them, mainly from the layer, and stores each in a device
 * record slot through RenderTextureCreate, with RenderTextureInit attaching the texture record.
 * Depth and colour headers over the same memory come later, when first asked for, and
 * RenderTextureDestroy frees them with the rest. The collector functions relocate a field before
 * marking what its new value points to.
 */
#include "game/render/render_texture.h"

#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/device_collector.h"
#include "game/render/device_record.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/texture_gpu.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

RenderTexture& Rt(uint32_t texture) { return core::GuestRef<RenderTexture>(texture); }

// Divides instead of masking, since a step such as 40 is no power of two: 90 gives 129 / 40 * 40 =
// 120. A size of 0 becomes one full step.
uint32_t RoundUpTo(uint32_t n, uint32_t step) {
  const uint32_t rounded = (n + step - 1) / step * step;
  return rounded < step ? step : rounded;
}

void RelocateMark(orvix::be<uint32_t>& field, void (*mark)(uint32_t)) {
  const uint32_t value = core::GcRelocateField(field);
  if (value >= core::kGcPlainNumberLimit) mark(value);
}

void MarkObject(uint32_t object) { core::GcVisitObject(object); }

struct RenderTextureSlot {
  uint32_t field;  // offset in the device record
  uint32_t width, height, id, texture_id;
  uint8_t rounded;
};

constexpr uint32_t kFormatId33 = 33;
constexpr uint32_t kFormatId5 = 5;

}  // namespace

// The mask must be one less than a power of two, or clearing its bits does not leave a multiple.
uint32_t RenderTextureSizeRound(uint32_t mask, uint32_t n) { return (n + mask) & ~mask; }

uint32_t RenderTextureCreate(uint32_t /*record*/, uint32_t slot, uint32_t width, uint32_t height, uint32_t id,
                             uint32_t texture_id, uint8_t rounded) {
  uint32_t texture = 0;
  {
    core::HeapLockScope lock;
    texture = core::HeapNew(sizeof(RenderTexture));
  }
  // Stored before the test so that a failure leaves 0 in the slot. A texture already there is not
  // released.
  core::GuestRef<orvix::be<uint32_t>>(slot) = texture;
  if (texture == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderTextureCreate: no room for a render texture of {} x {}", width, height);
    return 0;
  }
  Rt(texture) = {};
  RenderTextureInit(texture, width, height, id, texture_id, rounded);
  return 1;
}

void RenderTextureInit(uint32_t texture, uint32_t width, uint32_t height, uint32_t id, uint32_t texture_id,
                       uint8_t rounded) {
  RenderTexture& r = Rt(texture);
  r.requested_width = width;
  r.texture_width = rounded != 0 ? RoundUpTo(width, kRenderTextureWidthStep) : width;
  r.requested_height = height;
  r.texture_height = rounded != 0 ? RoundUpTo(height, kRenderTextureHeightStep) : height;
  r.depth_header = 0;
  r.owned_block = 0;
  r.colour_header = 0;
  const uint32_t record = TextureRecordCreate(kRenderTextureKind, texture_id);
  Rt(texture).texture = record;
  // The render texture then stays without a texture: RenderTextureCreate still returns 1, and
  // TextureTargetBegin does nothing for it.
  if (record == 0) return;
  TextureRecordSetup(record, Rt(texture).texture_width, Rt(texture).texture_height, id, 0, 1, 1, 0, 0, 0);
  TextureRecord& t = core::GuestRef<TextureRecord>(record);
  // The render texture's own reference, given up in RenderTextureDestroy.
  t.ref_count = uint16_t(t.ref_count + 1);
  t.flags = t.flags | TextureFlags::kFromDescription;
}

namespace {

// A header of the format over the render texture's memory, kept in field and made on first use.
uint32_t HeaderOnFirstUse(uint32_t texture, orvix::be<uint32_t> RenderTexture::*field, uint32_t format) {
  if (Rt(texture).*field != 0) return Rt(texture).*field;
  const uint32_t header = core::NewLocked(orvix::console::kGpuTextureHeaderSize);
  if (header == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Render texture: no room for a texture header of format {:#010x}", format);
    return 0;
  }
  Rt(texture).*field = header;
  orvix::console::GpuInitTextureHeader(Rt(texture).texture_width, Rt(texture).texture_height, 1, 0, format, 0, 0, 0,
                                       0xFFFFFFFF, header);
  // A texture without memory of its own (the library's) has none to lend the header.
  if (const uint32_t record = Rt(texture).texture; record != 0) {
    // Looked up only when the header is made: own_memory must be in place by then, as a later
    // change does not reach a cached header.
    if (const uint32_t memory = core::GuestRef<TextureRecord>(record).own_memory; memory != 0) {
      orvix::console::GpuInitTextureHeaderB(header, memory);
    }
  }
  return header;
}

}  // namespace

uint32_t RenderTextureDepthHeader(uint32_t texture) {
  return HeaderOnFirstUse(texture, &RenderTexture::depth_header, kDepthHeaderFormat);
}

uint32_t ResolveTargetTextureB(uint32_t texture) {
  return HeaderOnFirstUse(texture, &RenderTexture::colour_header, kColourHeaderFormat);
}

uint32_t RenderTexturesCreate(uint32_t record, uint32_t width, uint32_t height) {
  // For 1280 x 720 this gives 182 + 32 = 214, rounded to 224, and 144 + 32 = 176, which stays.
  // RenderTextureInit then rounds the texture itself to 224 x 200.
  const uint32_t glow_w = RenderTextureSizeRound(kRenderTextureSizeMask, width / 7 + 32);
  const uint32_t glow_h = RenderTextureSizeRound(kRenderTextureSizeMask, height / 5 + 32);
  const uint32_t a = offsetof(DeviceRecord, render_textures_a);
  const uint32_t b = offsetof(DeviceRecord, render_textures_b);
  const RenderTextureSlot slots[] = {
      {b + 0, glow_w, glow_h, kFormatId33, 269, 1},
      {a + 0, width / 12 + 1, height + 1, kFormatId33, 270, 1},
      {a + 4, width / 12 + 1, height / 12 + 1, kFormatId33, 271, 1},
      {a + 12, width, height, kFormatId5, 278, 1},
      {a + 16, 256, 32, kFormatId5, 278, 0},
      {a + 8, 256, 128, kFormatId5, 273, 1},
      {b + 4, glow_w, glow_h, kFormatId33, 274, 1},
      {b + 8, glow_w, glow_h, kFormatId5, 275, 1},
      {b + 12, glow_w, glow_h, kFormatId5, 277, 1},
  };
  // This is the word at a + 12, cleared before the loop fills it, so it reads 0 while the slots
  // ahead of it are made.
  core::GuestRef<DeviceRecord>(record).render_textures_a[3] = 0;
  for (const RenderTextureSlot& s : slots) {
    // When the heap has no room for one, its slot holds 0 and the rest are still tried; the result
    // is 1 either way, so users must test the slot.
    RenderTextureCreate(record, record + s.field, s.width, s.height, s.id, s.texture_id, s.rounded);
  }
  return 1;
}

// The slot that held this address is not cleared here, so its owner must drop it.
void RenderTextureDestroy(uint32_t texture) {
  RenderTexture& r = Rt(texture);
  if (const uint32_t record = r.texture; record != 0) {
    TextureReleaseOrForward(record);
    Rt(texture).texture = 0;
  }
  for (orvix::be<uint32_t>* block : {&Rt(texture).depth_header, &Rt(texture).colour_header, &Rt(texture).owned_block}) {
    if (*block != 0) core::HeapFreeLocked(*block);
    *block = 0;
  }
  core::HeapLockScope lock;
  core::HeapFree(texture);
}

void FrontBufferRecordRelease(uint32_t texture) {
  // The console texture goes first, while the record that leads to it can still be read.
  DeviceTextureDestroy(texture);
  core::HeapFreeLocked(texture);
}

void GcRelocateMarkField(uint32_t field) { RelocateMark(core::GuestRef<orvix::be<uint32_t>>(field), MarkObject); }

void GcRelocateMarkRenderTextureField(uint32_t field) {
  RelocateMark(core::GuestRef<orvix::be<uint32_t>>(field), GcMarkRenderTexture);
}

void GcMarkRenderTexture(uint32_t texture) {
  if (core::GcVisitObject(texture)) GcRelocateMarkTextureField(texture + uint32_t(offsetof(RenderTexture, texture)));
}

// The description itself is not marked, only its two surfaces, since it may lie inside a larger
// record such as the device's stack.
void GcMarkRenderTarget(uint32_t description) {
  RenderTargetRecord& d = core::GuestRef<RenderTargetRecord>(description);
  RelocateMark(d.colour_surface, MarkObject);
  RelocateMark(d.depth_surface, MarkObject);
}

}  // namespace tarn::render
