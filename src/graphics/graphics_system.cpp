/*
 * Presents an emulated GPU to the guest: register accesses in a mapped memory window are answered
 * here, ring write pointer updates go on to a command processor, and a host thread delivers
 * vertical blank interrupts. Presentation set-up must come before guest GPU set-up, because the
 * provider is created once, either able to present or headless, and is then kept. Cache work is
 * posted to the command thread instead of running on the caller. Teardown takes the register
 * window first, then the blank thread, the command processor, the presenter and the provider.
 */
#include "orvix/graphics/graphics_system.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "orvix/base/fatal_error.h"
#include "orvix/chrono/clock.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/registers.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/status.h"
#include "orvix/kernel/video_mode.h"
#include "orvix/kernel/xobject.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/ui/presenter.h"
#include "orvix/ui/windowed_app_context.h"

namespace orvix::graphics {
namespace {

using kernel::kStatusSuccess;
using kernel::kStatusUnsuccessful;

// The largest value of the display counters' 12-bit fields.
constexpr uint32_t kDisplayCounterMax = 0xFFF;
// Answered for index 0x0F00, which has no register record.
constexpr uint32_t kRegister0F00Value = 0x08100748;
constexpr uint32_t kRegister0F00 = 0x0F00;
constexpr uint32_t kRbBcControlValue = 0x0000200E;
constexpr uint32_t kRegisterIndexMask = 0x3FFF;

constexpr uint32_t kFreeRunningBlanksPerSecond = 1000;
// The blank thread sleeps this long between looks at the guest clock, so a blank can arrive about
// that much late.
constexpr std::chrono::milliseconds kVerticalBlankPoll{1};
// How long a blocking shader-storage set-up is waited for; the command thread finishes it anyway,
// before any packet that follows.
constexpr std::chrono::seconds kShaderStorageWaitLimit{120};

// Registers are 4 bytes wide, so the byte address is divided by 4 and cut to 14 bits: 0x3C00 and
// 0x13C00 both give index 0x0F00.
uint32_t RegisterIndex(uint32_t address) { return (address >> 2) & kRegisterIndexMask; }

kernel::X_VIDEO_MODE QueryVideoMode() {
  kernel::X_VIDEO_MODE mode;
  kernel::VdQueryVideoMode(&mode);
  return mode;
}

}  // namespace

// Case and the choice of '-' or '_' do not matter: "FXAA-Extreme" becomes "fxaa_extreme".
// Unrecognised text selects no effect and reports nothing.
CommandProcessor::SwapPostEffect SwapPostEffectFromSetting(std::string_view text) {
  std::string name(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : name) c = c == '-' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
  if (name == "fxaa") return CommandProcessor::SwapPostEffect::kFxaa;
  if (name == "fxaa_extreme" || name == "extreme") return CommandProcessor::SwapPostEffect::kFxaaExtreme;
  return CommandProcessor::SwapPostEffect::kNone;
}

// Guest ticks between two blanks. With a 50,000,000 Hz guest clock, 60 Hz gives 833,333 ticks, and
// vsync off gives 50,000. Refresh rates below 1 count as 1, which also avoids a division by zero.
uint64_t VerticalBlankPeriod(float refresh_rate, bool vsync) {
  const uint64_t frequency = chrono::Clock::guest_tick_frequency();
  const uint64_t period =
      vsync ? uint64_t(double(frequency) / std::max(double(refresh_rate), 1.0)) : frequency / kFreeRunningBlanksPerSecond;
  // A period of 0 would keep the catch-up loop in VerticalBlankLoop running for ever.
  return std::max<uint64_t>(period, 1);
}

GraphicsSystem::GraphicsSystem() = default;

GraphicsSystem::~GraphicsSystem() {
  // After Shutdown() these steps find nothing left to release. Shutdown() is the path that
  // destroys the presenter on the UI thread.
  StopGuestGpu();
  presenter_.reset();
  provider_.reset();
}

uint32_t GraphicsSystem::SetupPresentation(ui::WindowedAppContext* app_context) {
  // A repeated call keeps the existing presenter and ignores the context it is given.
  if (presenter_) return kStatusSuccess;
  if (!provider_) {
    CreateProvider(true);
    if (!provider_) {
      ORVIX_LOG_ERROR(log::gpu(), "Unable to create graphics provider");
      return kStatusUnsuccessful;
    }
    // Remembered so that a retry after a failed presenter creation may reuse this provider, while
    // a headless one is refused below.
    provider_presents_ = true;
  } else if (!provider_presents_) {
    ORVIX_LOG_ERROR(log::gpu(), "SetupPresentation called after headless SetupGuestGpu; call order is reversed");
    return kStatusUnsuccessful;
  }

  app_context_ = app_context;
  const auto create_presenter = [this] {
    presenter_ = provider_->CreatePresenter([this](bool, bool) { OnHostGpuLossFromAnyThread(true); });
  };
  // With an app context the presenter is created on the UI thread. The call is synchronous, so
  // presenter_ can be tested right after it.
  if (app_context_) {
    app_context_->CallInUIThreadSynchronous(create_presenter);
  } else {
    create_presenter();
  }
  if (!presenter_) {
    ORVIX_LOG_ERROR(log::gpu(), "Unable to create presenter");
    return kStatusUnsuccessful;
  }
  return kStatusSuccess;
}

uint32_t GraphicsSystem::SetupGuestGpu(runtime::FunctionDispatcher* dispatcher, kernel::KernelState* kernel_state) {
  memory_ = dispatcher->memory();
  dispatcher_ = dispatcher;
  kernel_state_ = kernel_state;

  // A provider left by SetupPresentation is reused. One created here is headless, which rules out
  // a later SetupPresentation.
  if (!provider_) {
    CreateProvider(false);
    provider_presents_ = false;
  }

  // A second set-up replaces the guest GPU: the old one stops first.
  StopGuestGpu();
  command_processor_ = CreateCommandProcessor();
  if (!command_processor_ || !command_processor_->Initialize()) {
    ORVIX_LOG_ERROR(log::gpu(), "Unable to initialize command processor");
    // A processor without its thread would never run what is posted to it: callers that wait for
    // it would wait for ever. Whatever part of it did start is stopped first.
    if (command_processor_) command_processor_->Shutdown();
    command_processor_.reset();
    return kStatusUnsuccessful;
  }
  command_processor_->SetDesiredSwapPostEffect(SwapPostEffectFromSetting(cvars::swap_post_effect.get()));

  // The window opens only once the command processor has started, because a guest write to
  // CP_RB_WPTR goes straight to it.
  register_window_mapped_ = memory_->AddVirtualMappedRange(kRegisterWindowBase, kRegisterWindowMask,
                                                            kRegisterWindowSize, this, &ReadRegisterThunk,
                                                            &WriteRegisterThunk);
  if (!register_window_mapped_) {
    ORVIX_LOG_ERROR(log::gpu(), "Unable to map the GPU register window at {:08X}", kRegisterWindowBase);
    return kStatusUnsuccessful;
  }

  // Must be true before the thread is created: VerticalBlankLoop returns at once if it finds
  // false.
  vsync_running_.store(true, std::memory_order_release);
  vsync_thread_ = kernel::object_ref<kernel::XThread>(new kernel::XHostThread(kernel_state_, kHostThreadStackSize, 0, [this] {
    VerticalBlankLoop();
    return 0;
  }));
  vsync_thread_->set_name("GPU VSync");
  vsync_thread_->Create();
  return kStatusSuccess;
}

void GraphicsSystem::SetInterruptCallback(uint32_t callback, uint32_t user_data) {
  // The user data is stored first and the callback released after it, so a thread that acquires
  // the new callback does not pair it with older user data.
  interrupt_callback_data_.store(user_data, std::memory_order_relaxed);
  interrupt_callback_.store(callback, std::memory_order_release);
  ORVIX_LOG_INFO(log::gpu(), "SetInterruptCallback({:08X}, {:08X})", callback, user_data);
}

void GraphicsSystem::InitializeRingBuffer(uint32_t guest_address, uint32_t size_log2) {
  if (!command_processor_) return;
  command_processor_->InitializeRingBuffer(guest_address, size_log2);
}

void GraphicsSystem::EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_log2) {
  if (!command_processor_) return;
  command_processor_->EnableReadPointerWriteBack(guest_address, block_size_log2);
}

