// How far down a draw reaches: from the viewport and scissor for clipped draws, from the vertex
// shader run on the processor for unclipped ones when the settings allow it, and the
// conservative answer for draws the processor cannot follow.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "orvix/graphics/draw_extent_estimator.h"
#include "orvix/graphics/draw_registers.h"
#include "tests/graphics/extent/interpreter_fixture.h"
#include "tests/support/decommit_racer.h"
#include "tests/support/log_capture.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary

// Runs the estimator over a tiny vertex shader that copies position, and optionally point size and
// kill flag, straight from a vertex buffer, so a test chooses each exported y and knows the answer
// in advance. The fixture's setters put vertices in guest memory and draw state in the register
// file; the estimator reads both at each call. That state lasts from one estimate to the next
// within a test, so the table-driven tests rewrite the registers their cases vary in each round.
// EstimateVertexMaxY is tested for what the shader yields, EstimateMaxY for the choice between
// viewport, scissor and shader.
constexpr uint32_t kVertexBaseWords = 0x100;
constexpr uint32_t kElementWords = 8;  // position, then point size, edge flag, kill flag
// A byte address, while kVertexBaseWords counts words: vertices start at byte 0x400, which leaves
// 0x7C00 bytes, or 992 vertices of 32 bytes, before the indices.
constexpr uint32_t kIndexBufferAddress = 0x8000;

// The tables fill this by position, so the member order matters: {300.0f, 1.0f, 0.0f, 1.0f} is y
// 300, w 1, no point size, killed. The defaults make {100.0f} a visible vertex whose divide by w
// changes nothing.
struct Vertex {
  float y = 0.0f;
  float w = 1.0f;
  float point_size = 0.0f;
  float kill = 0.0f;
};

// Position from words 0-3 of the vertex; with `exports_63`, point size and kill flag from words 4-7.
std::vector<uint32_t> PositionProgram(bool exports_63) {
  // The mini fetch has no address of its own and reuses that of the full fetch before it, so the
  // two must stay in this order. The maximum of a register with itself is a plain copy into the
  // export.
  std::vector<Slot> slots = {
      VertexFetch({.dest = 1, .format = xenos::VertexFormat::k_32_32_32_32_FLOAT, .stride = kElementWords}),
      VertexFetch({.dest = 2, .format = xenos::VertexFormat::k_32_32_32_32_FLOAT, .offset = 4, .mini = true}),
      VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})};
  // The mask 0b0101 writes only x and z, which come from words 4 and 6, where SetVertices stores
  // the point size and the kill flag. Without this slot r2 is still fetched but nothing exports
  // it.
  if (exports_63) slots.push_back(VectorAlu(AluVectorOpcode::kMax, Export(63, 0b0101), {Reg(2), Reg(2)}));
  return MicrocodeBuilder()
      .Cf(CfAlloc(ucode::AllocType::kPosition, 0))
      .Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd})
      .Build();
}

class DrawExtentEstimatorTest : public InterpreterTest {
 protected:
  // The base fixture must run first, since it creates the register file the estimator is built on.
  // The scissor starts wide open so that it limits nothing until a test narrows it.
  void SetUp() override {
    InterpreterTest::SetUp();
    estimator_ = std::make_unique<DrawExtentEstimator>(*regs_, memory());
    shader_ = MakeAnalyzedShader(xenos::ShaderType::kVertex, PositionProgram(true));
    SetScissor(8192, 8192);
  }
  // The settings are globals that outlive the fixture, so a value left on by one test would change
  // which path the next one takes.
  void TearDown() override {
    cvars::execute_unclipped_draw_vs_on_cpu.set(false);
    cvars::execute_unclipped_draw_vs_on_cpu_with_scissor.set(false);
  }

