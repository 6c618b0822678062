// The draw issue of the Metal command processor on the stand-in: which draws reach the encoder and
// with what, the draws it skips or fails with their lines, and the command buffer it opens first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/metal_primitive_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_shared_memory.h"
#include "orvix/graphics/registers.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/draw_issue_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::PrimitiveType;

// Both shaders are null and the call still succeeds, which shows that the copy path is taken
// before the vertex shader is checked and before a command buffer is opened.
TEST_F(DrawIssueTest, ACopyModePacketResolvesAndDrawsNothing) {
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 3);
  Write(reg::RB_MODECONTROL::kRegisterIndex, 6);
  EXPECT_TRUE(processor.IssueDrawWithShaders(nullptr, nullptr));
  EXPECT_EQ(processor.copies, 1u);
  EXPECT_TRUE(processor.encoded.empty());
  EXPECT_EQ(processor.command_buffer(), nullptr);

  // The result of the copy becomes the result of the packet.
  processor.copy_result = false;
  EXPECT_FALSE(processor.IssueDrawWithShaders(nullptr, nullptr));
}

// Follows one draw through the whole issue. The default hashes 0x1111 and 0x2222 select no probe,
// so the three buffers stay null and the multiplier stays 1.
TEST_F(DrawIssueTest, ANormalDrawReachesTheEncoderWithoutProbeBuffersAtMultiplierOne) {
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 3);
  Shader& vs = VertexShader();
  Shader& ps = ColorPixelShader();
  ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, &ps));
  ASSERT_EQ(processor.encoded.size(), 1u);
  const EncodedDraw& draw = processor.encoded[0];
  EXPECT_EQ(draw.vertex_shader, &vs);
  EXPECT_EQ(draw.pixel_shader, &ps);
  EXPECT_TRUE(draw.primitive_polygonal);
  EXPECT_FALSE(draw.memory_export_used);
  EXPECT_EQ(draw.host_vertex_count, 3u);
  EXPECT_EQ(draw.buffer_1, nullptr);
  EXPECT_EQ(draw.buffer_2, nullptr);
  EXPECT_EQ(draw.buffer_3, nullptr);
  EXPECT_FALSE(draw.snapshot);
  EXPECT_EQ(draw.multiplier, 1.0f);
  EXPECT_FALSE(draw.absolute_depth_bias);
  // The encoder found a command buffer, an encoder and a uniforms buffer.
  EXPECT_TRUE(draw.had_encoder);
  // The fixture hands the shaders over unanalysed, so the draw issue itself must have analysed
  // them.
  EXPECT_TRUE(vs.is_ucode_analyzed());
  EXPECT_TRUE(ps.is_ucode_analyzed());

  // The encoder's result is the draw's.
  processor.encode_result = false;
  EXPECT_FALSE(processor.IssueDrawWithShaders(&vs, &ps));
}

// Each case gives enough vertices for at least one whole primitive, for example 4 for a quad and 3
// for a rectangle. A rectangle list covers an area and is still not counted as polygonal.
TEST_F(DrawIssueTest, PolygonalDrawsAreTheTriangleAndQuadTypes) {
  DrawIssueProcessor& processor = Make();
  Shader& vs = VertexShader();
  struct Case {
    PrimitiveType type;
    uint32_t count;
    uint32_t output_path;
    bool polygonal;
  } cases[] = {
      {PrimitiveType::kPointList, 3, 0, false},     {PrimitiveType::kLineList, 4, 0, false},
      {PrimitiveType::kLineStrip, 4, 0, false},     {PrimitiveType::kTriangleList, 3, 0, true},
      {PrimitiveType::kTriangleFan, 4, 0, true},    {PrimitiveType::kTriangleStrip, 4, 0, true},
      {PrimitiveType::kRectangleList, 3, 0, false}, {PrimitiveType::kQuadList, 4, 0, true},
      {PrimitiveType::kLineLoop, 4, 0, false},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that entry 0 belongs to the type under test.
    processor.encoded.clear();
    SetDraw(c.type, c.count);
    Write(reg::VGT_OUTPUT_PATH_CNTL::kRegisterIndex, c.output_path);
    ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr)) << uint32_t(c.type);
    ASSERT_EQ(processor.encoded.size(), 1u) << uint32_t(c.type);
    EXPECT_EQ(processor.encoded[0].primitive_polygonal, c.polygonal) << uint32_t(c.type);
  }
}

