// Any bytes as a texture image: byte 0 chooses compressed (bit 0), a dropped top level (bit 1) and
// the format (bits 2-3: 32-bit tiled, paletted into 32-bit, 64-bit linear, DXT1), byte 1 the level
// count (1-4) and byte 2 the size (8 to 64 texels each way); the rest is the image block. The
// upload must end cleanly, leave no level locked and give back every block it took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/render_system.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_gpu.h"
#include "game/render/texture_image.h"
#include "orvix/console/graphics.h"
#include "tests/support/guest_program.h"

namespace {

constexpr uint32_t kHeaderBytes = 3;
struct FormatChoice {
  uint32_t created, uploaded;
};
constexpr FormatChoice kFormats[] = {{5, 5}, {5, 13}, {34, 34}, {8, 8}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  if (size < kHeaderBytes || size > (1u << 20)) return 0;
  static test::GuestProgram* program = [] {
    auto* p = new test::GuestProgram("texture image fuzz");
    render::DeviceLockStaticInit();
    return p;
  }();
  (void)program;
  const uint8_t control = data[0];
  const FormatChoice format = kFormats[(control >> 2) & 3];
  const uint32_t levels = 1 + (data[1] & 3);
  const uint32_t width = 8u << (data[2] & 3), height = 8u << ((data[2] >> 2) & 3);
  *render::g_texture_creation_mode = (control & 2) ? 1 : 0;
  const uint32_t record = core::NewLockedZeroed(render::kPlainTextureRecordSize);
  render::TextureCreateGpu(record, width, height, levels, format.created, 0, 0, 0, 0);
  if (control & 1) {
    core::GuestRef<render::TextureRecord>(record).image_flags |= render::TextureImageFlags::kCompressed;
  }
  const uint32_t length = uint32_t(size - kHeaderBytes);
  const uint32_t block = core::NewLocked(length + 1);
  std::memcpy(&core::GuestRef<uint8_t>(block), data + kHeaderBytes, length);
  render::TextureImageLoad(record, block, format.uploaded, length);
  const render::TextureRecord& t = core::GuestRef<render::TextureRecord>(record);
  // Every level can be locked again: the upload left none locked.
  for (uint32_t level = 0; level < t.level_count; ++level) {
    const uint32_t out = core::NewLocked(8);
    if (orvix::console::GpuTextureLockRect(t.texture, level, out, 0, 0) != orvix::console::kGpuOk) std::abort();
    orvix::console::GpuTextureUnlockRect(t.texture, level);
    core::HeapFreeLocked(out);
  }
  render::DeviceTextureDestroy(record);
  core::HeapFreeLocked(block);
  core::HeapFreeLocked(record);
  return 0;
}
