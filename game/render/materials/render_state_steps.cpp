/*
 * Thin steps over the device layer, the shared array growth and the collector. Both collector
 * steps relocate their field first and work only on the address that comes back, because the old
 * one may no longer be where the record lives.
 */
#include "game/render/materials/render_state_steps.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/effects/parts_object_gc.h"
#include "game/render/view_frustum.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;
using Word = orvix::be<uint32_t>;

inline constexpr uint32_t kEntry24Size = 24;

void RenderStatesPopSix() {
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderStatesPopSix: no device record");
    return;
  }
  for (const uint32_t s : kPoppedSixStates) RenderStateSavePop(record, s);
}

bool ShortArrayEnsure192(uint32_t array, uint16_t n) { return core::ShortArrayGrow(array, n, kEntry24Size); }

void GcRelocateMarkRef(uint32_t field) {
  const uint32_t record = core::GcRelocateField(GuestRef<Word>(field));
  // The number test comes first, so a small value is never handed to GcVisitObject as an address.
  // A record visited before also ends here, which keeps its matrix pointer from being relocated
  // twice.
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  // The matrix may be a field of the renderer or of another record.
  core::GcRelocateField(GuestRef<ViewFrustum>(record).centre_matrix, /*interior=*/1);
}

void GcRelocateMarkPartsRef(uint32_t field) {
  const uint32_t object = core::GcRelocateField(GuestRef<Word>(field));
  if (object >= core::kGcPlainNumberLimit) GcMarkPartsObject(object);
}

}  // namespace tarn::render
