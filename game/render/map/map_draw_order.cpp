/*
 * Keeps a depth-sorted table of the instances behind the renderer's pointer_list_b. A build first
 * compares the list length and cameraAux with those stored in the table, then refreshes the camera
 * matrices, fills one entry per binding and sorts in place. The sort calls back into
 * MapDrawOrderCompare through its guest address.
 */
#include "game/render/map/map_draw_order.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/renderer.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/particles/batch_binding.h"
#include "orvix/console/search.h"
#include "orvix/registration/guest_function.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<MapDrawOrder> g_map_draw_order{"render.map_draw_order"};

namespace {

using core::GuestRef;

constexpr uint32_t kDepthColumn = 1;  // of the view matrix
constexpr uint32_t kPositionRow = 3;  // of the instance's matrix

float DepthKey(const BatchInstance& in, const math::Matrix44& v) {
  const auto& p = in.matrix.m[kPositionRow];
  // The position is a row vector with an implied 1 as its fourth part: (1, 2, 3) against a column
  // of 0, 0, 1, 10 gives 13.
  return float(p[0]) * float(v.m[0][kDepthColumn]) + float(p[1]) * float(v.m[1][kDepthColumn]) +
         float(p[2]) * float(v.m[2][kDepthColumn]) + float(v.m[3][kDepthColumn]);
}

}  // namespace

int32_t MapDrawOrderCompare(uint32_t a, uint32_t b) {
  const float ka = GuestRef<MapDrawOrderEntry>(a).key;
  const float kb = GuestRef<MapDrawOrderEntry>(b).key;
  // The sort puts negative results first, so the smaller key must answer 1: of 5 and 9, 9 leads.
  if (ka < kb) return 1;
  if (ka > kb) return -1;
  return 0;
}
TARN_GUEST_FUNCTION(MapDrawOrderCompare);

void MapDrawOrderBuild(uint32_t renderer) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const core::ShortArray& list = r.pointer_list_b;
  // Only the elements the list's storage holds are read.
  const uint32_t stored = list.data != 0 ? std::min<uint32_t>(list.count, list.capacity) : 0u;
  const uint32_t n = std::min(stored, kMapDrawOrderLength);
  MapDrawOrder& order = *g_map_draw_order;
  if (order.count == n && order.settings == r.camera_aux) return;
  if (n == 0) {
    // The stored settings can stay as they are, since the next list that isn't empty differs from
    // 0 and is rebuilt anyway.
    order.count = 0;
    return;
  }
  order.settings = uint32_t(r.camera_aux);
  // This has to precede the loop, whose keys read the renderer's view_matrix.
  scene::MapCameraMatrices(renderer, 0);
  order.count = n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t binding = GuestRef<orvix::be<uint32_t>>(list.data + 4 * i);
    const uint32_t instance = binding != 0 ? uint32_t(GuestRef<scene::BatchBinding>(binding).instance) : 0u;
    order.entries[i].object = instance;
    order.entries[i].key =
        instance != 0 ? DepthKey(GuestRef<BatchInstance>(instance), r.view_matrix) : kMapDrawOrderZero;
  }
  // The entries are the table's first member, so the table's address is also that of entry 0.
  orvix::console::GuestQsort(g_map_draw_order.address(), n, sizeof(MapDrawOrderEntry),
                             TARN_GUEST_ADDRESS(MapDrawOrderCompare));
}

}  // namespace tarn::render
