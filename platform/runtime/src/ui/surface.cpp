#include "orvix/ui/surface.h"

#include <mutex>

namespace orvix::ui {
namespace {

std::mutex hooks_mutex;
MetalLayerHooks installed_hooks;

}  // namespace

void SetMetalLayerHooks(const MetalLayerHooks& hooks) {
  std::lock_guard lock(hooks_mutex);
  installed_hooks = hooks;
}

MacNSViewSurface::~MacNSViewSurface() {
  if (metal_layer_ && release_metal_layer_) release_metal_layer_(metal_layer_);
}

void* MacNSViewSurface::GetMetalLayer() {
  if (metal_layer_) return metal_layer_;
  MetalLayerHooks hooks;
  {
    std::lock_guard lock(hooks_mutex);
    hooks = installed_hooks;
  }
  if (!hooks.create) return nullptr;
  metal_layer_ = hooks.create(*this);
  release_metal_layer_ = hooks.release;
  return metal_layer_;
}

}  // namespace orvix::ui
