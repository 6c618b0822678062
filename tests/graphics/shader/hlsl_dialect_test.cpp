// The game's HLSL dialect as the compiler checks it before the front end: what it takes, and where
// and how it refuses the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/console/shader_library.h"
#include "tests/support/hostile_hlsl.h"

namespace orvix::console {
namespace {

using orvix::test::ChainedFunctions;

// Texts of the dialect: each construct the game's shaders use at least once.
const struct Accepted {
  const char* name;
  const char* text;
} kAccepted[] = {
    {"structures with semantics and interpolation modifiers",
     "struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float2 uv[2] : TEXCOORD0; };\n"
     "struct VOut { float4 pos : POSITION; nointerpolation float4 c : COLOR0, d : COLOR1; };\n"
     "VOut main(VIn i) { VOut o = (VOut)0; o.pos = i.pos; o.c = o.d = i.normal.xyzz; return o; }"},
    {"constants, registers, samplers and textures",
     "float4x4 world : register(c0); row_major float4x3 bones[20] : register(c8); uniform float4 tint;\n"
     "bool use_fog : register(b0); int count : register(i1); sampler2D base : register(s0);\n"
     "samplerCUBE sky : register(s1); sampler3D volume : register(s2); Texture2D<float4> t : register(t3);\n"
     "TextureCube cube; SamplerState point_sampler : register(s4); static const float kHalf = 0.5f, kOne = 1.0;\n"
     "static const float4 kTable[2] = { {1, 2, 3, 4}, {0x10, 5u, .5, 1e-3} };\n"
     "float4 main(float3 uv : TEXCOORD0) : COLOR0 {\n"
     "  return tex2D(base, uv.xy) + texCUBE(sky, uv) + tex3D(volume, uv) + t.Sample(point_sampler, uv.xy)\n"
     "         + cube.SampleLevel(point_sampler, uv, 0) + mul(float4(uv, 1), world) * kTable[count].x; }"},
    {"statements: branches, loops, attributes, jumps",
     "float4 main(float4 t : TEXCOORD0, float face : VFACE) : COLOR0 {\n"
     "  float4 sum = 0; int i;\n"
     "  [unroll(4)] for (i = 0; i < 4; i++) { if (t[i] < 0) continue; sum += t; }\n"
     "  [loop] while (sum.x > 10) { sum.x -= 1; if (sum.y > 100) break; }\n"
     "  do { sum.w *= 0.5; } while (sum.w > 1);\n"
     "  [branch] if (face < 0) sum = -sum; else if (!(sum.z >= 0) && sum.y != 1 || sum.x == 2) discard;\n"
     "  for (int k = 0, m = 2; k < m; ++k) ;\n"
     "  return sum.x > 0 ? sum : float4(1, 1, 1, 1); }"},
    {"functions with directions, casts, operators and comments",
     "/* helpers */ float3 Shade(in float3 n, const float3 l, out float d) { d = saturate(dot(n, l)); return d * n; }\n"
     "void Both(inout float4 v) { v.xy = v.yx; v %= 3; v /= 2; }  // in place\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float d; float3 s = Shade(normalize(t.xyz), float3(0, 1, 0), d); Both(t);\n"
     "  int bits = ((int)t.x << 2 | 1) & ~3 ^ 5 >> 1; return float4(s, d) * (float)bits - -t; }"},
};

TEST(HlslDialectTest, TheGamesConstructsPass) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.name);
    const std::optional<ShaderCompileError> refusal = CheckHlslDialect(c.text);
    EXPECT_FALSE(refusal) << refusal->line << ":" << refusal->column << ": " << refusal->text;
  }
}

// `count` copies of term joined by op.
std::string Joined(std::string_view term, std::string_view op, uint32_t count) {
  std::string text(term);
  for (uint32_t i = 1; i < count; ++i) (text += op) += term;
  return text;
}

std::string Nested(uint32_t depth) { return "float4 main() : COLOR0 { return " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; }"; }