// Has no effect when shader storing is off or there is no command processor. Otherwise a
// non-blocking call posts the work and returns, and a blocking one normally waits for the command
// thread to finish it.
void GraphicsSystem::InitializeShaderStorage(const std::filesystem::path& cache_root, uint32_t title_id,
                                             bool blocking) {
  if (!cvars::store_shaders.get() || !command_processor_) return;
  CommandProcessor* processor = command_processor_.get();
  if (!blocking) {
    processor->CallInThread(
        [processor, cache_root, title_id] { processor->InitializeShaderStorage(cache_root, title_id, false); });
    return;
  }
  // While paused, the set-up runs on the calling thread, so it does not depend on the command
  // thread taking up posted work.
  if (paused_) {
    processor->InitializeShaderStorage(cache_root, title_id, true);
    return;
  }
  // Shared with the posted lambda, so the promise is still alive for set_value() if the wait below
  // gives up first. std::promise is also move-only, and sharing it keeps the lambda copyable.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> fence = done->get_future();
  processor->CallInThread([processor, cache_root, title_id, done] {
    processor->InitializeShaderStorage(cache_root, title_id, true);
    done->set_value();
  });
  if (fence.wait_for(kShaderStorageWaitLimit) != std::future_status::ready) {
    ORVIX_LOG_WARN(log::gpu(), "Shader storage set-up took over {} s on the command thread; not waiting for it any more",
                   kShaderStorageWaitLimit.count());
  }
}

