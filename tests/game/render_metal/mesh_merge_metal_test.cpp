// A merged mesh group drawn on the Metal plug-in: each of its sub-meshes, drawn from the merged
// vertex and index buffers, reaches the recording Metal stand-in as an indexed draw of its indices
// read where the merge wrote them.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/render_target_stack.h"
#include "game/scene/meshgroups/mesh_geometry.h"
#include "game/scene/meshgroups/mesh_group_merge.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/xenos.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render/mesh_merge_fixture.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;

// Joins the Metal plug-in fixture to the mesh builder, so one test can merge meshes in guest
// memory and draw the result through the console library. The test checks the merged indices on
// the CPU first, then issues one draw per sub-mesh under the device lock, waits for the ring and
// the GPU, and rebuilds each draw's indices from the recorded Metal calls. Comparing both with the
// same index list separates a bad merge from a bad draw.
class MeshMergeMetalTest : public test::MetalPluginTest, public scene::test::MeshMergeBuilder {
 protected:
  using MeshMergeBuilder::At;
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    // Both settings outlive the fixture, so their values are kept before being overwritten. With
    // asynchronous compilation left on, a draw could be passed over while its shader compiles and
    // never reach the recorder.
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = orvix::graphics::cvars::metal_shader_disk_cache.get();
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
    // The mask rounds down to the 4 KiB page holding the tolerance: an address ending in 0x234
    // commits from the one ending in 0x000.
    CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
    ScaleToleranceSet();
  }
  void TearDown() override {
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    MetalPluginTest::TearDown();
  }
  // A shader that exports a constant: the position of a vertex shader, colour 0 of a pixel shader.
  static uint32_t Shader(uint32_t type) {
    using namespace orvix::graphics::test;
    MicrocodeBuilder b;
    // The max of c0 with itself is c0, so this single instruction acts as a move into the export
    // register.
    b.Exec(
        {VectorAlu(AluVectorOpcode::kMax, Export(type == console::kGpuShaderTypePixel ? 0 : 62), {Const(0), Const(0)})},
        {.opcode = ControlFlowOpcode::kExecEnd});
    CompiledShader s;
    s.type = type;
    s.register_count = 2;
    s.words = b.Build();
    const std::vector<uint8_t> code = CompiledShaderCode(s);
    const uint32_t at = Zeroed(uint32_t(code.size()));
    std::memcpy(&GuestRef<uint8_t>(at), code.data(), code.size());
    // A creates pixel shaders and B vertex shaders; the bind calls in the test pair up the same
    // way. The test checks for a result of 0.
    return type == console::kGpuShaderTypePixel ? console::GpuCreateShaderA(at) : console::GpuCreateShaderB(at);
  }

  bool saved_async_ = false, saved_disk_cache_ = false;
};

TEST_F(MeshMergeMetalTest, EachMergedSubMeshIsAnIndexedDrawOfItsIndices) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  ASSERT_TRUE(WaitForRing());

  // Two members of a mesh whose two sub-meshes draw two objects: two merged sub-meshes.
  const uint32_t mesh = NewFloatMesh(
      6, {{0, 3, 0, 1, scene::PrimitiveType::kTriangleList, 0}, {3, 3, 3, 1, scene::PrimitiveType::kTriangleList, 1}},
      {0, 1, 2, 5, 4, 3});
  const uint32_t first = NewEngineObject(), second = NewEngineObject();
  const uint32_t group = NewGroup(
      {NewMember(mesh, {first, second}, Translation(0, 0, 0)), NewMember(mesh, {first, second}, Translation(4, 0, 0))});
  ASSERT_NE(scene::MeshGroupBuild(group, Zeroed(scene::kMeshMergeScratchBytes)), 0u);
  const uint32_t set = At<scene::MeshGroup>(group).mesh_set;
  const uint32_t merged = At<scene::MeshPart>(scene::MeshPartAddress(set, 0)).resource;
  ASSERT_EQ(R(merged).sub_mesh_count, 2u);
  const std::vector<uint16_t> indices = Indices(merged);
  // The merge groups by sub-mesh, then by member, and rebases each run. Sub-mesh 0 gives 0 1 2,
  // then the second member's copy raised by 3. Sub-mesh 1's 5 4 3 becomes 8 7 6, then 11 10 9,
  // keeping its reversed order.
  ASSERT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 8, 7, 6, 11, 10, 9}));

  const uint32_t vertex = Shader(console::kGpuShaderTypeVertex), pixel = Shader(console::kGpuShaderTypePixel);
  ASSERT_TRUE(vertex != 0 && pixel != 0);
  orvix::test::LogCapture log;
  // Recording starts only after the merge and the shader creation, just ahead of the draws.
  orvix::metal::CommandRecorder recorder;
  DeviceLockEnter();
  console::GpuBindShaderB(device, vertex);
  console::GpuBindShaderA(device, pixel);
  console::GpuSetStreamSource(device, 0, Buffer(R(merged).vertex_buffer), 0, R(merged).vertex_stride);
  console::GpuSetIndices(device, Buffer(R(merged).index_buffer));
  for (uint32_t s = 0; s < 2; ++s) {
    const scene::SubMesh& sub = Sub(merged, s);
    // The base vertex stays 0 because the merged indices are already rebased. Two triangles per
    // sub-mesh make a count of 6.
    ASSERT_EQ(console::GpuDrawVerticesAlt(device, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0,
                                          sub.first_index, 3u * sub.primitive_count),
              console::kGpuOk);
  }
  console::GpuKickOff(device);
  DeviceLockLeave();
  // The ring must be read before the idle wait, which covers only the work the command thread has
  // already taken up.
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());

  std::vector<std::vector<uint16_t>> drawn;
  for (const orvix::metal::CommandBufferRecord& buffer : recorder.Take()) {
    for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
      if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
      for (const orvix::metal::EncoderCall& c : encoder->calls) {
        const auto* draw = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c);
        if (draw == nullptr) continue;
        // The decoding below takes two bytes per index, so the width is settled first.
        ASSERT_EQ(draw->index_type, MTL::IndexTypeUInt16);
        const auto* bytes = static_cast<const uint8_t*>(draw->index_buffer->contents()) + draw->index_buffer_offset;
        // The plug-in reads the guest's big-endian indices where they lie.
        std::vector<uint16_t> got(draw->index_count);
        // The high byte comes first: 0x00 0x0B gives 11, where a little-endian load would give
        // 2816.
        for (size_t i = 0; i < got.size(); ++i) got[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        drawn.push_back(got);
      }
    }
  }
  EXPECT_EQ(log.Count("error"), 0u);
  ASSERT_EQ(drawn.size(), 2u);
  // Draws are expected in the order issued, so the list splits at 6, the first sub-mesh's index
  // count.
  EXPECT_EQ(drawn[0], (std::vector<uint16_t>(indices.begin(), indices.begin() + 6)));
  EXPECT_EQ(drawn[1], (std::vector<uint16_t>(indices.begin() + 6, indices.end())));

  // Done here, while the graphics system still exists; TearDown shuts it down.
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
