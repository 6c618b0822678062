// A guest GPU on real guest memory: a graphics system and command processor whose back end records
// what it is asked to do, a command ring in guest physical memory, and a guest interrupt callback
// that records every interrupt. Streams go in through the register window, as the guest sends them.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvix/graphics/command_processor.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/util/draw_resolve.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/runtime/function_table.h"
#include "orvix/ui/presenter.h"
#include "tests/support/log_capture.h"
#include "tools/pm4/pm4_writer.h"

namespace orvix::graphics::test {

class RecordingCommandProcessor : public CommandProcessor {
 public:
  struct Draw {
    xenos::PrimitiveType primitive_type;
    uint32_t index_count;
    std::optional<IndexBufferInfo> index_buffer;
    bool major_mode_explicit;
    std::optional<draw_util::ResolveInfo> resolve{};  // a draw in copy mode: the copy it makes
    bool resolve_ok = false;
  };
  static constexpr uint32_t kEdramModeCopy = 6;
  struct Swap {
    uint32_t address, width, height;
    bool operator==(const Swap&) const = default;
  };
  struct ShaderLoad {
    xenos::ShaderType type;
    uint32_t guest_address;
    std::vector<uint32_t> words;  // host order
    Shader* shader;
  };
  struct ShaderStorage {
    std::filesystem::path cache_root;
    uint32_t title_id;
    bool blocking;
    bool on_command_thread;
  };
  // What the back end saw; copied out under the lock.
  struct Record {
    std::vector<Draw> draws;
    std::vector<Swap> swaps;
    std::vector<ShaderLoad> shader_loads;
    std::vector<ShaderStorage> shader_storage;
    uint32_t batches = 0;
    uint32_t gamma_256_writes = 0;
    uint32_t gamma_pwl_writes = 0;
    uint32_t cache_clears = 0;
    uint32_t memory_invalidations = 0;
    bool context_set_up = false;
  };

  RecordingCommandProcessor(GraphicsSystem* graphics_system, kernel::KernelState* kernel_state, bool setup_context)
      : CommandProcessor(graphics_system, kernel_state), setup_context_(setup_context) {}
  ~RecordingCommandProcessor() override;

  Record record() const;
  // Waits until `batches` batches have ended; false after a few seconds.
  bool WaitForBatches(uint32_t batches) const;
  void set_draw_result(bool result) { draw_result_.store(result); }

  // The command thread's state, read after the batches that changed it.
  using CommandProcessor::active_pixel_shader;
  using CommandProcessor::active_vertex_shader;
  using CommandProcessor::bin_mask;
  using CommandProcessor::bin_select;
  using CommandProcessor::gamma_ramp_256_entry;
  using CommandProcessor::gamma_ramp_pwl;
  using CommandProcessor::me_bin;
  using CommandProcessor::swap_post_effect_actual;

 protected:
  bool SetupContext() override;
  void ShutdownContext() override {}
  void ClearCaches() override;
  void InvalidateGpuMemory() override;
  void IssueSwap(uint32_t address, uint32_t width, uint32_t height) override;
  void InitializeShaderStorage(const std::filesystem::path& cache_root, uint32_t title_id, bool blocking) override;
  Shader* LoadShader(xenos::ShaderType type, uint32_t guest_address, const uint32_t* host_address,
                     uint32_t dword_count) override;
  bool IssueDraw(xenos::PrimitiveType primitive_type, uint32_t index_count, IndexBufferInfo* index_buffer_info,
                 bool major_mode_explicit) override;
  bool IssueCopy() override { return true; }
  void OnGammaRamp256EntryTableValueWritten() override;
  void OnGammaRampPWLValueWritten() override;
  void OnPrimaryBufferEnd() override;

 private:
  const bool setup_context_;
  std::atomic<bool> draw_result_{true};
  mutable std::mutex mutex_;
  mutable std::condition_variable batch_ended_;
  Record record_;
  std::vector<std::unique_ptr<Shader>> shaders_;
};

class TestPresenter : public ui::Presenter {
 public:
  using Presenter::Presenter;
  uint32_t GetSupportedSurfaceTypes() const override { return 0; }
  bool CaptureGuestOutput(ui::RawImage&) override { return false; }

