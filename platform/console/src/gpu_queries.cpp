// Occlusion queries: sample-count records the GPU fills between a begin and an end, and a fence
// word it writes once the end has passed.
#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pm4.h"
#include "orvix/graphics/registers.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

namespace xenos = graphics::xenos;
namespace reg = graphics::reg;

constexpr uint32_t kSampleCountWord = 0;
constexpr uint32_t kEndMarkerWord = 2;
constexpr uint32_t kEndMarker = 0xFFFFFEED;
constexpr uint32_t kZPassDoneEvent = 21;

constexpr uint32_t kQueryMagic = 0x47505551;  // "GPUQ"
// A begin is taken in any phase, an end only in kBegun, and results are given only in kEnded.
enum Phase : uint32_t { kIdle = 0, kBegun = 1, kEnded = 2 };

// The query at query, or null (logged).
GpuQuery* LiveQuery(ConsoleState* state, uint32_t query, const char* routine) {
  // BlockSize is 0 unless a live block starts exactly here, so the record is read only when a
  // whole GpuQuery fits in allocated memory. A null state also ends up in the refusal below.
  const bool block = state && query >= memory::kFirstPhysicalView &&
                     state->graphics().physical().BlockSize(query & memory::kPhysicalMask) >= sizeof(GpuQuery);
  GpuQuery* q = block ? state->memory().At<GpuQuery>(query) : nullptr;
  // The record is guest memory: its tile count is checked before any loop runs over it.
  if (!q || q->magic != kQueryMagic || q->count == 0u || q->count > kGpuQueryMaxTiles) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is not a query", routine, query);
    return nullptr;
  }
  return q;
}

uint32_t Physical(uint32_t address) { return address & memory::kPhysicalMask; }

// A physical address, as the GPU's packets take it. Records lie back to back, one per tile: tile 2
// starts two record sizes after the first.
uint32_t RecordAddress(uint32_t query, uint32_t tile) {
  return Physical(query) + offsetof(GpuQuery, records) + tile * sizeof(GpuQuerySampleRecord);
}

bool PutZPassDone(CommandRing& ring, uint32_t record) {
  xenos::EventInitiatorWord event{0};
  event.event_type = kZPassDoneEvent;
  const uint32_t data[] = {event.value};
  // The register goes first: the event makes the GPU write its counts to the address the register
  // holds at that moment.
  return PutRegister(ring, reg::RB_SAMPLE_COUNT_ADDR, record) &&
         PutPacket(ring, Type3Header(xenos::PM4_EVENT_WRITE_ZPD, 1), data);
}

bool PutEnd(CommandRing& ring, uint32_t query, const GpuQuery& q, uint32_t fence) {
  for (uint32_t tile = 0; tile < q.count; ++tile) {
    // The marker goes into word 2 of the record, 8 bytes in, and is queued before the event that
    // ends the tile's count.
    xenos::MemoryAddressWord marker{RecordAddress(query, tile) + kEndMarkerWord * 4};
    marker.endian = xenos::Endian::k8in32;
    const uint32_t data[] = {marker.value, kEndMarker};
    if (!PutPacket(ring, Type3Header(xenos::PM4_MEM_WRITE, 2), data) ||
        !PutZPassDone(ring, RecordAddress(query, tile))) {
      return false;
    }
  }
  // Last on purpose: the GPU takes the packets in order, so once arrived holds this fence it has
  // passed the end events of all tiles.
  return PutFence(ring, Physical(query) + uint32_t(offsetof(GpuQuery, arrived)), fence);
}

}  // namespace

uint32_t GpuCreateQuery(uint32_t device, uint32_t kind, uint32_t count) {
  DeviceCall call = OpenDevice(device, "GpuCreateQuery");
  if (!call) return 0;
  if (kind != kGpuQueryOcclusion || count == 0 || count > kGpuQueryMaxTiles) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateQuery: kind {} over {} tiles refused", kind, count);
    return 0;
  }
  PhysicalAllocator& physical_memory = call.state->graphics().physical();
  // The highest address 0xFFFFFFFF sets no limit of its own. The block comes back zeroed, which is
  // why the phase (kIdle), the fence and arrived are not set below.
  const uint32_t physical = physical_memory.Allocate(sizeof(GpuQuery), 0xFFFFFFFF, PhysicalAllocator::kPage);
  if (physical == 0) return 0;
  const uint32_t query = memory::kFirstPhysicalView + physical;
  GpuQuery& q = *call.state->memory().At<GpuQuery>(query);
  q.magic = kQueryMagic;
  q.kind = kind;
  q.count = count;
  q.device = device;
  return query;
}

