// Draws whose vertices (and indices) the caller writes in place: room in the data ring from
// GpuDrawIndexed and GpuDrawIndexedAlt, drawn at GpuCommandPointerRestore.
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
  if (d.index_count != 0) {
    DrawIndexedDataSpan(call, d.primitive, d.index_count, d.stride, d.start, d.index_span, d.span, d.bytes);
    return;
  }
  DrawDataSpan(call, d.primitive, d.count, d.stride, d.start, d.span, d.bytes);
}

uint64_t Aligned(uint64_t bytes) { return (bytes + kDataAlignment - 1) & ~uint64_t(kDataAlignment - 1); }

// Ends a draw still open from before this one (drawn, as the restore would).
void CloseOpenDraw(DeviceCall& call, const char* routine) {
  if (!call.host->inline_draw.open) return;
  ORVIX_LOG_WARN(LogCategory(), "{}: the previous inline draw was not restored; drawn now", routine);
  FinishInlineDraw(call);
}

// Room the caller may write to that is never drawn: a refused or oversized draw. 0 (logged) for
// more than the library's physical memory holds.
uint32_t GiveScratch(InlineDraw& d, uint64_t bytes, const char* routine) {
  constexpr uint64_t kLargestScratch = memory::kPhysicalSize - PhysicalAllocator::kFirst;
  if (bytes > kLargestScratch) {
    ORVIX_LOG_ERROR(LogCategory(), "{}: {:#x} bytes are more than physical memory holds; refused", routine, bytes);
    return 0;
  }
  d.scratch = GuestPhysicalAlloc(uint32_t(std::max<uint64_t>(bytes, kDataAlignment)), kAnyPhysicalAddress, 0, 0);
  d.open = d.scratch != 0;
  return d.scratch;
}

}  // namespace

uint32_t GpuDrawIndexed(uint32_t device, uint32_t primitive, uint32_t vertex_count, uint32_t stride) {
  ProbeDraw(GpuDrawEntry::kIndexed, device, primitive, vertex_count);
  DeviceCall call = OpenOwnedDevice(device, "GpuDrawIndexed");
  if (!call) return 0;
  CloseOpenDraw(call, "GpuDrawIndexed");
  InlineDraw& d = call.host->inline_draw;
  const uint64_t bytes = uint64_t(vertex_count) * stride;
  const uint64_t span = Aligned(bytes);
  d = {};
  d.primitive = primitive;
  d.count = vertex_count;
  d.stride = stride;
  d.bytes = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
  if (!DrawOk(call, "GpuDrawIndexed", primitive, vertex_count, 0) || stride == 0 || stride % 4 != 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuDrawIndexed: {} vertices of {} bytes refused; written to scratch", vertex_count,
                   stride);
    return GiveScratch(d, bytes, "GpuDrawIndexed");
  }
  if (span > call.host->data.size) return GiveScratch(d, bytes, "GpuDrawIndexed");
  uint32_t start = 0;
  if (!TakeData(call, uint32_t(span), &start)) return GiveScratch(d, bytes, "GpuDrawIndexed");
  DataRing& ring = call.host->data;
  // Taken now, so that no other draw is given the room; its fence comes with the draw.
  ring.pending.push_back({kOpenSpanFence, start});
  ring.head = start + uint32_t(span);
  d.start = start;
  d.span = uint32_t(span);
  d.open = true;
  return memory::kFirstPhysicalView + ring.base + start;
}

uint32_t GpuDrawIndexedAlt(uint32_t device, uint32_t primitive, uint32_t, uint32_t vertex_count, uint32_t index_count,
                           uint32_t, uint32_t stride, uint32_t indices_out, uint32_t vertices_out) {
  constexpr uint32_t kIndexBytes = 2;
  ProbeDraw(GpuDrawEntry::kIndexed, device, primitive, vertex_count);
  DeviceCall call = OpenOwnedDevice(device, "GpuDrawIndexedAlt");
  if (!call) return kGpuInvalidCall;
  memory::Memory& memory = call.state->memory();
  if (!GuestRangeOk(memory, indices_out, 4, memory::kProtectReadWrite) ||
      !GuestRangeOk(memory, vertices_out, 4, memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuDrawIndexedAlt: the address words {:#010x}, {:#010x} are outside memory",
                   indices_out, vertices_out);
    return kGpuInvalidCall;
  }
  CloseOpenDraw(call, "GpuDrawIndexedAlt");
  InlineDraw& d = call.host->inline_draw;
  const uint64_t index_span = Aligned(uint64_t(index_count) * kIndexBytes);
  const uint64_t bytes = uint64_t(vertex_count) * stride;
  const uint64_t span = index_span + Aligned(bytes);
  d = {};
  d.primitive = primitive;
  d.count = vertex_count;
  d.index_count = index_count;
  d.stride = stride;
  d.bytes = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
  auto give = [&](uint32_t at) {
    *memory.At<be<uint32_t>>(indices_out) = at;
    *memory.At<be<uint32_t>>(vertices_out) = at != 0 ? at + uint32_t(index_span) : 0;
  };
  // Indices beyond the vertices, or past what one draw takes, are refused like a bad count.
  const bool indices_ok = index_count != 0 && index_count <= kMaxDrawVertices && vertex_count != 0;
  // Room that is never drawn; none for a size no memory holds (the caller is told). The vertices'
  // part is never empty, so that their address is inside the room even for no vertex bytes.
  auto scratch = [&] {
    const uint32_t at = GiveScratch(d, index_span + std::max<uint64_t>(Aligned(bytes), kDataAlignment),
                                    "GpuDrawIndexedAlt");
    give(at);
    return at != 0 ? kGpuOk : kGpuInvalidCall;
  };
  if (!indices_ok || !DrawOk(call, "GpuDrawIndexedAlt", primitive, vertex_count, 0) || stride == 0 ||
      stride % 4 != 0 || span > call.host->data.size) {
    ORVIX_LOG_WARN(LogCategory(), "GpuDrawIndexedAlt: {} indices over {} vertices of {} bytes refused; written to "
                   "scratch", index_count, vertex_count, stride);
    return scratch();
  }
  uint32_t start = 0;
  if (!TakeData(call, uint32_t(span), &start)) return scratch();
  DataRing& ring = call.host->data;
  ring.pending.push_back({kOpenSpanFence, start});
  ring.head = start + uint32_t(span);
  d.start = start;
  d.span = uint32_t(span);
  d.index_span = uint32_t(index_span);
  d.open = true;
  give(memory::kFirstPhysicalView + ring.base + start);
  return kGpuOk;
}

void GpuCommandPointerRestore(uint32_t device) {
  DeviceCall call = OpenOwnedDevice(device, "GpuCommandPointerRestore");
  if (!call) return;
  if (!call.host->inline_draw.open) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCommandPointerRestore: no inline draw is open");
    return;
  }
  FinishInlineDraw(call);
}

}  // namespace orvix::console
