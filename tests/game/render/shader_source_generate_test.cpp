#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_lights.h"
#include "game/render/pass_registers.h"
#include "game/render/shadergen/shader_source.h"
#include "game/types/append_formatted.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/image_data.h"
#include "game/types/scratch_text_pool.h"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {

// The root's own code in these graphs: a pixel statement, and two interpolator components of
// register 3 taken (components 0 and 2).
uint32_t SourceTestRootCode(uint32_t, uint32_t context) {
  ShaderGenContext& c = core::GuestRef<ShaderGenContext>(context);
  const uint32_t text = core::NewLockedZeroed(64);
  std::strcpy(&core::GuestRef<char>(text), "  result = result * material_colour;\n");
  types::AppendFormatted(SectionAddress(context, 7), text);
  core::HeapFreeLocked(text);
  if (c.second_state & 0x100u) c.occupancy[3][0] = c.occupancy[3][2] = 1;
  if (c.second_state & 0x400u) {
    // A comment that fills most of the pixel body: the section holds it, the joined text cannot.
    constexpr uint32_t kLong = kSectionSize - 100;
    const uint32_t comment = core::NewLockedZeroed(kLong + 1);
    std::memset(&core::GuestRef<char>(comment), 'x', kLong);
    std::memcpy(&core::GuestRef<char>(comment), "//", 2);
    core::GuestRef<char>(comment + kLong - 1) = '\n';
    types::AppendFormatted(SectionAddress(context, 7), comment);
    core::HeapFreeLocked(comment);
  }
  if (c.second_state & 0x800u) {
    // The root samples stage 0, and marks the first coordinates used only now, while it emits.
    const uint32_t declaration = core::NewLockedZeroed(64);
    std::strcpy(&core::GuestRef<char>(declaration), "sampler2D sampler0 : register(s0);\n");
    types::AppendFormatted(SectionAddress(context, 5), declaration);
    core::HeapFreeLocked(declaration);
    c.slot_declared[0] = 1;
    c.coordinate_used[0] = 1;
  }
  return (c.second_state & 0x200u) ? 0 : 1;
}
TARN_GUEST_FUNCTION(SourceTestRootCode);

// The root's texture coordinate set, for the usage walk: the first.
uint32_t SourceTestFirstCoordinates(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(SourceTestFirstCoordinates);

namespace {

using orvix::be;

constexpr uint32_t kRootClass = 39;
constexpr uint32_t kInterpolatorsTaken = 0x100;
constexpr uint32_t kRootFails = 0x200;
constexpr uint32_t kLongPixelBody = 0x400;
constexpr uint32_t kSamplesStageZero = 0x800;

class ShaderSourceGenerateTest : public test::DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    be<uint32_t>& slot = types::g_class_tables->classes[kRootClass].slots[types::kSlotDescribe];
    saved_ = slot;
    slot = TARN_GUEST_ADDRESS(SourceTestRootCode);
    root_ = types::CreateObjectByType(0, kRootClass);
    vertex_ = core::NewLockedZeroed(kSectionSize);
    pixel_ = core::NewLockedZeroed(kSectionSize);
    state_ = core::NewLockedZeroed(4);
    draw_ = core::NewLockedZeroed(sizeof(DrawStateRecord));
    streams_ = core::NewLockedZeroed(12);
    At<be<uint32_t>>(streams_) = 2;
    At<be<uint32_t>>(streams_ + 4) = kStreamKindNormal;
    At<be<uint32_t>>(streams_ + 8) = kStreamKindColour;
  }
  void TearDown() override {
    types::g_class_tables->classes[kRootClass].slots[types::kSlotDescribe] = saved_;
    DefinitionTest::TearDown();
  }
  uint8_t Generate(uint32_t flag_word, uint32_t second_state) {
    At<be<uint32_t>>(state_) = second_state;
    At<DrawStateRecord>(draw_).flag_word = flag_word;
    return ShaderSourceGenerate(0, draw_, root_, streams_, vertex_, pixel_, 0, 0, 0, state_);
  }
  std::string Vertex() { return &At<char>(vertex_); }
  std::string Pixel() { return &At<char>(pixel_); }
  static std::string Compiled(const std::string& text, uint32_t type) {
    const orvix::console::ShaderCompileResult r = orvix::console::CompileHlsl(text, "main", type);
    if (r.error) return r.error->text;
    return r.code.empty() ? "no code" : "";
  }

  // The semantics of the pixel entry's parameters.
  static std::vector<std::string> PixelInputSemantics(const std::string& pixel) {
    const size_t open = pixel.find("main("), close = pixel.find(')', open);
    std::vector<std::string> out;
    std::istringstream list(pixel.substr(open + 5, close - open - 5));
    for (std::string line; std::getline(list, line);) {
      const size_t colon = line.find(" : ");
      if (colon == std::string::npos) continue;
      std::string semantic = line.substr(colon + 3);
      if (!semantic.empty() && semantic.back() == ',') semantic.pop_back();
      out.push_back(semantic);
    }
    return out;
  }
  static std::string VertexOutputs(const std::string& vertex) {
    const size_t open = vertex.find("struct VertexOutput");
    return vertex.substr(open, vertex.find("};", open) - open);
  }

  uint32_t saved_ = 0, root_ = 0, vertex_ = 0, pixel_ = 0, state_ = 0, draw_ = 0, streams_ = 0;
};

