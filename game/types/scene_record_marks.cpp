/*
 * Rewrites the references of a query set and of an array of 24-byte entries during a collection.
 * The query set is processed only when GcVisitObject accepts it; the array routine has no such
 * check.
 */
#include "game/types/scene_record_marks.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/query_boxes.h"
#include "game/render/render_texture.h"

namespace tarn::types {

using core::GcRelocateField;
using core::GuestRef;

using render::QueryBoxSet;
static_assert(render::kQueryBoxPoolCount == 2 && offsetof(QueryBoxSet, queries[1].data) == 20);

void GcMarkSceneRecord(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  render::GcRelocateMarkField(record + uint32_t(offsetof(QueryBoxSet, vertex_buffer)));
  render::GcRelocateMarkField(record + uint32_t(offsetof(QueryBoxSet, index_buffer)));
  for (core::U32Vector& pool : GuestRef<QueryBoxSet>(record).queries) GcRelocateField(pool.data);
}

void GcRelocateEntries24(uint32_t array) {
  core::ShortArray& a = GuestRef<core::ShortArray>(array);
  GcRelocateField(a.data);
  const uint32_t count = a.count;
  for (uint32_t i = 0; i < count; ++i) {
    // The storage address is read after its relocation, so entries are reached at the rewritten
    // address; entry 3 starts 72 bytes in.
    GcRelocateField(GuestRef<SceneEntry24>(GuestRef<core::ShortArray>(array).data + i * uint32_t(sizeof(SceneEntry24))).value);
  }
}

}  // namespace tarn::types