void GraphicsSystem::Shutdown() {
  StopGuestGpu();
  if (presenter_ && app_context_) app_context_->CallInUIThreadSynchronous([this] { presenter_.reset(); });
  // Covers the case without an app context; after the UI thread call above, the pointer is already
  // empty.
  presenter_.reset();
  provider_.reset();
}

// Each part is guarded by its own flag or pointer, so a repeated call, or one after a partial
// set-up, takes down just what exists.
void GraphicsSystem::StopGuestGpu() {
  // The window and the "GPU VSync" thread go first: both reach the command processor, which must
  // not be on its way out.
  if (register_window_mapped_) {
    memory_->RemoveVirtualMappedRange(kRegisterWindowBase);
    register_window_mapped_ = false;
  }
  if (vsync_thread_) {
    // Cleared before the wait, which would otherwise not end. The thread still delivers the blanks
    // its current catch-up pass owes before it sees the flag.
    vsync_running_.store(false, std::memory_order_release);
    vsync_thread_->Wait();
    vsync_thread_.reset();
  }
  if (command_processor_) {
    command_processor_->Shutdown();
    command_processor_.reset();
  }
}

void GraphicsSystem::ClearCaches() {
  if (!command_processor_) return;
  CommandProcessor* processor = command_processor_.get();
  // Returns before the caches are cleared; the work runs when the command thread reaches it.
  processor->CallInThread([processor] { processor->ClearCaches(); });
}

void GraphicsSystem::InvalidateGpuMemory() {
  if (!command_processor_) return;
  CommandProcessor* processor = command_processor_.get();
  processor->CallInThread([processor] { processor->InvalidateGpuMemory(); });
}

// Indices handled in the switch are answered with fixed or computed values and do not consult the
// register file. An index without a register record is logged but still read from the file.
uint32_t GraphicsSystem::ReadRegister(uint32_t address) {
  const uint32_t index = RegisterIndex(address);
  switch (index) {
    case kRegister0F00:
      return kRegister0F00Value;
    case reg::RB_BC_CONTROL:
      return kRbBcControlValue;
    // Reports the display height rather than a moving line count, capped at 4095.
    case reg::D1MODE_V_COUNTER:
      return std::min<uint32_t>(QueryVideoMode().display_height, kDisplayCounterMax);
    case reg::D1MODE_VBLANK_VLINE_STATUS:
      return 1;  // always in the vertical blank
    case reg::AVIVO_D1MODE_VIEWPORT_SIZE::kRegisterIndex: {
      const kernel::X_VIDEO_MODE mode = QueryVideoMode();
      reg::AVIVO_D1MODE_VIEWPORT_SIZE size{0};
      // Both sizes are capped before they enter their fields, since a 12-bit field would turn 4096
      // into 0.
      size.viewport_width = std::min<uint32_t>(mode.display_width, kDisplayCounterMax);
      size.viewport_height = std::min<uint32_t>(mode.display_height, kDisplayCounterMax);
      return size.value;
    }
    default:
      break;
  }
  if (!RegisterFile::GetRegisterInfo(index)) {
    ORVIX_LOG_DEBUG(log::gpu(), "GPU: Read from unknown register ({:04X})", index);
  }
  // A guest thread, beside the command thread's blocks.
  uint32_t value;
  register_file_.Snapshot(index, 1, &value);
  return value;
}

// Whatever the case, the value also ends up in the register file, so a later read through the
// default path returns it.
void GraphicsSystem::WriteRegister(uint32_t address, uint32_t value) {
  const uint32_t index = RegisterIndex(address);
  switch (index) {
    case reg::CP_RB_WPTR:
      if (command_processor_) command_processor_->UpdateWritePointer(value);
      break;
    // Listed only to spare it the warning; the value is still stored below.
    case reg::D1GRPH_PRIMARY_SURFACE_ADDRESS:
      break;
    default:
      ORVIX_LOG_WARN(log::gpu(), "Unknown GPU register {:04X} write: {:08X}", index, value);
      break;
  }
  register_file_.Write(index, value);
}

