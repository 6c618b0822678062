// Guest memory with the kernel's threads and the Metal plug-in behind the console graphics
// library, its entry points called in the test's process; and the waits for what the GPU has read
// and done.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/base/wait_scale.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"

extern "C" int orvix_gpu_abi_version();
extern "C" orvix::system::IGraphicsSystem* orvix_gpu_create(int abi_version,
                                                            const orvix::system::GpuPluginDescriptor* descriptor);

namespace tarn::render::test {

// Shaders compiled at once and off the disk cache while it lives, so that every draw reaches the
// recording stand-in within the test instead of being passed over; the settings are given back.
class ShadersCompiledAtOnce {
 public:
  ShadersCompiledAtOnce()
      : async_(orvix::graphics::cvars::async_shader_compilation.get()),
        disk_cache_(orvix::graphics::cvars::metal_shader_disk_cache.get()) {
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
  }
  ~ShadersCompiledAtOnce() {
    orvix::graphics::cvars::async_shader_compilation.set(async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(disk_cache_);
  }
  ShadersCompiledAtOnce(const ShadersCompiledAtOnce&) = delete;
  ShadersCompiledAtOnce& operator=(const ShadersCompiledAtOnce&) = delete;

 private:
  bool async_, disk_cache_;
};

// Where stream 0 fetches from: the guest bytes of its constant, their size, and the first vertex of
// the last draw.
struct StreamFetch {
  const uint8_t* bytes;
  uint32_t physical, size, first_vertex;
};

// A vertex and a pixel shader record that export constants.
struct ExportingShaders {
  uint32_t vertex, pixel;
  bool Made() const { return vertex != 0 && pixel != 0; }
};

// A buffer lock waits until the GPU has read every device's ring. Each lock gives up after the
// library's 2 s; a loaded machine may need a few of them, a sanitizer build more.
inline bool WaitForRing() {
  constexpr int kLockAttempts = 10 * orvix::kWaitScale;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const uint32_t buffer = orvix::console::GpuCreateVertexBuffer(0x10, 0, 0, 0);
    const bool locked = buffer != 0 && orvix::console::GpuVertexBufferLock(buffer, 0, 0, 0) != 0;
    if (locked) orvix::console::GpuVertexBufferUnlock(buffer);
    if (buffer != 0) orvix::console::GpuResourceDecRef(buffer);
    if (locked) return true;
    if (buffer == 0) return false;
  }
  return false;
}
// Every submission of the plug-in's command thread (a swap's presentation among them) has completed
// on the GPU, within a bound.
inline bool WaitForGpuIdle(orvix::graphics::GraphicsSystem& graphics) {
  auto* processor = static_cast<orvix::graphics::metal::MetalCommandProcessor*>(graphics.command_processor());
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> idle = done->get_future();
  processor->CallInThread([processor, done] {
    processor->SubmitAndWaitForIdle();
    done->set_value();
  });
  return idle.wait_for(orvix::ScaledWait(std::chrono::seconds(30))) == std::future_status::ready;
}

class MetalPluginTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    DeviceLockStaticInit();
    dispatcher_ = std::make_unique<orvix::runtime::FunctionDispatcher>(&memory());
    const orvix::system::GpuPluginDescriptor descriptor{sizeof(orvix::system::GpuPluginDescriptor), 0, "metal"};
    graphics_.reset(dynamic_cast<orvix::graphics::GraphicsSystem*>(orvix_gpu_create(orvix_gpu_abi_version(), &descriptor)));
    ASSERT_NE(graphics_, nullptr);
    ASSERT_EQ(graphics_->SetupPresentation(nullptr), 0u);
    ASSERT_EQ(graphics_->SetupGuestGpu(dispatcher_.get(), kernel_.get()), 0u);
    orvix::console::GpuUseGraphicsSystem(graphics_.get());
  }
  void TearDown() override {
    orvix::console::GpuUseGraphicsSystem(nullptr);
    if (graphics_) graphics_->Shutdown();
    graphics_.reset();
    dispatcher_.reset();
    GuestKernelTest::TearDown();
  }

  // A shader record whose shader exports a constant: the position of a vertex shader, colour 0 of a
  // pixel shader.
  static uint32_t ShaderRecord(uint32_t type) {
    using namespace orvix::graphics::test;
    MicrocodeBuilder b;
    b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(type == orvix::console::kGpuShaderTypePixel ? 0 : 62),
                      {Const(0), Const(0)})},
           {.opcode = ControlFlowOpcode::kExecEnd});
    return ShaderRecordOf(type, b.Build());
  }
  static uint32_t ShaderRecordOf(uint32_t type, std::vector<uint32_t> words) {
    using namespace orvix::graphics::test;
    CompiledShader s;
    s.type = type;
    s.register_count = 2;
    s.words = std::move(words);
    const std::vector<uint8_t> code = CompiledShaderCode(s);
    const uint32_t at = core::NewLockedZeroed(uint32_t(code.size()));
    std::memcpy(&core::GuestRef<uint8_t>(at), code.data(), code.size());
    const uint32_t shader = type == orvix::console::kGpuShaderTypePixel ? orvix::console::GpuCreateShaderA(at)
                                                                        : orvix::console::GpuCreateShaderB(at);
    const uint32_t record = core::NewLockedZeroed(sizeof(GpuBufferRecord));
    core::GuestRef<GpuBufferRecord>(record).resource = shader;
    return shader != 0 ? record : 0;
  }

  static ExportingShaders MakeExportingShaders() {
    return {ShaderRecord(orvix::console::kGpuShaderTypeVertex), ShaderRecord(orvix::console::kGpuShaderTypePixel)};
  }
  static void BindExportingShaders(uint32_t device, const ExportingShaders& shaders) {
    orvix::console::GpuBindShaderB(device, core::GuestRef<GpuBufferRecord>(shaders.vertex).resource);
    orvix::console::GpuBindShaderA(device, core::GuestRef<GpuBufferRecord>(shaders.pixel).resource);
  }

  // A vertex shader record whose shader reads the constant registers (two or more) and exports
  // position, so that the plug-in hands those registers to each of its draws.
  static uint32_t ReadingShaderRecord(const std::vector<uint32_t>& constants) {
    using namespace orvix::graphics::test;
    constexpr size_t kSlotsPerExec = 6;
    EXPECT_GE(constants.size(), 2u);
    if (constants.size() < 2) return 0;
    // r0 = max of them all, the last max exported.
    std::vector<Slot> slots;
    for (size_t i = 1; i < constants.size(); ++i) {
      const AluDest dest = i + 1 == constants.size() ? Export(62) : RegDest(0);
      const AluSource first = i == 1 ? Const(constants[0]) : Reg(0);
      slots.push_back(VectorAlu(AluVectorOpcode::kMax, dest, {first, Const(constants[i])}));
    }
    MicrocodeBuilder b;
    for (size_t at = 0; at < slots.size(); at += kSlotsPerExec) {
      const size_t end = std::min(slots.size(), at + kSlotsPerExec);
      b.Exec(std::vector<Slot>(slots.begin() + ptrdiff_t(at), slots.begin() + ptrdiff_t(end)),
             {.opcode = end == slots.size() ? ControlFlowOpcode::kExecEnd : ControlFlowOpcode::kExec});
    }
    return ShaderRecordOf(orvix::console::kGpuShaderTypeVertex, b.Build());
  }

  static bool WaitForRing() { return test::WaitForRing(); }
  bool WaitForGpuIdle() { return test::WaitForGpuIdle(*graphics_); }

  // Inline draws and streamed vertices are both fetched through stream 0's constant, the last
  // vertex fetch constant.
  StreamFetch StreamZeroFetch() {
    constexpr uint32_t kStreamZeroFetch = 95;
    constexpr uint32_t kWordsPerVertexFetch = 2;
    const uint32_t word = orvix::graphics::reg::kFetchConstantsBase + kStreamZeroFetch * kWordsPerVertexFetch;
    orvix::graphics::xenos::vn_gpu_vertex_fetch_t fetch{};
    fetch.dword_0.value = graphics_->register_file()->Read(word);
    fetch.dword_1.value = graphics_->register_file()->Read(word + 1);
    const uint32_t physical = uint32_t(fetch.dword_0.address) * 4;
    return {memory().TranslatePhysical(physical), physical, uint32_t(fetch.dword_1.size) * 4,
            graphics_->register_file()->Read(orvix::graphics::reg::VGT_INDX_24::kOffsetRegisterIndex)};
  }

  std::unique_ptr<orvix::runtime::FunctionDispatcher> dispatcher_;
  std::unique_ptr<orvix::graphics::GraphicsSystem> graphics_;
};

}  // namespace tarn::render::test