  // Lays the vertices out from kVertexBaseWords and sizes fetch constant 0 to exactly that many.
  // Words left by an earlier, longer list stay in memory but lie outside the constant's size,
  // which is what lets a case test an index past the end.
  void SetVertices(const std::vector<Vertex>& vertices) {
    for (uint32_t v = 0; v < vertices.size(); ++v) {
      const float words[kElementWords] = {0.0f, vertices[v].y, 0.0f, vertices[v].w,
                                          vertices[v].point_size, 0.0f, vertices[v].kill, 0.0f};
      for (uint32_t k = 0; k < kElementWords; ++k) {
        // The float's bits are stored in host order, which matches the fetch constant below: it is
        // written with its default endian of 0, no swap.
        WritePhysicalWord(kVertexBaseWords + v * kElementWords + k, std::bit_cast<uint32_t>(words[k]));
      }
    }
    SetVertexFetchConstant(0, kVertexBaseWords, uint32_t(vertices.size()) * kElementWords);
  }
  // Also opens the index maximum to 0xFFFFFF, so a test that wants a tighter clamp has to write it
  // after this call. The index offset is left as it was.
  void SetDraw(uint32_t count, xenos::PrimitiveType primitive = xenos::PrimitiveType::kTriangleList,
               xenos::SourceSelect source = xenos::SourceSelect::kAutoIndex,
               xenos::IndexFormat index_size = xenos::IndexFormat::kInt16) {
    reg::VGT_DRAW_INITIATOR draw{0};
    draw.prim_type = primitive;
    draw.source_select = source;
    draw.index_size = index_size;
    draw.num_indices = count;
    regs_->Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, draw.value);
    regs_->Write(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFFFF);
  }
  // An empty optional turns that half of the transform off.
  void SetViewportY(std::optional<float> scale, std::optional<float> offset, bool xy_fmt = false) {
    reg::PA_CL_VTE_CNTL vte{0};
    vte.vport_y_scale_ena = scale.has_value();
    vte.vport_y_offset_ena = offset.has_value();
    vte.vtx_xy_fmt = xy_fmt;
    regs_->Write(reg::PA_CL_VTE_CNTL::kRegisterIndex, vte.value);
    // A disabled scale or offset still gets a conspicuous value, so an estimator that ignored the
    // enable bits would fail: y = 100 would become 100 * 123 + 456 = 12756.
    regs_->Write(reg::PA_CL_VPORT_YSCALE, std::bit_cast<uint32_t>(scale.value_or(123.0f)));
    regs_->Write(reg::PA_CL_VPORT_YOFFSET, std::bit_cast<uint32_t>(offset.value_or(456.0f)));
  }
  // The arguments are bottom, then right, both for the window scissor. The screen scissor is held
  // at 8192 by 8192 so that the window alone decides the limit.
  void SetScissor(uint32_t window_bottom, uint32_t right) {
    reg::PA_SC_WINDOW_SCISSOR_BR window{0};
    window.br_y = window_bottom;
    window.br_x = right;
    regs_->Write(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, window.value);
    reg::PA_SC_SCREEN_SCISSOR_BR screen{0};
    screen.br_y = 8192;
    screen.br_x = 8192;
    regs_->Write(reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, screen.value);
  }
  void SetClipDisabled(bool disabled) {
    reg::PA_CL_CLIP_CNTL clip{0};
    clip.clip_disable = disabled;
    regs_->Write(reg::PA_CL_CLIP_CNTL::kRegisterIndex, clip.value);
  }
  void SetWindowOffsetY(int32_t y, bool applied_to_vertices) {
    reg::PA_SC_WINDOW_OFFSET offset{0};
    offset.window_y_offset = y;
    regs_->Write(reg::PA_SC_WINDOW_OFFSET::kRegisterIndex, offset.value);
    // Read, changed and written back so that the register's other fields, such as the primitive
    // reset enable, keep their values.
    reg::PA_SU_SC_MODE_CNTL mode{regs_->Read(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex)};
    mode.vtx_window_offset_enable = applied_to_vertices;
    regs_->Write(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, mode.value);
  }

  // Built on the base's register file and memory and sees writes made after its construction. As a
  // member of the derived class it is destroyed before regs_.
  std::unique_ptr<DrawExtentEstimator> estimator_;
  std::unique_ptr<Shader> shader_;
};

