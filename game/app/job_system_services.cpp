#include "game/app/job_system_services.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::app {

uint32_t JobSlotTableCreate(uint16_t capacity) {
  const uint32_t table = core::NewLocked(sizeof(JobSlotTable));
  if (table == 0) return 0;
  JobSlotTable& t = core::GuestRef<JobSlotTable>(table);
  t.capacity = capacity;
  t.count = 0;
  t.second_count = 0;
  t.data = core::NewLocked(uint32_t(capacity) * kJobSlotBytes);
  return table;
}

// The entries of this tag load nothing known: the entry is left as it is and the answer is 0.
uint32_t EntryLoad25C9(uint32_t, uint32_t) { return 0; }
TARN_GUEST_FUNCTION(EntryLoad25C9);

}  // namespace tarn::app
