// Particle quads drawn through the console graphics library on the Metal plug-in: two systems
// written into the quad ring in one frame, each drawn as the drawing code does after the quad
// format's binding, reach Metal as triangle lists of six vertices a particle, fetched from the
// ring buffer at consecutive 28-byte vertex ranges that hold each particle's vertices.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/effects/particle_system.h"
#include "game/render/effects/particle_vertices.h"
#include "game/render/gpu_buffer.h"
#include "game/render/particle_rings.h"
#include "game/render/render_target_stack.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/metal/command_record.h"
#include "orvix/ppc/conventions.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace xenos = orvix::graphics::xenos;
using core::GuestRef;

constexpr uint32_t kDeclarationWords = 28;
constexpr uint32_t kPointDeclaration = 25, kQuadDeclaration = 27;
constexpr uint32_t kPointShader = 2, kQuadShader = 4;
// The two vertex shaders tell themselves apart by their register counts.
constexpr uint32_t kPointShaderRegisters = 2, kQuadShaderRegisters = 3;
constexpr uint32_t kCapacity = 16;
constexpr float kOrigin[3] = {100.0f, 200.0f, 300.0f};

class ParticleQuadsMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);  // ring globals and title constants
    GuestRef<orvix::be<float>>(0x82092128) = 0.0f;                  // draw fraction threshold
    GuestRef<orvix::be<float>>(0x8209A484) = 1.0f;                  // a fraction of 1 draws every particle
  }
  void TearDown() override {
    ParticleRingsRelease();
    MetalPluginTest::TearDown();
  }
  uint32_t Read(uint32_t index) { return graphics_->register_file()->Read(index); }

  static uint32_t VertexShaderRecord(uint32_t registers) {
    using namespace orvix::graphics::test;
    MicrocodeBuilder b;
    b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(62), {Const(0), Const(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
    CompiledShader s;
    s.type = console::kGpuShaderTypeVertex;
    s.register_count = registers;
    s.words = b.Build();
    const std::vector<uint8_t> code = CompiledShaderCode(s);
    const uint32_t at = core::NewLockedZeroed(uint32_t(code.size()));
    std::memcpy(&GuestRef<uint8_t>(at), code.data(), code.size());
    const uint32_t record = core::NewLockedZeroed(sizeof(GpuBufferRecord));
    GuestRef<GpuBufferRecord>(record).resource = console::GpuCreateShaderB(at);
    return GuestRef<GpuBufferRecord>(record).resource != 0 ? record : 0;
  }
  // A declaration of one position element.
  static uint32_t Declaration() {
    const uint32_t elements = core::NewLockedZeroed(2 * sizeof(console::GpuVertexElement));
    GuestRef<console::GpuVertexElement>(elements + sizeof(console::GpuVertexElement)).stream = console::kGpuDeclarationEnd;
    return console::GpuCreateVertexDeclaration(elements);
  }
  // The point and quad formats' state objects and vertex shaders where the binding looks for them.
  void MakeFormats() {
    const uint32_t record = *g_device_record_pointer;
    VertexDeclTableReset(record, kDeclarationWords);
    const uint32_t table = GuestRef<DeviceRecord>(record).vertex_declarations;
    ASSERT_NE(table, 0u);
    point_declaration_ = Declaration();
    quad_declaration_ = Declaration();
    ASSERT_TRUE(point_declaration_ != 0 && quad_declaration_ != 0);
    GuestRef<orvix::be<uint32_t>>(table + 4 * kPointDeclaration) = point_declaration_;
    GuestRef<orvix::be<uint32_t>>(table + 4 * kQuadDeclaration) = quad_declaration_;
    g_shader_table_b->entries[kPointShader] = VertexShaderRecord(kPointShaderRegisters);
    g_shader_table_b->entries[kQuadShader] = VertexShaderRecord(kQuadShaderRegisters);
    ASSERT_TRUE(g_shader_table_b->entries[kPointShader] != 0 && g_shader_table_b->entries[kQuadShader] != 0);
  }
  // A system of count particles in its emitter's space at kOrigin; particle i of system k at
  // (k + i, 2i, 3i) with its own colour and second key.
  uint32_t MakeSystem(uint32_t k, uint32_t count) {
    if (definition_ == 0) {
      definition_ = core::NewLockedZeroed(sizeof(MaterialResource));
      GuestRef<MaterialResource>(definition_).capacity = kCapacity;
      GuestRef<MaterialResource>(definition_).shape_space = ParticleDefSpace::kEmitter;
    }
    const uint32_t system = core::NewLockedZeroed(sizeof(ParticleSystem));
    const uint32_t block = core::NewLockedZeroed(kCapacity * sizeof(Particle));
    ParticleSystem& s = GuestRef<ParticleSystem>(system);
    s.definition = definition_;
    s.block = block;
    s.live_count = uint16_t(count);
    s.draw_fraction = 1.0f;
    s.position = {kOrigin[0], kOrigin[1], kOrigin[2]};
    for (uint32_t i = 0; i < count; ++i) {
      Particle& p = GuestRef<Particle>(block + sizeof(Particle) * i);
      p.position = {float(k + i), float(2 * i), float(3 * i)};
      p.colour = 0x80102030u + 0x01000000u * k + i;
      p.second_key = uint8_t(200 + 10 * k + i);
    }
    return system;
  }
  // The draw of the drawing code: the quad format bound, the record's ring buffer on stream 0 at
  // the binding's stride, a triangle list from the record's first vertex.
  void DrawQuads(uint32_t device, uint32_t pixel, const ParticleDrawRecord& r) {
    const uint32_t stride = ParticleDrawBind(0);
    ASSERT_EQ(stride, 28u);
    console::GpuBindShaderA(device, pixel);
    const uint32_t ring = (*kParticleQuadRing)[r.quad_index];
    ASSERT_EQ(console::GpuSetStreamSource(device, 0, GuestRef<GpuBufferRecord>(ring).resource, 0, stride), console::kGpuOk);
    ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(xenos::PrimitiveType::kTriangleList), r.first_quad_vertex,
                                       3u * r.triangle_count),
              console::kGpuOk);
  }
  // Vertex v of what the GPU fetches, read at the 28-byte stride.
  static ParticleVertex VertexAt(const test::StreamFetch& f, uint32_t v) {
    ParticleVertex out;
    std::memcpy(&out, f.bytes + size_t(kParticleQuadVertexSize) * v, sizeof(out));
    return out;
  }
  static void ExpectParticleQuads(const test::StreamFetch& f, uint32_t k, uint32_t count) {
    const int16_t corners[6][4] = {{0, 0, -1, 1}, {0, 1, -1, -1}, {1, 0, 1, 1},
                                   {1, 1, 1, -1}, {1, 0, 1, 1},  {0, 1, -1, -1}};
    ASSERT_GE(f.size, kParticleQuadVertexSize * (f.first_vertex + 6 * count));
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t c = 0; c < 6; ++c) {
        SCOPED_TRACE(testing::Message() << "system " << k << " particle " << i << " corner " << c);
        const ParticleVertex v = VertexAt(f, f.first_vertex + 6 * i + c);
        EXPECT_EQ(float(v.position[0]), kOrigin[0] + float(k + i));
        EXPECT_EQ(float(v.position[1]), kOrigin[1] + float(2 * i));
        EXPECT_EQ(float(v.position[2]), kOrigin[2] + float(3 * i));
        EXPECT_EQ(uint32_t(v.colour), 0x80102030u + 0x01000000u * k + i);
        EXPECT_EQ(int16_t(v.second_key), int16_t(200 + 10 * k + i));
        EXPECT_EQ(int16_t(v.u), corners[c][0]);
        EXPECT_EQ(int16_t(v.v), corners[c][1]);
        EXPECT_EQ(int16_t(v.corner_x), corners[c][2]);
        EXPECT_EQ(int16_t(v.corner_y), corners[c][3]);
      }
    }
  }

  test::ShadersCompiledAtOnce compiled_at_once_;
  uint32_t definition_ = 0, point_declaration_ = 0, quad_declaration_ = 0;
};