// Each expected value is a count of rows from the top, so y = 100 gives 100. With the viewport, -1
// and 1 map to -240 + 240 = 0 and 240 + 240 = 480, and a negative scale swaps the two but keeps
// the maximum. The -0.0 kill flag has a nonzero bit pattern yet equals zero, so a test of its bits
// would wrongly drop the vertex. The index past the buffer fetches y = 0 and w = 0, and the
// undefined 0 / 0 must not disturb the 10 of the first vertex.
TEST_F(DrawExtentEstimatorTest, VertexMaxYFromTheShader) {
  struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    uint32_t count;
    // The rows are filled by position, and {} here is an empty optional, meaning the scale or
    // offset is off. A new member placed before the last one shifts the columns of each row.
    std::optional<float> scale = std::nullopt, offset = std::nullopt;
    bool xy_fmt = false;
    bool pixel_centre_at_integers = false;
    bool msaa = false;
    xenos::PrimitiveType primitive = xenos::PrimitiveType::kTriangleList;
    uint32_t expected = 0;
  };
  const Case kCases[] = {
      {"no indices", {{100.0f}}, 0, {}, {}, false, false, false, {}, 0},
      {"the largest y", {{10.0f}, {100.0f}, {50.0f}}, 3, {}, {}, false, false, false, {}, 100},
      {"y divided by w", {{100.0f, 2.0f}}, 1, {}, {}, false, false, false, {}, 50},
      {"w taken as 1/w: no divide", {{100.0f, 2.0f}}, 1, {}, {}, true, false, false, {}, 100},
      {"the viewport scales and offsets", {{-1.0f}, {1.0f}}, 2, 240.0f, 240.0f, false, false, false, {}, 480},
      {"a negative scale flips", {{-1.0f}, {1.0f}}, 2, -240.0f, 240.0f, false, false, false, {}, 480},
      {"a killed vertex does not count", {{300.0f, 1.0f, 0.0f, 1.0f}, {20.0f, 1.0f, 0.0f, 0.0f}}, 2, {}, {}, false,
       false, false, {}, 20},
      {"a kill flag of -0.0 keeps the vertex", {{300.0f, 1.0f, 0.0f, -0.0f}}, 1, {}, {}, false, false, false, {}, 300},
      {"no vertex left gives 0", {{300.0f, 1.0f, 0.0f, 1.0f}}, 1, {}, {}, false, false, false, {}, 0},
      {"a fraction past the centre reaches the next row", {{100.4f}}, 1, {}, {}, false, false, false, {}, 101},
      {"pixel centres at integers", {{100.4f}}, 1, {}, {}, false, true, false, {}, 100},
      {"multisampling covers the fraction", {{100.4f}}, 1, {}, {}, false, true, true, {}, 101},
      {"points add half their size", {{100.0f, 1.0f, 8.0f}}, 1, {}, {}, false, false, false,
       xenos::PrimitiveType::kPointList, 104},
      {"point sizes are clamped", {{100.0f, 1.0f, 100.0f}}, 1, {}, {}, false, false, false,
       xenos::PrimitiveType::kPointList, 108},
      {"an index past the vertex buffer reads zeros, which w cannot divide", {{10.0f}}, 2, {}, {}, false, false,
       false, {}, 10},
  };
  reg::PA_SU_POINT_MINMAX minmax{0};
  // The field counts eighths of a pixel across the whole point. A point size of 100 is cut to 16,
  // and half of that added to y = 100 gives 108; a size of 8 stays below the limit and gives 104.
  minmax.max_size = 16 * 8;  // 16 pixels
  regs_->Write(reg::PA_SU_POINT_MINMAX::kRegisterIndex, minmax.value);
  for (const Case& c : kCases) {
    SetVertices(c.vertices);
    SetDraw(c.count, c.primitive);
    SetViewportY(c.scale, c.offset, c.xy_fmt);
    // The flag goes into pix_center as it stands. With one sample, y = 100.4 gives 101 while the
    // bit is clear and 100 while it is set; with the bit set and four samples it gives 101 again.
    reg::PA_SU_VTX_CNTL vtx{0};
    vtx.pix_center = c.pixel_centre_at_integers;
    regs_->Write(reg::PA_SU_VTX_CNTL::kRegisterIndex, vtx.value);
    reg::RB_SURFACE_INFO surface{0};
    surface.msaa_samples = c.msaa ? xenos::MsaaSamples::k4X : xenos::MsaaSamples::k1X;
    regs_->Write(reg::RB_SURFACE_INFO::kRegisterIndex, surface.value);
    EXPECT_EQ(estimator_->EstimateVertexMaxY(*shader_), c.expected) << c.name;
  }
}

