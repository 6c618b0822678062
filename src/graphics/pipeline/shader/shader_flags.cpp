/*
 * Defines the setting that gives the path shader dumps go to.
 */
#include "orvix/graphics/pipeline/shader/shader_flags.h"

namespace orvix::graphics::cvars {

ORVIX_FLAG(std::string, dump_shaders, "", "GPU", "Path to dump shaders to", cvar::kLifecycleLive);

}  // namespace orvix::graphics::cvars
