#include "game/types/scene_record_marks.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"

namespace tarn::types {

using core::GcRelocateField;
using core::GuestRef;

void GcMarkSceneRecord(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  SceneRecord& r = GuestRef<SceneRecord>(record);
  for (orvix::be<uint32_t>* field : {&r.object0, &r.object4}) {
    const uint32_t object = GcRelocateField(*field);
    if (object >= core::kGcPlainNumberLimit) core::GcVisitObject(object);
  }
  GcRelocateField(r.value8);
  GcRelocateField(r.value20);
}

void GcRelocateEntries24(uint32_t array) {
  core::ShortArray& a = GuestRef<core::ShortArray>(array);
  GcRelocateField(a.data);
  const uint32_t count = a.count;
  for (uint32_t i = 0; i < count; ++i) {
    GcRelocateField(GuestRef<SceneEntry24>(GuestRef<core::ShortArray>(array).data + i * uint32_t(sizeof(SceneEntry24))).value);
  }
}

}  // namespace tarn::types
