// The scene passes' dispatch over a small scene on the Metal plug-in: per slot, the clear, the
// caster draws nearest first (a ready group's proxy drawing the group's model) and the resolve
// into the slot's texture, as the recording Metal stand-in receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <variant>
#include <vector>

#include "game/render/view_record.h"
#include "game/core/short_array.h"
#include "game/math/matrix_axes.h"
#include "game/render/device_record.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/shadow_cameras.h"
#include "game/render/loaded_record.h"
#include "game/render/pass_registers.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "game/render/view_frustum.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/node_records.h"
#include "game/scene/shadows/scene_passes.h"
#include "orvix/console/graphics.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using render::LoadedRecord;
using render::PassRecordFlags;
using render::RenderObject;
using render::SceneRenderer;

constexpr uint32_t kColourId = 5;
constexpr uint32_t kDepthId = 20;
constexpr uint16_t kLayer = 0x0004;
constexpr uint32_t kNodes = 8;

class ScenePassDispatchMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    NewDeclarationTable(*render::g_device_record_pointer, 1);
    *render::g_shadow_sampler_slot = 3;
    *render::g_pass_constant_register = 20;
    *render::g_aux_columns_register = 40;
    *render::g_slot_matrix_register = 44;
    *render::g_bias_vector_register = 50;
    *render::g_pixel_shader_profile_id = 10;
    *render::g_device_mode_class = 7;
    *render::g_scaled_view_flag = 0;
    math::Store(*render::g_shadow_texture_matrix, math::kIdentity);
    render::ShadowCamerasStaticInit();

    SceneRenderer& s = Renderer();
    s.view_math_aux = render::FrustumCreate();
    s.view_math = render::FrustumCreate();
    const uint32_t camera = render::ViewRenderRecordCreate();  // its own matrix, the identity
    At<render::ViewRenderRecord>(camera).param_a = 1.0f;
    s.camera = camera;
    math::Store(s.cascade_params.min, {-10, -10, -10});
    math::Store(s.cascade_params.max, {10, 10, 10});
    const uint32_t layer = Zeroed(sizeof(render::SceneLayerMaskRecord));
    At<render::SceneLayerMaskRecord>(layer).layer_mask = kLayer;
    s.layer_mask_record = layer;
    s.visible_objects.count = 1;
    math::Store(s.slot_bias_matrix, math::kIdentity);
    nodes_ = Zeroed(kNodes * sizeof(math::Matrix44));
    for (uint32_t i = 0; i < kNodes; ++i) math::Store(At<math::Matrix44>(nodes_ + i * 64), math::kIdentity);
    *render::g_record_matrix_table = {nodes_, kNodes, kNodes};
  }

  uint32_t SlotTexture() {
    const uint32_t t = render::TextureRecordCreate(0, 0);
    EXPECT_NE(t, 0u);
    render::TextureRecordSetup(t, 64, 64, kColourId, kDepthId, 0, 0, 0, 0, 0);
    return t;
  }
  // A cone light looking along +y at the origin from y = -5, at distance d of the camera.
  uint32_t Pass(uint16_t node, float d) {
    const uint32_t pass = Zeroed(sizeof(LoadedRecord));
    LoadedRecord& r = At<LoadedRecord>(pass);
    r.type = render::kPassKindCamera;
    r.flags = PassRecordFlags::kKind2Enabled;
    r.slot = node;
    r.extra_value = 0.5f;
    r.far_range = 20.0f;
    r.outer_angle = 45.0f;
    const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
    math::Mat4f m = math::kIdentity;
    m[3] = {0, -5, 0, 1};
    math::Store(At<math::Matrix44>(matrix), m);
    r.matrix = matrix;
    At<math::Matrix44>(nodes_ + node * 64).m[3][0] = d;
    EXPECT_TRUE(core::ShortArrayPushWord(renderer_ + offsetof(SceneRenderer, projector_list), pass));
    return pass;
  }
  // A mesh set of one element of that many triangles.
  uint32_t Model(uint16_t primitives) {
    const uint32_t mesh = NewMesh({{.primitive_count = primitives}}, 0, 0, kFloatVertexStride, 64);
    const uint32_t set = NewMeshSet(1);
    SetPart(set, 0, mesh, {NewMaterial()});
    return set;
  }
  uint32_t Caster(uint32_t pass, uint16_t primitives, float distance, uint32_t group = 0) {
    const uint32_t o = NewEntry(Model(primitives));
    RenderObject& e = At<RenderObject>(o);
    e.draw_word_a = 0xFFFF;  // fully shown
    const uint32_t bounds = Zeroed(sizeof(render::SceneBox));
    math::Store(At<render::SceneBox>(bounds).min, {-1, -1, -1});
    math::Store(At<render::SceneBox>(bounds).max, {1, 1, 1});
    e.bounds = bounds;
    e.light_mask = kLayer;
    e.view_distance_squared = distance;
    e.pointer_array = group;
    EXPECT_TRUE(core::ShortArrayPushWord(pass + offsetof(LoadedRecord, first_list), o));
    return o;
  }
  uint32_t ReadyGroup(uint16_t primitives) {
    const uint32_t g = Zeroed(sizeof(MeshGroup));
    At<MeshGroup>(g).value = uint32_t(*g_frame_stamp);
    At<MeshGroup>(g).mesh_set = Model(primitives);
    math::Store(At<MeshGroup>(g).transform, math::kIdentity);
    math::Store(At<MeshGroup>(g).bounds.min, {-1, -1, -1});
    math::Store(At<MeshGroup>(g).bounds.max, {1, 1, 1});
    return g;
  }

  uint32_t nodes_ = 0;
};

