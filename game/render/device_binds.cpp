/*
 * Puts shaders, noise textures and query results between a device record and the console's
 * graphics calls. Records and textures are guest addresses, and device state is changed directly,
 * so a bind holds until something else replaces it. The noise textures are filled on the first
 * bind that finds one, through a lock helper that checks the whole written range before a texel is
 * stored.
 */
#include "game/render/device_binds.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace tarn::render {

namespace {

// What GpuTextureLockRect gives back.
struct LockedRect {
  orvix::be<uint32_t> pitch;
  orvix::be<uint32_t> bits;
};
// The lock call fills this structure in guest memory, so it has to stay two big-endian words,
// pitch before bits.
static_assert(sizeof(LockedRect) == 8);

constexpr uint32_t kTexelBytes = 4;
constexpr uint8_t kOpaque = 255;
constexpr uint32_t kQueryResultSize = 4;
constexpr uint32_t kQueryFlush = 1;
constexpr uint32_t kQueryReady = 0;
constexpr uint32_t kQueryNotReady = 1;

// The shader of a shader record (a GpuBufferRecord wrapping it).
uint32_t ShaderOf(uint32_t shader_record) { return core::GuestRef<GpuBufferRecord>(shader_record).resource; }

}  // namespace

void ShaderPairBind(uint32_t record, uint16_t k) {
  // Checked before the stage id is stored, so an index out of range changes neither the global nor
  // the device.
  if (k >= kShaderPairCount) return;
  *g_render_stage_id = k;
  const DeviceRecord& r = core::GuestRef<DeviceRecord>(record);
  const uint32_t device = r.device;
  const uint32_t vertex = r.shader_b[k];
  const uint32_t pixel = r.shader_a[k];
  // Each half is optional. A pair without a vertex shader leaves the bound vertex shader and
  // declaration as they were.
  if (vertex != 0) {
    orvix::console::GpuBindStateObject(device, r.vertex_declaration_a);
    orvix::console::GpuBindShaderB(device, ShaderOf(vertex));
  }
  if (pixel != 0) orvix::console::GpuBindShaderA(device, ShaderOf(pixel));
}

void AuxTextureBind(uint32_t record, uint32_t sampler) {
  const DeviceRecord& r = core::GuestRef<DeviceRecord>(record);
  const uint32_t device = r.device;
  const uint32_t noise = r.noise_textures[0];
  if (noise == 0) return;
  // Both textures are filled together, although only the first is bound here. The flag is set
  // after one attempt, since the fills return no result.
  if (r.noise_textures_filled == 0) {
    const uint32_t second = r.noise_textures[1];
    AuxTextureFill(device, noise);
    AuxTextureFill(device, second);
    core::GuestRef<DeviceRecord>(record).noise_textures_filled = 1;
  }
  orvix::console::GpuSetTexture(device, sampler, noise);
  DeviceSamplerStateSet(device, sampler, kSamplerAddressU, 0);
  DeviceSamplerStateSet(device, sampler, kSamplerAddressV, 0);
}

LockedLevel TextureLevelLockRows(std::string_view caller, uint32_t texture, uint32_t rows, uint32_t row_bytes) {
  bridge::GuestStackFrame frame;
  auto locked = frame.Local<LockedRect>();
  const uint32_t result = orvix::console::GpuTextureLockRect(texture, 0, locked.address(), 0, 0);
  const uint32_t pitch = locked->pitch;
  const uint32_t bits = locked->bits;
  // The last row needs only row_bytes, not a whole pitch: 64 rows of 256 bytes at pitch 512 span
  // 512 * 63 + 256 = 32512 bytes. The sum is made in 64 bits so that a huge pitch cannot wrap past
  // the range check.
  const uint64_t span = rows == 0 ? 0 : uint64_t(pitch) * (rows - 1) + row_bytes;
  if (result != orvix::console::kGpuOk || pitch < row_bytes || span > UINT32_MAX ||
      !core::GuestWritable(bits, uint32_t(span))) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: texture {:#010x} gave no lockable level 0 ({:#x}, pitch {})", caller,
                    texture, result, pitch);
    // Undoes the lock only if it was taken. On success the level stays locked, and the caller must
    // unlock it.
    if (result == orvix::console::kGpuOk) orvix::console::GpuTextureUnlockRect(texture, 0);
    return {0, 0};
  }
  return {pitch, bits};
}

void AuxTextureFill(uint32_t, uint32_t texture) {
  constexpr uint32_t kRowBytes = kNoiseTextureSize * kTexelBytes;
  const LockedLevel level = TextureLevelLockRows("AuxTextureFill", texture, kNoiseTextureSize, kRowBytes);
  if (level.pitch == 0) return;
  const uint32_t pitch = level.pitch, bits = level.bits;
  for (uint32_t y = 0; y < kNoiseTextureSize; ++y) {
    for (uint32_t x = 0; x < kNoiseTextureSize; ++x) {
      const float r = float(orvix::console::GuestRand());
      // Truncates, so a draw of 16384 gives about 127.5 and is stored as 127. One draw serves all
      // three colour bytes, which makes the texel grey.
      const int32_t v = math::TruncateToInt32Saturated(r * kNoiseScaleA * kNoiseScaleB);
      const uint8_t grey = uint8_t(v);
      uint8_t* texel = &core::GuestRef<uint8_t>(bits + y * pitch + x * kTexelBytes);
      texel[0] = grey;
      texel[1] = grey;
      texel[2] = grey;
      texel[3] = kOpaque;
    }
  }
  orvix::console::GpuTextureUnlockRect(texture, 0);
}

uint32_t DeviceFormatQueryOk(uint32_t, uint32_t query, uint32_t out_data) {
  const uint32_t result = orvix::console::GpuQueryGetData(query, out_data, kQueryResultSize, kQueryFlush);
  if (result == kQueryReady) return 1;
  // A query that is merely not ready leaves the word at out_data untouched; any other failure
  // clears it. Both return 0.
  if (result != kQueryNotReady && out_data != 0) core::GuestRef<orvix::be<uint32_t>>(out_data) = 0;
  return 0;
}

}  // namespace tarn::render
