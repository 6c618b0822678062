// Static objects that the mesh group builder accepts: a game object with a render object, its
// bounds box and a mesh set of one part over a resource, made in the game heap. Callers own the
// engine objects of the part and free what they made.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/meshgroups/mesh_group_builder.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"

namespace tarn::test {

// A mesh set (no reference yet) of one part drawing a new resource of vertex_count vertices with
// resource_flags, and elements as its engine objects (their counts are the caller's).
inline uint32_t NewGroupableMeshSet(uint32_t resource_flags, uint16_t vertex_count, const std::vector<uint32_t>& elements) {
  const uint32_t resource = scene::AllocZeroedBlock(1);
  scene::MeshResource& r = core::GuestRef<scene::MeshResource>(resource);
  r.flags = resource_flags;
  r.vertex_count = vertex_count;
  r.ref_count = 1;
  const uint32_t set = render::MeshSetCreate(1, 1);
  const uint32_t part = render::MeshPartAddress(set, 0);
  core::GuestRef<render::MeshPart>(part).resource = resource;
  scene::RefObjectArraySetSize(part, uint8_t(elements.size()));
  const uint32_t data = core::GuestRef<render::MeshPart>(part).elements;
  for (uint32_t k = 0; k < elements.size(); ++k) core::GuestRef<orvix::be<uint32_t>>(data + 4 * k) = elements[k];
  return set;
}

// A game object drawing mesh_set (taking one reference) inside the box from (min_x, min_y) to
// (max_x, max_y), z from 0 to 1, with render flags and draw bits.
inline uint32_t NewGroupableObject(uint32_t mesh_set, float min_x, float min_y, float max_x, float max_y,
                                   uint32_t render_flags = scene::kMeshGroupRenderNeeds, uint8_t draw_bits = 0) {
  const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
  const uint32_t render = core::NewLockedZeroed(sizeof(render::RenderObject));
  const uint32_t bounds = core::NewLockedZeroed(sizeof(objects::ObjectBounds));
  objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  o.count = 1;
  o.type = scene::kMeshGroupObjectNeeds;
  o.render = render;
  o.bounds = bounds;
  o.draw_bits = draw_bits;
  render::RenderObject& ro = core::GuestRef<render::RenderObject>(render);
  ro.flags = render_flags;
  ro.mesh_set = mesh_set;
  ro.fade = 1.0f;
  if (mesh_set != 0) {
    core::GuestRef<render::MeshSet>(mesh_set).ref_count = core::GuestRef<render::MeshSet>(mesh_set).ref_count + 1;
  }
  math::Aabb& box = core::GuestRef<objects::ObjectBounds>(bounds).world;
  box.min = {min_x, min_y, 0.0f};
  box.max = {max_x, max_y, 1.0f};
  return object;
}

// Frees what NewGroupableObject made, dropping its mesh set reference.
inline void FreeGroupableObject(uint32_t object) {
  const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  const uint32_t render = o.render, bounds = o.bounds;
  if (const uint32_t set = core::GuestRef<render::RenderObject>(render).mesh_set; set != 0) render::MeshSetRelease(set);
  core::HeapFreeLocked(render);
  core::HeapFreeLocked(bounds);
  core::HeapFreeLocked(object);
}

}  // namespace tarn::test
