// What the runtime drives of a GPU plug-in, in the order it calls it: SetupPresentation
// (optional), SetupGuestGpu, the ring and interrupt set-up as the guest asks, Shutdown, destroy.
// The plug-in's graphics system implements it; the runtime destroys it through the destructor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvix::kernel {
class KernelState;
}
namespace orvix::runtime {
class FunctionDispatcher;
}
namespace orvix::ui {
class GraphicsProvider;
class Presenter;
class WindowedAppContext;
}  // namespace orvix::ui

namespace orvix::system {

// What the plug-in's device has made for the guest's draws and kernels since it started, for the
// frame summary: descriptor sets and pools, samplers, and sampled textures copied to the device.
struct DeviceWorkCounts {
  uint64_t descriptor_sets = 0;
  uint64_t descriptor_pools = 0;
  uint64_t samplers = 0;
  uint64_t textures_uploaded = 0;
};

class IGraphicsSystem {
 public:
  virtual ~IGraphicsSystem() = default;

  // 0, or 0xC0000001 (logged) on failure.
  virtual uint32_t SetupPresentation(ui::WindowedAppContext* app_context) = 0;
  virtual uint32_t SetupGuestGpu(runtime::FunctionDispatcher* dispatcher, kernel::KernelState* kernel_state) = 0;
  virtual bool has_presentation() const = 0;
  virtual ui::GraphicsProvider* provider() const = 0;
  virtual ui::Presenter* presenter() const = 0;
  // callback 0 disables interrupts; user_data is its second argument.
  virtual void SetInterruptCallback(uint32_t callback, uint32_t user_data) = 0;
  virtual void InitializeRingBuffer(uint32_t guest_address, uint32_t size_log2) = 0;
  virtual void EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_log2) = 0;
  virtual void InitializeShaderStorage(const std::filesystem::path& cache_root, uint32_t title_id,
                                       bool blocking) = 0;
  virtual void Shutdown() = 0;
  virtual std::string name() const = 0;
  virtual void ClearCaches() = 0;
  virtual void InvalidateGpuMemory() = 0;
  // Zeros for a plug-in whose device keeps no such counts. Any thread.
  virtual DeviceWorkCounts device_work_counts() const { return {}; }
};

}  // namespace orvix::system