 protected:
  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(ui::Surface&, uint32_t, uint32_t, bool,
                                                                             bool&) override {
    return SurfacePaintConnectResult::kFailure;
  }
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override {}
  bool RefreshGuestOutputImpl(uint32_t, uint32_t, uint32_t, GuestOutputRefresher, bool&) override { return false; }
  PaintResult PaintAndPresentImpl(bool) override { return PaintResult::kNotPresented; }
};

struct TestGraphicsSystemOptions {
  bool provider_fails = false;
  bool presenter_fails = false;
  bool setup_context = true;
};

class TestGraphicsSystem : public GraphicsSystem {
 public:
  using Options = TestGraphicsSystemOptions;
  TestGraphicsSystem() = default;
  explicit TestGraphicsSystem(Options options) : options_(options) {}
  ~TestGraphicsSystem() override;

  std::string name() const override { return "TestGraphicsSystem"; }
  RecordingCommandProcessor* processor() const { return static_cast<RecordingCommandProcessor*>(command_processor()); }
  int providers_created() const { return providers_created_; }
  int presenters_created() const;

 protected:
  void CreateProvider(bool with_presentation) override;
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override;

 private:
  Options options_;
  int providers_created_ = 0;
};

// One call of the guest's interrupt callback.
struct GuestInterrupt {
  uint32_t source;
  uint32_t data;
  uint8_t cpu;          // the thread's active CPU
  std::string thread;  // its name
};

// Guest memory with the indirect-call table, a kernel state and a dispatcher; no GPU yet.
class GpuRuntimeTest : public ::testing::Test {
 protected:
  // Guest physical memory committed for the tests: rings, buffers and data.
  static constexpr uint32_t kPhysicalCommitted = 0x01000000;
  static constexpr uint32_t kInterruptCallback = 0x825C6ECC;  // a synthetic slot of the call table
  using Interrupt = GuestInterrupt;

  void SetUp() override;
  void TearDown() override;

  // Interrupts the guest callback received so far.
  static std::vector<Interrupt> interrupts();
  static void ClearInterrupts();

  uint8_t* Physical(uint32_t address) { return memory_->TranslatePhysical(address); }
  uint32_t LoadBe(uint32_t physical_address) { return load_be<uint32_t>(Physical(physical_address)); }
  void StoreBe(uint32_t physical_address, uint32_t value) { store_be<uint32_t>(Physical(physical_address), value); }

  std::unique_ptr<memory::Memory> memory_;
  std::unique_ptr<runtime::FunctionTable> function_table_;
  std::unique_ptr<kernel::KernelState> kernel_state_;
  std::unique_ptr<runtime::FunctionDispatcher> dispatcher_;
};

// A set-up guest GPU with its primary ring and read-pointer write-back.
class GpuTest : public GpuRuntimeTest {
 protected:
  static constexpr uint32_t kRingAddress = 0x00100000;  // guest physical
  static constexpr uint32_t kRingSizeLog2 = 12;         // 32 KiB
  static constexpr uint32_t kRingWords = 0x2000;
  static constexpr uint32_t kReadPointerAddress = 0x00000F00;
  static constexpr uint32_t kDataAddress = 0x00200000;  // free for packets' memory

  void SetUp() override;
  void TearDown() override;

  // Writes the stream at the ring's write pointer, stores the new write pointer through the
  // register window and waits until the command thread has executed the batch.
  void Submit(const pm4::Pm4Writer& stream);
  // Writes the stream at the write pointer without publishing it.
  void Place(const pm4::Pm4Writer& stream);
  // Publishes write_index through the register window and waits for the batch.
  void PublishAndWait(uint32_t write_index);
  // Returns once the command thread has passed its write-pointer test at least once more.
  void SyncWithCommandThread();

  void StoreRegisterWindow(uint32_t index, uint32_t value);
  uint32_t LoadRegisterWindow(uint32_t index);

  RecordingCommandProcessor& processor() { return *graphics_->processor(); }
  RegisterFile& registers() { return *graphics_->register_file(); }

  std::unique_ptr<TestGraphicsSystem> graphics_;
  uint32_t write_index_ = 0;
  uint32_t batches_ = 0;
};

// Opens every log category to trace while it lives.
class TraceLogging {
 public:
  TraceLogging();
  ~TraceLogging();
};

// True when some captured line contains text.
bool Logged(const orvix::test::LogCapture& log, std::string_view text);

}  // namespace orvix::graphics::test
