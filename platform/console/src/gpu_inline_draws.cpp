// Draws whose vertices the caller writes in place: room in the data ring from GpuDrawIndexed,
// drawn at GpuCommandPointerRestore.
#include <algorithm>

#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "gpu_probes.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kAnyPhysicalAddress = 0xFFFFFFFF;

// Draws the open inline draw (or drops its scratch area) and closes it.
void FinishInlineDraw(DeviceCall& call) {
  InlineDraw& d = call.host->inline_draw;
  if (!d.open) return;
  d.open = false;
  if (d.scratch) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCommandPointerRestore: {} vertices of {} bytes did not fit the data ring; "
                   "not drawn", d.count, d.bytes);
    GuestPhysicalFree(d.scratch);
    d.scratch = 0;
    return;
  }
  DrawDataSpan(call, d.primitive, d.count, d.stride, d.start, d.span, d.bytes);
}

// Room the caller may write to that is never drawn: a refused or oversized draw.
uint32_t GiveScratch(InlineDraw& d, uint64_t bytes) {
  d.scratch = GuestPhysicalAlloc(uint32_t(std::max<uint64_t>(bytes, kDataAlignment)), kAnyPhysicalAddress, 0, 0);
  d.open = d.scratch != 0;
  return d.scratch;
}

}  // namespace

uint32_t GpuDrawIndexed(uint32_t device, uint32_t primitive, uint32_t vertex_count, uint32_t stride) {
  ProbeDraw(GpuDrawEntry::kIndexed, device, primitive, vertex_count);
  DeviceCall call = OpenDevice(device, "GpuDrawIndexed");
  if (!call) return 0;
  InlineDraw& d = call.host->inline_draw;
  if (d.open) {
    ORVIX_LOG_WARN(LogCategory(), "GpuDrawIndexed: the previous inline draw was not restored; drawn now");
    FinishInlineDraw(call);
  }
  const uint64_t bytes = uint64_t(vertex_count) * stride;
  const uint64_t span = (bytes + kDataAlignment - 1) & ~uint64_t(kDataAlignment - 1);
  d = {};
  d.primitive = primitive;
  d.count = vertex_count;
  d.stride = stride;
  d.bytes = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
  if (!DrawOk(call, "GpuDrawIndexed", primitive, vertex_count, 0) || stride == 0 || stride % 4 != 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuDrawIndexed: {} vertices of {} bytes refused; written to scratch", vertex_count,
                   stride);
    return GiveScratch(d, bytes);
  }
  if (span > call.host->data.size) return GiveScratch(d, bytes);
  uint32_t start = 0;
  if (!TakeData(call, uint32_t(span), &start)) return GiveScratch(d, bytes);
  DataRing& ring = call.host->data;
  // Taken now, so that no other draw is given the room; its fence comes with the draw.
  ring.pending.push_back({kOpenSpanFence, start});
  ring.head = start + uint32_t(span);
  d.start = start;
  d.span = uint32_t(span);
  d.open = true;
  return memory::kFirstPhysicalView + ring.base + start;
}

void GpuCommandPointerRestore(uint32_t device) {
  DeviceCall call = OpenDevice(device, "GpuCommandPointerRestore");
  if (!call) return;
  if (!call.host->inline_draw.open) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCommandPointerRestore: no inline draw is open");
    return;
  }
  FinishInlineDraw(call);
}

}  // namespace orvix::console
