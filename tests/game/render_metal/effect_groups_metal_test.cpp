// The effect groups sorted and drawn through the console library on the Metal plug-in: a sprite
// group's part reaches Metal as a triangle list of six vertices a particle, fetched from the quad
// ring at its range with the part's texture on sampler 0, and a written point range as a point
// list from the point ring (expanded by the plug-in into two triangles a point); a mesh group's
// part as one indexed draw per sub-mesh of its mesh part for each drawn particle.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/effect_lists.h"
#include "game/render/effects/parts_object.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/particle_vertices.h"
#include "game/render/effects/mesh_particles.h"
#include "game/render/particle_rings.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "game/render/view_frustum.h"
#include "game/scene/scene_shaders.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/ppc/conventions.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace xenos = orvix::graphics::xenos;
using core::GuestRef;
using test::Drawn;

constexpr uint32_t kDeclarationWords = 28;
constexpr uint32_t kMeshDeclaration = 0, kPointDeclaration = 25, kQuadDeclaration = 27;
constexpr uint32_t kPointShader = 2, kQuadShader = 4;
constexpr uint32_t kFetchConstantRegister = 0x4800;  // SHADER_CONSTANT_FETCH_00_0
constexpr uint32_t kTextureFetchWords = 6;
constexpr uint32_t kLinearArgb = 0x18280086;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;  // buffers lie in the first physical view
constexpr uint16_t kCapacity = 16;
constexpr uint8_t kMeshLayout = kParticleLayoutPlain + 1;

