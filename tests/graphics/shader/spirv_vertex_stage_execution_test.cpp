// The vertex stage's prologue and epilogue, translated and drawn on the software Vulkan device:
// where the guest's position lands after the clip-space and viewport transform, which primitives
// clip distances and kill flags remove, which interpolator reaches which location, and how large
// point sprites are.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::VulkanHarness;
using Vec = std::array<float, 4>;
using Modification = SpirvShaderTranslator::Modification;
using SystemFlag = SpirvShaderTranslator::SystemFlag;
using HostVertexShaderType = Shader::HostVertexShaderType;

// Draws tiny scenes with hand-built vertex programs and reads back which pixels are covered and in
// which colour. StageResources puts the positions into guest memory, StageProgram builds a program
// that passes them on with constant colours, and each test sets system constants and modification
// bits before the draw. CoveredRange then turns a row of pixels into a first and last column for
// comparison. The expected ranges follow from pixel centres: on an 8-pixel target these lie at
// -0.875, -0.625 and so on in steps of 0.25, and a pixel counts when its centre is inside the
// shape.
constexpr uint32_t kElementWords = 4;
// None of the eight values in the two colours is 0, because CoveredRange takes an all-zero pixel
// as uncovered, and none occurs twice, so a swapped interpolator or component is noticed.
const Vec kColour0 = {1.0f, 2.0f, 3.0f, 4.0f};
const Vec kColour3 = {5.0f, 6.0f, 7.0f, 8.0f};

// Describes the positions through fetch constant 0 and sets a viewport transform that changes
// nothing. The tests overwrite only the constants they are about.
VulkanHarness::Resources StageResources(const std::vector<Vec>& positions) {
  VulkanHarness::Resources resources;
  for (size_t v = 0; v < positions.size(); ++v) {
    for (uint32_t k = 0; k < 4; ++k) {
      resources.shared_memory[v * kElementWords + k] = std::bit_cast<uint32_t>(positions[v][k]);
    }
  }
  resources.fetch_constants.assign(192, 0);
  // Word address 0, with 3 in the low two bits.
  resources.fetch_constants[0] = 3;
  // The size in words sits above two zero bits for the byte order, so no swap takes place. Three
  // vertices give 12 << 2 = 48.
  resources.fetch_constants[1] = uint32_t(positions.size() * kElementWords) << 2;
  SpirvShaderTranslator::SystemConstants& constants = resources.system_constants;
  constants.vertex_index_max = 0xFFFFFF;
  constants.ndc_scale[0] = constants.ndc_scale[1] = constants.ndc_scale[2] = 1.0f;
  return resources;
}

// The position from guest memory, interpolators 0 and 3 from c0 and c1, and, when asked, the point
// size, edge flag and kill flag vector from c2 through the write mask.
std::vector<uint32_t> StageProgram(uint32_t point_size_edge_kill_mask) {
  // The fetch comes first because the position export reads r1. The colours come from constants,
  // so they are equal at all vertices and interpolation cannot change them.
  std::vector<Slot> slots = {
      VertexFetch({.dest = 1, .format = xenos::VertexFormat::k_32_32_32_32_FLOAT, .stride = kElementWords}),
      VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)}),
      VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0), Const(0)}),
      VectorAlu(AluVectorOpcode::kMax, Export(3), {Const(1), Const(1)})};
  // With mask 0 the export is left out altogether, so the program writes neither a size nor a kill
  // flag; that is a different case from writing zeros.
  if (point_size_edge_kill_mask) {
    // Bit 0 of the mask writes the point size from c2.x and bit 2 the kill flag from c2.z, so a
    // component of c2 outside the mask has no effect.
    slots.push_back(VectorAlu(AluVectorOpcode::kMax, Export(63, point_size_edge_kill_mask), {Const(2), Const(2)}));
  }
  return MicrocodeBuilder().Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd}).Build();
}