TEST_F(ParticleQuadsMetalTest, TwoSystemsOfOneFrameAreTriangleListsOfConsecutiveRanges) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  ASSERT_TRUE(WaitForRing());
  ParticleRingsCreate();
  ASSERT_NE(uint32_t((*kParticleQuadRing)[0]), 0u);
  MakeFormats();
  if (HasFatalFailure()) return;
  const uint32_t pixel = ShaderRecord(console::kGpuShaderTypePixel);
  ASSERT_NE(pixel, 0u);
  const uint32_t pixel_shader = GuestRef<GpuBufferRecord>(pixel).resource;

  const uint32_t systems[2] = {MakeSystem(0, 3), MakeSystem(1, 2)};
  const uint32_t records = core::NewLockedZeroed(2 * sizeof(ParticleDrawRecord));
  DeviceLockEnter();
  for (uint32_t k = 0; k < 2; ++k) ParticleSystemWriteVertices(systems[k], records + k * sizeof(ParticleDrawRecord));
  DeviceLockLeave();
  const ParticleDrawRecord& first = GuestRef<ParticleDrawRecord>(records);
  const ParticleDrawRecord& second = GuestRef<ParticleDrawRecord>(records + sizeof(ParticleDrawRecord));
  ASSERT_EQ(first.first_quad_vertex, 0u);
  ASSERT_EQ(first.triangle_count, 6u);
  ASSERT_EQ(second.first_quad_vertex, 18u) << "six vertices after each of the first system's particles";
  ASSERT_EQ(second.triangle_count, 4u);
  ASSERT_EQ(first.quad_index, second.quad_index);

  const uint32_t counts[2] = {3, 2};
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    orvix::metal::CommandRecorder recorder;
    DeviceLockEnter();
    DrawQuads(device, pixel_shader, k == 0 ? first : second);
    console::GpuKickOff(device);
    DeviceLockLeave();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForRing());
    ASSERT_TRUE(WaitForGpuIdle());

    const std::vector<test::PrimitiveDraw> draws = test::PrimitiveDrawsOf(recorder.Take());
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].type, MTL::PrimitiveTypeTriangle);
    EXPECT_EQ(draws[0].count, 6u * counts[k]) << "six vertices a particle";
    const test::StreamFetch f = StreamZeroFetch();
    EXPECT_EQ(f.first_vertex, k == 0 ? 0u : 18u);
    ExpectParticleQuads(f, k, counts[k]);
    orvix::graphics::reg::SQ_PROGRAM_CNTL program{Read(orvix::graphics::reg::SQ_PROGRAM_CNTL::kRegisterIndex)};
    EXPECT_EQ(uint32_t(program.vs_num_reg), kQuadShaderRegisters - 1) << "the quad format's vertex shader";
  }
  // The device holds the quad declaration it was given; the point one only its own reference.
  EXPECT_EQ(uint32_t(GuestRef<console::GpuVertexDeclaration>(quad_declaration_).ref_count), 2u);
  EXPECT_EQ(uint32_t(GuestRef<console::GpuVertexDeclaration>(point_declaration_).ref_count), 1u);

  // The point format binds its own pair and gives the 20-byte stride.
  DeviceLockEnter();
  EXPECT_EQ(ParticleDrawBind(1), 20u);
  DeviceLockLeave();
  EXPECT_EQ(uint32_t(GuestRef<console::GpuVertexDeclaration>(point_declaration_).ref_count), 2u);
  EXPECT_EQ(uint32_t(GuestRef<console::GpuVertexDeclaration>(quad_declaration_).ref_count), 1u);

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

// A declaration table too short for the quad format binds no state object instead of reading past
// the table's end.
TEST_F(ParticleQuadsMetalTest, AShortDeclarationTableBindsNoStateObject) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  ASSERT_TRUE(WaitForRing());
  MakeFormats();
  if (HasFatalFailure()) return;
  DeviceLockEnter();
  EXPECT_EQ(ParticleDrawBind(0), 28u);
  DeviceLockLeave();
  ASSERT_EQ(uint32_t(GuestRef<console::GpuVertexDeclaration>(quad_declaration_).ref_count), 2u);
  GuestRef<DeviceRecord>(*g_device_record_pointer).vertex_declaration_count = kQuadDeclaration;
  DeviceLockEnter();
  EXPECT_EQ(ParticleDrawBind(0), 28u);
  DeviceLockLeave();
  EXPECT_EQ(uint32_t(GuestRef<console::GpuVertexDeclaration>(quad_declaration_).ref_count), 1u) << "unbound";
  GuestRef<DeviceRecord>(*g_device_record_pointer).vertex_declaration_count = kDeclarationWords;

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
