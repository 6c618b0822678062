#include "game/scene/particles/batch_binding.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"

namespace tarn::scene {

void GcMarkBatchBinding(uint32_t binding) {
  core::LeastFormCallRecord("GcMarkBatchBinding", binding);
  if (!core::GcVisitObject(binding)) return;
  BatchBinding& b = core::GuestRef<BatchBinding>(binding);
  if (b.source >= core::kGcPlainNumberLimit) {
    const uint32_t source = core::GcRelocateField(b.source);
    render::GcMarkBatchSource(source, core::GuestRef<render::BatchSource>(source).baked_block);
  }
  if (b.instance >= core::kGcPlainNumberLimit) render::GcMarkBatchInstance(core::GcRelocateField(b.instance));
}

}  // namespace tarn::scene