// What the stand-in received, in order: the target clears (the value they write: a depth of 0 or
// the colour 0xFFFFFFFF as four 1.0), the caster draws (their index counts) and the copies into
// the slot textures (their guest addresses).
struct Received {
  enum Kind { kClear, kDraw, kCopy } kind;
  uint32_t value;
  bool operator==(const Received&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Received& r) {
  static const char* const kNames[] = {"clear", "draw", "copy"};
  return o << "{" << kNames[r.kind] << " " << std::hex << r.value << std::dec << "}";
}
constexpr uint32_t kDepthCleared = 0, kColourCleared = 0x3F800000;

std::vector<Received> ReceivedSteps(const std::vector<orvix::metal::CommandBufferRecord>& recorded,
                                    const std::vector<uint32_t>& slots) {
  namespace call = orvix::metal::call;
  auto word = [](const std::vector<std::byte>& bytes, size_t i) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + 4 * i, sizeof(w));
    return w;
  };
  std::vector<Received> out;
  for (const orvix::metal::CommandBufferRecord& buffer : recorded) {
    for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
      const auto& calls = encoder->calls;
      const bool draws = std::any_of(calls.begin(), calls.end(), [](const orvix::metal::EncoderCall& c) {
        return std::holds_alternative<call::DrawIndexedPrimitives>(c);
      });
      // A copy's destination is bound at its page (buffer 1) and handed where in it the copy starts.
      size_t dest_page = 0;
      for (const orvix::metal::EncoderCall& c : calls) {
        if (const auto* d = std::get_if<call::DrawIndexedPrimitives>(&c)) {
          out.push_back({Received::kDraw, uint32_t(d->index_count)});
        } else if (const auto* buffer = std::get_if<call::SetBuffer>(&c); buffer && buffer->index == 1) {
          dest_page = size_t(buffer->offset);
        } else if (const auto* b = std::get_if<call::SetBytes>(&c)) {
          // A clear draws the value it writes; a copy is handed its destination and length.
          const uint32_t address = b->bytes.size() == 8 ? uint32_t(dest_page + word(b->bytes, 0)) : 0;
          if (encoder->kind == orvix::metal::EncoderKind::kRender && !draws && b->bytes.size() == 16) {
            out.push_back({Received::kClear, word(b->bytes, 0)});
          } else if (encoder->kind == orvix::metal::EncoderKind::kCompute && b->bytes.size() == 8 &&
                     std::find(slots.begin(), slots.end(), address) != slots.end()) {
            out.push_back({Received::kCopy, address});
          }
        }
      }
    }
  }
  return out;
}

TEST_F(ScenePassDispatchMetalTest, EachSlotClearsDrawsItsCastersNearestFirstAndResolves) {
  for (auto& t : Renderer().small_targets) t = SlotTexture();
  *g_frame_stamp = 3u;
  // Models tell their draws apart by their primitive counts: 3 indices each.
  const uint32_t near = Pass(1, 1.0f), far = Pass(2, 2.0f);
  Caster(near, 3, 4.0f);
  Caster(near, 1, 1.0f);
  const uint32_t group = ReadyGroup(2);
  Caster(near, 5, 2.0f, group);  // stands in for its group: draws the group's model
  Caster(near, 6, 3.0f, group);  // its group is drawn already
  Caster(far, 4, 0.0f);

  const auto recorded = Recorded([&] {
    BindShaders();
    ScenePassDispatch(renderer_);
  });
  ASSERT_EQ(Renderer().slot_count, 2);

  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < 2; ++i) {
    const render::TextureRecord& t = At<render::TextureRecord>(Renderer().small_targets[i]);
    slots.push_back(uint32_t(At<console::GpuTextureHeader>(t.texture).base_address) & 0x1FFFFFFFu);
  }
  using R = Received;
  EXPECT_EQ(ReceivedSteps(recorded, slots),
            (std::vector<R>{{R::kClear, kDepthCleared}, {R::kClear, kColourCleared}, {R::kDraw, 3}, {R::kDraw, 6},
                            {R::kDraw, 9}, {R::kCopy, slots[0]},
                            {R::kClear, kDepthCleared}, {R::kClear, kColourCleared}, {R::kDraw, 12},
                            {R::kCopy, slots[1]}}));
}

}  // namespace
}  // namespace tarn::scene
