// Guest memory with the kernel's threads and the program's registered routines, a live graphics
// device behind a zeroed device record (DeviceRecordPointer), and state tables of the test's own
// in the device: their getter answers from StateValues, and the setters of states 40, 44, 48, 56,
// 60, 72, 76, 80, 92, 96, 100, 108, 112, 192, 212, 308, 312, 324 and 328 and of sampler states 388, 392, 404,
// 408, 412 and 424 record each call (the other states have no setter).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/render/device_record.h"
#include "orvix/console/graphics.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::render::test {

struct StateCall {
  uint32_t device, state, sampler, value;
  bool operator==(const StateCall&) const = default;
};
inline constexpr uint32_t kNoSampler = 0xFFFFFFFF;

class RenderDeviceTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override;

  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  DeviceRecord& Record() { return At<DeviceRecord>(record_); }
  orvix::console::GpuDevice& Device() { return At<orvix::console::GpuDevice>(device_); }
  // Zeroed game-heap bytes.
  uint32_t Zeroed(uint32_t size);
  // Gives the device its command ring and data ring, bytes each (a GPU must be installed).
  void ConfigureRing(uint32_t bytes = 0x10000);

  static std::vector<StateCall>& StateCalls();
  static uint32_t* StateValues();  // by state offset / 4

  uint32_t device_ = 0;
  uint32_t record_ = 0;
};

}  // namespace tarn::render::test