TEST(HlslDialectTest, RefusalsNameTheirPlaceAndNumber) {
  const struct Case {
    const char* name;
    std::string text;
    uint32_t number, line, column;
  } kRefusals[] = {
      // The front end's own grammar read past its nodes on these two.
      {"a parameter whose array size is a semantic", "float4 main(float4 c [: COLOR0) : COLOR0 { return c; }",
       kShaderErrorSyntax, 1, 23},
      {"a constant of a type that is not declared", "Foo bar : register(c0);\nfloat4 main() : COLOR0 { return 1; }",
       kShaderErrorSyntax, 1, 1},
      // The front end read a null node for these.
      {"a step of a literal", "float4 main(float4 c : COLOR0) : COLOR0 { return c / 1.0++; }", kShaderErrorSyntax, 1,
       57},
      {"an assignment to a call", "float4 main(float4 c : COLOR0) : COLOR0 { saturate(c) = 1; return c; }",
       kShaderErrorSyntax, 1, 55},
      {"a step of a sum", "float4 main(float4 c : COLOR0) : COLOR0 { ++(c + 1); return c; }", kShaderErrorSyntax, 1, 43},
      {"a constant declared twice", "float4 offset : register(c2); float offset : register(c3);", kShaderErrorSyntax, 1,
       37},
      {"a function named as a constant", "float4 f;\nfloat4 f(float4 c) { return c; }", kShaderErrorSyntax, 2, 8},
      // Texts of the right grammar that the front end mistyped into null nodes.
      {"a product of a one-component vector and a matrix",
       "float4x4 w : register(c0);\nfloat4 main(float1 p : TEXCOORD0) : COLOR0 { return mul(p, w); }", kShaderErrorSyntax,
       2, 53},
      {"a step of a structure", "struct S { float a; };\nfloat4 main(float4 c : COLOR0) : COLOR0 { S s; s++; return c; }",
       kShaderErrorSyntax, 2, 49},
      {"a step of a constant", "float scale : register(c2);\nfloat4 main(float4 c : COLOR0) : COLOR0 { return c * scale--; }",
       kShaderErrorSyntax, 2, 59},
      {"an assignment to a const", "float4 main(float4 c : COLOR0) : COLOR0 { const float k = 1; k = 2; return c; }",
       kShaderErrorSyntax, 1, 64},
      {"a choice by a vector between values of two shapes",
       "float4 main(float4 s : COLOR0) : COLOR0 { return (s != 1) ? s : float2(0, 1); }", kShaderErrorSyntax, 1, 59},
      {"a name not declared", "float4 main(float4 c : COLOR0) : COLOR0 { return c + offs; }", kShaderErrorSyntax, 1, 54},
      {"a function not declared", "float4 main(float4 c : COLOR0) : COLOR0 { return blend(c); }", kShaderErrorSyntax, 1,
       50},
      {"a member the structure lacks", "struct S { float a; };\nfloat4 main(S s : TEXCOORD0) : COLOR0 { return s.b; }",
       kShaderErrorSyntax, 2, 50},
      {"a swizzle past the vector", "float4 main(float2 c : TEXCOORD0) : COLOR0 { return c.xyz; }", kShaderErrorSyntax, 1,
       55},
      {"an operator on a structure", "struct S { float a; };\nS main(S s : TEXCOORD0) : COLOR0 { return s + s; }",
       kShaderErrorSyntax, 2, 45},
      {"an operator without its operand", "float4 main() : COLOR0 {\n  return 1 +;\n}\n", kShaderErrorSyntax, 2, 13},
      {"a missing semicolon at the end", "float4 a : register(c0)", kShaderErrorSyntax, 1, 24},
      {"a comment that does not end", "float4 a;\n  /* open", kShaderErrorSyntax, 2, 3},
      {"a string", "float4 main() : COLOR0 { return \"x\"; }", kShaderErrorSyntax, 1, 33},
      {"a byte outside ASCII", "float4 main() : COLOR0 { return \xC3\xA9; }", kShaderErrorSyntax, 1, 33},
      {"a NUL byte", std::string("float4 a;\0", 10), kShaderErrorSyntax, 1, 10},
      {"an integer past 32 bits", "float4 main() : COLOR0 { return 4294967296; }", kShaderErrorSyntax, 1, 33},
      {"a number run into a name", "float4 main() : COLOR0 { return 1.0x; }", kShaderErrorSyntax, 1, 33},
      {"a sampler at a float register", "sampler2D s : register(c0);", kShaderErrorSyntax, 1, 24},
      {"a register of no kind", "float4 a : register(q0);", kShaderErrorSyntax, 1, 21},
      {"a semantic on a parameter where a register goes", "float4 main(float4 c : register(c0)) : COLOR0 { return c; }",
       kShaderErrorSyntax, 1, 24},
      {"an attribute the dialect does not know", "float4 main() : COLOR0 { [call] if (1) return 1; return 0; }",
       kShaderErrorSyntax, 1, 27},
      {"a keyword as a name", "float4 for;", kShaderErrorSyntax, 1, 8},
      {"a structure named twice", "struct A { float a; };\nstruct A { float b; };", kShaderErrorSyntax, 2, 8},
      {"a preprocessor directive", "float4 a;\n#define B 1\n", kShaderErrorPreprocess, 2, 1},
      {"a constant buffer", "cbuffer Values { float4 a; };", kShaderErrorProgram, 1, 1},
      {"a switch", "float4 main(int i : TEXCOORD0) : COLOR0 { switch (i) { default: return 1; } }", kShaderErrorProgram,
       1, 43},
      {"a sampler inside a structure", "struct S { sampler2D s; };", kShaderErrorProgram, 1, 12},
      {"an array of samplers", "sampler2D s[2];", kShaderErrorProgram, 1, 12},
      {"a sampler state naming no texture", "sampler2D s = sampler_state { Texture = (t); };", kShaderErrorSyntax, 1,
       42},
      {"an effect's texture read as a value", "texture t;\nfloat4 main() : COLOR0 { return t; }", kShaderErrorSyntax, 2,
       33},
      {"a prototype without a body", "float f(float x);", kShaderErrorProgram, 1, 17},
      {"a name the front end keeps for itself", "float4 gl_Position;", kShaderErrorProgram, 1, 8},
      {"a register past 255", "float4 a : register(c256);", kShaderErrorLimit, 1, 21},
      {"an array past 256", "float4 a[257];", kShaderErrorLimit, 1, 10},
      {"expressions nested too deep (anywhere in the nest)", Nested(80), kShaderErrorLimit, 1, 0},
  };
  for (const Case& c : kRefusals) {
    SCOPED_TRACE(c.name);
    const std::optional<ShaderCompileError> refusal = CheckHlslDialect(c.text);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->number, c.number) << refusal->text;
    EXPECT_EQ(refusal->line, c.line) << refusal->text;
    if (c.column != 0) {
      EXPECT_EQ(refusal->column, c.column) << refusal->text;
    }
    EXPECT_FALSE(refusal->text.empty());
    // The compiler refuses it the same way, before the front end sees it.
    const ShaderCompileResult compiled = CompileHlsl(c.text, "main", kGpuShaderTypePixel);
    ASSERT_TRUE(compiled.error);
    EXPECT_TRUE(compiled.code.empty());
    EXPECT_EQ(compiled.error->number, c.number);
  }
}