// Covered pixels of a row, as the range [first, last], or none.
std::optional<std::pair<uint32_t, uint32_t>> CoveredRange(const std::vector<float>& pixels, uint32_t row,
                                                          uint32_t width, const Vec& colour, std::string& problem) {
  // Stays empty when the row has no covered pixel, which the tests compare with std::nullopt.
  std::optional<std::pair<uint32_t, uint32_t>> range;
  for (uint32_t x = 0; x < width; ++x) {
    const float* p = &pixels[(row * width + x) * 4];
    // Relies on the target being zero wherever nothing was drawn.
    bool empty = p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && p[3] == 0.0f;
    if (empty) continue;
    // A wrong colour does not stop the scan, so the range is still complete. The text is written
    // only on a mismatch; callers pass an empty string and expect it back empty.
    if (Vec{p[0], p[1], p[2], p[3]} != colour) problem = "pixel " + std::to_string(x) + " has another colour";
    if (!range) range = std::pair{x, x};
    range->second = x;
  }
  return range;
}

TEST(SpirvVertexStageTest, ClipSpaceDistancesKillsAndInterpolators) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // The defaults describe the plain draw: w of 1, no scaling or offset, no clip plane and no kill
  // flag. Each entry names just what it changes and the columns that stay covered.
  struct Case {
    const char* name;
    uint32_t flags = 0;
    // Goes into all three vertices. With 1 it makes no difference whether w or its reciprocal is
    // given, so only the cases with w = 2 need the w_not_reciprocal flag.
    float w = 1.0f;
    float ndc_scale_x = 1.0f;
    float ndc_offset_x = 0.0f;
    uint32_t clip_planes = 0;  // plane 0 keeps x >= 0
    bool cull_only = false;
    // Empty means that the program does not write the flag at all; a value, even 0.0, adds the
    // export.
    std::optional<float> kill = std::nullopt;
    bool kill_as_cull = false;
    std::optional<std::pair<uint32_t, uint32_t>> covered = std::nullopt;
  };
  using Range = std::pair<uint32_t, uint32_t>;
  // With w = 2 the left edge at -1 moves to -0.5, so pixel 2 at -0.375 is the first one covered.
  // Adding an offset of 0.5 after the division puts the edge at 0, hence pixel 4. If the offset
  // were added to clip-space x without being multiplied by w, the edge would be (-1 + 0.5) / 2 =
  // -0.25 and pixel 3 would be covered too. The kill flag -0.0 differs from 0.0 only in its sign
  // bit, which must not count as a kill.
  const Case kCases[] = {
      {.name = "plain", .covered = Range{0, 7}},
      {.name = "viewport scale and offset", .ndc_scale_x = 0.5f, .ndc_offset_x = 0.5f, .covered = Range{4, 7}},
      {.name = "w taken as it is", .flags = SystemFlag::w_not_reciprocal, .w = 2.0f, .covered = Range{2, 7}},
      {.name = "the offset follows w",
       .flags = SystemFlag::w_not_reciprocal,
       .w = 2.0f,
       .ndc_offset_x = 0.5f,
       .covered = Range{4, 7}},
      {.name = "a clip plane", .clip_planes = 1, .covered = Range{4, 7}},
      // A cull distance would keep the straddling triangle whole; it is clipped instead.
      {.name = "a cull-only plane clips", .clip_planes = 1, .cull_only = true, .covered = Range{4, 7}},
      {.name = "kill flag -0.0 keeps the vertex", .kill = -0.0f, .covered = Range{0, 7}},
      {.name = "kill flag 1.0 discards the primitive", .kill = 1.0f, .covered = std::nullopt},
      {.name = "kill flag as a cull distance", .kill = 1.0f, .kill_as_cull = true, .covered = std::nullopt},
      {.name = "kill flag 0.0 as a cull distance keeps", .kill = 0.0f, .kill_as_cull = true, .covered = Range{0, 7}},
  };
  constexpr uint32_t kWidth = 8;
  for (const Case& c : kCases) {
    // One oversized triangle reaches from -1 to 3 on both axes, so it covers the whole target and
    // any gap comes from the setting under test.
    VulkanHarness::Resources resources = StageResources({{-1, -1, 0, c.w}, {3, -1, 0, c.w}, {-1, 3, 0, c.w}});
    SpirvShaderTranslator::SystemConstants& constants = resources.system_constants;
    constants.flags = c.flags;
    constants.ndc_scale[0] = c.ndc_scale_x;
    constants.ndc_offset[0] = c.ndc_offset_x;
    // The plane is set in every case, but it has an effect only where clip_plane_count is 1. Its
    // distance is x itself, so the half with negative x goes away.
    constants.user_clip_planes[0][0] = 1.0f;
    // Three constants of four floats: c0 and c1 are the colours and c2 feeds Export(63). The 1.0
    // in c2.x is never exported, as these cases use mask 0b100 or none.
    resources.float_constants_vertex = {kColour0[0], kColour0[1], kColour0[2], kColour0[3],
                                        kColour3[0], kColour3[1], kColour3[2], kColour3[3],
                                        1.0f,        0.0f,        c.kill.value_or(0.0f), 0.0f};
    Modification modification;
    // Interpolators 0 and 3 are kept and packed into consecutive locations, so 3 lands at location
    // 1. A translator that used the interpolator's number as its location, or took the wrong one,
    // would not deliver kColour3.
    modification.vertex.interpolator_mask = 0b1001;
    modification.vertex.clip_plane_count = c.clip_planes;
    modification.vertex.clip_plane_cull_only = c.cull_only;
    modification.vertex.vertex_kill_as_cull = c.kill_as_cull;
    std::string error;
    // Interpolator 3 is the second one the pixel shader reads: location 1.
    std::vector<float> pixels =
        DrawTranslatedVertexShader(StageProgram(c.kill ? 0b100 : 0), modification.value, harness->features(), 1, 3,
                                   resources, kWidth, 1, {}, error);
    // Cases whose primitive is killed still return pixels, all of them zero. An empty vector means
    // a failed draw and must not pass as nothing covered.
    ASSERT_FALSE(pixels.empty()) << c.name << ": " << error;
    std::string problem;
    EXPECT_EQ(CoveredRange(pixels, 0, kWidth, kColour3, problem), c.covered) << c.name;
    EXPECT_EQ(problem, "") << c.name;
  }
}

