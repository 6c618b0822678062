/*
 * Gathers the addresses one character's animation needs by following its game object to the
 * animation record, render object, mesh set and pose.
 */
#include "game/characters/playback/anim_binding.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// A render object without a mesh set yields 0, which AnimBindingFill takes as having no skeleton.
uint32_t NodeTableOf(const render::RenderObject& r) {
  return r.mesh_set == 0 ? 0u : uint32_t(GuestRef<render::MeshSet>(r.mesh_set).node_table);
}

// The node matrices of the render object's pose record; a render object without one has none.
uint32_t SkinningMatricesOf(const render::RenderObject& r) {
  return r.pose == 0 ? 0u : uint32_t(GuestRef<render::PoseRecord>(r.pose).node_matrices);
}

}  // namespace

void AnimBindingFill(uint32_t binding, uint32_t object, uint32_t /*flag*/) {
  AnimBinding& b = GuestRef<AnimBinding>(binding);
  b.game_object = object;
  uint32_t anim = 0;
  if (object != 0) {
    const objects::GameObject& o = GuestRef<objects::GameObject>(object);
    // The anim word is taken only when the type has the animation bit; for other objects the
    // record counts as 0.
    if ((o.type & objects::ObjectTypeBits::kAnimation) != 0) anim = o.anim;
  }
  b.character_record = anim;
  if (anim == 0) {
    b.render_object = 0;
    b.skeleton = 0;
    b.skin_palette = 0;
    b.bone_table = 0;
    return;
  }
  const uint32_t render = GuestRef<objects::GameObject>(object).render;
  b.render_object = render;
  // Callers must test render_object before using the last three fields, which may still hold
  // values from an earlier fill.
  if (render == 0) return;  // the later fields are not to be read
  const render::RenderObject& r = GuestRef<render::RenderObject>(render);
  const uint32_t table = NodeTableOf(r);
  b.skeleton = table;
  if (table == 0) {
    b.skin_palette = 0;
    b.bone_table = 0;
    return;
  }
  b.skin_palette = SkinningMatricesOf(r);
  // The node records follow the table's header, so the bone table is an address inside the
  // skeleton, not a separate block.
  b.bone_table = table + render::kNodeTableHeaderSize;
}
TARN_GUEST_FUNCTION(AnimBindingFill);

}  // namespace tarn::characters