class EffectGroupsMetalTest : public test::SceneDrawMetalTest {
 protected:
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);  // ring globals and title constants
    GuestRef<orvix::be<float>>(0x82092128) = 0.0f;                  // draw fraction threshold
    GuestRef<orvix::be<float>>(0x8209A484) = 1.0f;                  // a fraction of 1 draws every particle
    GuestRef<orvix::be<float>>(0x8209A474) = 0.0f;
    GuestRef<orvix::be<float>>(kMeshParticleSizeScaleK) = 1.0f;
    *g_renderer = renderer_;
    ParticleRingsCreate();
    ASSERT_NE(uint32_t((*kParticleQuadRing)[0]), 0u);
    ASSERT_NE(uint32_t((*kParticlePointRing)[0]), 0u);
    const uint32_t record = *g_device_record_pointer;
    VertexDeclTableReset(record, kDeclarationWords);
    const uint32_t table = GuestRef<DeviceRecord>(record).vertex_declarations;
    ASSERT_NE(table, 0u);
    for (uint32_t d : {kMeshDeclaration, kPointDeclaration, kQuadDeclaration}) {
      GuestRef<orvix::be<uint32_t>>(table + 4 * d) = Declaration();
    }
    g_shader_table_b->entries[kPointShader] = vertex_;
    g_shader_table_b->entries[kQuadShader] = vertex_;
    g_shader_table_a->entries[scene::kEffectShaderSlot] = pixel_;
    // Every instance lies inside the view.
    Renderer().view_math = FrustumCreate();
    ASSERT_NE(uint32_t(Renderer().view_math), 0u);
    for (FrustumPlane& plane : At<ViewFrustum>(Renderer().view_math).planes) plane = {0.0f, 0.0f, 0.0f, 1.0f};
  }
  void TearDown() override {
    ParticleRingsRelease();
    g_shader_table_b->entries[kPointShader] = 0;
    g_shader_table_b->entries[kQuadShader] = 0;
    g_shader_table_a->entries[scene::kEffectShaderSlot] = 0;
    *g_renderer = 0;
    SceneDrawMetalTest::TearDown();
  }
  uint32_t Read(uint32_t index) { return graphics_->register_file()->Read(index); }
  static uint32_t Declaration() {
    const uint32_t elements = core::NewLockedZeroed(2 * sizeof(console::GpuVertexElement));
    auto& end = GuestRef<console::GpuVertexElement>(elements + sizeof(console::GpuVertexElement));
    end.stream = console::kGpuDeclarationEnd;
    return console::GpuCreateVertexDeclaration(elements);
  }
  // A parts object of one active particle system part of live particles (particle i at (i, 2i,
  // 3i)) following definition, odd when it has the remap flag; listed as visible.
  uint32_t Instance(bool odd, uint32_t definition, uint16_t live, uint8_t layout) {
    const uint32_t system = Zeroed(sizeof(ParticleSystem));
    ParticleSystem& s = At<ParticleSystem>(system);
    s.definition = definition;
    s.layout = layout;
    s.capacity = kCapacity;
    s.live_count = live;
    s.draw_fraction = 1.0f;
    s.scale.x = 1.0f;
    s.block = Zeroed(kCapacity * sizeof(OrientedParticle));
    const uint32_t size = ParticleSize(layout);
    for (uint32_t i = 0; i < live; ++i) {
      Particle& p = At<Particle>(s.block + size * i);
      p.position = {float(i), float(2 * i), float(3 * i)};
      p.second_key = 1;
      if (layout != kParticleLayoutPlain) At<OrientedParticle>(s.block + size * i).orientation.w = 1.0f;
    }
    const uint32_t object = PartsObjectCreate(1);
    EXPECT_NE(object, 0u);
    PartsObject& o = At<PartsObject>(object);
    o.flags = odd ? PartsObjectFlagBits::kRemap : uint16_t(0);
    o.owner_transform = Zeroed(sizeof(math::Vec3));
    PartRecord& p = At<PartRecord>(PartsObjectPart(object, 0));
    p.kind = PartKind::kParticleSystem;
    p.flags = PartRecordFlags::kActive;
    p.target = system;
    ListObject(object);
    return system;
  }
  void ListObject(uint32_t object) {
    core::ShortArray& a = Renderer().effect_objects;
    a.data = Zeroed(4);
    a.capacity = 1;
    a.count = 1;
    At<orvix::be<uint32_t>>(a.data) = object;
  }
  uint32_t Definition(uint8_t draw_blend, uint8_t layout, uint32_t attachment) {
    const uint32_t d = Zeroed(sizeof(MaterialResource));
    MaterialResource& def = At<MaterialResource>(d);
    def.capacity = kCapacity;
    def.draw_blend = draw_blend;
    def.layout = layout;
    def.attachment = attachment;
    return d;
  }
  static uint32_t RingPhysical(uint32_t record) {
    const uint32_t buffer = GuestRef<GpuBufferRecord>(record).resource;
    return uint32_t(GuestRef<console::GpuResource>(buffer).base_address) & kPhysicalMask;
  }
  static std::vector<MTL::PrimitiveType> Types(const std::vector<orvix::metal::CommandBufferRecord>& b) {
    std::vector<MTL::PrimitiveType> out;
    test::ForEachRenderEncoder(b, [&](const orvix::metal::EncoderRecord& encoder) {
      for (const orvix::metal::EncoderCall& c : encoder.calls) {
        if (const auto* d = std::get_if<orvix::metal::call::DrawPrimitives>(&c)) out.push_back(d->type);
        if (const auto* d = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c)) out.push_back(d->type);
      }
    });
    return out;
  }
};