// The same culled state is drawn twice, first with a plain vertex shader and then with an
// exporting one, so the shader alone decides whether the draw reaches the encoder.
TEST_F(DrawIssueTest, WithoutRasterizationOnlyAMemoryExportingVertexShaderRuns) {
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 3);
  // Both faces culled: nothing is rasterized.
  Write(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, 0b11);
  Shader& ps = ColorPixelShader();

  // A draw without effect is reported as handled, not as failed.
  EXPECT_TRUE(processor.IssueDrawWithShaders(&VertexShader(), &ps));
  EXPECT_TRUE(processor.encoded.empty());

  // This shader still has to run for what it writes to memory, but no pixel can come of it, so the
  // pixel shader is dropped.
  Shader& exporting = MemExportVertexShader();
  ASSERT_TRUE(processor.IssueDrawWithShaders(&exporting, &ps));
  ASSERT_EQ(processor.encoded.size(), 1u);
  EXPECT_EQ(processor.encoded[0].pixel_shader, nullptr);
  EXPECT_TRUE(processor.encoded[0].memory_export_used);
  // The range comes from the stream constant: base 0x40000 in words, and 16 elements of 4 bytes,
  // which is 64 bytes.
  ASSERT_EQ(processor.memexport_ranges().size(), 1u);
  EXPECT_EQ(processor.memexport_ranges()[0].base_address_dwords, kExportBaseWords);
  EXPECT_EQ(processor.memexport_ranges()[0].size_bytes, kExportElements * 4);
}

TEST_F(DrawIssueTest, OnlyColourAndDepthModeBindsThePixelShader) {
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 3);
  Shader& ps = ColorPixelShader();
  // Replaces the colour-and-depth mode that Make wrote.
  Write(reg::RB_MODECONTROL::kRegisterIndex, uint32_t(xenos::ModeControl::kDepth));
  // Depth-only mode with depth writes on, so that the draw still has an effect.
  Write(reg::RB_DEPTHCONTROL::kRegisterIndex, 0x76);
  ASSERT_TRUE(processor.IssueDrawWithShaders(&VertexShader(), &ps));
  ASSERT_EQ(processor.encoded.size(), 1u);
  EXPECT_EQ(processor.encoded[0].pixel_shader, nullptr);
  // RB_COLOR_MASK still holds 0xF from Make; the mode alone brings the normalized mask to 0.
  EXPECT_EQ(processor.encoded[0].normalized_color_mask, 0u);
}

TEST_F(DrawIssueTest, APixelShaderWhoseOutputReachesNothingIsDropped) {
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 3);
  Write(reg::RB_COLOR_MASK, 0);  // no colour written, no depth test
  // The mode still allows colour here. The draw itself is encoded, without its pixel shader.
  ASSERT_TRUE(processor.IssueDrawWithShaders(&VertexShader(), &ColorPixelShader()));
  ASSERT_EQ(processor.encoded.size(), 1u);
  EXPECT_EQ(processor.encoded[0].pixel_shader, nullptr);
}

TEST_F(DrawIssueTest, ADrawWithoutHostVerticesIsHandledWithoutEncoding) {
  DrawIssueProcessor& processor = Make();
  // Zero vertices end the draw after primitive processing: it returns true, and no render encoder
  // is opened for it.
  SetDraw(PrimitiveType::kTriangleList, 0);
  EXPECT_TRUE(processor.IssueDrawWithShaders(&VertexShader(), &ColorPixelShader()));
  EXPECT_TRUE(processor.encoded.empty());
  EXPECT_EQ(processor.render_encoder(), nullptr);
}

