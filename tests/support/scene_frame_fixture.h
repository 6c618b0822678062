// A whole frame's scene on the scene draw builders: one entry of each kind the frame sorts and
// draws (rigid, skinned, faded, translucent, special, marked, one for each of the draw-list
// buckets 5, 4 and 3, and one the scene draw pass draws itself), two lights of which one is a
// projector, an item in each of the eight drawn effect lists, a map view with a map rectangle, an
// overlay request of 2 (not a request: it is kept) and the occlusion queries' set (in
// g_query_set: the caller puts it back to 0). Everything goes into the renderer's own lists, as
// the frame finds them. MapViewOn and ManagerOn add what lies in the game's globals (the map's
// draw order and switch, the entry manager); ProjectedOn makes a cone light's pass run into slot 0
// and be applied to the entries it lights; Release puts those globals back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/short_array.h"
#include "game/render/effect_lists.h"
#include "game/render/frame_end.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/map/projector_effects.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/lights/loaded_record.h"
#include "game/math/types.h"
#include "game/render/lights/shadow_cameras.h"
#include "game/render/object_light_links.h"
#include "game/render/pass_registers.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "game/render/view_frustum.h"
#include "game/render/view_record.h"
#include "game/scene/draw_lists.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/managed_mesh_draw.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/scene_draw_pass.h"
#include "game/scene/scene_objects_pass.h"
#include "game/scene/scene_renderer.h"
#include "game/render/query_boxes.h"
#include "tests/support/map_effect_object.h"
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
  static constexpr uint16_t kBucket5 = 8, kBucket4 = 9, kBucket3 = 10;
  static constexpr uint16_t kManagedIndexed = 11, kManagedStreams = 12;  // the entry manager's two meshes
};
inline constexpr uint8_t kFrameOverlayKept = 2;  // any value but 1 asks for no overlay
// The pass registers of ProjectedOn: vertex registers past the object draws' own.
struct FramePassRegisters {
  static constexpr uint32_t kShadowSampler = 3;
  static constexpr uint32_t kPassConstant = 20;  // pixel
  static constexpr uint32_t kSlotMatrix = 60;    // four registers
  static constexpr uint32_t kAuxColumns = 64;    // two registers
  static constexpr uint32_t kBiasVector = 66;
};
inline constexpr uint32_t kFrameSlotSize = 64;  // the pass slot's texture, square
inline constexpr uint32_t kFrameSlotColourId = 5, kFrameSlotDepthId = 20;  // its EDRAM places
inline const render::PanelRectRecord kFrameRectangle = {0.1f, 0.5f, 0.2f, 0.25f, 0, {}, 0};

struct FrameScene {
  uint32_t rigid = 0;
  uint32_t skinned = 0;
  uint32_t faded = 0;
  uint32_t translucent = 0;
  uint32_t special = 0;
  uint32_t marked = 0;
  uint32_t own_draw = 0;  // list 4
  uint32_t bucket5 = 0, bucket4 = 0, bucket3 = 0;  // blended parts queued into these draw lists
  std::array<uint32_t, 2> lights{};
  uint32_t projector = 0;  // lights[1]
  std::array<uint32_t, kFrameEffectLists> effects{};  // the particle system of group k's part
  uint32_t map_view = 0;   // the renderer's ViewRecord
  uint32_t camera = 0;     // ViewRenderRecord
  uint32_t query_set = 0;  // render::QueryBoxSet with the occlusion box's buffers, in g_query_set
  uint32_t map_object = 0;  // the map draw order's one entry (MapViewOn)
  uint32_t manager = 0;     // the entry manager (ManagerOn): its meshes, indexed then of two streams
  std::array<uint32_t, 2> managed{};
  uint32_t projected = 0;  // the cone light of the projected pass (ProjectedOn)
  uint32_t slot_nodes = 0;  // its node matrix, in g_record_matrix_table
  // Every entry, in the order they stand in renderObjects.
  std::vector<uint32_t> Entries() const {
    return {rigid, skinned, faded, translucent, special, marked, bucket5, bucket4, bucket3, own_draw};
  }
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

