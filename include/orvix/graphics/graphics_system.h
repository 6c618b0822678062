// The root of the GPU emulation: owns the graphics provider and presenter, the register file, the
// command processor and the "GPU VSync" thread; maps the GPU's register window into guest memory
// and delivers the GPU's interrupts to the guest's callback. A back end derives the factories.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "orvix/base/byte_stream.h"
#include "orvix/graphics/command_processor.h"
#include "orvix/graphics/register_file.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xthread.h"
#include "orvix/system/graphics_system.h"

namespace orvix::memory {
class Memory;
}

namespace orvix::graphics {

// The swap post effect the setting `swap_post_effect` names: case ignored, '-' read as '_',
// "extreme" also meaning FXAA extreme; any other text is none.
CommandProcessor::SwapPostEffect SwapPostEffectFromSetting(std::string_view text);

// Guest ticks between vertical blanks: the display's refresh (at least 1 Hz) with vsync on, else a
// free-running 1000 per second. Never 0.
uint64_t VerticalBlankPeriod(float refresh_rate, bool vsync);

class GraphicsSystem : public system::IGraphicsSystem {
 public:
  // The GPU's register window in guest memory.
  static constexpr uint32_t kRegisterWindowBase = 0x7FC80000;
  static constexpr uint32_t kRegisterWindowMask = 0xFFFF0000;
  static constexpr uint32_t kRegisterWindowSize = 0xFFFF;
  // Host stacks of the "GPU VSync" and "GPU Commands" threads.
  static constexpr uint32_t kHostThreadStackSize = 0x20000;
  // The interrupt sources the guest's callback receives.
  static constexpr uint32_t kInterruptSourceVerticalBlank = 0;
  static constexpr uint32_t kInterruptSourceCommandStream = 1;
  // The CPU that vertical blanks interrupt, and the "any CPU" value of a command-stream interrupt.
  static constexpr uint8_t kInterruptCpu = 2;
  static constexpr uint32_t kAnyCpu = 0xFFFFFFFF;

  ~GraphicsSystem() override;
  GraphicsSystem(const GraphicsSystem&) = delete;
  GraphicsSystem& operator=(const GraphicsSystem&) = delete;

  uint32_t SetupPresentation(ui::WindowedAppContext* app_context) override;
  uint32_t SetupGuestGpu(runtime::FunctionDispatcher* dispatcher, kernel::KernelState* kernel_state) override;
  bool has_presentation() const override { return presenter_ != nullptr; }
  ui::GraphicsProvider* provider() const override { return provider_.get(); }
  ui::Presenter* presenter() const override { return presenter_.get(); }
  void SetInterruptCallback(uint32_t callback, uint32_t user_data) override;
  void InitializeRingBuffer(uint32_t guest_address, uint32_t size_log2) override;
  void EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_log2) override;
  void InitializeShaderStorage(const std::filesystem::path& cache_root, uint32_t title_id, bool blocking) override;
  void Shutdown() override;
  void ClearCaches() override;
  void InvalidateGpuMemory() override;

  memory::Memory* memory() const { return memory_; }
  runtime::FunctionDispatcher* dispatcher() const { return dispatcher_; }
  kernel::KernelState* kernel_state() const { return kernel_state_; }
  RegisterFile* register_file() { return &register_file_; }
  CommandProcessor* command_processor() const { return command_processor_.get(); }

  // Guest loads and stores in the register window, by guest address.
  uint32_t ReadRegister(uint32_t address);
  void WriteRegister(uint32_t address, uint32_t value);
  // The window's callbacks; self is the graphics system.
  static uint32_t ReadRegisterThunk(void* ppc_context, void* self, uint32_t address);
  static void WriteRegisterThunk(void* ppc_context, void* self, uint32_t address, uint32_t value);

  // A command-stream interrupt on cpu (kAnyCpu: the vertical-blank CPU), on the calling thread.
  void DispatchInterruptCallback(uint32_t source, uint32_t cpu);
  // Ends the process the first time the host GPU is lost.
  void OnHostGpuLossFromAnyThread(bool is_responsible);

  void Pause();
  void Resume();
  bool Save(ByteStream* stream);
  bool Restore(ByteStream* stream);

 protected:
  GraphicsSystem();

  // Creates the provider into provider_, replacing any earlier one.
  virtual void CreateProvider(bool with_presentation) = 0;
  virtual std::unique_ptr<CommandProcessor> CreateCommandProcessor() = 0;

  // Tests that build a command processor without setting up the guest GPU give it their memory.
  void set_memory_for_testing(memory::Memory* memory) { memory_ = memory; }

  std::unique_ptr<ui::GraphicsProvider> provider_;

 private:
  // Unmaps the register window and stops the command processor and the "GPU VSync" thread.
  void StopGuestGpu();
  void VerticalBlankLoop();
  // Runs the guest's interrupt callback on the calling thread's guest context.
  void ExecuteInterruptCallback(uint32_t source, uint8_t cpu);

  memory::Memory* memory_ = nullptr;
  runtime::FunctionDispatcher* dispatcher_ = nullptr;
  kernel::KernelState* kernel_state_ = nullptr;
  ui::WindowedAppContext* app_context_ = nullptr;
  bool provider_presents_ = false;
  std::atomic<uint32_t> interrupt_callback_{0};
  std::atomic<uint32_t> interrupt_callback_data_{0};
  std::atomic<bool> vsync_running_{false};
  kernel::object_ref<kernel::XThread> vsync_thread_;
  RegisterFile register_file_;
  std::unique_ptr<CommandProcessor> command_processor_;
  bool register_window_mapped_ = false;
  bool paused_ = false;
  std::unique_ptr<ui::Presenter> presenter_;
  std::atomic<bool> host_gpu_loss_reported_{false};
};

}  // namespace orvix::graphics
