// The constructs the stock effects of the console's generation write, each judged against
// glslang's own SPIR-V of the same text on the software Vulkan device: matrices of values (built
// row by row, set in part, blended), rows and casts of array elements, int vertex elements indexing
// the bones, integer selects, constants sharing a register, long else-if chains.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/console/shader_library.h"
#include "tests/graphics/shader/stock_style_effects.h"
#include "tests/support/hlsl_judge.h"
#include "tests/support/vulkan_harness.h"

namespace orvix::graphics {
namespace {

namespace console = orvix::console;
using orvix::test::HlslJudgement;

// if (t.x < limit) ... else if ... : `arms` arms, the pixels of the judge's row taking the first 40.
std::string ElseIfChain(int arms) {
  std::string text = "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n  float4 s = t;\n  if (t.x < -0.26) s = t * 2.0;\n";
  for (int k = 1; k < arms; ++k) {
    text += "  else if (t.x < " + std::to_string(-0.26 + 0.012 * k) + ") s = t.yzwx * " + std::to_string(k) + ".0 + " +
            std::to_string(k % 7) + ".0;\n";
  }
  return text + "  else s = -t;\n  return s; }\n";
}

const struct PixelCase {
  const char* name;
  std::string text;
  float tolerance;
  std::string glslang_text = {};
} kPixelCases[] = {
    // The device adds a matrix product's terms in an order of its own: within a rounding or two.
    {"a local float3x3 filled row by row, multiplied from either side",
     "float4 light : register(c0);\n"
     "float4 main(float3 t : TEXCOORD0, float3 b : TEXCOORD1, float3 n : TEXCOORD2, float3 l : TEXCOORD3) : COLOR0 {\n"
     "  float3x3 tbn; tbn[0] = t; tbn[1] = b; tbn[2] = n;\n"
     "  return float4(mul(tbn, l) + mul(l, tbn) * light.xyz, tbn[1].z); }",
     1e-6f},
    {"a float3x3 of values by its constructor, transposed, and its parts",
     "float4 main(float3 t : TEXCOORD0, float3 b : TEXCOORD1, float3 n : TEXCOORD2) : COLOR0 {\n"
     "  float3x3 m = float3x3(t, b, n); float3x3 tm = transpose(m);\n"
     "  return float4(mul(m, n) + mul(tm, t) + mul(b, tm) + m[2], m[1].z + tm[2].x); }",
     1e-6f},
    {"rows and a component of a zero matrix set",
     "float4 light : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0, float4 b : TEXCOORD1) : COLOR0 {\n"
     "  float4x4 m = 0; m[3] = t; m[1] = b * 2; m[0].y = light.x;\n"
     "  float3x3 r = (float3x3)0; r[2] = t.xyz;\n"
     "  return mul(b, m) + mul(m, t) + float4(mul(r, b.xyz), 0); }",
     1e-6f,
     // glslang folds an int cast to a matrix from memory it has not written (our compiler converts
     // it first): its side casts a float.
     "float4 light : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0, float4 b : TEXCOORD1) : COLOR0 {\n"
     "  float4x4 m = 0; m[3] = t; m[1] = b * 2; m[0].y = light.x;\n"
     "  float3x3 r = (float3x3)0.0; r[2] = t.xyz;\n"
     "  return mul(b, m) + mul(m, t) + float4(mul(r, b.xyz), 0); }"},
    {"casts of array elements to float3x3, at a literal index and at a float made an int",
     "float4x3 bones[8] : register(c8);\n"
     "float4 main(float4 t : TEXCOORD0, float3 n : TEXCOORD1) : COLOR0 {\n"
     "  float3 a = mul(n, (float3x3)bones[(int)(t.x * 4 + 2)]); float3 b = mul(n, (float3x3)bones[2]);\n"
     "  return float4(a + b, 1); }",
     1e-6f},
    {"rows and components of matrices and of elements of arrays of them",
     "float4x3 bones[8] : register(c8); row_major float4x3 rb[4] : register(c40); float4x4 m : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  int i = (int)(t.x * 4 + 2);\n"
     "  float3 a = bones[i][1] + bones[2][3] + rb[i][0] + rb[1][2];\n"
     "  return float4(a, 1) + m[1] + m[2].y + m[0][3]; }",
     0.0f},
    {"a matrix of an element's rows in another order, at a float made an int",
     "float4x3 bones[8] : register(c8);\n"
     "float4 main(float4 t : TEXCOORD0, float3 n : TEXCOORD1) : COLOR0 {\n"
     "  int i = (int)(t.x * 4 + 2); float3x3 m = float3x3(bones[i][2], bones[i][0], bones[i][1]);\n"
     "  return float4(mul(n, m) + mul(m, n), 1); }",
     1e-6f},
    {"matrices blended by weights at float indexes",
     "float4x3 bones[8] : register(c8);\n"
     "float4 main(float4 t : TEXCOORD0, float4 p : TEXCOORD1) : COLOR0 {\n"
     "  float4x3 skin = bones[(int)(t.x * 4 + 2)] * t.z + bones[(int)(t.y * 2 + 1)] * t.w;\n"
     "  return float4(mul(p, skin), 1); }",
     1e-6f},
    // Bools made ints are choices of literals too.
    {"choices of integer literals",
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  int k = t.x > 0.0 ? 2 : 3; int4 q = t > 0.25 ? int4(1, 2, 3, 4) : 0; float f = t.y < 0 ? 1 : 0;\n"
     "  int4 b = (int4)(t < 0.1); return t * k + (float4)q + f + b; }",
     0.0f},
    // The GPU reads whatever its register holds: glslang's side declares the registers each way.
    {"constants sharing a register, three columns of a matrix read",
     "float4x4 world : register(c0); float4 extra : register(c3); float3 dir : register(c4); float4 dir4 : register(c4);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  return float4(mul(t, (float4x3)world), 1) + extra + float4(dir, 0) + dir4.w; }",
     1e-6f,
     "float4x3 world : register(c0); float4 extra : register(c3); float4 dir4 : register(c4);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  return float4(mul(t, world), 1) + extra + float4(dir4.xyz, 0) + dir4.w; }"},
    {"an else-if chain of 70 arms", ElseIfChain(70), 0.0f},
    // An inner merge that two outer merges take keeps a register of its own: they differ on the
    // other arm.
    {"an inner merge taken by two outer ones",
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 a = t, b = t.yzwx;\n"
     "  if (t.x > 0) { float4 c = t; if (t.y > 0.5) c = t * 5; else c = t * 7; a = c; b = c; }\n"
     "  else { a = t * 2; b = t * 3; }\n"
     "  return a + b * 0.5; }",
     0.0f},
    // The judge's row runs both ways round each branch.
    {"matrices set in the arms of branches, and one in a branch without an else",
     "float4x4 w : register(c4);\n"
     "float4 main(float4 t : TEXCOORD0, float4 b : TEXCOORD1) : COLOR0 {\n"
     "  float3x3 m = float3x3(t.xyz, t.yzx, b.zxy); float4x4 c = w;\n"
     "  if (t.x > 0) { m[1] = b.www; m[2].x = t.y; } else m[0] = -t.xyz;\n"
     "  if (b.y < 0.1) c[2] = t;\n"
     "  return float4(mul(m, b.xyz), 1) + mul(c, t); }",
     1e-6f},
};

TEST(HlslStockConstructsTest, PixelConstructsAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  for (const PixelCase& c : kPixelCases) {
    SCOPED_TRACE(c.name);
    HlslJudgement judgement;
    judgement.tolerance = c.tolerance;
    EXPECT_TRUE(orvix::test::PixelHlslAgrees(c.text, judgement, c.glslang_text));
  }
}

// Products of two matrices (constants kept by columns or by rows, matrices of values, an element
// at a float made an int) and determinants of 2 to 4 registers. The device adds a product's terms
// in an order of its own.
TEST(HlslStockConstructsTest, MatrixProductsAndDeterminantsAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const struct Case {
    const char* name;
    const char* text;
    float tolerance;
  } kCases[] = {
      {"constants by columns, then the product with a vector",
       "float4x4 a : register(c0); float4x4 b : register(c4);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 { float4x4 p = mul(a, b); return mul(p, t) * 0.01 + p[2] * 0.001; }",
       1e-5f},
      {"constants by rows beside matrices of values, either side",
       "row_major float3x3 r : register(c8);\n"
       "float4 main(float3 t : TEXCOORD0, float3 b : TEXCOORD1, float3 n : TEXCOORD2) : COLOR0 {\n"
       "  float3x3 m = float3x3(t, b, n); float3x3 q = mul(r, m); float3x3 w = mul(m, mul(m, r));\n"
       "  return float4(mul(q, t) * 0.1 + mul(n, w) * 0.01, q[1].z); }",
       1e-5f},
      {"an element of an array at a float made an int, by a matrix of values",
       "float4x3 bones[8] : register(c12);\n"
       "float4 main(float4 t : TEXCOORD0, float3 b : TEXCOORD1) : COLOR0 {\n"
       "  float3x3 m = float3x3(b, b.yzx, t.xyz); float4x3 s = mul(bones[(int)(t.x * 4 + 2)], m);\n"
       "  return float4(mul(t, s) * 0.1, 1); }",
       1e-5f},
      {"determinants of 2, 3 and 4 registers, of values and of a constant",
       "float4x4 a : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0, float4 b : TEXCOORD1) : COLOR0 {\n"
       "  float2x2 m2 = float2x2(t.xy, b.zw); float3x3 m3 = float3x3(t.xyz, b.yzx, t.zxy + 1);\n"
       "  float4x4 m4 = float4x4(t, b, t.yzwx * 2 + 1, b.wxyz - t);\n"
       "  return float4(determinant(m2), determinant(m3), determinant(m4), determinant(a) * 1e-3); }",
       1e-5f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HlslJudgement judgement;
    judgement.tolerance = c.tolerance;
    EXPECT_TRUE(orvix::test::PixelHlslAgrees(c.text, judgement));
  }
}

// Skinning as the stock effects write it: bones at the int4 BLENDINDICES, positions blended, a
// matrix blended and cut to rotate the normal, a row of a bone. (The position drawn keeps w at 1:
// the transformed one is judged as an interpolator.)
TEST(HlslStockConstructsTest, SkinningByIntIndicesAgreesWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const char* kPrograms[] = {
      "float4x4 view_projection : register(c0); float4x3 bones[8] : register(c8);\n"
      "struct VOut { float4 pos : POSITION; float3 n : TEXCOORD0; float4 q : TEXCOORD1; float4 c : COLOR0; };\n"
      "VOut main(float4 p : POSITION, float3 normal : NORMAL, float4 w : BLENDWEIGHT, int4 idx : BLENDINDICES0) {\n"
      "  float3 pos = mul(p, bones[idx.x]) * w.x + mul(p, bones[idx.y]) * w.y;\n"
      "  float4x3 skin = bones[idx.z] * w.z + bones[idx.w] * w.w;\n"
      "  VOut o; o.pos = p; o.q = mul(float4(pos, 1), view_projection); o.n = mul(normal, (float3x3)skin);\n"
      "  o.c = float4(bones[idx.y][1], 1) + (float4)idx * 0.25; return o; }\n",
      // Each bone's own contribution in a loop of a literal count, the indices read per component.
      "row_major float4x3 bones[8] : register(c8);\n"
      "struct VOut { float4 pos : POSITION; float3 p : TEXCOORD1; };\n"
      "VOut main(float4 p : POSITION, float4 w : BLENDWEIGHT, int4 idx : BLENDINDICES) {\n"
      "  float3 s = 0; for (int i = 0; i < 4; i++) s += mul(p, bones[idx[i]]) * w[i];\n"
      "  VOut o; o.pos = p; o.p = s; return o; }\n",
  };
  HlslJudgement judgement;
  judgement.tolerance = 1e-6f;
  for (const char* text : kPrograms) EXPECT_TRUE(orvix::test::VertexHlslAgrees(text, judgement));
}

// The chain's arms nest no deeper for the dialect's bound; past 256 arms it is refused.
TEST(HlslStockConstructsTest, ElseIfChainsAreBoundedByTheirArms) {
  EXPECT_FALSE(console::CheckHlslDialect(ElseIfChain(256)));
  const std::optional<console::ShaderCompileError> past = console::CheckHlslDialect(ElseIfChain(257));
  ASSERT_TRUE(past);
  EXPECT_EQ(past->number, console::kShaderErrorLimit);
  EXPECT_EQ(past->line, 3u + 256u);
}

// Refusals name the construct's own line (and its first character), not the entry's opening
// brace: declarations the back end does not take are refused where the body uses them, an output
// where the value stored in it is made, and what the optimiser makes without a line at the line
// before it.
TEST(HlslStockConstructsTest, RefusalsNameTheConstructsLine) {
  const struct Case {
    const char* name;
    const char* text;
    uint32_t type;
    uint32_t line, column;
    const char* named;
  } kCases[] = {
      {"an int input of a pixel program, where it is read",
       "float4 a : register(c0);\nfloat4 main(int2 k : TEXCOORD0, float4 t : TEXCOORD1)\n  : COLOR0\n{\n"
       "  float4 s = t * a;\n  s.x += 1.0;\n    s.y += k.x;\n  return s;\n}\n",
       console::kGpuShaderTypePixel, 7, 5, "not a float vector"},
      {"an int output, where its value is made",
       "struct VOut { float4 p : POSITION; int4 i : TEXCOORD0; };\nVOut main(float4 p : POSITION)\n{\n  VOut o;\n"
       "  o.p = p;\n   o.i = (int4)p;\n  return o;\n}\n",
       console::kGpuShaderTypeVertex, 6, 4, "not a float vector"},
      {"an array of bool constants, where an element is tested",
       "float4 a : register(c0);\nbool flags[2] : register(b0);\nfloat4 main(float4 t : TEXCOORD1) : COLOR0\n{\n"
       "  float4 s = t * a;\n  if (flags[1])\n    s = -s;\n  return s;\n}\n",
       console::kGpuShaderTypePixel, 6, 3, "not floats"},
      {"an intrinsic the back end has no case for, after a product of two matrices",
       "float4 main(float3 t : TEXCOORD0, float3 b : TEXCOORD1, float3 n : TEXCOORD2) : COLOR0\n{\n  float3x3 m;\n"
       "  m[0] = t;\n  m[1] = b;\n  m[2] = n;\n  float3 s = mul(mul(m, m), t);\n     float3 f = isinf(s) ? t : b;\n"
       "  return float4(f, 1);\n}\n",
       console::kGpuShaderTypePixel, 8, 6, "isinf"},
      {"a matrix whose registers change places round a loop",
       "float4 main(float4 t : TEXCOORD0) : COLOR0\n{\n  float3x3 m = float3x3(t.xyz, t.yzx, t.zxy);\n"
       "  [loop] for (int i = 0; i < 3; i++)\n    m = float3x3(m[1], m[0] * 0.5, m[2] + m[0]);\n"
       "  return float4(mul(m, t.xyz), 1);\n}\n",
       console::kGpuShaderTypePixel, 4, 3, "trade places"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const console::ShaderCompileResult result = console::CompileHlsl(c.text, "main", c.type);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->number, console::kShaderErrorProgram);
    EXPECT_EQ(result.error->line, c.line) << result.error->text;
    EXPECT_EQ(result.error->column, c.column) << result.error->text;
    EXPECT_NE(result.error->text.find(c.named), std::string::npos) << result.error->text;
  }
}

// Every entry point of the stock-style effects compiles as the stage its name gives.
TEST(HlslStockConstructsTest, EveryEntryOfTheStockStyleEffectsCompiles) {
  uint32_t entries = 0;
  for (const orvix::test::StockEffect& effect : orvix::test::StockStyleEffects()) {
    for (const orvix::test::StockEntry& entry : effect.entries) {
      SCOPED_TRACE(std::string(effect.name) + ": " + entry.name);
      ++entries;
      const console::ShaderCompileResult result =
          console::CompileHlsl(effect.text, entry.name, entry.vertex ? console::kGpuShaderTypeVertex : console::kGpuShaderTypePixel);
      EXPECT_FALSE(result.error) << result.error->line << ":" << result.error->column << ": " << result.error->text << "\n"
                                 << result.diagnostic;
    }
  }
  EXPECT_GE(entries, 64u);
}

// The stock-style pixel programs drawn beside glslang's (the scalar unit's approximations of
// normalize and pow within its tolerance). The judge gives every sampler a 2D texture: the
// environment map's cube is left out.
TEST(HlslStockConstructsTest, TheStockStylePixelProgramsAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  for (const orvix::test::StockEffect& effect : orvix::test::StockStyleEffects()) {
    if (std::string(effect.text).find("samplerCUBE") != std::string::npos) continue;
    for (const orvix::test::StockEntry& entry : effect.entries) {
      if (entry.vertex) continue;
      SCOPED_TRACE(std::string(effect.name) + ": " + entry.name);
      HlslJudgement judgement;
      judgement.entry = entry.name;
      judgement.tolerance = 1e-5f;
      EXPECT_TRUE(orvix::test::PixelHlslAgrees(effect.text, judgement));
    }
  }
}

// The stock-style vertex programs that take their elements one by one, drawn beside glslang's
// with the transform to the screen made the identity (the position keeps w at 1) and fog over
// the triangle. (The judge wants every output other than 0 somewhere: those without fog are left
// out.)
TEST(HlslStockConstructsTest, TheStockStyleVertexProgramsAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  constexpr std::string_view kTransform = "float4x4 ToScreen : register(c";
  for (const orvix::test::StockEffect& effect : orvix::test::StockStyleEffects()) {
    const std::string text = effect.text;
    const size_t transform = text.find(kTransform);
    ASSERT_NE(transform, std::string::npos);
    const uint32_t first = uint32_t(std::stoul(text.substr(transform + kTransform.size())));
    HlslJudgement judgement;
    judgement.tolerance = 1e-5f;
    for (uint32_t r = 0; r < 4; ++r) {
      orvix::test::JudgeVector column{0.0f, 0.0f, 0.0f, 0.0f};
      column[r] = 1.0f;
      judgement.registers.push_back({first + r, column});
    }
    if (text.find("float4 HazePlane : register(c15)") != std::string::npos) {
      judgement.registers.push_back({15, {0.0625f, 0.125f, 0.0f, 0.5f}});
    }
    for (const orvix::test::StockEntry& entry : effect.entries) {
      const std::string name = entry.name;
      if (!entry.vertex || text.find(name + "(VertexIn") != std::string::npos || name.find("Clear") != std::string::npos) continue;
      SCOPED_TRACE(std::string(effect.name) + ": " + entry.name);
      judgement.entry = entry.name;
      EXPECT_TRUE(orvix::test::VertexHlslAgrees(text, judgement));
    }
  }
}

}  // namespace
}  // namespace orvix::graphics
