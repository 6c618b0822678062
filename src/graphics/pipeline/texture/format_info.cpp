/*
 * Looks up a texture format's table entry, with null for an out-of-range value.
 */
#include "orvix/graphics/pipeline/texture/format_info.h"

namespace orvix::graphics {

const FormatInfo* FormatInfo::Get(uint32_t format) {
  return format < xenos::kTextureFormatCount ? &kFormatInfos[format] : nullptr;
}

}  // namespace orvix::graphics