// Plain, on a node or skinned, with blend targets, packed and coordinate-marking draw states:
// the texts compile.
TEST_F(ShaderSourceGenerateTest, TextsOfEveryStateCompile) {
  const uint32_t kFlagWords[] = {
      0, 0x18, 0xE0, 1u << 14, (1u << 14) | (1u << 15), 0x18 | 0xE0 | (1u << 10), 0x18 | (1u << 15)};
  for (const uint32_t flags : kFlagWords) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(Generate(flags, 0x74), 1u);
    EXPECT_EQ(Compiled(Vertex(), orvix::console::kGpuShaderTypeVertex), "") << Vertex();
    EXPECT_EQ(Compiled(Pixel(), orvix::console::kGpuShaderTypePixel), "") << Pixel();
    EXPECT_NE(Pixel().find("result = result * material_colour;\n  return result;\n}"), std::string::npos);
    // Every value the pixel program reads is one the vertex program writes: an input the vertex
    // side leaves out reads nothing, and the colour it starts from was black.
    for (const std::string& semantic : PixelInputSemantics(Pixel())) {
      EXPECT_NE(VertexOutputs(Vertex()).find(" : " + semantic + ";"), std::string::npos) << semantic << "\n" << Vertex();
    }
    EXPECT_NE(Vertex().find("o.colour = vertex_colour;"), std::string::npos) << Vertex();
  }
}

TEST_F(ShaderSourceGenerateTest, CoordinateSetsFollowFlagWordBitsFourteenAndFifteen) {
  struct Case {
    uint32_t flags;
    bool set1, set2;
  };
  for (const Case c :
       {Case{1u << 14, true, false}, Case{(1u << 14) | (1u << 15), true, true}, Case{1u << 15, false, false}}) {
    ASSERT_EQ(Generate(c.flags, 0), 1u);
    EXPECT_EQ(Vertex().find("coordinate_weight1") != std::string::npos, c.set1) << c.flags;
    EXPECT_EQ(Vertex().find("coordinate_weight2") != std::string::npos, c.set2) << c.flags;
  }
  // Packed: the unpacking block in place of the per-stream inputs.
  ASSERT_EQ(Generate((1u << 14) | (1u << 15), 0), 1u);
  EXPECT_NE(Vertex().find("float4 packed_data : TEXCOORD0"), std::string::npos);
  EXPECT_EQ(Vertex().find("float3 normal : NORMAL"), std::string::npos);
  EXPECT_NE(Vertex().find("float2 coordinate2 = packed_data.zw"), std::string::npos);
}

TEST_F(ShaderSourceGenerateTest, ListsEndInTheirLastEntryAndInterpolatorsTakeTheirWidth) {
  ASSERT_EQ(Generate(0, kInterpolatorsTaken), 1u);
  EXPECT_NE(Vertex().find("float4 blend_weights : BLENDWEIGHT\n)"), std::string::npos) << Vertex();
  EXPECT_NE(Vertex().find("  float2 v3 : TEXCOORD3;\n};"), std::string::npos) << Vertex();
  EXPECT_NE(Pixel().find("float2 v3 : TEXCOORD3\n)"), std::string::npos) << Pixel();
}