// The mapped range takes plain function pointers, so the object travels as the context pointer
// registered in SetupGuestGpu.
uint32_t GraphicsSystem::ReadRegisterThunk(void*, void* self, uint32_t address) {
  return static_cast<GraphicsSystem*>(self)->ReadRegister(address);
}

void GraphicsSystem::WriteRegisterThunk(void*, void* self, uint32_t address, uint32_t value) {
  static_cast<GraphicsSystem*>(self)->WriteRegister(address, value);
}

// The refresh rate is read once, at thread start, so a later mode change does not alter the
// period. The vsync setting is read on every pass and can be switched while running.
void GraphicsSystem::VerticalBlankLoop() {
  const float refresh_rate = QueryVideoMode().refresh_rate;
  uint64_t last = chrono::Clock::QueryGuestTickCount();
  if (!vsync_running_.load(std::memory_order_acquire)) return;
  const uint64_t vsync_period = VerticalBlankPeriod(refresh_rate, true);
  const uint64_t free_running_period = VerticalBlankPeriod(refresh_rate, false);

  while (vsync_running_.load(std::memory_order_acquire)) {
    const uint64_t now = chrono::Clock::QueryGuestTickCount();
    const uint64_t period = cvars::vsync.get() ? vsync_period : free_running_period;
    // Blanks that fell behind are delivered back to back.
    while (now - last >= period) {
      // Advancing by one period instead of jumping to now carries the remainder over: with a
      // period of 100, last at 0 and now at 250, two blanks are delivered, last becomes 200 and 50
      // ticks stay owed.
      last += period;
      // Counted before the interrupt, so the guest handler runs with this blank already included.
      if (command_processor_) command_processor_->IncrementCounter();
      ExecuteInterruptCallback(kInterruptSourceVerticalBlank, kInterruptCpu);
    }
    kernel::Delay(kVerticalBlankPoll);
  }
}

// kAnyCpu becomes the default interrupt CPU; other values are cut to 8 bits.
void GraphicsSystem::DispatchInterruptCallback(uint32_t source, uint32_t cpu) {
  ExecuteInterruptCallback(source, cpu == kAnyCpu ? kInterruptCpu : uint8_t(cpu));
}

// Runs the guest callback on the calling thread, with the source as first argument and the
// registered user data as second. A callback of 0 means none is registered.
void GraphicsSystem::ExecuteInterruptCallback(uint32_t source, uint8_t cpu) {
  const uint32_t callback = interrupt_callback_.load(std::memory_order_acquire);
  if (callback == 0) return;
  if (kernel::XThread* thread = kernel::XThread::GetCurrentThread()) thread->SetActiveCpu(cpu);
  const uint64_t args[] = {source, interrupt_callback_data_.load(std::memory_order_relaxed)};
  dispatcher_->ExecuteInterrupt(runtime::ThreadState::Get(), callback, args);
}

void GraphicsSystem::OnHostGpuLossFromAnyThread(bool) {
  // The exchange lets only the first report through, so several threads noticing the same loss
  // raise one fatal error.
  if (host_gpu_loss_reported_.exchange(true)) return;
  FatalError("Graphics device lost (probably due to an internal error)");
}

void GraphicsSystem::Pause() {
  // InitializeShaderStorage reads this flag to choose between running directly and posting.
  paused_ = true;
  if (command_processor_) command_processor_->Pause();
}

void GraphicsSystem::Resume() {
  paused_ = false;
  if (command_processor_) command_processor_->Resume();
}

bool GraphicsSystem::Save(ByteStream* stream) {
  if (!command_processor_) return false;
  // The order is callback, user data, then command processor state, and Restore must read it the
  // same way. The first failed write ends the chain.
  return stream->Write(interrupt_callback_.load()) && stream->Write(interrupt_callback_data_.load()) &&
         command_processor_->Save(stream);
}

bool GraphicsSystem::Restore(ByteStream* stream) {
  if (!command_processor_) return false;
  uint32_t callback, callback_data;
  // Both values are read before either is stored, so a stream that ends here leaves the current
  // callback pair unchanged.
  if (!stream->Read(&callback) || !stream->Read(&callback_data)) return false;
  interrupt_callback_.store(callback);
  interrupt_callback_data_.store(callback_data);
  return command_processor_->Restore(stream);
}

}  // namespace orvix::graphics
