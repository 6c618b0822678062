/*
 * Arms the probes through an environment variable plus a file, and copies a few texels of a render
 * target into shared memory. Armed latches its answer in a static; BeforeDump does not consult it,
 * and records a blit and a completion handler on the caller's command buffer. That buffer must be
 * uncommitted and have no encoder open, as Metal requires for these steps.
 */
#include "orvix/graphics/metal/scanout_probe.h"

#include <cstdlib>
#include <fstream>

#include "orvix/graphics/metal/probe_callbacks.h"
#include "orvix/log.h"

namespace orvix::graphics::metal::scanout_probe {

Layout layout;
bool final_resolve = false;

namespace {

// A grid of 3 x 3 samples at the quarter points of the target.
constexpr uint32_t kGridSide = 3;
constexpr uint32_t kGridDivisions = kGridSide + 1;

bool IsSampledFormat(MTL::PixelFormat format) {
  return format == MTL::PixelFormatRGBA8Unorm || format == MTL::PixelFormatBGRA8Unorm ||
         format == MTL::PixelFormatRGB10A2Unorm;
}

}  // namespace

std::filesystem::path ArmFilePath() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  return folder / kArmFileName;
}

// The variable is tested before the latched flag, so without it the answer is false whatever was
// latched. Deleting the file after arming changes nothing.
bool Armed() {
  static bool armed = false;
  if (!std::getenv(kEnableVariable)) return false;
  if (armed) return true;
  if (std::ifstream(ArmFilePath()).is_open()) {
    armed = true;
    ORVIX_LOG_WARN(log::core(), "Metal frame integrity probes armed during gameplay");
  }
  return armed;
}

void BeforeDump(MTL::CommandBuffer* command_buffer, MTL::Texture* texture, uint32_t base_tiles, uint32_t pitch_tiles) {
  static uint64_t sequence = 0;
  if (!command_buffer || !texture) return;
  const uint64_t n = sequence++;
  const MTL::PixelFormat format = texture->pixelFormat();
  if (texture->sampleCount() != 1 || !IsSampledFormat(format)) {
    // The counter advances for sampled targets too, so a skip is logged only when its own number
    // is a multiple of the interval.
    if (n % probe_callbacks::kScanoutLogInterval == 0) {
      ORVIX_LOG_WARN(log::core(), "MetalBeforeDump skipped format={} samples={} base={} pitch={}", uint32_t(format),
                     texture->sampleCount(), base_tiles, pitch_tiles);
    }
    return;
  }
  MTL::CommandQueue* queue = command_buffer->commandQueue();
  MTL::Device* device = queue ? queue->device() : nullptr;
  MTL::Buffer* readback =
      device ? device->newBuffer(probe_callbacks::kScanoutReadbackBytes, MTL::ResourceStorageModeShared) : nullptr;
  if (!readback) return;
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  if (!blit) {
    readback->release();
    return;
  }
  const NS::UInteger width = texture->width();
  const NS::UInteger height = texture->height();
  for (uint32_t i = 0; i < probe_callbacks::kScanoutSampleCount; ++i) {
    // For 1280 x 720, i = 5 is column 2, row 1: x = 1280 * 3 / 4 = 960, y = 720 * 2 / 4 = 360.
    const NS::UInteger x = width * (i % kGridSide + 1) / kGridDivisions;
    const NS::UInteger y = height * (i / kGridSide + 1) / kGridDivisions;
    blit->copyFromTexture(texture, 0, 0, MTL::Origin::Make(x, y, 0), MTL::Size::Make(1, 1, 1), readback,
                          probe_callbacks::kScanoutSampleStride * i, probe_callbacks::kScanoutSampleStride,
                          probe_callbacks::kScanoutSampleStride);
  }
  blit->endEncoding();
  // The blit is only recorded so far; the texels are readable once the GPU has completed the
  // buffer.
  command_buffer->addCompletedHandler(probe_callbacks::BeforeDumpHandler(readback, n + 1, base_tiles, pitch_tiles, format));
}

}  // namespace orvix::graphics::metal::scanout_probe
