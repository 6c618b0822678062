/*
 * Sets up the environment the render tests share: a GPU device created through the console layer,
 * a zeroed device record that points to it, and helpers for guest memory and the command ring.
 * Selected state setters of the device are replaced with functions that all end in Set, which logs
 * each call and keeps the last value of plain states for the getter to read back. Tests reach the
 * log and the values through StateCalls and StateValues. Both outlive a single fixture object, so
 * SetUp clears them before it makes the device.
 */
#include "tests/game/render/render_device_fixture.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/device_lock.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/command_ring.h"

namespace tarn::render::test {
namespace {

// Calls in the order they were made, repeated writes of the same value included, so a test can
// check both order and number.
std::vector<StateCall> g_state_calls;
// Indexed by state offset / 4: state 40 is element 10.
uint32_t g_state_values[orvix::console::kGpuStateCount];

// Sampler states go into the log alone. The value table has one element per state, so writes of
// state 404 for two samplers would overwrite each other there. The index is not checked, so s must
// be one of the device's state offsets.
void Set(uint32_t device, uint32_t s, uint32_t sampler, uint32_t value) {
  g_state_calls.push_back({device, s, sampler, value});
  if (sampler == kNoSampler) g_state_values[s / 4] = value;
}

}  // namespace

// Gives the value last stored by Set, or 0 if none was. An offset past the table also reads as 0.
// Sampler states are not stored by Set, so their values have to be taken from the log.
uint32_t RenderTestStateGet(uint32_t, uint32_t s) { return s / 4 < std::size(g_state_values) ? g_state_values[s / 4] : 0; }
// Registers the function so that TARN_GUEST_ADDRESS can give SetUp an address to put into the
// device's table, which holds guest addresses and not host pointers.
TARN_GUEST_FUNCTION(RenderTestStateGet);
// A setter receives the device and the value but not which state is meant, so each state needs a
// function of its own with the offset written into it.
void RenderTestStateSet40(uint32_t device, uint32_t value) { Set(device, 40, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet40);
void RenderTestStateSet44(uint32_t device, uint32_t value) { Set(device, 44, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet44);
void RenderTestStateSet60(uint32_t device, uint32_t value) { Set(device, 60, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet60);
void RenderTestStateSet312(uint32_t device, uint32_t value) { Set(device, 312, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet312);
void RenderTestStateSet56(uint32_t device, uint32_t value) { Set(device, 56, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet56);
void RenderTestStateSet72(uint32_t device, uint32_t value) { Set(device, 72, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet72);
void RenderTestStateSet76(uint32_t device, uint32_t value) { Set(device, 76, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet76);
void RenderTestStateSet96(uint32_t device, uint32_t value) { Set(device, 96, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet96);
void RenderTestStateSet308(uint32_t device, uint32_t value) { Set(device, 308, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet308);
void RenderTestStateSet328(uint32_t device, uint32_t value) { Set(device, 328, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet328);
void RenderTestStateSet48(uint32_t device, uint32_t value) { Set(device, 48, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet48);
void RenderTestStateSet192(uint32_t device, uint32_t value) { Set(device, 192, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet192);
void RenderTestStateSet80(uint32_t device, uint32_t value) { Set(device, 80, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet80);
void RenderTestStateSet100(uint32_t device, uint32_t value) { Set(device, 100, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet100);
void RenderTestStateSet108(uint32_t device, uint32_t value) { Set(device, 108, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet108);
void RenderTestStateSet212(uint32_t device, uint32_t value) { Set(device, 212, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet212);
void RenderTestStateSet92(uint32_t device, uint32_t value) { Set(device, 92, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet92);
void RenderTestStateSet112(uint32_t device, uint32_t value) { Set(device, 112, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet112);
void RenderTestStateSet324(uint32_t device, uint32_t value) { Set(device, 324, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet324);
void RenderTestStateSet340(uint32_t device, uint32_t value) { Set(device, 340, kNoSampler, value); }
TARN_GUEST_FUNCTION(RenderTestStateSet340);
// Sampler setters take the sampler index between device and value, and they pass it on in place of
// kNoSampler.
void RenderTestSamplerSet404(uint32_t device, uint32_t sampler, uint32_t value) { Set(device, 404, sampler, value); }
TARN_GUEST_FUNCTION(RenderTestSamplerSet404);
void RenderTestSamplerSet408(uint32_t device, uint32_t sampler, uint32_t value) { Set(device, 408, sampler, value); }
TARN_GUEST_FUNCTION(RenderTestSamplerSet408);
void RenderTestSamplerSet412(uint32_t device, uint32_t sampler, uint32_t value) { Set(device, 412, sampler, value); }
TARN_GUEST_FUNCTION(RenderTestSamplerSet412);
void RenderTestSamplerSet424(uint32_t device, uint32_t sampler, uint32_t value) { Set(device, 424, sampler, value); }
TARN_GUEST_FUNCTION(RenderTestSamplerSet424);
void RenderTestSamplerSet388(uint32_t device, uint32_t sampler, uint32_t value) { Set(device, 388, sampler, value); }
TARN_GUEST_FUNCTION(RenderTestSamplerSet388);
void RenderTestSamplerSet392(uint32_t device, uint32_t sampler, uint32_t value) { Set(device, 392, sampler, value); }
TARN_GUEST_FUNCTION(RenderTestSamplerSet392);

// Hands out the log itself and not a copy, so a test can clear it between two steps.
std::vector<StateCall>& RenderDeviceTest::StateCalls() { return g_state_calls; }
// Elements are found by offset / 4, as in Set. A test can also write here to choose what the
// getter returns.
uint32_t* RenderDeviceTest::StateValues() { return g_state_values; }

void RenderDeviceTest::SetUp() {
  GuestKernelTest::SetUp();
  // The base's fatal assertions do not end this function, so the failure has to be asked for
  // before guest memory is used.
  if (HasFatalFailure()) return;
  DeviceLockStaticInit();
  g_state_calls.clear();
  std::memset(g_state_values, 0, sizeof(g_state_values));

  // The device's address is returned through guest memory, so a guest word is needed to receive
  // it; it is read back as big-endian below.
  const uint32_t out = Zeroed(4);
  ASSERT_EQ(orvix::console::GpuCreateDevice(0, 1, 0, 1, 0, out), orvix::console::kGpuOk);
  device_ = At<orvix::be<uint32_t>>(out);
  ASSERT_NE(device_, 0u);
  orvix::console::GpuDevice& d = Device();
  // One getter serves all states, since it is told the offset when called.
  for (auto& getter : d.get_state) getter = TARN_GUEST_ADDRESS(RenderTestStateGet);
  // The table has one entry per 4-byte offset, so state 40 is entry 10. Entries not assigned here
  // keep what GpuCreateDevice left in them, and writes through those are not logged. Covering
  // another state takes a setter, its registration and a line here.
  d.set_state[40 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet40);
  d.set_state[44 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet44);
  d.set_state[60 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet60);
  d.set_state[312 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet312);
  // States 388 and 392 are sampler states: their entries need the setters with three parameters,
  // or the sampler index would be taken for the value.
  d.set_state[388 / 4] = TARN_GUEST_ADDRESS(RenderTestSamplerSet388);
  d.set_state[392 / 4] = TARN_GUEST_ADDRESS(RenderTestSamplerSet392);
  d.set_state[56 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet56);
  d.set_state[72 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet72);
  d.set_state[76 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet76);
  d.set_state[96 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet96);
  d.set_state[308 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet308);
  d.set_state[328 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet328);
  d.set_state[48 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet48);
  d.set_state[192 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet192);
  d.set_state[80 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet80);
  d.set_state[100 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet100);
  d.set_state[108 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet108);
  d.set_state[212 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet212);
  d.set_state[92 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet92);
  d.set_state[112 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet112);
  d.set_state[324 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet324);
  d.set_state[340 / 4] = TARN_GUEST_ADDRESS(RenderTestStateSet340);
  // Offset 404 is entry 101. This and the three entries after it again take the sampler form.
  d.set_state[404 / 4] = TARN_GUEST_ADDRESS(RenderTestSamplerSet404);
  d.set_state[408 / 4] = TARN_GUEST_ADDRESS(RenderTestSamplerSet408);
  d.set_state[412 / 4] = TARN_GUEST_ADDRESS(RenderTestSamplerSet412);
  d.set_state[424 / 4] = TARN_GUEST_ADDRESS(RenderTestSamplerSet424);

  // The record is allocated and given its device before its address is published, so code that
  // goes through the global never finds a record without a device.
  record_ = Zeroed(sizeof(DeviceRecord));
  Record().device = device_;
  *g_device_record_pointer = record_;
}

uint32_t RenderDeviceTest::Zeroed(uint32_t size) {
  // The block's contents are not relied on to be zero, hence the memset. A failed allocation is
  // reported without ending the test and 0 is returned, so the memset is skipped for it.
  const uint32_t block = core::NewLocked(size);
  EXPECT_NE(block, 0u);
  if (block != 0) std::memset(&At<uint8_t>(block), 0, size);
  return block;
}

// Needs the device from SetUp. The same size is passed for both size arguments. A failed assertion
// returns only from this helper, so a caller that depends on the ring has to check HasFatalFailure
// itself.
void RenderDeviceTest::ConfigureRing(uint32_t bytes) {
  namespace console = orvix::console;
  const uint32_t parameters = Zeroed(sizeof(console::CommandRingParameters));
  ASSERT_EQ(orvix::test::ConfigureCommandRing(memory(), device_, parameters, bytes, bytes), console::kGpuOk);
}

}  // namespace tarn::render::test
