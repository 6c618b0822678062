#include "game/render/scene_services.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/core/short_array.h"
#include "game/core/least_form_calls.h"
#include "game/render/render_object.h"
#include "game/core/core_log.h"
#include "orvix/log.h"
#include "orvix/console/thread_local_storage.h"

namespace tarn::render {

// The bits of the entry's squared view distance: non-negative floats order like their bits.
uint32_t EntryDistanceKey(uint32_t element) {
  const RenderObject& o = core::GuestRef<RenderObject>(core::GuestRef<orvix::be<uint32_t>>(element));
  return std::bit_cast<uint32_t>(float(o.view_distance_squared));
}
TARN_GUEST_FUNCTION(EntryDistanceKey);

void PrepareStreamTransforms(uint32_t list, uint32_t) {
  const core::ShortArray& a = core::GuestRef<core::ShortArray>(list);
  if (a.data == 0 || a.count < 2) return;
  core::ArraySortCopy(a.data, sizeof(uint32_t), a.count, TARN_GUEST_ADDRESS(EntryDistanceKey));
}

void PrepareStreamTransformsB(uint32_t list, uint32_t mode) { core::LeastFormCallRecord("PrepareStreamTransformsB", list, mode); }

void PrepareStreamTransformsC(uint32_t list, uint32_t mode) { core::LeastFormCallRecord("PrepareStreamTransformsC", list, mode); }

void ManagerEntriesDraw(uint32_t manager, uint32_t camera, uint32_t flag) {
  core::LeastFormCallRecord("ManagerEntriesDraw", manager, camera, flag);
}


}  // namespace tarn::render
