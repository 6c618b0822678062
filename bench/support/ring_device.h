// What the draw benches draw with: a console device whose command ring a stand-in GPU empties at
// once, and its device record as the render code's current one.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "orvix/console/graphics.h"
#include "support/ring_draws.h"
#include "tests/support/guest_program.h"
#include "tests/support/instant_gpu.h"

namespace tarn::bench {

struct RingDevice {
  static constexpr uint32_t kRingBytes = 0x40000;
  static constexpr uint32_t kRingWords = kRingBytes / 4;

  const char* name;
  tarn::test::GuestProgram program;
  orvix::test::InstantGpu gpu{program.memory()};
  uint32_t device = 0, record = 0;
  RingWords ring;  // the primary ring, as the library writes it
  uint32_t data_block = 0;  // the block the library copies user vertex data into, kRingBytes of it

  explicit RingDevice(const char* bench_name) : name(bench_name), program(bench_name) {
    namespace console = orvix::console;
    using core::GuestRef;
    render::DeviceLockStaticInit();
    const uint32_t out = core::NewLockedZeroed(4);
    if (out == 0 || console::GpuCreateDevice(0, 1, 0, 1, 0, out) != console::kGpuOk) Fail("no device");
    device = GuestRef<orvix::be<uint32_t>>(out);
    const uint32_t parameters = core::NewLockedZeroed(sizeof(console::CommandRingParameters));
    if (parameters == 0) Fail("no ring parameters");
    auto& p = GuestRef<console::CommandRingParameters>(parameters);
    p.primary_size = kRingBytes;
    p.primary = console::GuestPhysicalAlloc(kRingBytes, 0xFFFFFFFF, 0, 0x404);
    p.secondary_size = kRingBytes;
    p.secondary = console::GuestPhysicalAlloc(kRingBytes, 0xFFFFFFFF, 0, 0x20000404);
    if (console::GpuConfigureCommandRing(device, parameters) != console::kGpuOk) Fail("no ring");
    ring = {p.primary, kRingWords};
    data_block = p.secondary;
    record = core::NewLockedZeroed(sizeof(render::DeviceRecord));
    if (record == 0) Fail("no device record");
    GuestRef<render::DeviceRecord>(record).device = device;
    *render::g_device_record_pointer = record;
  }

  // The ring words written since the ring's write index was before.
  uint32_t RingWordsSince(uint32_t before) const {
    return (orvix::console::GpuRingWriteIndex(device) + kRingWords - before) % kRingWords;
  }

  // A set-up that cannot be made leaves nothing worth timing.
  [[noreturn]] void Fail(const char* what) const {
    std::fprintf(stderr, "%s: %s\n", name, what);
    std::abort();
  }
};

}  // namespace tarn::bench
