// A whole frame's scene on the scene draw builders: one entry of each kind the frame sorts and
// draws (rigid, skinned, faded, translucent, special, marked, and one the scene draw pass draws
// itself), two lights of which one is a projector, an item in each of the eight drawn effect
// lists, a map view and the occlusion queries' set (in g_query_set: the caller puts it back to
// 0). Everything goes into the renderer's own lists, as the frame finds them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/core/short_array.h"
#include "game/render/effect_lists.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/scene_renderer.h"
#include "game/ui/surface_sets.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene::test {

inline constexpr uint16_t kFrameFullyShown = 0xFFFF;
inline constexpr uint16_t kFrameHalfFaded = 0x8000;
inline constexpr uint32_t kFrameSceneDrawFlag = 0x400;  // the scene draw pass's own entries (list 4)
inline constexpr uint8_t kFrameMarkKind = 2;
inline constexpr uint32_t kFrameEffectLists = 8;
inline constexpr float kFrameFarDistance = 500.0f;
inline constexpr uint16_t kFrameMeshVertices = 64;
// Each entry's triangle count, so that its draw is told apart by its index count.
struct FramePrimitives {
  static constexpr uint16_t kRigid = 1, kSkinned = 2, kFaded = 3, kTranslucent = 4, kSpecial = 5, kMarked = 6, kOwnDraw = 7;
};

struct FrameScene {
  uint32_t rigid = 0;
  uint32_t skinned = 0;
  uint32_t faded = 0;
  uint32_t translucent = 0;
  uint32_t special = 0;
  uint32_t marked = 0;
  uint32_t own_draw = 0;  // list 4
  std::array<uint32_t, 2> lights{};
  uint32_t projector = 0;  // lights[1]
  std::array<uint32_t, kFrameEffectLists> effects{};  // effect object of list k's item
  uint32_t map_view = 0;   // the renderer's ViewRecord
  uint32_t camera = 0;     // ViewRenderRecord
  uint32_t query_set = 0;  // ui::SurfaceSet with the occlusion box's buffers, in g_query_set
  // Every entry, in the order they stand in renderObjects.
  std::vector<uint32_t> Entries() const { return {rigid, skinned, faded, translucent, special, marked, own_draw}; }
};

class FrameSceneBuilder : public SceneDrawBuilder {
 public:
  static void Push(core::ShortArray& list, uint32_t value) {
    const uint32_t data = Zeroed(4u * (list.count + 1u));
    for (uint32_t i = 0; i < list.count; ++i) At<orvix::be<uint32_t>>(data + 4 * i) = At<orvix::be<uint32_t>>(list.data + 4 * i);
    At<orvix::be<uint32_t>>(data + 4u * list.count) = value;
    list.data = data;
    list.count = uint16_t(list.count + 1);
    list.capacity = list.count;
  }

  // A rigid entry of one part drawing a mesh of that many triangles with the material.
  static uint32_t RigidEntry(uint32_t material, uint16_t primitives, uint16_t fade = kFrameFullyShown, uint32_t flags = 0) {
    const uint32_t set = NewMeshSet(1);
    SetPart(set, 0, NewMesh(Contiguous({primitives}), 0, 0, kFloatVertexStride, kFrameMeshVertices), {material});
    const uint32_t entry = NewEntry(set, flags);
    At<SceneEntry>(entry).draw_word_a = fade;
    return entry;
  }
  // A skinned entry: a bone table, two nodes and their weight record.
  static uint32_t SkinnedEntry(uint32_t material, uint16_t primitives) {
    constexpr uint8_t kNodes = 2;
    const uint32_t mesh = NewMesh(Contiguous({primitives}), 0, 0, kFloatVertexStride, kFrameMeshVertices);
    AddBlendStreams(mesh, 2);
    const uint32_t set = NewMeshSet(kNodes);
    At<MeshSet>(set).node_table = Zeroed(16);
    for (uint32_t p = 0; p < kNodes; ++p) SetPart(set, p, mesh, {material});
    const uint32_t entry = NewEntry(set);
    At<SceneEntry>(entry).draw_word_a = kFrameFullyShown;
    NewWeightRecord(entry, 2, kNodes);
    return entry;
  }

  // Builds the scene into the renderer (NewRenderer's); resource: the materials' registered
  // resource (0: none, so nothing reaches the GPU).
  static FrameScene Build(uint32_t renderer, uint32_t resource = 0) {
    render::SceneRenderer& r = At<render::SceneRenderer>(renderer);
    FrameScene s;
    const uint32_t plain = NewMaterial({.resource = resource});
    using P = FramePrimitives;
    s.rigid = RigidEntry(plain, P::kRigid);
    s.skinned = SkinnedEntry(plain, P::kSkinned);
    s.faded = RigidEntry(plain, P::kFaded, kFrameHalfFaded);
    s.translucent = RigidEntry(NewMaterial({.flags_byte = ElementMaterialFlags::kBlended, .resource = resource}), P::kTranslucent);
    s.special = RigidEntry(NewMaterial({.flags_byte = ElementMaterialFlags::kSpecial, .resource = resource}), P::kSpecial);
    s.marked = RigidEntry(plain, P::kMarked);
    At<SceneEntry>(s.marked).byte95 = kFrameMarkKind;
    s.own_draw = RigidEntry(plain, P::kOwnDraw, kFrameFullyShown, kFrameSceneDrawFlag);
    for (uint32_t e : s.Entries()) Push(r.render_objects, e);

    for (auto& light : s.lights) {
      light = render::LoadedRecordCreate();
      EXPECT_NE(light, 0u);
    }
    s.projector = s.lights[1];
    Push(r.projector_list, s.projector);

    // One effect object whose part k (of kind k, so filed into list k) draws effect 0x1000 + k: a
    // tag the draws hand on, never read.
    const uint32_t effect_object = render::PartsObjectCreate(uint8_t(kFrameEffectLists), 0);
    EXPECT_NE(effect_object, 0u);
    Push(r.effect_objects, effect_object);
    for (uint32_t k = 0; k < kFrameEffectLists && effect_object != 0; ++k) {
      const uint32_t item = render::PartsObjectPart(effect_object, k);
      s.effects[k] = 0x1000 + k;
      At<render::PartRecord>(item).kind = k;
      At<render::EffectListItem>(item).effect = s.effects[k];
      Push(r.effect_lists[k], item);
    }

    s.camera = Zeroed(sizeof(render::ViewRenderRecord));
    At<render::ViewRenderRecord>(s.camera).param_c = kFrameFarDistance;
    r.camera = s.camera;
    s.map_view = Zeroed(sizeof(render::ViewRecord));
    At<render::ViewRecord>(s.map_view).layers[0] = At<render::ViewRecord>(s.map_view).layers[1] = 0xFF;
    r.camera_aux = s.map_view;

    s.query_set = Zeroed(sizeof(ui::SurfaceSet));
    ui::SurfaceSet& q = At<ui::SurfaceSet>(s.query_set);
    q.vertex_buffer = render::VertexBufferRecordCreate(8 * ui::kBoxVertexStride, 0);
    q.index_buffer = render::IndexBufferRecordCreate(ui::kBoxIndexCount, 0);
    *g_query_set = s.query_set;
    r.query_set = s.query_set;
    return s;
  }
};

}  // namespace tarn::scene::test