// Chains in one expression of `terms` terms (operands and selectors, nested ones too), each kind
// the front end's tree grows as deep as the chain is long.
const struct Chain {
  const char* name;
  std::function<std::string(uint32_t terms)> expression;
} kChains[] = {
    {"a sum", [](uint32_t terms) { return Joined("c", " + ", terms); }},
    {"a product", [](uint32_t terms) { return Joined("c", "*", terms); }},
    {"literals", [](uint32_t terms) { return Joined("1.5", "-", terms); }},
    {"swizzles", [](uint32_t terms) { std::string e = "c"; for (uint32_t i = 1; i < terms; ++i) e += ".x"; return e; }},
    // The terms of what the expression holds count with its own.
    {"a sum in a call in parentheses",
     [](uint32_t terms) { return "c + (saturate(" + Joined("c", "+", terms - 3) + "))"; }},
    {"a choice between two sums",
     [](uint32_t terms) { return Joined("c", "+", terms / 2) + " > 0 ? c : " + Joined("c", "+", terms - terms / 2 - 2); }},
};

std::string ChainProgram(const Chain& chain, uint32_t terms) {
  return "float4 main(float4 c : COLOR0) : COLOR0 {\n  return " + chain.expression(terms) + ";\n}\n";
}

TEST(HlslDialectTest, AnExpressionHoldsAtMost1024Terms) {
  for (const Chain& chain : kChains) {
    SCOPED_TRACE(chain.name);
    const std::optional<ShaderCompileError> at_bound = CheckHlslDialect(ChainProgram(chain, 1024));
    EXPECT_FALSE(at_bound) << at_bound->text;
    const std::optional<ShaderCompileError> past = CheckHlslDialect(ChainProgram(chain, 1025));
    ASSERT_TRUE(past);
    EXPECT_EQ(past->number, kShaderErrorLimit) << past->text;
    EXPECT_EQ(past->line, 2u);
  }
  // Each statement's expression has the bound of its own.
  const std::string two = "float4 main(float4 c : COLOR0) : COLOR0 {\n  float4 s = " + Joined("c", "+", 1000) +
                          ";\n  return s * " + Joined("c", "+", 1000) + ";\n}\n";
  EXPECT_FALSE(CheckHlslDialect(two));
  // The refusal names the term past the bound.
  const std::optional<ShaderCompileError> sum = CheckHlslDialect(ChainProgram(kChains[0], 1025));
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->column, uint32_t(std::string("  return ").size() + 1 + 1024 * std::string("c + ").size()));
}

