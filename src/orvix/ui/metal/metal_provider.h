// The GPU plug-in's graphics provider: owns the Metal device and the command queue that every part
// of the plug-in records its work on, and makes the presenter and the immediate drawer. It must
// outlive everything that borrows its device and queue.
#pragma once

#include <memory>

#include "orvix/metal/ref.h"
#include "orvix/ui/presenter.h"

namespace MTL {
class CommandQueue;
class Device;
}  // namespace MTL

namespace orvix::ui::metal {

class MetalProvider final : public GraphicsProvider {
 public:
  // Whether this machine has a Metal device.
  static bool IsMetalAPIAvailable();
  // A provider with a device and a queue; without them the process ends with a fatal error.
  static std::unique_ptr<MetalProvider> Create();

  MetalProvider() = default;
  ~MetalProvider() override = default;  // the queue goes before the device
  MetalProvider(const MetalProvider&) = delete;
  MetalProvider& operator=(const MetalProvider&) = delete;

  // Takes the system's default device and makes its command queue; once.
  bool Initialize();

  // Borrowed by the caller.
  MTL::Device* device() const { return device_.get(); }
  MTL::CommandQueue* command_queue() const { return command_queue_.get(); }

  std::unique_ptr<Presenter> CreatePresenter(Presenter::HostGpuLossCallback host_gpu_loss_callback) override;
  std::unique_ptr<ImmediateDrawer> CreateImmediateDrawer() override;

 private:
  orvix::metal::Ref<MTL::Device> device_;
  orvix::metal::Ref<MTL::CommandQueue> command_queue_;  // declared after device_: released first
};

}  // namespace orvix::ui::metal
