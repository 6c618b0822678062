/*
 * Records each mark request, then passes values at or above a shared limit to the collector's
 * visitor.
 */
#include "game/render/effects/effect_marks.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {

void GcMarkPartsObject(uint32_t object) {
  core::LeastFormCallRecord("GcMarkPartsObject", object);
  if (object >= core::kGcPlainNumberLimit) core::GcVisitObject(object);
}

void GcMarkEffectPart(uint32_t part) {
  core::LeastFormCallRecord("GcMarkEffectPart", part);
  // A part equal to the limit is visited; smaller ones are only recorded.
  if (part >= core::kGcPlainNumberLimit) core::GcVisitObject(part);
}

}  // namespace tarn::render
