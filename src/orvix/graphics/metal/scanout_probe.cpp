#include "orvix/graphics/metal/scanout_probe.h"

namespace orvix::graphics::metal::scanout_probe {

Layout layout;

}  // namespace orvix::graphics::metal::scanout_probe
