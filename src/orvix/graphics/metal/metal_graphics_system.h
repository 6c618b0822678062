// The GPU plug-in's graphics system: the Metal provider and the Metal command processor.
#pragma once

#include <memory>
#include <string>

#include "orvix/graphics/graphics_system.h"

namespace orvix::ui::metal {
class MetalProvider;
}  // namespace orvix::ui::metal

namespace orvix::graphics::metal {

class MetalGraphicsSystem : public GraphicsSystem {
 public:
  MetalGraphicsSystem();
  ~MetalGraphicsSystem() override;

  // Whether this machine has a Metal device.
  static bool IsAvailable();

  std::string name() const override;
  // Null until the provider is made.
  ui::metal::MetalProvider* metal_provider() const;
  // The provider's device's, zeros before it is made.
  system::DeviceWorkCounts device_work_counts() const override;

 protected:
  void CreateProvider(bool with_presentation) override;
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override;
};

}  // namespace orvix::graphics::metal
