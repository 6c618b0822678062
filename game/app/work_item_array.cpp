/*
 * Allocates a work item array as two heap blocks, a header and its items, and returns the header's
 * guest address, or 0 when either allocation fails.
 */
#include "game/app/work_item_array.h"

#include "game/app/job_queue.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::app {

uint32_t WorkItemArrayCreate(uint16_t capacity) {
  const uint32_t array = core::NewLocked(sizeof(WorkItemArray));
  if (array == 0) {
    ORVIX_LOG_ERROR(JobLog(), "WorkItemArrayCreate: no heap for the array of {} items", capacity);
    return 0;
  }
  WorkItemArray& a = core::GuestRef<WorkItemArray>(array);
  a.capacity = capacity;
  a.counters[0] = 0;
  a.counters[1] = 0;
  const uint32_t items = core::NewLocked(uint32_t(capacity) * uint32_t(sizeof(WorkItem)));
  if (items == 0) {
    ORVIX_LOG_ERROR(JobLog(), "WorkItemArrayCreate: no heap for {} items", capacity);
    // The header is useless without items, so it is freed here and a failed call leaves nothing
    // allocated.
    core::HeapFreeLocked(array);
    return 0;
  }
  core::GuestRef<WorkItemArray>(array).items = items;
  return array;
}

}  // namespace tarn::app
