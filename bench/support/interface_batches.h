// The interface batches of a bench's pass: each starts empty at its region of the bench's vertex
// buffer, at scale 1, as a pass of the frame begins them.
#pragma once

#include <cstdint>

#include "game/ui/interface_draw_state.h"

namespace orvix::bench {

inline void InterfaceBatchesBegin(uint32_t buffer) {
  tarn::ui::InterfaceDrawState& r = *tarn::ui::g_interface_draw_state;
  for (uint32_t k = 0; k < tarn::ui::kInterfaceBatchCount; ++k) {
    const uint32_t first = tarn::ui::kInterfaceBatchRegions[k].first_vertex;
    r.write_pointers[k] = buffer + first * uint32_t(sizeof(tarn::ui::InterfaceVertex));
    r.start_vertices[k] = first;
    r.quad_counts[k] = 0;
  }
  r.scale_x = 1.0f;
  r.scale_y = 1.0f;
}

}  // namespace orvix::bench