TEST_F(EffectGroupsMetalTest, SpriteGroupsDrawTheirPartsQuadsFromTheRingWithTheirTexture) {
  const uint32_t texture = core::NewLockedZeroed(sizeof(TextureRecord));
  GuestRef<TextureRecord>(texture).texture =
      console::GpuCreateTexture(16, 16, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(uint32_t(GuestRef<TextureRecord>(texture).texture), 0u);
  for (uint32_t k = 0; k < kFirstBatchEffectList; ++k) {
    SCOPED_TRACE(k);
    const uint16_t live = uint16_t(k + 1);
    Instance((k & 1) != 0, Definition(uint8_t(k & 2), kParticleLayoutPlain, texture), live, kParticleLayoutPlain);
    EffectGroupsSort(renderer_);
    ASSERT_EQ(uint32_t(Renderer().effect_lists[k].count), 1u);
    const uint32_t first = *kParticleQuadCursor;
    const auto recorded = Recorded([&] { EffectGroupDraw(renderer_, k); });
    EXPECT_EQ(test::DrawsOf(recorded), (std::vector<Drawn>{{false, 0, 6u * live}})) << "six vertices a particle";
    EXPECT_EQ(Types(recorded), std::vector<MTL::PrimitiveType>{MTL::PrimitiveTypeTriangle});
    const test::StreamFetch f = StreamZeroFetch();
    EXPECT_EQ(f.physical, RingPhysical((*kParticleQuadRing)[*kParticleQuadIndex]));
    EXPECT_EQ(f.first_vertex, first) << "the part's range of the ring";
    // The vertices at the quad stride hold the particles in order.
    for (uint32_t i = 0; i < live; ++i) {
      ParticleVertex v;
      std::memcpy(&v, f.bytes + kParticleQuadVertexSize * (f.first_vertex + kParticleQuadVertices * i), sizeof(v));
      EXPECT_EQ(float(v.position[1]), float(2 * i)) << i;
    }
    xenos::vn_gpu_texture_fetch_t fetch{};
    fetch.dword_0.value = Read(kFetchConstantRegister + kTextureFetchWords * kEffectSampler);
    EXPECT_EQ(uint32_t(fetch.dword_0.type), uint32_t(xenos::kFetchConstantTypeTexture)) << "the part's texture";
  }

  // A written point range draws as a point list from its ring buffer; the plug-in expands each
  // point into a quad of two triangles.
  const uint32_t system = Instance(false, Definition(0, kParticleLayoutPlain, texture), 1, kParticleLayoutPlain);
  ParticleDrawRecord points{};
  points.point_start = 2;
  points.point_count = 5;
  const auto recorded = Recorded([&] { EffectSpriteRangesDraw(renderer_, system, 0, points); });
  EXPECT_EQ(test::DrawsOf(recorded), (std::vector<Drawn>{{true, 0, 6 * 5}}));
  EXPECT_EQ(Types(recorded), std::vector<MTL::PrimitiveType>{MTL::PrimitiveTypeTriangle});
  const test::StreamFetch f = StreamZeroFetch();
  EXPECT_EQ(f.physical, RingPhysical((*kParticlePointRing)[0]));
  EXPECT_EQ(f.first_vertex, 2u);
}

TEST_F(EffectGroupsMetalTest, MeshGroupsDrawEachSubMeshOncePerDrawnParticle) {
  // Two sub-meshes of 1 and 2 triangles from indices 0 and 3, one material.
  const uint32_t mesh = NewMesh(scene::test::Contiguous({1, 2}), 0, kMeshDeclaration, scene::kFloatVertexStride, 64);
  const uint32_t set = NewMeshSet(1);
  const uint32_t part = SetPart(set, 0, mesh, {NewMaterial()});
  for (uint32_t k = kFirstBatchEffectList; k < kDrawnEffectGroups; ++k) {
    SCOPED_TRACE(k);
    const uint16_t live = uint16_t(k - kFirstBatchEffectList + 1);
    Instance((k & 1) != 0, Definition(uint8_t(k & 2), kMeshLayout, part), live, kMeshLayout);
    EffectGroupsSort(renderer_);
    ASSERT_EQ(uint32_t(Renderer().effect_lists[k].count), 1u);
    std::vector<Drawn> expected;
    for (uint32_t i = 0; i < live; ++i) {
      expected.push_back({true, 0, 3});
      expected.push_back({true, 3, 6});
    }
    EXPECT_EQ(Draws([&] {
                console::GpuBindShaderB(device_, At<GpuBufferRecord>(vertex_).resource);
                EffectGroupDraw(renderer_, k);
              }),
              expected);
  }
}

}  // namespace
}  // namespace tarn::render
