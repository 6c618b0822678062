/*
 * Makes one Metal device with one command queue and hands out the presenter and the immediate
 * drawer built on them. Create runs Initialize before it installs the view layer hooks. Both
 * factories pass this provider to what they build and return it only once its own Initialize has
 * succeeded.
 */
#include "orvix/ui/metal/metal_provider.h"

#include "Metal/Metal.hpp"
#include "orvix/base/fatal_error.h"
#include "orvix/log.h"
#include "orvix/ui/immediate_drawer.h"
#include "orvix/ui/metal/metal_immediate_drawer.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_view_layer.h"

namespace orvix::ui::metal {

// The device arrives as an owned reference, so this check releases it; Initialize asks for the
// device again and keeps it.
bool MetalProvider::IsMetalAPIAvailable() {
  MTL::Device* device = MTL::CreateSystemDefaultDevice();
  if (!device) return false;
  device->release();
  return true;
}

std::unique_ptr<MetalProvider> MetalProvider::Create() {
  auto provider = std::make_unique<MetalProvider>();
  if (!provider->Initialize()) {
    FatalError(
        "Unable to Initialize Metal Graphics Subsystem.\n\nEnsure you have the latest OS your device supports\n");
  }
  // Window surfaces get their layers from this plug-in.
  InstallViewLayerHooks();
  return provider;
}

bool MetalProvider::Initialize() {
  device_ = orvix::metal::Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  if (!device_) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create Metal device");
    return false;
  }
  ORVIX_LOG_INFO(log::core(), "Metal device created: {}", device_->name()->utf8String());
  // The new queue is already owned, so Adopt takes it over without a further retain.
  command_queue_ = orvix::metal::Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
  if (!command_queue_) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create Metal Command Queue");
    return false;
  }
  return true;
}

std::unique_ptr<Presenter> MetalProvider::CreatePresenter(Presenter::HostGpuLossCallback host_gpu_loss_callback) {
  auto presenter = std::make_unique<MetalPresenter>(this, std::move(host_gpu_loss_callback));
  // A presenter that fails here is destroyed on return and the caller gets null, as with the
  // drawer below.
  if (presenter->Initialize()) return presenter;
  ORVIX_LOG_ERROR(log::core(), "Metal presenter failed to initialize");
  return nullptr;
}

std::unique_ptr<ImmediateDrawer> MetalProvider::CreateImmediateDrawer() {
  auto drawer = std::make_unique<MetalImmediateDrawer>(this);
  if (drawer->Initialize()) return drawer;
  ORVIX_LOG_ERROR(log::core(), "Metal immediate drawer failed to initialize");
  return nullptr;
}

}  // namespace orvix::ui::metal