// A chain at the bound compiles whole: the bound leaves the front end's traversals room.
TEST(HlslDialectTest, AChainAtTheBoundCompiles) {
  for (const Chain& chain : kChains) {
    SCOPED_TRACE(chain.name);
    const ShaderCompileResult result = CompileHlsl(ChainProgram(chain, 1024), "main", kGpuShaderTypePixel);
    EXPECT_FALSE(result.error) << result.error->line << ":" << result.error->column << ": " << result.error->text;
  }
}

// Chains of 11,000 terms (44 KB of text) overflowed the front end's stack: now refused before it.
TEST(HlslDialectTest, LongChainsAreRefusedBeforeTheFrontEnd) {
  for (const Chain& chain : kChains) {
    SCOPED_TRACE(chain.name);
    const std::string text = ChainProgram(chain, 11000);
    EXPECT_EXIT(
        {
          const ShaderCompileResult result = CompileHlsl(text, "main", kGpuShaderTypePixel);
          // _Exit: the child leaves without the parent's exit handlers, among them the software
          // Vulkan device's, which joins worker threads that the fork did not copy and so waits
          // forever once an earlier test of the same process has made the device.
          std::_Exit(result.error && result.error->number == kShaderErrorLimit ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The front end and the optimiser inline every call, their time growing faster than the calls:
// the functions, their depth of calls and a function's size with its calls inlined are bounded.
TEST(HlslDialectTest, FunctionsAndTheirCallsAreBounded) {
  // 255 functions and the entry; 31 in a chain under the entry.
  EXPECT_FALSE(CheckHlslDialect(std::string(ChainedFunctions(31)) + [] {
    std::string more;
    for (int i = 0; i < 224; ++i) more += "float g" + std::to_string(i) + "(float x) { return x * 2.0; }\n";
    return more;
  }()));
  const struct Case {
    const char* name;
    std::string text;
    uint32_t line, column;
  } kPast[] = {
      {"257 functions", ChainedFunctions(2) + [] {
         std::string more;
         for (int i = 0; i < 254; ++i) more += "float g" + std::to_string(i) + "(float x) { return x; }\n";
         return more;
       }(), 257, 7},
      // The 33rd function of the chain calls the 32nd: refused at its call.
      {"calls 33 deep", ChainedFunctions(33), 33, 29},
      // The entry's own body counts as a called one's does: refused at the statement that passes.
      {"an entry past the inlined size by its own statements", orvix::test::EntryOfLines("  s.x += 1.0;\n", 5500), 5464, 3},
      // Each calls the one before twice: the copies inlined double with each function.
      {"calls that grow past the inlined size", ChainedFunctions(24, 2), 0, 0},
      // 200 calls of functions of some 900 tokens each from one expression.
      {"calls of large functions past the inlined size", [] {
         std::string text, sum;
         for (int k = 0; k < 200; ++k) {
           text += "float g" + std::to_string(k) + "(float x) { float s = x;";
           for (int i = 0; i < 100; ++i) text += " s = s * 1.5 + " + std::to_string((i + k) % 97) + ".25;";
           text += " return s; }\n";
           sum += (k ? " + g" : "g") + std::to_string(k) + "(c.x)";
         }
         return text + "float4 main(float4 c : COLOR0) : COLOR0 { return " + sum + "; }\n";
       }(), 201, 0},
  };
  for (const Case& c : kPast) {
    SCOPED_TRACE(c.name);
    const std::optional<ShaderCompileError> refusal = CheckHlslDialect(c.text);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->number, kShaderErrorLimit) << refusal->text;
    if (c.line != 0) {
      EXPECT_EQ(refusal->line, c.line) << refusal->text;
    }
    if (c.column != 0) {
      EXPECT_EQ(refusal->column, c.column) << refusal->text;
    }
  }
}

// The optimiser compares nested structure types member by member: a structure's registers and
// its nesting are bounded, arrays of structures counting each element.
TEST(HlslDialectTest, StructuresAreBoundedByTheirRegistersAndNesting) {
  EXPECT_FALSE(CheckHlslDialect(orvix::test::NestedStructures(7)));
  EXPECT_FALSE(CheckHlslDialect("struct R { float4 a[256]; float4 b[256]; float4 c[256]; float4 d[256]; };\n"
                                "float4 main(float4 c : COLOR0) : COLOR0 { static R r; return r.a[0]; }\n"));
  EXPECT_FALSE(CheckHlslDialect("struct M { float4x3 m[256]; row_major float4x3 n[64]; };\n"
                                "float4 main(float4 c : COLOR0) : COLOR0 { return c; }\n"));
  const struct Case {
    const char* name;
    std::string text;
    uint32_t line, column;
  } kPast[] = {
      {"nine structures within each other", orvix::test::NestedStructures(8), 9, 13},
      {"a member past 1024 registers", "struct R {\n  float4x4 m[256];\n  float x;\n};\n", 3, 9},
      {"elements of a structure past 1024 registers",
       "struct A { float4 v[256]; };\nstruct B { float y; A a[4]; };\n", 2, 23},
  };
  for (const Case& c : kPast) {
    SCOPED_TRACE(c.name);
    const std::optional<ShaderCompileError> refusal = CheckHlslDialect(c.text);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->number, kShaderErrorLimit) << refusal->text;
    EXPECT_EQ(refusal->line, c.line) << refusal->text;
    EXPECT_EQ(refusal->column, c.column) << refusal->text;
  }
}

// A loop whose copies would pass the words the optimiser unrolls stays a loop, over a loop
// constant of its own; the same loop of a short body unrolls.
TEST(HlslDialectTest, ALoopTooLargeToUnrollStaysALoop) {
  const auto loop_constant = [](const ShaderCompileResult& result) {
    return std::any_of(result.constant_table.begin(), result.constant_table.end(),
                       [](const ShaderConstantTableEntry& e) { return e.name.rfind("$loop", 0) == 0; });
  };
  const ShaderCompileResult large = CompileHlsl(orvix::test::EntryOfLines("  s.x += 1.0;\n", 1000, 16), "main", kGpuShaderTypePixel);
  ASSERT_FALSE(large.error) << large.error->text;
  EXPECT_TRUE(loop_constant(large));
  const ShaderCompileResult small = CompileHlsl(orvix::test::EntryOfLines("  s.x += 1.0;\n", 10, 16), "main", kGpuShaderTypePixel);
  ASSERT_FALSE(small.error) << small.error->text;
  EXPECT_FALSE(loop_constant(small));
}

// Texts built to make the compile long or large are refused at a bound, naming its line and the
// bound, or compile whole; what they cost is measured by the compiler's benchmark.
TEST(HlslDialectTest, HostileTextsAreRefusedAtABoundOrCompiled) {
  for (const orvix::test::HostileText& hostile : orvix::test::HostileHlslTexts()) {
    SCOPED_TRACE(hostile.name);
    ASSERT_LE(hostile.text.size(), kShaderTextBound);
    const ShaderCompileResult result = CompileHlsl(hostile.text, "main", kGpuShaderTypePixel);
    if (hostile.compiles) {
      EXPECT_FALSE(result.error) << result.error->line << ": " << result.error->text;
      EXPECT_FALSE(result.code.empty());
      continue;
    }
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.code.empty());
    EXPECT_EQ(result.error->number, kShaderErrorLimit) << result.error->text;
    EXPECT_NE(result.error->line, 0u);
    EXPECT_NE(result.error->text.find_first_of("0123456789"), std::string::npos) << result.error->text;
  }
}

// A chain of 16,000 functions (700 KB, inside the size bound) took minutes in the front end and
// the optimiser: the compile refuses it before them.
TEST(HlslDialectTest, ALongChainOfFunctionsIsRefusedBeforeTheFrontEnd) {
  const std::string text = ChainedFunctions(16000);
  ASSERT_LT(text.size(), kShaderTextBound);
  const ShaderCompileResult result = CompileHlsl(text, "main", kGpuShaderTypePixel);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->number, kShaderErrorLimit) << result.error->text;
  EXPECT_TRUE(result.code.empty());
}

}  // namespace
}  // namespace orvix::console
