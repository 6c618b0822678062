#include "game/render/ptr_array_gc.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/scene/ptr_array_object_reset.h"

namespace tarn::render {

namespace {

// Relocates the storage and its elements; visit gets every element that is a pointer.
template <typename Visit>
void RelocateElements(uint32_t array, Visit visit) {
  core::ShortArray& a = core::GuestRef<core::ShortArray>(array);
  const uint32_t data = core::GcRelocateField(a.data);
  if (data < core::kGcPlainNumberLimit) return;
  // A count past the capacity would walk beyond the storage.
  const uint32_t n = std::min<uint32_t>(a.count, a.capacity);
  const core::GcMovedSpan moved = core::GcMovedSpanNow();
  for (uint32_t i = 0; i < n; ++i) {
    auto& element = core::GuestRef<orvix::be<uint32_t>>(data + 4 * i);
    const uint32_t value = element;
    if (value < core::kGcPlainNumberLimit) continue;
    visit(moved.Holds(value) ? core::GcRelocateField(element) : value);
  }
}

}  // namespace

void GcRelocatePtrArray(uint32_t array) {
  RelocateElements(array, [](uint32_t) {});
}

void GcRelocateMarkPtrArray(uint32_t array) { RelocateElements(array, scene::GcMarkPtrArrayObject); }

}  // namespace tarn::render