// This program leaves out export 63, so the point size has to come from PA_SU_POINT_SIZE: 6 pixels
// across add 3 to y = 100, which gives 103.
TEST_F(DrawExtentEstimatorTest, PointsWithoutASizeTakeTheDefault) {
  shader_ = MakeAnalyzedShader(xenos::ShaderType::kVertex, PositionProgram(false));
  SetVertices({{100.0f}});
  SetDraw(1, xenos::PrimitiveType::kPointList);
  reg::PA_SU_POINT_SIZE size{0};
  size.height = 6 * 8;  // 6 pixels across
  regs_->Write(reg::PA_SU_POINT_SIZE::kRegisterIndex, size.value);
  EXPECT_EQ(estimator_->EstimateVertexMaxY(*shader_), 103u);
}

// Vertex v sits at y = 10 * v, so the answer divided by 10 names the largest index that was really
// fetched.
TEST_F(DrawExtentEstimatorTest, IndexBuffersSwapResetOffsetAndClamp) {
  std::vector<Vertex> vertices;
  for (uint32_t v = 0; v < 8; ++v) vertices.push_back({10.0f * float(v)});
  SetVertices(vertices);
  struct Case {
    const char* name;
    std::vector<uint32_t> indices;
    xenos::IndexFormat format;
    xenos::Endian endian;
    uint32_t stored = 16;  // VGT_DMA_SIZE's entries
    bool reset = false;
    // The offset is added before the clamp: with offset 1 and maximum 4, indices 2 and 5 become 3
    // and 6, then 3 and 4, giving 40. Clamping first would end at 4 + 1 = 5 and give 50.
    uint32_t offset = 0, max = 0xFFFFFF;
    uint32_t expected = 0;
  };
  using E = xenos::Endian;
  const Case kCases[] = {
      {"16-bit indices swapped in halves", {2, 5, 1}, xenos::IndexFormat::kInt16, E::k8in16, 16, false, 0, 0xFFFFFF,
       50},
      {"16-bit indices take the 8-in-32 swap as 8-in-16", {2, 5, 1}, xenos::IndexFormat::kInt16, E::k8in32, 16, false,
       0, 0xFFFFFF, 50},
      {"32-bit indices swapped whole", {6, 3}, xenos::IndexFormat::kInt32, E::k8in32, 16, false, 0, 0xFFFFFF, 60},
      {"the reset index is skipped", {2, 0xFFFF, 1}, xenos::IndexFormat::kInt16, E::k8in16, 16, true, 0, 0xFFFFFF, 20},
      {"without the reset enabled it is clamped", {2, 0xFFFF, 1}, xenos::IndexFormat::kInt16, E::k8in16, 16, false, 0,
       7, 70},
      {"the offset and the maximum", {2, 5}, xenos::IndexFormat::kInt16, E::k8in16, 16, false, 1, 4, 40},
      {"entries past the buffer read 0", {2, 7}, xenos::IndexFormat::kInt16, E::k8in16, 1, false, 0, 0xFFFFFF, 20},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> bytes;
    for (uint32_t index : c.indices) {
      if (c.format == xenos::IndexFormat::kInt32) {
        uint32_t stored = xenos::GpuSwap(index, c.endian);
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&stored), reinterpret_cast<uint8_t*>(&stored) + 4);
      } else {
        // Stored with the 8-in-16 swap whatever the case's endian says, so index 5 becomes 0x0500.
        // The case that declares 8-in-32 passes only if the estimator falls back to swapping bytes
        // within each half.
        auto stored = uint16_t(xenos::GpuSwap(index, E::k8in16));
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&stored), reinterpret_cast<uint8_t*>(&stored) + 2);
      }
    }
    std::memcpy(memory().TranslatePhysical(kIndexBufferAddress), bytes.data(), bytes.size());
    // Has to come before the write of the case's maximum below, because SetDraw resets that
    // register to 0xFFFFFF.
    SetDraw(uint32_t(c.indices.size()), xenos::PrimitiveType::kTriangleList, xenos::SourceSelect::kDMA, c.format);
    regs_->Write(reg::VGT_DMA_BASE, kIndexBufferAddress);
    reg::VGT_DMA_SIZE size{0};
    size.num_words = c.stored;
    size.swap_mode = c.endian;
    regs_->Write(reg::VGT_DMA_SIZE::kRegisterIndex, size.value);
    reg::PA_SU_SC_MODE_CNTL mode{0};
    mode.multi_prim_ib_ena = c.reset;
    regs_->Write(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, mode.value);
    regs_->Write(reg::VGT_MULTI_PRIM_IB_RESET_INDX::kRegisterIndex, 0xFFFF);
    regs_->Write(reg::VGT_INDX_24::kOffsetRegisterIndex, c.offset);
    regs_->Write(reg::VGT_INDX_24::kMaxRegisterIndex, c.max);
    EXPECT_EQ(estimator_->EstimateVertexMaxY(*shader_), c.expected) << c.name;
  }
}

