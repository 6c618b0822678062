// The console graphics library driving the Metal plug-in: the plug-in started on a guest of its
// own, then the library's device and command ring taking the GPU over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/system/gpu_plugin.h"
#include "tests/support/command_ring.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"

extern "C" int orvix_gpu_abi_version();
extern "C" orvix::system::IGraphicsSystem* orvix_gpu_create(int abi_version,
                                                            const orvix::system::GpuPluginDescriptor* descriptor);

namespace orvix::graphics::metal::test {

class LibraryOnMetal {
 public:
  static constexpr uint32_t kScratchBytes = 0x1000;
  static constexpr uint32_t kRingParameters = 0x100;  // offsets into the scratch block
  static constexpr uint32_t kRingBytes = 0x10000;

  // Starts the plug-in on a guest; false when it cannot.
  bool StartPlugin() {
    if (!gpu.CreateGuest()) return false;
    const system::GpuPluginDescriptor descriptor{sizeof(system::GpuPluginDescriptor), 0, "metal"};
    auto* graphics = dynamic_cast<GraphicsSystem*>(orvix_gpu_create(orvix_gpu_abi_version(), &descriptor));
    return graphics != nullptr && gpu.Start(std::unique_ptr<GraphicsSystem>(graphics));
  }

  // After played_words of the plug-in's own ring, a no-op to the ring's end, so that the GPU's
  // write pointer is 0 when the library's ring takes over (the command thread would otherwise read
  // the new ring up to the old pointer); then the library's device with its ring. The device, or 0.
  uint32_t TakeOver(uint32_t played_words) {
    if (played_words + 1 >= frame::kRingWords) return 0;
    pm4::Pm4Writer to_end;
    to_end.Type3(xenos::PM4_NOP, std::vector<uint32_t>(frame::kRingWords - played_words - 1));
    if (!gpu.Play(to_end)) return 0;
    memory::Memory& memory = gpu.memory();
    console::GpuUseGraphicsSystem(&gpu.graphics());
    scratch = console::GuestPhysicalAlloc(kScratchBytes, 0xFFFFFFFF, 0, 0);
    if (scratch == 0 || console::GpuCreateDevice(0, 1, 0, 1, 0, scratch) != console::kGpuOk) return 0;
    const uint32_t device = load_be<uint32_t>(memory.TranslateVirtual(scratch));
    const uint32_t ring = scratch + kRingParameters;
    return orvix::test::ConfigureCommandRing(memory, device, ring, kRingBytes, kRingBytes) == console::kGpuOk ? device : 0;
  }

  // A lock waits until the GPU has read the library's ring; then the command thread's work ends.
  bool WaitForRing() {
    const uint32_t buffer = console::GpuCreateVertexBuffer(0x10, 0, 0, 0);
    const bool locked = buffer != 0 && console::GpuVertexBufferLock(buffer, 0, 0, 0) != 0;
    if (locked) console::GpuVertexBufferUnlock(buffer);
    if (buffer != 0) console::GpuResourceDecRef(buffer);
    return locked && gpu.WaitForGpuIdle();
  }

  void Stop() {
    console::GpuUseGraphicsSystem(nullptr);
    gpu.Stop();
  }

  frame::PluginGpu gpu;
  uint32_t scratch = 0;  // kScratchBytes of physical memory; the test may use it from 0x200 on
};

}  // namespace orvix::graphics::metal::test
