#include "game/render/grid_mesh.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_grid_vertex_buffer{"render.grid_vertex_buffer"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_grid_index_buffer{"render.grid_index_buffer"};
bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_grid_vertex_count{"render.grid_vertex_count"};
bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_grid_index_count{"render.grid_index_count"};

}  // namespace tarn::render