// A guest thread decommits and recommits the pages of the vertices and the indices while the
// estimator runs the vertex shader over them: reads go through the GPU's view, so they see old
// or zero data but never fault.
TEST_F(DrawExtentEstimatorTest, EstimatesSurviveADecommitRaceOnVerticesAndIndices) {
  constexpr uint32_t kVertexCount = 64;
  // Two bytes an index, so the index buffer fills exactly one page, the range its racer takes
  // away.
  constexpr uint32_t kIndexCount = memory::kPageSize / 2;
  std::vector<Vertex> vertices;
  for (uint32_t v = 0; v < kVertexCount; ++v) vertices.push_back({float(v)});
  std::vector<uint16_t> indices(kIndexCount);
  for (uint32_t i = 0; i < kIndexCount; ++i) indices[i] = uint16_t(xenos::GpuSwap(i % kVertexCount, xenos::Endian::k8in16));
  // Runs before the racers start and again once they have stopped, because the contents of a
  // decommitted page are not kept.
  auto set_up = [&] {
    SetVertices(vertices);
    std::memcpy(memory().TranslatePhysical(kIndexBufferAddress), indices.data(), indices.size() * 2);
  };
  set_up();
  SetDraw(kIndexCount, xenos::PrimitiveType::kTriangleList, xenos::SourceSelect::kDMA);
  regs_->Write(reg::VGT_DMA_BASE, kIndexBufferAddress);
  reg::VGT_DMA_SIZE size{0};
  size.num_words = kIndexCount;
  size.swap_mode = xenos::Endian::k8in16;
  regs_->Write(reg::VGT_DMA_SIZE::kRegisterIndex, size.value);
  const uint32_t vertex_bytes = kVertexCount * kElementWords * 4;
  // Both sides are byte addresses: the vertices take 64 * 32 = 2048 bytes from 0x400 to 0xC00,
  // well short of the indices at 0x8000, so each racer has a range of its own.
  static_assert(kVertexBaseWords * 4 < kIndexBufferAddress);
  {
    // Declared before the racers, so it is destroyed after them and logging stays quiet for as
    // long as they exist. The block ends before the data is stored again.
    orvix::test::QuietLogging quiet;  // the estimator warns of the decommitted buffer every round
    orvix::test::DecommitRacer vertex_racer(memory(), kVertexBaseWords * 4, vertex_bytes);
    orvix::test::DecommitRacer index_racer(memory(), kIndexBufferAddress, memory::kPageSize);
    // Whatever old or zero vertices give; only the last estimate, without the race, is known.
    for (int round = 0; vertex_racer.KeepGoing(round, 100, 10) || index_racer.KeepGoing(round, 100, 10); ++round) {
      estimator_->EstimateVertexMaxY(*shader_);
    }
    EXPECT_GT(vertex_racer.Stop(), 0u);
    EXPECT_GT(index_racer.Stop(), 0u);
  }
  set_up();
  // The indices run through i % 64 and so reach each vertex; the last one, at y = 63, decides the
  // answer.
  EXPECT_EQ(estimator_->EstimateVertexMaxY(*shader_), kVertexCount - 1);
}

