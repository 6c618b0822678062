/*
 * Keeps a square table of portal-to-portal route records in guest memory, as an array of row
 * addresses with one heap block per row. A rebuild numbers the portals, drops the old rows, seeds
 * new ones and lets a path search run from each portal. The lookup uses those numbers as row and
 * column, so they mean something only together with the table of the same rebuild. A row address
 * of 0 marks a row that got no block, and the lookup, the free and the search pass all skip it.
 */
#include "game/sound/ambient/sound_route_table.h"

#include <bit>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_search.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kRecordBytes = sizeof(SoundWorkRecord);

uint32_t PortalAt(const SoundProcEngine& e, uint32_t i) { return GuestRef<be<uint32_t>>(e.portals.data + 4 * i); }

// A block of the count word and n zeroed records; the first record's address, or 0.
uint32_t NewRow(uint32_t n) {
  // The returned address lies 4 bytes into the block, so the row's count sits at row - 4, and that
  // is also the address to free. Three records of 72 bytes take a block of 4 + 216 = 220 bytes.
  const uint32_t block = SoundHeapAlloc(4 + kRecordBytes * n);
  if (block == 0) return 0;
  orvix::console::GuestMemset(block, 0, 4 + kRecordBytes * n);
  GuestRef<be<uint32_t>>(block) = n;
  return block + 4;
}

}  // namespace

uint32_t SoundRouteTableEntry(uint32_t engine, uint32_t from, uint32_t to) {
  const SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  const uint32_t i = GuestRef<SoundPortal>(from).route_index, j = GuestRef<SoundPortal>(to).route_index;
  if (e.route_table == 0 || i >= e.route_table_count) return 0;
  const uint32_t row = GuestRef<be<uint32_t>>(e.route_table + 4 * i);
  // The null test must come first, since the count is read from just below the row. In a table of
  // three portals, from 1 to 2 gives the second row plus 144 bytes.
  if (row == 0 || j >= uint32_t(GuestRef<be<uint32_t>>(row - 4))) return 0;
  return row + j * kRecordBytes;
}

void SoundRouteTableFree(uint32_t engine) {
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  const uint32_t rows = e.route_table;
  for (uint32_t i = 0; rows != 0 && i < e.route_table_count; ++i) {
    const uint32_t row = GuestRef<be<uint32_t>>(rows + 4 * i);
    if (row == 0) continue;
    const uint32_t n = GuestRef<be<uint32_t>>(row - 4);
    // The unsigned counter runs from n down to 1 and indexes k - 1, so it ends at 0 without
    // wrapping. The length comes from the row's own count word.
    for (uint32_t k = n; k > 0; --k) SoundWorkRecordDestroy(row + (k - 1) * kRecordBytes);
    SoundHeapFree(row - 4);
  }
  SoundHeapFree(rows);
  e.route_table = 0;
  e.route_table_count = 0;
}

void SoundRouteTableRebuild(uint32_t engine) {
  const SoundProcInnerScope inner(engine);
  SoundProcEngine& e = GuestRef<SoundProcEngine>(engine);
  const uint32_t n = e.portals.data == 0 ? 0 : uint32_t(e.portals.count);
  // The numbers are set even when the table then stays empty; the lookup returns 0 in that case
  // because route_table is 0.
  for (uint32_t i = 0; i < n; ++i) GuestRef<SoundPortal>(PortalAt(e, i)).route_index = i;
  SoundRouteTableFree(engine);
  if (n == 0) return;
  if (n > kSoundRouteTableMaxPortals) {
    ORVIX_LOG_WARN(orvix::log::core(), "processing engine {:08X}: {} portals; no route table", engine, n);
    return;
  }
  const uint32_t rows = SoundHeapAlloc(4 * n);
  if (rows == 0) return;
  e.route_table = rows;
  e.route_table_count = n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t row = NewRow(n);
    // The row array is not cleared after allocation, so a failed row's 0 has to be stored here
    // too.
    GuestRef<be<uint32_t>>(rows + 4 * i) = row;
    if (row == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "processing engine {:08X}: no block for route row {}", engine, i);
      continue;
    }
    for (uint32_t j = 0; j < n; ++j) {
      SoundWorkRecord& r = GuestRef<SoundWorkRecord>(row + j * kRecordBytes);
      // Costs are floats kept as their bits in integer words, hence the casts.
      r.word0 = std::bit_cast<uint32_t>(i == j ? kPathZero : kSoundUnreached);
      r.word4 = std::bit_cast<uint32_t>(kPathZero);
      r.word68 = std::bit_cast<uint32_t>(kPathZero);
    }
  }
  bridge::GuestStackFrame frame;
  const auto search = frame.Local<PathSearch>();
  // A separate pass, so that the rows are all seeded before the first search runs. One search
  // object serves all the portals, and its two lists are freed after the last run.
  for (uint32_t i = 0; i < n; ++i) {
    if (GuestRef<be<uint32_t>>(rows + 4 * i) != 0) PathSearchRun(search.address(), PortalAt(e, i), engine);
  }
  SoundListFreeAll(search.address() + uint32_t(offsetof(PathSearch, open)));
  SoundListFreeAll(search.address() + uint32_t(offsetof(PathSearch, closed)));
}

}  // namespace tarn::sound
