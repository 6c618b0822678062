#include "game/physics/pointer_list_mark.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/short_array.h"

namespace tarn::physics {

using core::GuestRef;

void GcMarkPointerList(uint32_t list, uint32_t mode) {
  core::LeastFormCallRecord("GcMarkPointerList", list, mode);
  core::ShortArray& a = GuestRef<core::ShortArray>(list);
  const uint32_t data = core::GcRelocateField(a.data);
  if (data < core::kGcPlainNumberLimit) return;
  const uint32_t n = std::min<uint32_t>(a.count, a.capacity);
  for (uint32_t i = 0; i < n; ++i) {
    core::GcVisitRecordBlock(core::GcRelocateField(GuestRef<orvix::be<uint32_t>>(data + 4 * i)));
  }
}

}  // namespace tarn::physics