  // An entry's placement: moved along x by its triangle count, so that the world-view registers
  // of a draw tell whose it is.
  static math::Matrix44 PlacedAt(uint16_t primitives) {
    math::Matrix44 m{};
    for (int k = 0; k < 4; ++k) m.m[k][k] = 1.0f;
    m.m[3][0] = float(primitives);
    return m;
  }
  // A rigid entry of one part drawing a mesh of that many triangles with the material.
  static uint32_t RigidEntry(uint32_t material, uint16_t primitives, uint16_t fade = kFrameFullyShown, uint32_t flags = 0) {
    const uint32_t set = NewMeshSet(1);
    SetPart(set, 0, NewMesh(Contiguous({primitives}), 0, 0, kFloatVertexStride, kFrameMeshVertices), {material});
    const math::Matrix44 placed = PlacedAt(primitives);
    const uint32_t entry = NewEntry(set, flags, &placed);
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
    const math::Matrix44 placed = PlacedAt(primitives);
    const uint32_t entry = NewEntry(set, 0, &placed);
    At<SceneEntry>(entry).draw_word_a = kFrameFullyShown;
    NewWeightRecord(entry, 2, kNodes);
    return entry;
  }

  // A blended material whose record 0 carries the draw-list option bits.
  static uint32_t QueuedMaterial(uint32_t resource, uint32_t options) {
    const uint32_t material = NewMaterial({.flags_byte = ElementMaterialFlags::kBlended, .resource = resource});
    At<render::MaterialRecord>(render::MaterialSetRecord(material, 0)).options = options;
    return material;
  }

  // The map draw order holds one map object of one quad in the view's layer 1, drawn with the
  // material, and the map view is switched on.
  static void MapViewOn(uint32_t renderer, FrameScene& s, uint32_t material) {
    At<render::ViewRecord>(s.map_view).counter = 1;
    s.map_object = tarn::test::NewMapEffectObject(material, 1).instance;
    EXPECT_NE(s.map_object, 0u);
    tarn::test::KeptDrawOrder(renderer, s.map_view, {s.map_object});
    for (int k = 0; k < 4; ++k) g_map_camera_matrix->m[k][k] = 1.0f;
    *render::g_frame_end_reset_word = 0;
    *g_map_view_switch = 1;
  }

  // A managed mesh of its own entry, drawn with the material: indexed from one stream, or
  // without indices from two.
  static uint32_t ManagedMeshOf(uint32_t material, uint16_t triangles, bool two_streams) {
    const math::Matrix44 placed = PlacedAt(triangles);
    const uint32_t entry = NewEntry(0, 0, &placed);
    At<SceneEntry>(entry).bounds = Zeroed(6 * sizeof(float));
    const uint32_t mesh = Zeroed(sizeof(ManagedMesh));
    ManagedMesh& m = At<ManagedMesh>(mesh);
    m.entry = entry;
    m.render_object = material;
    m.vertex_buffer = render::VertexBufferRecordCreate(kFrameMeshVertices * kManagedOneStreamStride, 0);
    m.index_buffer = render::IndexBufferRecordCreate(3u * triangles, 0);
    const uint32_t buffer = Buffer(m.index_buffer);
    if (const uint32_t data = orvix::console::GpuIndexBufferLock(buffer, 0, 0, 0); data != 0) {
      for (uint32_t i = 0; i < 3u * triangles; ++i) At<orvix::be<uint16_t>>(data + 2 * i) = uint16_t(i);
      orvix::console::GpuIndexBufferUnlock(buffer);
    }
    if (two_streams) m.second_buffer = render::VertexBufferRecordCreate(kFrameMeshVertices * kManagedSecondStride, 0);
    m.triangle_count = triangles;
    return mesh;
  }
  // The entry manager, with a mesh of each layout, in g_entry_manager.
  static void ManagerOn(FrameScene& s, uint32_t material) {
    using P = FramePrimitives;
    s.managed = {ManagedMeshOf(material, P::kManagedIndexed, false), ManagedMeshOf(material, P::kManagedStreams, true)};
    s.manager = Zeroed(sizeof(EntryManager));
    for (uint32_t m : s.managed) Push(At<EntryManager>(s.manager).meshes, m);
    *g_entry_manager = s.manager;
  }

  // The entry takes light's projected pass: lightable, on its channel, with light among its links.
  static void LitBy(uint32_t entry, uint32_t light) {
    SceneEntry& e = At<SceneEntry>(entry);
    e.flags = e.flags | kProjectedLightable;
    const uint8_t channel = At<render::LoadedRecord>(light).state;
    e.light_mask = uint16_t(e.light_mask | 1u << (channel - 1));
    e.lights = Zeroed(sizeof(render::LightLink));
    e.light_capacity = 1;
    e.light_count = 1;
    At<render::LightLink>(e.lights).light = light;
  }