TEST(SpirvVertexStageTest, PointSpriteSizes) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // Because the sprite is square and centred, one pair first and last serves for both the rows and
  // the columns.
  struct Case {
    const char* name;
    std::optional<float> guest_size;  // none: the shader writes only the kill flag
    float size_min, size_max;
    uint32_t first, last;  // covered rows and columns of the 8 x 8 target
  };
  // A diameter of d pixels spans d / 8 of NDC's radius; the constant diameter is 4.
  const Case kCases[] = {
      {"an unwritten size takes the constant diameter", std::nullopt, 0.0f, 64.0f, 2, 5},
      {"the guest's size", 2.0f, 0.0f, 64.0f, 3, 4},
      {"a size above the maximum", 100.0f, 0.0f, 6.0f, 1, 6},
      {"a negative size becomes the minimum", -2.0f, 2.0f, 64.0f, 3, 4},
  };
  constexpr uint32_t kSize = 8;
  for (const Case& c : kCases) {
    // A single guest vertex at the centre of the target; the draw below asks for four host
    // vertices, and each becomes one corner of the sprite.
    VulkanHarness::Resources resources = StageResources({{0.0f, 0.0f, 0.0f, 1.0f}});
    SpirvShaderTranslator::SystemConstants& constants = resources.system_constants;
    constants.point_constant_diameter[0] = constants.point_constant_diameter[1] = 4.0f;
    constants.point_screen_diameter_to_ndc_radius[0] = constants.point_screen_diameter_to_ndc_radius[1] = 1.0f / 8.0f;
    constants.point_vertex_diameter_min = c.size_min;
    constants.point_vertex_diameter_max = c.size_max;
    // The size is c2.x. The kill flag, c2.z, is 0.0, so the case that writes only the flag keeps
    // its sprite.
    resources.float_constants_vertex = {kColour0[0], kColour0[1], kColour0[2], kColour0[3],
                                        kColour3[0], kColour3[1], kColour3[2], kColour3[3],
                                        c.guest_size.value_or(0.0f), 0.0f, 0.0f, 0.0f};
    Modification modification;
    modification.vertex.interpolator_mask = 0b0001;
    modification.vertex.host_vertex_shader_type = HostVertexShaderType::kPointSprite;
    std::string error;
    std::vector<float> pixels = DrawTranslatedVertexShader(
        StageProgram(c.guest_size ? 0b001 : 0b100), modification.value, harness->features(), 0, 4, resources, kSize,
        kSize, {.topology = VulkanHarness::DrawOptions::Topology::kTriangleStrip}, error);
    ASSERT_FALSE(pixels.empty()) << c.name << ": " << error;
    for (uint32_t row = 0; row < kSize; ++row) {
      std::string problem;
      auto covered = CoveredRange(pixels, row, kSize, kColour0, problem);
      EXPECT_EQ(problem, "") << c.name << ", row " << row;
      // Rows outside the range are checked as well, since a sprite that is too tall would
      // otherwise go unnoticed.
      if (row < c.first || row > c.last) {
        EXPECT_FALSE(covered) << c.name << ", row " << row;
      } else {
        EXPECT_EQ(covered, (std::pair{c.first, c.last})) << c.name << ", row " << row;
      }
    }
  }
}