// Each block makes a new processor and breaks one step of the issue, in the order in which the
// issue reaches them. The log is shared by the blocks, so each one looks for a line of its own.
TEST_F(DrawIssueTest, FailuresBeforeTheEncoderAreLoggedAndFailTheDraw) {
  {
    DrawIssueProcessor& processor = Make();
    SetDraw(PrimitiveType::kTriangleList, 3);
    EXPECT_FALSE(processor.IssueDrawWithShaders(nullptr, &ColorPixelShader()));
    EXPECT_TRUE(Logged("IssueDraw: No vertex shader"));
  }
  {
    DrawIssueProcessor& processor = Make(/*with_primitive_processor=*/false);
    SetDraw(PrimitiveType::kTriangleList, 3);
    EXPECT_FALSE(processor.IssueDrawWithShaders(&VertexShader(), nullptr));
    EXPECT_TRUE(Logged("IssueDraw: primitive processor is not initialized"));
  }
  {
    DrawIssueProcessor& processor = Make();
    // Patches outside the tessellator: the primitive processor refuses the draw.
    SetDraw(PrimitiveType::kTrianglePatch, 3);
    // The output path register is not written here; the tessellation test draws the same patches
    // with that register at 1 and succeeds.
    EXPECT_FALSE(processor.IssueDrawWithShaders(&VertexShader(), nullptr));
    EXPECT_TRUE(Logged("IssueDraw: primitive processing failed"));
  }
  {
    DrawIssueProcessor& processor = Make();
    // Make installs no render-target cache, so the failing one is added by hand after it.
    processor.UseFailingRenderTargetCache(memory());
    SetDraw(PrimitiveType::kTriangleList, 3);
    EXPECT_FALSE(processor.IssueDrawWithShaders(&VertexShader(), &ColorPixelShader()));
    EXPECT_TRUE(Logged("MetalCommandProcessor::IssueDraw - RenderTargetCache::Update failed"));
  }
}

TEST_F(DrawIssueTest, ATessellatedDrawWithoutPixelShaderWarnsOnce) {
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTrianglePatch, 3);
  // Output path 1 sends the patches through the tessellator, where the primitive processor accepts
  // them.
  Write(reg::VGT_OUTPUT_PATH_CNTL::kRegisterIndex, 1);
  Shader& vs = VertexShader();
  ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));
  ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));
  ASSERT_EQ(processor.encoded.size(), 2u);
  EXPECT_TRUE(processor.encoded[0].primitive_polygonal);
  // Two draws took the fallback and one line was logged, so the warning does not repeat with every
  // draw.
  EXPECT_EQ(CountLogged("Tessellation emulation requested without a pixel shader; using depth-only PS fallback"), 1u);
}

TEST_F(DrawIssueTest, WithoutACommandBufferDrawsAreDroppedWithOneLineUntilBuffersReturn) {
  DrawIssueProcessor& processor = Make();
  SetDraw(PrimitiveType::kTriangleList, 3);
  Shader& vs = VertexShader();
  // A true answer refuses the request, here for buffers. The filter is set after Make, because
  // building the processor needs buffers too.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kBuffer; });
  // Dropped draws return true, so the packets count as handled. The second draw must add no second
  // line.
  EXPECT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));
  EXPECT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));
  EXPECT_TRUE(processor.encoded.empty());
  constexpr std::string_view kLine =
      "IssueDraw: failed to begin Metal command buffer/render encoder; skipping draws until uniforms buffer "
      "allocation recovers";
  EXPECT_EQ(CountLogged(kLine), 1u);

  // With buffers available again the very next draw recovers, without any other call to the
  // processor and without a new line.
  orvix::metal::SetAllocationFilter(nullptr);
  ASSERT_TRUE(processor.IssueDrawWithShaders(&vs, nullptr));
  EXPECT_EQ(processor.encoded.size(), 1u);
  EXPECT_EQ(CountLogged(kLine), 1u);
}

TEST_F(DrawIssueTest, ConvertedIndicesOfTheFramesFirstDrawStillExistWhenTheEncoderRuns) {
  DrawIssueProcessor& processor = Make();
  // An indexed fan is rewritten into a per-frame buffer, which the frame's beginning would forget.
  const uint16_t indices[] = {1, 2, 3, 4};
  std::memcpy(memory().TranslatePhysical(kIndexAddress), indices, sizeof(indices));
  SetDraw(PrimitiveType::kTriangleFan, 4, /*indexed=*/true);
  // The test depends on a closed frame: the draw has to open it before it converts the indices. In
  // the other order the frame's beginning would discard the converted buffer, and the look-up
  // inside EncodeDraw would fail.
  ASSERT_FALSE(processor.frame_open());
  ASSERT_TRUE(processor.IssueDrawWithShaders(&VertexShader(), nullptr));
  ASSERT_EQ(processor.encoded.size(), 1u);
  EXPECT_EQ(processor.encoded[0].index_buffer_kind, PrimitiveProcessor::IndexBufferKind::kConverted);
  EXPECT_TRUE(processor.encoded[0].converted_indices_found);
  EXPECT_TRUE(processor.frame_open());
}

}  // namespace
}  // namespace orvix::graphics::metal::test
