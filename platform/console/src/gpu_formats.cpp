// Format checks: which formats the GPU samples, renders into its embedded memory and tests depth
// in, and the levels of a texture as the game asks for them.
#include <algorithm>

#include "console_log.h"
#include "console_state.h"
#include "gpu_library.h"
#include "gpu_textures.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/memory/memory.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"

namespace orvix::console {
namespace {

namespace xenos = graphics::xenos;
// Keeps the low six bits of a format code, so two codes that differ only in higher bits get the
// same answer from the checks here: 0x146 and 0x06 both give 6.
constexpr uint32_t kFormatNumberMask = 0x3F;
constexpr uint32_t kMaxMultisampleType = 2;

uint32_t FormatNumber(uint32_t code) { return code & kFormatNumberMask; }

// The texture formats that have a colour format in embedded memory.
bool RendersInto(uint32_t code) {
  switch (xenos::TextureFormat(FormatNumber(code))) {
    case xenos::TextureFormat::k_8_8_8_8:
    case xenos::TextureFormat::k_2_10_10_10:
    case xenos::TextureFormat::k_16_16:
    case xenos::TextureFormat::k_16_16_16_16:
    case xenos::TextureFormat::k_16_16_FLOAT:
    case xenos::TextureFormat::k_16_16_16_16_FLOAT:
    case xenos::TextureFormat::k_32_FLOAT:
    case xenos::TextureFormat::k_32_32_FLOAT:
      return code != 0xFFFFFFFF;
    default:
      return false;
  }
}

bool DepthFormat(uint32_t code) {
  const auto f = xenos::TextureFormat(FormatNumber(code));
  return code != 0xFFFFFFFF && (f == xenos::TextureFormat::k_24_8 || f == xenos::TextureFormat::k_24_8_FLOAT);
}

bool Samples(uint32_t code) {
  // The all-ones code is refused before the look-up, as it would otherwise mask to 63 and be
  // judged as that format. The mask also holds the index to 0 through 63.
  return code != 0xFFFFFFFF && graphics::kFormatInfos[FormatNumber(code)].bits_per_pixel != 0;
}

}  // namespace

// Only use and format decide the answer; a use other than the three handled leaves ok false and
// gives kGpuNotAvailable.
uint32_t GpuCheckFormatSupport(uint32_t, uint32_t, uint32_t, uint32_t use, uint32_t, uint32_t format) {
  bool ok = false;
  switch (use) {
    case kGpuUseTexture: ok = Samples(format); break;
    case kGpuUseRenderTarget: ok = RendersInto(format); break;
    case kGpuUseDepthStencil: ok = DepthFormat(format); break;
    default: break;
  }
  return ok ? kGpuOk : kGpuNotAvailable;
}

// Judges each format on its own and does not compare the two with each other.
uint32_t GpuCheckDepthStencilMatch(uint32_t, uint32_t, uint32_t, uint32_t render_target_format, uint32_t depth_format) {
  return RendersInto(render_target_format) && DepthFormat(depth_format) ? kGpuOk : kGpuNotAvailable;
}

uint32_t GpuCheckMultiSampleType(uint32_t, uint32_t, uint32_t format, uint32_t, uint32_t type, uint32_t quality_out) {
  // Types 0 to 2 go on, 3 is turned down. This return comes before the guest's word at quality_out
  // is touched.
  if (type > kMaxMultisampleType || !(RendersInto(format) || DepthFormat(format))) return kGpuNotAvailable;
  // Address 0 means no quality count is wanted, and the call then succeeds without a console
  // state.
  if (quality_out != 0) {
    ConsoleState* state = ConsoleState::Get();
    // The four bytes must be readable and writable before the big-endian 1 is stored there.
    if (!state || !GuestRangeOk(state->memory(), quality_out, 4, memory::kProtectReadWrite)) return kGpuInvalidCall;
    *state->memory().At<be<uint32_t>>(quality_out) = 1u;
  }
  return kGpuOk;
}

uint32_t GpuTextureGetLevelCount(uint32_t texture) {
  const std::optional<TextureAccess> t = AccessTexture(ConsoleState::Get(), texture);
  // A texture that AccessTexture does not resolve reports 0 levels.
  return t ? t->layout.levels : 0;
}

}  // namespace orvix::console
