#include "game/types/scene_record_marks.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/render_texture.h"

namespace tarn::types {

using core::GcRelocateField;
using core::GuestRef;

void GcMarkSceneRecord(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  render::GcRelocateMarkField(record + uint32_t(offsetof(SceneRecord, object0)));
  render::GcRelocateMarkField(record + uint32_t(offsetof(SceneRecord, object4)));
  SceneRecord& r = GuestRef<SceneRecord>(record);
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