TEST_F(ShaderSourceGenerateTest, AFailedNodeLeavesTheOutputsAndTheHeapAsTheyWere) {
  At<char>(vertex_) = 'x';
  core::HeapSummaryRecord before{};
  const uint32_t summary = core::NewLocked(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(summary);
  before = At<core::HeapSummaryRecord>(summary);
  EXPECT_EQ(Generate(0, kRootFails), 0u);
  EXPECT_EQ(Vertex(), "x");
  EXPECT_EQ(Pixel(), "");
  core::HeapSummary(summary);
  EXPECT_EQ(At<core::HeapSummaryRecord>(summary).used_bytes, before.used_bytes);
  EXPECT_EQ(uint32_t(*types::g_scratch_text_pool_pointer), 0u);
}

TEST_F(ShaderSourceGenerateTest, AJoinedTextThatDoesNotFitFailsTheRunAndLeavesTheOutputs) {
  At<char>(vertex_) = 'x';
  At<char>(pixel_) = 'y';
  orvix::test::LogCapture log;
  EXPECT_EQ(Generate(0, kLongPixelBody), 0u);
  EXPECT_TRUE(Vertex() == "x");
  EXPECT_TRUE(Pixel() == "y");
  EXPECT_EQ(log.Count("does not fit"), 1u);
  EXPECT_EQ(uint32_t(*types::g_scratch_text_pool_pointer), 0u);
}

// A graph that samples stage 0 at the mesh's first coordinates gets the texture lit by the
// vertex's light, its coordinates through an interpolator of their own; coordinates that a node
// marks only while it emits were never taken in, so the texture step is left out.
TEST_F(ShaderSourceGenerateTest, TheFirstStagesTextureIsLitOnlyWhenItsCoordinatesWereTakenIn) {
  be<uint32_t>& slot = types::g_class_tables->classes[kRootClass].slots[types::kSlotTextureCoordinateIndex];
  const uint32_t saved = slot;
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early ? "coordinates marked by the usage walk" : "coordinates marked while emitting");
    slot = early ? TARN_GUEST_ADDRESS(SourceTestFirstCoordinates) : saved;
    ASSERT_EQ(Generate(0, kSamplesStageZero), 1u);
    EXPECT_EQ(Compiled(Vertex(), orvix::console::kGpuShaderTypeVertex), "") << Vertex();
    EXPECT_EQ(Compiled(Pixel(), orvix::console::kGpuShaderTypePixel), "") << Pixel();
    EXPECT_EQ(Pixel().find("tex2D(sampler0, lit_coordinate)") != std::string::npos, early) << Pixel();
    EXPECT_EQ(Vertex().find("o.lit_coordinate = coordinate0;") != std::string::npos, early) << Vertex();
    for (const std::string& semantic : PixelInputSemantics(Pixel())) {
      EXPECT_NE(VertexOutputs(Vertex()).find(" : " + semantic + ";"), std::string::npos) << semantic;
    }
  }
  slot = saved;
}

TEST_F(ShaderSourceGenerateTest, AStreamListTooLongForAContextDeclaresNoStreams) {
  At<be<uint32_t>>(streams_) = 0x7FFFFFFF;
  ASSERT_EQ(Generate(0, 0), 1u);
  EXPECT_EQ(Vertex().find("NORMAL"), std::string::npos);
  EXPECT_EQ(Compiled(Vertex(), orvix::console::kGpuShaderTypeVertex), "");
}

// A light set that lets a light shadow the object (lighting kinds 1 and 7) adds the shadowing
// light in the pixel program, by the shadow map at the sampler and cascade block the shadow pass
// fills: the object's own cascade once the batch draw chose it, else each pixel's; other sets
// add nothing. The texts compile, and the pixel program reads only what the vertex program writes.
TEST_F(ShaderSourceGenerateTest, AShadowingLightSetLooksTheShadowMapUp) {
  struct Case {
    const char* name;
    uint32_t state_word, flag_word;
    const char* lookup;  // nullptr: no shadowing light
  };
  const Case cases[] = {
      {"shadows allowed, no cascade chosen", DrawKeyBits::kAShadowed, DrawKeyBits::kBSecond, "for (int k = 2; k >= 0; k--)"},
      {"the cascade chosen", DrawKeyBits::kAShadowed, DrawKeyBits::kBSecond | DrawKeyBits::kBAlternate,
       "dot(sun_position, sun_cascades[9])"},
      {"shadows without the second word's bit", DrawKeyBits::kAShadowed, 0, nullptr},
      {"no shadows", 0, DrawKeyBits::kBSecond, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<DrawStateRecord>(draw_).state_word = c.state_word;
    ASSERT_EQ(Generate(c.flag_word, 0), 1u);
    const std::string pixel = Pixel();
    EXPECT_EQ(pixel.find("register(s" + std::to_string(kShadowSamplerSlot) + ")") != std::string::npos, c.lookup != nullptr)
        << pixel;
    if (c.lookup == nullptr) continue;
    EXPECT_NE(pixel.find("sun_cascades[12] : register(c" + std::to_string(kCascadeConstantRegister) + ")"), std::string::npos);
    EXPECT_NE(pixel.find("sun_pair[2] : register(c" + std::to_string(kShadowPairRegister) + ")"), std::string::npos);
    EXPECT_NE(pixel.find(c.lookup), std::string::npos) << pixel;
    EXPECT_EQ(Compiled(Vertex(), orvix::console::kGpuShaderTypeVertex), "") << Vertex();
    EXPECT_EQ(Compiled(pixel, orvix::console::kGpuShaderTypePixel), "") << pixel;
    for (const std::string& semantic : PixelInputSemantics(pixel)) {
      EXPECT_NE(VertexOutputs(Vertex()).find(" : " + semantic + ";"), std::string::npos) << semantic << "\n" << Vertex();
    }
  }
  At<DrawStateRecord>(draw_).state_word = 0;
}

}  // namespace
}  // namespace tarn::render
