#include "tests/game/render/render_device_fixture.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/device_lock.h"
#include "orvix/ppc/conventions.h"

namespace tarn::render::test {
namespace {

std::vector<StateCall> g_state_calls;
uint32_t g_state_values[orvix::console::kGpuStateCount];

void Set(uint32_t device, uint32_t s, uint32_t sampler, uint32_t value) {
  g_state_calls.push_back({device, s, sampler, value});
  if (sampler == kNoSampler) g_state_values[s / 4] = value;
}

}  // namespace

uint32_t RenderTestStateGet(uint32_t, uint32_t s) { return s / 4 < std::size(g_state_values) ? g_state_values[s / 4] : 0; }
TARN_GUEST_FUNCTION(RenderTestStateGet);
void RenderTestStateSet40(uint32_t device, uint32_t value) { Set(device, 40, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet40);
void RenderTestStateSet44(uint32_t device, uint32_t value) { Set(device, 44, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet44);
void RenderTestStateSet60(uint32_t device, uint32_t value) { Set(device, 60, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet60);
void RenderTestStateSet312(uint32_t device, uint32_t value) { Set(device, 312, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet312);
void RenderTestSamplerSet388(uint32_t device, uint32_t sampler, uint32_t value) { Set(device, 388, sampler, value); }
TARN_GUEST_FUNCTION(RenderTestSamplerSet388);
void RenderTestSamplerSet392(uint32_t device, uint32_t sampler, uint32_t value) { Set(device, 392, sampler, value); }
TARN_GUEST_FUNCTION(RenderTestSamplerSet392);

std::vector<StateCall>& RenderDeviceTest::StateCalls() { return g_state_calls; }
uint32_t* RenderDeviceTest::StateValues() { return g_state_values; }

void RenderDeviceTest::SetUp() {
  GuestKernelTest::SetUp();
  if (HasFatalFailure()) return;
  DeviceLockStaticInit();
  g_state_calls.clear();
  std::memset(g_state_values, 0, sizeof(g_state_values));

  const uint32_t out = Zeroed(4);
  ASSERT_EQ(orvix::console::GpuCreateDevice(0, 1, 0, 1, 0, out), orvix::console::kGpuOk);
  device_ = At<orvix::be<uint32_t>>(out);
  ASSERT_NE(device_, 0u);
  orvix::console::GpuDevice& d = Device();
  for (auto& getter : d.get_state) getter = TARN_GUEST_ADDRESS(RenderTestStateGet);
  d.set_state[40 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet40);
  d.set_state[44 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet44);
  d.set_state[60 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet60);
  d.set_state[312 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet312);
  d.set_state[388 / 4] = TARN_GUEST_ADDRESS(RenderTestSamplerSet388);
  d.set_state[392 / 4] = TARN_GUEST_ADDRESS(RenderTestSamplerSet392);

  record_ = Zeroed(sizeof(DeviceRecord));
  Record().device = device_;
  *g_device_record_pointer = record_;
}

uint32_t RenderDeviceTest::Zeroed(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  EXPECT_NE(block, 0u);
  if (block != 0) std::memset(&At<uint8_t>(block), 0, size);
  return block;
}

}  // namespace tarn::render::test
