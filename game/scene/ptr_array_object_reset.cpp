#include "game/scene/ptr_array_object_reset.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/short_array.h"
#include "game/render/render_object.h"

namespace tarn::scene {

void PtrArrayObjectReset(uint32_t list_object) {
  core::ShortArray& array = core::GuestRef<core::ShortArray>(list_object);
  const uint32_t data = array.data;
  if (data != 0) {
    for (uint32_t i = 0; i < array.count; ++i) {
      const uint32_t element = core::GuestRef<orvix::be<uint32_t>>(data + 4 * i);
      if (element == 0) continue;
      const uint32_t render = core::GuestRef<SceneListElement>(element).render_object;
      if (render != 0) core::GuestRef<render::RenderObject>(render).pointer_array = 0;
    }
    core::HeapFreeLocked(data);
  }
  array.data = 0;
  array.capacity = 0;
  array.count = 0;
}

void GcMarkPtrArrayObject(uint32_t list_object) {
  core::LeastFormCallRecord("GcMarkPtrArrayObject", list_object);
  if (list_object < core::kGcPlainNumberLimit || !core::GcVisitObject(list_object)) return;
  core::ShortArray& array = core::GuestRef<core::ShortArray>(list_object);
  const uint32_t data = core::GcRelocateField(array.data);
  if (data < core::kGcPlainNumberLimit) return;
  const uint32_t n = array.count <= array.capacity ? uint32_t(array.count) : uint32_t(array.capacity);
  for (uint32_t i = 0; i < n; ++i) core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(data + 4 * i));
}

}  // namespace tarn::scene