// The vertex at y = 10 would give 10 if the draw were followed, so a conservative answer cannot be
// mistaken for a normal one.
TEST_F(DrawExtentEstimatorTest, DrawsTheProcessorCannotFollowGetTheConservativeAnswer) {
  SetVertices({{10.0f}});
  SetDraw(1, xenos::PrimitiveType::kTriangleList, xenos::SourceSelect::kImmediate);
  EXPECT_EQ(estimator_->EstimateVertexMaxY(*shader_), DrawExtentEstimator::kConservativeMaxY) << "immediate indices";

  SetDraw(1, xenos::PrimitiveType::kTrianglePatch);
  regs_->Write(reg::VGT_OUTPUT_PATH_CNTL::kRegisterIndex, 1);
  EXPECT_EQ(estimator_->EstimateVertexMaxY(*shader_), DrawExtentEstimator::kConservativeMaxY) << "tessellated";
  // The same draw with only the output path changed now runs, which shows that the patch type
  // alone does not make the estimator give up.
  regs_->Write(reg::VGT_OUTPUT_PATH_CNTL::kRegisterIndex, 0);
  EXPECT_EQ(estimator_->EstimateVertexMaxY(*shader_), 10u) << "a patch type without tessellation runs";

  SetDraw(1, xenos::PrimitiveType::kTriangleList, xenos::SourceSelect::kDMA);
  // The first byte past the committed megabyte, so even the single index of this draw cannot be
  // read.
  regs_->Write(reg::VGT_DMA_BASE, InterpreterTest::kCommittedPhysicalBytes);
  reg::VGT_DMA_SIZE size{0};
  size.num_words = 1;
  regs_->Write(reg::VGT_DMA_SIZE::kRegisterIndex, size.value);
  EXPECT_EQ(estimator_->EstimateVertexMaxY(*shader_), DrawExtentEstimator::kConservativeMaxY)
      << "an index buffer outside committed memory";

  // The jump goes back to the exec at control flow 0 and there is no exec-end, so the call returns
  // only because the estimator stops the shader itself.
  std::unique_ptr<Shader> endless = MakeAnalyzedShader(
      xenos::ShaderType::kVertex,
      MicrocodeBuilder()
          .Exec({VectorAlu(AluVectorOpcode::kMax, Export(62), {Const(0), Const(0)})})
          .Cf(CfJump({.target = 0}))
          .Build());
  // Puts the source back to auto-index. With the DMA source and its unreadable buffer still set,
  // the conservative answer would say nothing about the shader.
  SetDraw(3);
  EXPECT_EQ(estimator_->EstimateVertexMaxY(*endless), DrawExtentEstimator::kConservativeMaxY)
      << "a shader that never ends";

  // The exported position is the texture fetch's result, so no y can be computed from the vertex
  // data, although the shader does end.
  std::unique_ptr<Shader> textured = MakeAnalyzedShader(
      xenos::ShaderType::kVertex,
      MicrocodeBuilder()
          .Exec({TextureFetch({.dest = 1}), VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})},
                {.opcode = ControlFlowOpcode::kExecEnd})
          .Build());
  SetDraw(1);
  EXPECT_EQ(estimator_->EstimateVertexMaxY(*textured), DrawExtentEstimator::kConservativeMaxY)
      << "a position from a texture";
}

