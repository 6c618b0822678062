#include "game/ui/surface_sets.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/resources/buffer_records.h"

namespace tarn::ui {

bridge::PlacedGuestGlobal<SurfaceSet> g_interface_surface_set{"ui.interface_surface_set"};

void SurfaceSetRelease(uint32_t set) {
  core::LeastFormCallRecord("SurfaceSetRelease", set);
  SurfaceSet& s = core::GuestRef<SurfaceSet>(set);
  const uint32_t vertices = s.vertex_buffer, indices = s.index_buffer;
  s.vertex_buffer = 0u;
  s.index_buffer = 0u;
  if (vertices != 0) render::VertexBufferRecordRelease(vertices);
  if (indices != 0) render::IndexBufferRecordRelease(indices);
}

void SurfaceSetInit(uint32_t set) {
  core::LeastFormCallRecord("SurfaceSetInit", set);
  core::GuestRef<SurfaceSet>(set) = {};
}

}  // namespace tarn::ui
