/*
 * Creates the Metal provider and the command processor for the base graphics system, and passes on
 * the device's work counts. The two device settings are handed over before the provider is made,
 * so they are in place before a device of this system can run a draw.
 */
#include "orvix/graphics/metal/metal_graphics_system.h"

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/metal/system.h"
#include "orvix/ui/metal/metal_provider.h"

namespace orvix::graphics::metal {

MetalGraphicsSystem::MetalGraphicsSystem() = default;

MetalGraphicsSystem::~MetalGraphicsSystem() = default;

bool MetalGraphicsSystem::IsAvailable() { return ui::metal::MetalProvider::IsMetalAPIAvailable(); }

std::string MetalGraphicsSystem::name() const { return "MetalGraphicsSystem"; }

ui::metal::MetalProvider* MetalGraphicsSystem::metal_provider() const {
  // Only this class makes the provider, and it makes a Metal one.
  return static_cast<ui::metal::MetalProvider*>(provider_.get());
}

system::DeviceWorkCounts MetalGraphicsSystem::device_work_counts() const {
  const ui::metal::MetalProvider* provider = metal_provider();
  // A provider without a device gives zeros too, just as a missing provider does.
  if (!provider || !provider->device()) return {};
  const orvix::metal::GuestDrawCounts counts = orvix::metal::GuestDrawCountsSoFar(provider->device());
  // The values are matched by position, so their order must follow the fields of DeviceWorkCounts.
  return {counts.descriptor_sets, counts.descriptor_pools, counts.samplers_made, counts.textures_uploaded};
}

// The provider is made the same way with or without presentation.
void MetalGraphicsSystem::CreateProvider(bool) {
  // Read when the device runs its first guest draw.
  orvix::metal::SetVulkanDeviceName(graphics::cvars::metal_vulkan_device.get());
  orvix::metal::SetDeviceKernelsOnCpu(graphics::cvars::metal_device_kernels_on_cpu.get());
  provider_ = ui::metal::MetalProvider::Create();
}

std::unique_ptr<CommandProcessor> MetalGraphicsSystem::CreateCommandProcessor() {
  return std::make_unique<MetalCommandProcessor>(this, kernel_state());
}

}  // namespace orvix::graphics::metal