// For clipped draws the bottom is the scale's magnitude plus the offset, cut by the scissor:
// min(240 + 240, 300) = 300. A window offset of 16 moves that scissor to 316, and one of 8 applied
// to vertices moves the viewport's bottom to 488. With no viewport, clipping keeps y at 1 or less,
// hence 1. For unclipped draws, 10 means the shader ran and 720 or 8192 that the scissor's bottom
// was taken.
TEST_F(DrawExtentEstimatorTest, MaxYFromViewportScissorAndSettings) {
  struct Case {
    const char* name;
    bool clip_disabled;
    // Running the shader takes on_cpu and try_cpu together, and also either an open scissor or
    // with_scissor. A narrowed right edge counts as a limit too: 1280 keeps the shader from
    // running, and the answer is the bottom, 8192.
    bool on_cpu = false, with_scissor = false, try_cpu = true;
    uint32_t window_bottom = 8192, right = 8192;
    std::optional<float> scale = std::nullopt, offset = std::nullopt;
    int32_t window_offset_y = 0;
    bool offset_vertices = false;
    uint32_t expected = 0;
  };
  // The vertex shader puts every vertex at y = 10 (the viewport is off for the unclipped cases).
  const Case kCases[] = {
      {"clipped: the viewport's bottom", false, false, false, true, 8192, 8192, 240.0f, 240.0f, 0, false, 480},
      {"clipped: the scissor's bottom", false, false, false, true, 300, 8192, 240.0f, 240.0f, 0, false, 300},
      {"clipped: the scale counts by its magnitude", false, false, false, true, 8192, 8192, -240.0f, 240.0f, 0,
       false, 480},
      {"clipped: the window offset moves vertices", false, false, false, true, 8192, 8192, 240.0f, 240.0f, 8, true,
       488},
      {"clipped without a viewport", false, false, false, true, 8192, 8192, std::nullopt, std::nullopt, 0, false, 1},
      {"clipped: the window offset moves the scissor", false, false, false, true, 300, 8192, 240.0f, 240.0f, 16,
       false, 316},
      {"unclipped, the processor off", true, false, false, true, 720, 8192, {}, {}, 0, false, 720},
      {"unclipped, a scissor that limits the draw", true, true, false, true, 720, 8192, {}, {}, 0, false, 720},
      {"unclipped, a right edge that limits the draw", true, true, false, true, 8192, 1280, {}, {}, 0, false, 8192},
      {"unclipped, an open scissor runs the shader", true, true, false, true, 8192, 8192, {}, {}, 0, false, 10},
      {"unclipped, run within the scissor", true, true, true, true, 720, 8192, {}, {}, 0, false, 10},
      {"unclipped, the caller keeps the shader off", true, true, true, false, 720, 8192, {}, {}, 0, false, 720},
  };
  SetVertices({{10.0f}});
  SetDraw(1);
  // The vertex and the draw stay the same throughout; each round sets both settings, the clip
  // mode, scissor, viewport and window offset anew, so the rows do not depend on their order.
  for (const Case& c : kCases) {
    SetClipDisabled(c.clip_disabled);
    cvars::execute_unclipped_draw_vs_on_cpu.set(c.on_cpu);
    cvars::execute_unclipped_draw_vs_on_cpu_with_scissor.set(c.with_scissor);
    SetScissor(c.window_bottom, c.right);
    SetViewportY(c.scale, c.offset);
    SetWindowOffsetY(c.window_offset_y, c.offset_vertices);
    EXPECT_EQ(estimator_->EstimateMaxY(c.try_cpu, *shader_), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvix::graphics
