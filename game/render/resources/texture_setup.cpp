#include "game/render/resources/texture_setup.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_gpu.h"

namespace tarn::render {

void TextureRecordSetup(uint32_t texture, uint32_t width, uint32_t height, uint32_t format, uint32_t usage,
                        uint32_t levels, uint32_t /*count*/, uint8_t /*depth_flag*/, uint32_t /*word8*/,
                        uint8_t /*byte9*/) {
  core::LeastFormCallRecord("TextureRecordSetup", texture, (width & 0xFFFF) << 16 | (height & 0xFFFF), format);
  TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  if (t.texture != 0 && t.width == uint16_t(width) && t.height == uint16_t(height) && t.format == uint8_t(format)) {
    return;
  }
  // The reference count and flags belong to the record's holders, not to its texture.
  const uint16_t references = t.ref_count;
  const uint8_t flags = t.flags;
  DeviceTextureDestroy(texture);
  TextureCreateGpu(texture, width, height, levels, format, usage, 0, 0, 0);
  TextureRecord& made = core::GuestRef<TextureRecord>(texture);
  made.ref_count = references;
  made.flags = flags;
}

}  // namespace tarn::render