// The host draws a rectangle as a four-vertex strip; each vertex runs the guest program for the
// three guest vertices and takes its corner, the fourth opposite the right angle.
TEST(SpirvVertexStageTest, RectanglesFromThreeVerticesInAnyOrder) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // The legs of the right angle run along x and y, so the missing corner is along_x + along_y -
  // right_angle = (0, 0).
  const Vec right_angle = {-1, -1, 0, 1}, along_x = {0, -1, 0, 1}, along_y = {-1, 0, 0, 1};
  struct Case {
    const char* name;
    std::vector<Vec> vertices;
  };
  // A shader that took the first vertex for the right angle would pass the first entry and fail
  // the second: there the fourth corner would come out as (-1, -1) + (-1, 0) - (0, -1) = (-2, 0).
  const Case kCases[] = {{"right angle first", {right_angle, along_x, along_y}},
                         {"right angle second", {along_x, right_angle, along_y}},
                         {"right angle last", {along_y, along_x, right_angle}}};
  constexpr uint32_t kSize = 8;
  for (const Case& c : kCases) {
    VulkanHarness::Resources resources = StageResources(c.vertices);
    // Only c0 and c1 are given, because StageProgram(0) does not read c2.
    resources.float_constants_vertex = {kColour0[0], kColour0[1], kColour0[2], kColour0[3],
                                        kColour3[0], kColour3[1], kColour3[2], kColour3[3]};
    Modification modification;
    modification.vertex.interpolator_mask = 0b0001;
    modification.vertex.host_vertex_shader_type = HostVertexShaderType::kRectangleList;
    std::string error;
    // Three guest vertices, but a draw of four host vertices as a strip, one for each corner.
    std::vector<float> pixels =
        DrawTranslatedVertexShader(StageProgram(0), modification.value, harness->features(), 0, 4, resources, kSize,
                                   kSize, {.topology = VulkanHarness::DrawOptions::Topology::kTriangleStrip}, error);
    ASSERT_FALSE(pixels.empty()) << c.name << ": " << error;
    // The rectangle covers the top left quarter of the target.
    for (uint32_t row = 0; row < kSize; ++row) {
      std::string problem;
      auto covered = CoveredRange(pixels, row, kSize, kColour0, problem);
      EXPECT_EQ(problem, "") << c.name << ", row " << row;
      // The rectangle spans -1 to 0 on both axes. Negative y is at the top in Vulkan, so that is
      // rows 0 to 3 and columns 0 to 3 of the 8 x 8 target.
      if (row < kSize / 2) {
        EXPECT_EQ(covered, (std::pair{0u, kSize / 2 - 1})) << c.name << ", row " << row;
      } else {
        EXPECT_FALSE(covered) << c.name << ", row " << row;
      }
    }
  }
}

}  // namespace
}  // namespace orvix::graphics
