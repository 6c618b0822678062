// Texture headers: textures the caller describes in its own memory over physical memory of its own.
#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "gpu_library.h"
#include "gpu_textures.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kMaxHeaderTextureSize = 8192;

}  // namespace

uint32_t GpuInitTextureHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                              uint32_t pool, uint32_t, uint32_t, uint32_t, uint32_t header) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  TextureLayout layout;
  if (width > kMaxHeaderTextureSize || height > kMaxHeaderTextureSize ||
      !LayTextureOut(kGpuTexture2D, format, width, height, 1, levels, &layout) ||
      (header != 0 && !GuestRangeOk(state->memory(), header, kGpuTextureHeaderSize))) {
    ORVIX_LOG_WARN(LogCategory(), "GpuInitTextureHeader: {}x{} of {} levels, format {:#010x} at {:#010x} refused",
                   width, height, levels, format, header);
    return 0;
  }
  if (header != 0) {
    GpuTextureHeader& h = *state->memory().At<GpuTextureHeader>(header);
    std::memset(&h, 0, sizeof(h));
    h.magic = kGpuTextureHeaderMagic;
    h.format = format;
    h.width = uint16_t(width);
    h.height = uint16_t(height);
    h.levels = uint8_t(layout.levels);
    h.kind = kGpuTexture2D;
    h.size = uint32_t(layout.total_bytes);
    h.usage = usage;
    h.pool = pool;
  }
  return uint32_t(layout.total_bytes);
}

void GpuInitTextureHeaderB(uint32_t header, uint32_t memory) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return;
  memory::Memory& m = state->memory();
  if (!GuestRangeOk(m, header, sizeof(GpuTextureHeader)) ||
      m.At<GpuTextureHeader>(header)->magic != kGpuTextureHeaderMagic) {
    ORVIX_LOG_WARN(LogCategory(), "GpuInitTextureHeaderB: {:#010x} is not a texture header", header);
    return;
  }
  GpuTextureHeader& h = *m.At<GpuTextureHeader>(header);
  const uint32_t block = state->graphics().physical().BlockSize(memory & memory::kPhysicalMask);
  if (memory < memory::kFirstPhysicalView || block < h.size) {
    ORVIX_LOG_WARN(LogCategory(), "GpuInitTextureHeaderB: {:#010x} holds {} of the {} bytes header {:#010x} needs",
                   memory, block, uint32_t(h.size), header);
    return;
  }
  h.base_address = memory;
}

}  // namespace orvix::console
