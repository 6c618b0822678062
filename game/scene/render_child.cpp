/*
 * Records each release and mark call, and for a mark also passes the child on to the collector's
 * visit.
 */
#include "game/scene/render_child.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::scene {

void RenderChildRelease(uint32_t child) { core::LeastFormCallRecord("RenderChildRelease", child); }

void RenderChildGcMark(uint32_t child) {
  core::LeastFormCallRecord("RenderChildGcMark", child);
  core::GcVisitObject(child);
}

}  // namespace tarn::scene