uint32_t GpuQueryIssue(uint32_t query, uint32_t flags) {
  ConsoleState* state = ConsoleState::Get();
  // Checked before the device is opened, because the device's address is read from the record
  // itself.
  GpuQuery* q = LiveQuery(state, query, "GpuQueryIssue");
  if (!q) return kGpuInvalidCall;
  DeviceCall call = OpenDevice(q->device, "GpuQueryIssue");
  if (!call || !call.host->ring || (flags != kGpuQueryBegin && flags != kGpuQueryEnd) ||
      (flags == kGpuQueryEnd && q->phase != kBegun)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuQueryIssue: {} of {:#010x} refused", flags, query);
    return kGpuInvalidCall;
  }
  CommandRing& ring = *call.host->ring;
  if (flags == kGpuQueryBegin) {
    for (uint32_t tile = 0; tile < q->count; ++tile) {
      if (!PutZPassDone(ring, RecordAddress(query, tile))) return kGpuInvalidCall;
    }
    // Set once every tile's packet is in the ring. Nothing is published here: the packets go out
    // with the next Publish, at the latest that of the query's end.
    q->phase = kBegun;
    return kGpuOk;
  }
  // Each end gets a number of its own, and the record takes it only when all packets fitted. The
  // first end sends 1, and the query is ready when arrived reads 1.
  const uint32_t fence = q->fence + 1;
  if (!PutEnd(ring, query, *q, fence)) return kGpuInvalidCall;
  q->fence = fence;
  q->phase = kEnded;
  ring.Publish();
  return kGpuOk;
}

uint32_t GpuQueryGetData(uint32_t query, uint32_t out, uint32_t size, uint32_t flags) {
  ConsoleState* state = ConsoleState::Get();
  GpuQuery* q = LiveQuery(state, query, "GpuQueryGetData");
  if (!q) return kGpuInvalidCall;
  const LibraryHold hold = LockLibrary(state->graphics(), "GpuQueryGetData");
  if (!hold) return kGpuInvalidCall;
  // Size 0 only asks whether the result is there; otherwise the caller's range must hold at least
  // one word and be writable.
  const bool out_ok = size == 0 || (size >= sizeof(uint32_t) &&
                                    GuestRangeOk(state->memory(), out, size, memory::kProtectReadWrite));
  if (q->phase == kIdle || !out_ok) {
    ORVIX_LOG_WARN(LogCategory(), "GpuQueryGetData: {} bytes at {:#010x} of {:#010x} refused", size, out, query);
    return kGpuInvalidCall;
  }
  const uint32_t arrived = load_shared_be(q->arrived);
  // The phase is needed besides the fence: after a new begin, arrived still equals the fence of
  // the previous end. While a second end is under way the fence is 2 and arrived 1, so the old
  // counts are not returned.
  if (q->phase != kEnded || arrived != q->fence) {
    DeviceHost* host = state->graphics().Find(q->device);
    // Sends what the ring still holds back, so that a caller polling with the flush flag is not
    // waiting for packets the GPU was never shown.
    if ((flags & kGpuQueryFlush) && host && host->ring) host->ring->Publish();
    return kGpuQueryNotReady;
  }
  // The GPU stores its counts in its own (little-endian) order.
  uint32_t samples = 0;
  // The result is the sum over the tiles: 100 samples in one and 50 in the other give 150.
  for (uint32_t tile = 0; tile < q->count; ++tile) {
    samples += byte_swap(uint32_t(q->records[tile].words[kSampleCountWord]));
  }
  // One big-endian word is written, however large size is.
  if (size != 0) *state->memory().At<be<uint32_t>>(out) = samples;
  return kGpuOk;
}

void GpuQueryRelease(uint32_t query) {
  ConsoleState* state = ConsoleState::Get();
  GpuQuery* q = LiveQuery(state, query, "GpuQueryRelease");
  if (!q) return;
  {
    DeviceCall call = OpenDevice(q->device, "GpuQueryRelease");
    // The GPU may still write the records and the fence: the memory goes back once it has read all.
    if (call && call.host->ring && q->phase != kIdle && !call.host->ring->WaitUntilRead()) return;
    // Cleared under the library's lock, so that a call arriving between the end of this scope and
    // the Free finds no query.
    q->magic = 0;
  }
  state->graphics().physical().Free(Physical(query));
}

}  // namespace orvix::console