  // A cone light in the projector list, eligible for a pass slot and the main light of its pass:
  // the view pass renders it into slot 0 (no casters: a clear and the resolve) and the frame then
  // draws the rigid and the skinned entry again for it, with the slot's matrix in its registers.
  static void ProjectedOn(uint32_t renderer, FrameScene& s) {
    using Regs = FramePassRegisters;
    render::SceneRenderer& r = At<render::SceneRenderer>(renderer);
    *render::g_shadow_sampler_slot = Regs::kShadowSampler;
    *render::g_pass_constant_register = Regs::kPassConstant;
    *render::g_slot_matrix_register = Regs::kSlotMatrix;
    *render::g_aux_columns_register = Regs::kAuxColumns;
    *render::g_bias_vector_register = Regs::kBiasVector;
    *render::g_scaled_view_flag = 0;
    for (int k = 0; k < 4; ++k) render::g_shadow_texture_matrix->m[k][k] = 1.0f;
    render::ShadowCamerasStaticInit();

    const uint32_t slot = render::TextureRecordCreate(0, 0);
    EXPECT_NE(slot, 0u);
    render::TextureRecordSetup(slot, kFrameSlotSize, kFrameSlotSize, kFrameSlotColourId, kFrameSlotDepthId, 0, 0, 0, 0, 0);
    r.small_targets[0] = slot;
    r.view_math_aux = render::FrustumCreate();  // the main view's is Build's
    r.visible_objects.count = 1;  // the passes run only for a frame that sees something
    for (int k = 0; k < 4; ++k) r.slot_bias_matrix.m[k][k] = 1.0f;
    math::Store(r.cascade_params.min, {-10, -10, -10});
    math::Store(r.cascade_params.max, {10, 10, 10});

    // Its node gives the pass's sort distance; its matrix looks along +y from y = -5.
    s.slot_nodes = Zeroed(sizeof(math::Matrix44));
    for (int k = 0; k < 4; ++k) At<math::Matrix44>(s.slot_nodes).m[k][k] = 1.0f;
    *render::g_record_matrix_table = {s.slot_nodes, 1, 1};
    const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
    math::Mat4f m = math::kIdentity;
    m[3] = {0, -5, 0, 1};
    math::Store(At<math::Matrix44>(matrix), m);

    s.projected = render::LoadedRecordCreate();
    ASSERT_NE(s.projected, 0u);
    render::LoadedRecord& p = At<render::LoadedRecord>(s.projected);
    p.type = render::kPassKindCamera;
    p.slot = 0;
    p.matrix = matrix;
    p.extra_value = 0.5f;
    p.far_range = 20.0f;
    p.outer_angle = 45.0f;
    render::LoadedRecordSetFlags(s.projected,
                                 uint16_t(p.flags | render::PassRecordFlags::kKind2Enabled | kMainLightFlag));
    Push(r.projector_list, s.projected);
    LitBy(s.rigid, s.projected);
    LitBy(s.skinned, s.projected);
  }

