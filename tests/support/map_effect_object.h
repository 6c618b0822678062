// An entry of the map view's draw order as the game makes it: an effect instance owned by its
// binding, whose template draws with a given batch on map layer 1. Its live count is the number of
// overlay quads; without a slot array the quads write no vertices (they degenerate to vertex 0).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/renderer.h"
#include "game/scene/particles/batch_binding.h"

namespace tarn::test {

struct MapEffectObject {
  uint32_t instance = 0, binding = 0, source = 0;
  render::BatchInstance& Instance() const { return core::GuestRef<render::BatchInstance>(instance); }
  render::BatchSource& Source() const { return core::GuestRef<render::BatchSource>(source); }
};

inline MapEffectObject NewMapEffectObject(uint32_t batch, int32_t quads) {
  MapEffectObject o;
  o.source = core::NewLockedZeroed(sizeof(render::BatchSource));
  o.binding = core::NewLockedZeroed(sizeof(scene::BatchBinding));
  o.instance = core::NewLockedZeroed(sizeof(render::BatchInstance));
  if (o.source == 0 || o.binding == 0 || o.instance == 0) return MapEffectObject{};
  o.Source().render_object = batch;
  o.Source().layer_mask = 1;
  core::GuestRef<scene::BatchBinding>(o.binding) = {o.source, o.instance, 0};
  render::BatchInstance& in = o.Instance();
  in.source = o.source;
  in.root_binding = o.binding;
  in.live_count = quads;
  for (int k = 0; k < 4; ++k) in.matrix.m[k][k] = 1.0f;
  return o;
}

// A draw order of the instances that its build keeps: built for this view from as many bindings of
// pointer_list_b (the build reads them only when it rebuilds). bindings: the list's length, when it
// differs from the order's.
inline void KeptDrawOrder(uint32_t renderer, uint32_t view, std::initializer_list<uint32_t> instances,
                          int32_t bindings = -1) {
  render::MapDrawOrder& order = *render::g_map_draw_order;
  uint32_t n = 0;
  for (const uint32_t instance : instances) order.entries[n++].object = instance;
  order.count = n;
  order.settings = view;
  const uint16_t count = uint16_t(bindings >= 0 ? uint32_t(bindings) : n);
  core::ShortArray& list = core::GuestRef<render::SceneRenderer>(renderer).pointer_list_b;
  list.data = count != 0 ? core::NewLockedZeroed(4u * count) : 0u;
  list.capacity = count;
  list.count = count;
}

}  // namespace tarn::test
