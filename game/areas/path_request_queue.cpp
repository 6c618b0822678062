/*
 * Creates, marks, edits and frees the heap block that holds waiting path requests and area
 * refreshes. Both lists are packed from slot 0 with their counts beside them, and removal closes
 * the gaps in order. A record's queued byte mirrors its place in the refresh list, so adding and
 * dropping must change the two together. The block is reached through a global word, where 0 means
 * there is no queue.
 */
#include "game/areas/path_request_queue.h"

#include "game/areas/area_record_loader.h"

#include <algorithm>

#include "game/areas/area_agent.h"
#include "game/areas/area_gc.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"

namespace tarn::areas {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_path_request_queue{"areas.path_request_queue"};

namespace {

PathRequestQueue* Queue() { return core::GuestRecordOrNull<PathRequestQueue>(*g_path_request_queue); }

// Removes the entries for which drop holds from the first count of entries, keeping the order of
// the others, and clears the slots freed so that none still names what was dropped; the count left.
template <typename Entry, typename Drop>
uint32_t RemoveEntries(Entry* entries, uint32_t count, Drop drop) {
  // remove_if leaves unspecified values behind the new end, hence the fill. Dropping A from A, B,
  // A, C gives B, C and two cleared slots, and returns 2.
  Entry* end = std::remove_if(entries, entries + count, drop);
  std::fill(end, entries + count, Entry{});
  return uint32_t(end - entries);
}

}  // namespace

void PathRequestQueueCreate() {
  const uint32_t queue = core::NewLockedZeroed(sizeof(PathRequestQueue));
  if (queue == 0) ORVIX_LOG_ERROR(core::CoreLog(), "PathRequestQueueCreate: no room for the path request queue");
  *g_path_request_queue = queue;
}

void PathRequestQueueRelease() {
  if (const uint32_t queue = *g_path_request_queue; queue != 0) {
    PathRequestQueue& q = GuestRef<PathRequestQueue>(queue);
    q.request_count = 0;
    q.refresh_count = 0;
    core::HeapFreeLocked(queue);
  }
  *g_path_request_queue = 0;
  if (const uint32_t table = *g_area_engine_table; table != 0) core::HeapFreeLocked(table);
  *g_area_engine_table = 0;
}

void AreaEngineTableGcRelocate() {
  // A word of the table's inside still finds it.
  core::GcVisitRecordBlock(core::GcRelocateField(*g_area_engine_table, 1));
}

void PathRequestQueueGcMark(uint32_t queue) {
  // A false result ends the marking here, before any entry is relocated again.
  if (!core::GcVisitObject(queue)) return;
  PathRequestQueue& q = GuestRef<PathRequestQueue>(queue);
  const uint32_t requests = std::min<uint32_t>(q.request_count, kPathRequestSlots);
  for (uint32_t i = 0; i < requests; ++i) {
    // Words below kGcPlainNumberLimit are not treated as addresses and stay as they are. The
    // relocated field is what gets marked, so the slot is updated first.
    if (q.requests[i].agent >= core::kGcPlainNumberLimit) AreaAgentGcMark(core::GcRelocateField(q.requests[i].agent));
  }
  const uint32_t records = std::min<uint32_t>(q.refresh_count, kRefreshSlots);
  for (uint32_t i = 0; i < records; ++i) {
    if (q.refresh[i] >= core::kGcPlainNumberLimit) AreaCollect(core::GcRelocateField(q.refresh[i]));
  }
}

bool PathRequestQueueAddRefresh(uint32_t record) {
  TableRecord& r = GuestRef<TableRecord>(record);
  // The byte stands in for a search of the list and keeps a record from being queued twice; a
  // record already waiting counts as success.
  if (r.queued != 0) return true;
  PathRequestQueue* q = Queue();
  if (q == nullptr || q->refresh_count >= kRefreshSlots) {
    ORVIX_LOG_WARN(core::CoreLog(), "PathRequestQueueAddRefresh: no room to queue area {:#010x}", record);
    return false;
  }
  q->refresh[q->refresh_count] = record;
  q->refresh_count = q->refresh_count + 1;
  // Set only once the record is in the list, so a refused record stays unmarked and can be offered
  // again.
  r.queued = 1;
  return true;
}

void PathRequestQueueDropRefresh(uint32_t record) {
  // Cleared even when there is no queue, since a byte left set would make
  // PathRequestQueueAddRefresh report the record as waiting.
  GuestRef<TableRecord>(record).queued = 0;
  PathRequestQueue* q = Queue();
  if (q == nullptr) return;
  const uint32_t count = std::min<uint32_t>(q->refresh_count, kRefreshSlots);
  q->refresh_count = RemoveEntries(q->refresh, count, [record](const orvix::be<uint32_t>& r) { return r == record; });
}

void PathRequestQueueDropAgent(uint32_t agent) {
  PathRequestQueue* q = Queue();
  if (q == nullptr) return;
  const uint32_t count = std::min<uint32_t>(q->request_count, kPathRequestSlots);
  // An agent may have several requests waiting, and all of them go in one pass.
  q->request_count = RemoveEntries(q->requests, count, [agent](const PathRequest& r) { return r.agent == agent; });
}

}  // namespace tarn::areas