  // The game's globals MapViewOn, ManagerOn and ProjectedOn set, as they were before.
  static void Release() {
    *render::g_record_matrix_table = {};
    render::g_map_draw_order->count = 0;
    render::g_map_draw_order->settings = 0;
    *render::g_frame_end_reset_word = 0;
    *g_map_view_switch = 0;
    *g_entry_manager = 0;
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
    s.bucket5 = RigidEntry(QueuedMaterial(resource, 0), P::kBucket5, kFrameFullyShown, kDrawListEntryFlag);
    s.bucket4 = RigidEntry(QueuedMaterial(resource, DrawListOptions::kDrawListB), P::kBucket4);
    s.bucket3 = RigidEntry(QueuedMaterial(resource, DrawListOptions::kDrawListA), P::kBucket3);
    s.own_draw = RigidEntry(plain, P::kOwnDraw, kFrameFullyShown, kFrameSceneDrawFlag);
    for (uint32_t e : s.Entries()) Push(r.render_objects, e);

    for (auto& light : s.lights) {
      light = render::LoadedRecordCreate();
      EXPECT_NE(light, 0u);
    }
    s.projector = s.lights[1];
    // Its effects drawn: the flag stays only on a light of that type.
    At<render::LoadedRecord>(s.projector).type = render::LightType::kNoRange;
    render::LoadedRecordSetFlags(s.projector, uint16_t(At<render::LoadedRecord>(s.projector).flags | render::kProjectorEffects));
    Push(r.projector_list, s.projector);

    // Two parts objects seen by the view, the even groups' and the odd groups': part j of the one of
    // k's parity is a particle system that the sort files into group k = parity + 2j (its
    // definition's blend and layout), drawing nothing (draw fraction 0). The groups hold them
    // already, as the frame's sort leaves them.
    r.view_math = render::FrustumCreate();
    EXPECT_NE(uint32_t(r.view_math), 0u);
    if (r.view_math != 0) {
      for (render::FrustumPlane& plane : At<render::ViewFrustum>(r.view_math).planes) plane = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    for (uint32_t parity = 0; parity < 2; ++parity) {
      const uint32_t object = render::PartsObjectCreate(uint8_t(kFrameEffectLists / 2));
      EXPECT_NE(object, 0u);
      if (object == 0) continue;
      Push(r.effect_objects, object);
      render::PartsObject& o = At<render::PartsObject>(object);
      o.flags = parity != 0 ? render::PartsObjectFlagBits::kRemap : uint16_t(0);
      o.owner_transform = Zeroed(sizeof(math::Vec3));
      for (uint32_t j = 0; j < kFrameEffectLists / 2; ++j) {
        const uint32_t k = parity + 2 * j;
        const uint32_t item = render::PartsObjectPart(object, j);
        render::PartRecord& part = At<render::PartRecord>(item);
        part.kind = render::PartKind::kParticleSystem;
        part.flags = render::PartRecordFlags::kActive;
        const uint32_t system = Zeroed(sizeof(render::ParticleSystem));
        const uint32_t definition = Zeroed(sizeof(render::MaterialResource));
        At<render::MaterialResource>(definition).draw_blend = (k & render::EffectGroupBits::kBlend) != 0 ? 1 : 0;
        const bool mesh = (k & render::EffectGroupBits::kMesh) != 0;
        At<render::MaterialResource>(definition).layout =
            mesh ? uint8_t(render::kParticleLayoutPlain + 1) : render::kParticleLayoutPlain;
        render::ParticleSystem& ps = At<render::ParticleSystem>(system);
        ps.definition = definition;
        ps.live_count = 1;
        ps.block = Zeroed(sizeof(render::OrientedParticle));
        part.target = system;
        s.effects[k] = system;
        Push(r.effect_lists[k], item);
      }
    }

    s.camera = Zeroed(sizeof(render::ViewRenderRecord));
    render::ViewRenderRecord& camera = At<render::ViewRenderRecord>(s.camera);
    for (int k = 0; k < 4; ++k) camera.matrix.m[k][k] = 1.0f;
    camera.param_a = 1.0f;
    camera.param_b = 1.0f;
    camera.param_c = kFrameFarDistance;
    r.camera = s.camera;
    r.ambient = Zeroed(sizeof(app::WorldColourRecord));
    r.pixel_rect = {0, 0, 1280, 720};
    r.overlay_request = kFrameOverlayKept;
    const uint32_t rects = renderer + uint32_t(offsetof(render::SceneRenderer, map_rect_list));
    EXPECT_NE(core::ShortArrayAppend(rects, sizeof(render::PanelRectRecord)), 0u);
    if (r.map_rect_list.data != 0) {
      render::PanelRectRecord& rect = At<render::PanelRectRecord>(r.map_rect_list.data);
      rect = kFrameRectangle;
      rect.target = plain;
    }
    s.map_view = Zeroed(sizeof(render::ViewRecord));
    At<render::ViewRecord>(s.map_view).layers[0] = At<render::ViewRecord>(s.map_view).layers[1] = 0xFF;
    // The view's leading flag byte: its projector effects are drawn.
    At<render::ViewRecord>(s.map_view).flags = uint8_t(render::kViewAllowsProjectorEffects >> 8);
    r.camera_aux = s.map_view;

    s.query_set = Zeroed(sizeof(render::QueryBoxSet));
    render::QueryBoxSet& q = At<render::QueryBoxSet>(s.query_set);
    q.vertex_buffer = render::VertexBufferRecordCreate(8 * render::kQueryBoxVertexStride, 0);
    q.index_buffer = render::IndexBufferRecordCreate(render::kQueryBoxIndexCount, 0);
    *g_query_set = s.query_set;
    r.query_set = s.query_set;
    return s;
  }
};

}  // namespace tarn::scene::test
