// The HLSL compiler judged from outside: the same text compiled straight to SPIR-V by glslang runs
// on the software Vulkan device beside our microcode translated by the plug-in's SPIR-V
// translation, over the same interpolated input and constants, and the colours must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/console/shader_library.h"
#include "orvix/graphics/pipeline/shader/spirv_shader.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "platform/console/shader_compiler/shader_compiler_internal.h"
#include "tests/support/hlsl_judge.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/texture_fetch_builder.h"
#include "tests/support/vulkan_harness.h"
#include "tools/disc_image/sample_shaders.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using orvix::test::VulkanHarness;
using Vec = std::array<float, 4>;
using Translator = SpirvShaderTranslator;

constexpr uint32_t kWidth = 4;

// A bool constant's value: in its b register for our program, in the word of the constants where
// glslang places it (among the float registers) for glslang's.
struct BoolConstant {
  uint32_t bool_register;
  bool value;
  uint32_t glslang_word;
};

// A loop's count: in its loop constant for our program, in the int where glslang places it.
struct LoopCount {
  uint32_t int_register;
  uint32_t count;
  uint32_t glslang_word;
};

struct Case {
  const char* name;
  const char* text;
  float tolerance;  // 0: bit for bit
  std::vector<BoolConstant> bools = {};
  std::vector<LoopCount> loops = {};
  const char* glslang_text = nullptr;  // what glslang's side runs, where it differs
};

// Loops kept by [loop] of literal counts (3, 3 again and 4: two loop constants) and one over the
// int constant that the text binds to i0.
constexpr const char* kLiteralCountsText =
    "float4 a : register(c0); int4 n : register(i0);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t;\n"
    "  [loop] for (int i = 0; 3 > i; ++i) s = s * 0.5 + a;\n"
    "  for (int k = 0; k < n.x; k++) s.x += 0.25;\n"
    "  [loop] for (int j = 0; j <= 3; j++) s.yz = s.zy - 0.125 * j;\n"
    "  [loop] for (int m = 0; m != 3; m++) s.w += m;\n"
    "  return s; }";

// What the loop reads from before it stays in its registers across the iterations.
constexpr const char* kCountedLoopText =
    "float4 a : register(c0); int4 n : register(i2);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t; float4 u = t * 0.5; float4 v = t.wzyx * 2.0;\n"
    "  for (int i = 0; i < n.x; i++) {\n"
    "    s = s * a + v; float4 w = s * 0.25; s = w - u.yzwx;\n"
    "    if (s.x > 0.5) s.y = -s.y; }\n"
    "  return s + u; }";

constexpr const char* kBoolConstantsText =
    "float4 a : register(c0); bool lighting : register(b3); bool fog : register(b9);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t; if (lighting) s = s * a; else s = s + a;\n"
    "  if (!fog) { s.x = 2.0; if (s.y > 0) s.y = 1.0; }\n"
    "  return s; }";

// The counter read as a value has a register of its own, counted with the loop constant.
constexpr const char* kCounterValueText =
    "float4 a : register(c0); int4 n : register(i2);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t; float x = 0.0;\n"
    "  for (int i = 0; i < n.x; i++) { s = s * a + i; s.y += i * 0.5; x = i; }\n"
    "  return s + x; }";

// A matrix of values carried round a loop: its registers written before the loop and at the end
// of each iteration, a row and a component changed by each.
constexpr const char* kMatrixRoundALoopText =
    "float4 a : register(c0); int4 n : register(i2);\n"
    "float4 main(float4 t : TEXCOORD0, float4 u : TEXCOORD1) : COLOR0 {\n"
    "  float3x3 m = float3x3(t.xyz, u.yzx, t.zxy);\n"
    "  for (int i = 0; i < n.x; i++) { m[1] = m[1] * 0.5 + m[0] * a.x; m[2].y += a.y; }\n"
    "  return float4(mul(m, u.xyz), m[2].y); }";

// Loops within loops, each counter read; the inner count 0 skips only the inner body.
constexpr const char* kNestedLoopsText =
    "float4 a : register(c0); int4 n : register(i2); int4 m : register(i3);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t;\n"
    "  for (int i = 0; i < n.x; i++) {\n"
    "    s = s * a;\n"
    "    for (int k = 0; k < m.x; k++) { s.xy = s.yx + k; if (s.x > 2.0) s.x -= 1.0; }\n"
    "    s.z += i; }\n"
    "  return s; }";

// A break leaves at the loop's end, under the predicate; its values and the count's meet at the merge.
constexpr const char* kBreakText =
    "float4 a : register(c0); int4 n : register(i2);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t;\n"
    "  for (int i = 0; i < n.x; i++) {\n"
    "    s = s * 2.0 + a;\n"
    "    if (s.x > 3.0) { s.w = -s.w; break; }\n"
    "    if (s.z > 100.0) s.z = 1.0;\n"
    "    s.y += 1.0; }\n"
    "  return s; }";

// Leaving an outer loop from an inner one: by a flag the outer loop tests after the inner one, and
// by a return, which the optimiser threads through both loops' merges. Each inner pass moves s.x
// 0.875, 1.8125, 3.21875: the third pass leaves both.
constexpr const char* kOuterBreakText =
    "float4 a : register(c0); int4 n : register(i2); int4 m : register(i3);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t;\n"
    "  for (int i = 0; i < n.x; i++) {\n"
    "    bool done = false;\n"
    "    for (int k = 0; k < m.x; k++) { s = s * 1.5 + a; if (s.x > 3.0) { s.z = -s.z; done = true; break; } }\n"
    "    if (done) break;\n"
    "    s.y += 1.0; }\n"
    "  return s; }";

constexpr const char* kInnerReturnText =
    "float4 a : register(c0); int4 n : register(i2); int4 m : register(i3);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t;\n"
    "  for (int i = 0; i < n.x; i++) {\n"
    "    for (int k = 0; k < m.x; k++) { s = s * 1.5 + a; if (s.x > 3.0) return s.yxzw; }\n"
    "    s.y += 1.0; }\n"
    "  return s; }";

// Counts the module states, of other starts, steps and compares: each unrolls (!= as the ordered
// compare its steps land on, the limit on either side). All counts of a text multiplied stay
// within what unrolls.
constexpr const char* kStatedCountsText =
    "float4 a : register(c0);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t;\n"
    "  for (int i = 5; i > -3; i -= 2) s = s * 0.5 + a * i;\n"
    "  for (int j = 1; j <= 7; j += 3) s.x += j;\n"
    "  for (int k = 0; k != 8; k += 2) s.y -= k * 0.25;\n"
    "  return s; }";

constexpr const char* kStatedCountsLimitFirstText =
    "float4 a : register(c0);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t * a;\n"
    "  for (int l = 9; 1 != l; l -= 2) s.z += l;\n"
    "  for (int m = 0; 8 > m; m += 3) s.w *= 1.5;\n"
    "  for (uint u = 3; u != 0; u--) s.xy += u;\n"
    "  return s; }";

// The loop instruction's other shapes: run down from the constant's x to 0 (the counter unread),
// and != the constant's x from 0 by 1.
constexpr const char* kOtherCountedShapesText =
    "float4 a : register(c0); int4 n : register(i2); int4 m : register(i3);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t;\n"
    "  for (int i = n.x; i > 0; i--) s = s * a + t.yzwx;\n"
    "  for (int k = 0; k != m.x; k++) { s.xy = s.yx * 0.5; s.z += k; }\n"
    "  return s; }";

// Arrays of constants at indexes known only when drawing: the loop's counter (aL) and floats made
// ints (a0, toward 0), of whole elements and of one component.
constexpr const char* kRelativeArraysText =
    "float4 a : register(c0); int4 n : register(i2); float4 lights[4] : register(c4); float w[5] : register(c9);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = t * a;\n"
    "  for (int i = 0; i < n.x; i++) { s = s * 0.5 + lights[i] * w[i]; s.x += lights[i].z; }\n"
    "  s += lights[(int)t.z] + lights[(int)(t.y * -1.0)].w * w[(uint)(t.w * 4.0)];\n"
    "  return s + lights[(int)(t.x * 7.9)]; }";

// Arrays of temporaries the optimiser leaves a local variable: registers written and read at
// the loop's counter (aL), whole elements and components, then at literal indexes; indexes moved
// by a literal, of temporaries and of constants.
constexpr const char* kTemporaryArraysText =
    "float4 a : register(c0); int4 n : register(i2); float4 b[4] : register(c4);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 arr[4] = {t, t * 2.0, a, t + a}; float w[3] = {0.5, 1.5, -2.0};\n"
    "  float4 s = t * 0.5;\n"
    "  for (int i = 0; i < n.x; i++) { s += arr[i] * w[i]; arr[i] = s * a; arr[i].y = s.x; w[i] = s.z; }\n"
    "  for (int k = 0; k < n.x; k++) s = s * 0.5 + arr[k] + w[k] + arr[k + 1].zxyw + b[k + 1];\n"
    "  return s + arr[2] * w[1] + arr[3].x + b[(int)t.z - 1]; }";

// Bool constants as values, also in an arm that runs under the predicate.
constexpr const char* kBoolValuesText =
    "float4 a : register(c0); bool lighting : register(b3); bool fog : register(b9);\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
    "  float4 s = lighting ? t * a : -t; s.x += fog ? 2.0 : 0.5; s.y *= (float)lighting;\n"
    "  if (t.z > 1.0) s.w = fog ? s.w : 4.0;\n"
    "  return s; }";

// What the console defines exactly is compared bit for bit; the scalar unit's approximations
// (reciprocal, square roots, exponent, logarithm) within a relative tolerance.
const Case kCases[] = {
    {"add, subtract, multiply with constants",
     "float4 a : register(c0); float4 b : register(c3);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { return (t + a) * b - t.yzwx; }",
     0.0f},
    {"swizzles, composites, literals and a scalar constant",
     "float4 a : register(c1); float s : register(c5);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(t.xy * 2.0, t.w, 1.5) + a.wzyx * s; }",
     0.0f},
    // The optimiser leaves the components no one reads undefined in the vectors it scales.
    {"a three-component input and a literal scaled, two of its components read",
     "float4 main(float3 v : TEXCOORD0) : COLOR0 { float4 o = float4(v, 1.0) * 2.0; return float4(o.x, o.y, 1.0, 1.0); }",
     0.0f},
    {"an undefined first component, gathered in one register and from several",
     "float4 main(float3 v : TEXCOORD0) : COLOR0 {\n"
     "  float4 o = float4(v, 1.0) * 2.0; float4 p = float4(v.zyx, v.x) * 3.0;\n"
     "  return float4(o.z, o.y, 1.0, 1.0) + float4(p.y, p.z, 1.0, p.y); }",
     0.0f},
    {"undefined components beside literals, a constant and an inserted one",
     "float4 a : register(c0);\n"
     "float4 main(float3 v : TEXCOORD0) : COLOR0 {\n"
     "  float4 o = float4(1.0, v) * a; float4 p = float4(v, 1.0); p.y = a.z; p = p * 2.0 + a;\n"
     "  float4 q = float4(v.zy, 0.5, 1.0) * 2.0;\n"
     "  return float4(o.w, o.y, 0.0, o.x) + float4(p.xy, 0.0, 1.0) + float4(q.y, 1.0, q.x, 1.0); }",
     0.0f},
    {"min, max, saturate, abs, floor, frac, negate",
     "float4 a : register(c0); float4 b : register(c2);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  return saturate(t) + floor(a) + frac(b) + abs(t - a) + min(t, b) - max(-a, t); }",
     0.0f},
    {"dot products",
     "float4 a : register(c0); float4 b : register(c1);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(dot(t, a), dot(t.xyz, b.xyz), t.z, 1.0); }",
     0.0f},
    {"lerp",
     "float4 a : register(c0); float4 b : register(c1);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { return lerp(a, b, t.w); }",
     1e-6f},
    {"loops of a known count, selects, compares and logic",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t;\n"
     "  for (int i = 0; i < 3; i++) s = s * a + t.yzwx;\n"
     "  [unroll] for (int k = 2; k >= 0; --k) s.xy = s.x > a[k] ? s.yx : -s.xy;\n"
     "  bool4 low = s < a; bool4 high = s >= t;\n"
     "  float4 pick = (low.x == low.y) ? a : t; float4 other = (t.z <= s.w) ? s : -a;\n"
     "  return (s.w != a.x) ? pick + other : float4(high) + t; }",
     0.0f},
    // The device's matrix products add in an order of their own: within a rounding or two.
    {"matrices by columns and rows, multiplied from either side",
     "float4x4 m : register(c0); row_major float4x4 r : register(c4); float3x4 w : register(c8);\n"
     "row_major float4x3 h : register(c12);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  return mul(t, m) + mul(m, t) * 0.5 + mul(t, r) - mul(r, t) + mul(t.xyz, w) + float4(mul(t, h), 1); }",
     1e-6f},
    // Both arms run and the merge chooses; each branch below is taken on one side of the input.
    {"if and else with statements in their arms, nested, and an if without an else",
     "float4 a : register(c0); float4 b : register(c1);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t;\n"
     "  if (t.x > a.x) { s = s * b; s.y += 1.0; }\n"
     "  else { s = s + a; if (t.y < 0) { s.zw = s.wz * 2.0; s.x = dot(s, b); } else s *= 3.0; }\n"
     "  if (t.z > 2.0) s.x = -s.x * b.y;\n"
     "  if (t.w > 1.0) { s.w = 5.0; s.y = s.x + a.w; }\n"
     "  return s; }",
     0.0f},
    // Unrolled, more selections than registers: each one's conditions are given back at its merge.
    // The device may fuse glslang's multiplies and adds, which leaves a residue where they cancel.
    {"a branch in each of 80 unrolled iterations",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t;\n"
     "  for (int i = 0; i < 80; i++) { if (s.x > a.x) { s = s * 0.5 + a.yzwx; s.y -= 1.0; } else s = s.yzwx + t * 0.25; }\n"
     "  return s; }",
     1e-6f},
    // Real branches: only the arm taken runs, and what it writes reaches the outputs.
    {"an output returned early from one arm",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { if (t.y < 0) return t * a; return t + a; }",
     0.0f},
    {"an output parameter written in the arm taken and not in the other",
     "float4 a : register(c0); float4 b : register(c1);\n"
     "void main(float4 t : TEXCOORD0, out float4 c : COLOR0) {\n"
     "  c = t;\n"
     "  if (t.x < a.x) { c.xy = a.yx * t.z; c.w = 3.0; if (t.w > 0.5) c.z = dot(t, b); }\n"
     "  else { c = b; }\n"
     "  if (t.z < 0) c = -c; }",
     0.0f},
    {"a value chosen by two branches in a row and merged in each",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float x = t.x; float4 s = t;\n"
     "  if (t.y < 0) { x = t.z * a.y; s = s.wzyx; } else { x = -t.w; }\n"
     "  if (x > 1.0) { s.x = x; } else { s = s * x; if (s.y > 0) return s.yxzw; }\n"
     "  return s + x; }",
     0.0f},
    // An arm holding a branch is reached by jumps, the branch in it runs predicated. (The software
    // device draws nothing once some 85 jumps have run: the iterations stay below that.)
    {"a nested branch in each of 20 unrolled iterations",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t;\n"
     "  for (int i = 0; i < 20; i++) {\n"
     "    if (s.x > a.x) { s = s * 0.5 + a.yzwx; if (s.y > 2.0) s.y -= 1.0; } else s = s.yzwx + t * 0.25; }\n"
     "  return s; }",
     1e-6f},
    {"a discard taken", "float4 main(float4 t : TEXCOORD0) : COLOR0 { if (t.y < 0) discard; return t; }", 0.0f},
    {"a discard not taken, and one in a nested arm not taken",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  if (t.x > a.x) discard;\n"
     "  float4 s = t * a;\n"
     "  if (t.z > 2.0) { s = s * 2.0; if (s.w > 100.0) discard; } else discard;\n"
     "  return s; }",
     0.0f},
    // clip is a discard under any of its components below 0; any and all each way.
    {"clip, any and all, nothing discarded",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 c = t * a; if (any(c > 2.0)) c.x = 5.0; if (all(c < 10.0)) c.y = -1.0;\n"
     "  if (any(c.xyz > 100.0)) c.z = 7.0; if (all(c > 0.0)) c.w = 9.0;\n"
     "  clip(c.w); clip(c.xyz + 4.0); return c; }",
     0.0f},
    {"clip of a vector with one component below 0",
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { clip(t.xzw); clip(t.xyz); return t; }", 0.0f},
    {"a discard in a nested arm taken",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t * a;\n"
     "  if (t.z > 2.0) { s = s * 2.0; if (s.y < 0) discard; }\n"
     "  return s; }",
     0.0f},
    // Bool constants are tested by the execs and jumps themselves, each way round.
    {"bool constants: one set, one clear", kBoolConstantsText, 0.0f, {{3, true, 4}, {9, false, 5}}},
    {"bool constants: one clear, one set", kBoolConstantsText, 0.0f, {{3, false, 4}, {9, true, 5}}},
    {"bool constants as values: one set, one clear", kBoolValuesText, 0.0f, {{3, true, 4}, {9, false, 5}}},
    {"bool constants as values: one clear, one set", kBoolValuesText, 0.0f, {{3, false, 4}, {9, true, 5}}},
    // An instruction reads at most two constants: the third is read from a temporary.
    {"a mad of three constants",
     "float4 a : register(c0); float4 b : register(c1); float4 c : register(c2);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { return mad(a, b, c) + t; }",
     1e-6f},
    {"a loop's counter as a value, run 3 times", kCounterValueText, 0.0f, {}, {{2, 3, 4}}},
    {"a loop's counter as a value, run 0 times", kCounterValueText, 0.0f, {}, {{2, 0, 4}}},
    {"loops within loops, 2 by 3", kNestedLoopsText, 0.0f, {}, {{2, 2, 4}, {3, 3, 8}}},
    {"loops within loops, 3 by 0", kNestedLoopsText, 0.0f, {}, {{2, 3, 4}, {3, 0, 8}}},
    {"a break taken in the third of 5 iterations", kBreakText, 0.0f, {}, {{2, 5, 4}}},
    {"a break not taken in 2 iterations", kBreakText, 0.0f, {}, {{2, 2, 4}}},
    {"a loop with a break run 0 times", kBreakText, 0.0f, {}, {{2, 0, 4}}},
    {"an outer loop left from the inner one in its second pass", kOuterBreakText, 0.0f, {}, {{2, 3, 4}, {3, 2, 8}}},
    {"an outer loop left from the inner one in its third pass", kOuterBreakText, 0.0f, {}, {{2, 5, 4}, {3, 1, 8}}},
    {"an outer loop not left from the inner one", kOuterBreakText, 0.0f, {}, {{2, 2, 4}, {3, 1, 8}}},
    {"an outer loop whose inner one runs 0 times", kOuterBreakText, 0.0f, {}, {{2, 3, 4}, {3, 0, 8}}},
    {"a return from an inner loop in the outer one's second pass", kInnerReturnText, 0.0f, {}, {{2, 3, 4}, {3, 2, 8}}},
    {"a return from an inner loop not taken", kInnerReturnText, 0.0f, {}, {{2, 2, 4}, {3, 1, 8}}},
    {"an outer loop of a return run 0 times", kInnerReturnText, 0.0f, {}, {{2, 0, 4}, {3, 2, 8}}},
    {"a loop over an int constant, run 3 times", kCountedLoopText, 0.0f, {}, {{2, 3, 4}}},
    {"unrolled counts of other starts, steps and compares", kStatedCountsText, 0.0f},
    // Tested after the body: up, down, != and the limit first, a counter read in the body, values
    // read after the loop, one within another.
    {"do-while loops of literal counts",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t; int i = 0; do { s = s * 0.5 + a; i++; } while (i < 4);\n"
     "  int j = 9; float x = 0.0; do { x += j; s.x -= 0.25; j -= 3; } while (j > 0);\n"
     "  int k = 0; do { float y = s.y * 1.5; int m = 2; do { s.zw = s.wz + y; m--; } while (m != 0); s.y = y; k += 2; }\n"
     "    while (7 > k);\n"
     "  return s + x + i; }",
     0.0f},
    // The start fails the test and so does the counter stepped once, which the optimiser folds to
    // a latch that never branches back: up (with a break and a branch in the body), down, the
    // limit first, unsigned, the counter and a value of the body read after the loop.
    {"do-while loops whose start fails the test run once",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t; int b = 5;\n"
     "  do { s = s * 0.5 + a; if (s.y > 0.5) s.x = -s.x; if (s.z > 1.0) { s.w = 3.0; break; } b++; } while (b < 4);\n"
     "  int i = 5; do { s = s * 0.5 + a; i++; } while (i < 4);\n"
     "  int d = -3; float x = 0.0; do { x += d; s.x -= 0.25; d--; } while (d > 0);\n"
     "  int k = 2; do { float y = s.y * 1.5; s.zw = s.wz + y; s.y = y; k += 3; } while (0 > k);\n"
     "  uint u = 7; do { s.w += 0.5; u -= 2; } while (u > 9);\n"
     "  return s + x + i + d * 0.25 + k + (float)u; }",
     0.0f},
    {"arrays indexed by a counter run 4 times and by floats", kRelativeArraysText, 0.0f, {}, {{2, 4, 4}}},
    {"arrays indexed by a counter run 0 times and by floats", kRelativeArraysText, 0.0f, {}, {{2, 0, 4}}},
    {"arrays of temporaries over 3 iterations", kTemporaryArraysText, 0.0f, {}, {{2, 3, 4}}},
    {"arrays of temporaries over 0 iterations", kTemporaryArraysText, 0.0f, {}, {{2, 0, 4}}},
    {"unrolled counts compared with the limit first, and unsigned", kStatedCountsLimitFirstText, 0.0f},
    // Counted against the bound by the bodies unrolled: 16 + 16 + 16, where multiplied they would pass it.
    {"three loops of 16 in a row, all unrolled",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t;\n"
     "  for (int i = 0; i < 16; i++) s = s * 0.5 + a;\n"
     "  for (int j = 0; j < 16; j++) s.x += 0.25;\n"
     "  for (int k = 0; k < 16; k++) s.yz = s.zy - 0.125;\n"
     "  return s; }",
     0.0f},
    {"a loop run down from its count 3 times and a != loop 2 times", kOtherCountedShapesText, 0.0f, {}, {{2, 3, 4}, {3, 2, 8}}},
    {"a loop run down from a count of 0 and a != loop 3 times", kOtherCountedShapesText, 0.0f, {}, {{2, 0, 4}, {3, 3, 8}}},
    {"a loop run down from its count 2 times and a != loop 0 times", kOtherCountedShapesText, 0.0f, {}, {{2, 2, 4}, {3, 0, 8}}},
    {"a loop over an int constant, run 0 times", kCountedLoopText, 0.0f, {}, {{2, 0, 4}}},
    // The device adds the product's terms in an order of its own.
    {"a matrix carried round a loop run 3 times", kMatrixRoundALoopText, 1e-6f, {}, {{2, 3, 4}}},
    {"a matrix carried round a loop run 0 times", kMatrixRoundALoopText, 1e-6f, {}, {{2, 0, 4}}},
    // The text binds i0: the literal counts take i1 and i2, their defaults set as the library sets them.
    {"loops of literal counts beside an int constant's, the limit first, at most and !=", kLiteralCountsText, 0.0f, {},
     {{0, 3, 4}}},
    {"loops of literal counts beside an int constant's run 0 times", kLiteralCountsText, 0.0f, {}, {{0, 0, 4}}},
    // y's last use is its copy for the next iteration, at the end of the body.
    {"a value carried round a loop that only the next iteration reads",
     "float4 a : register(c0); int4 n : register(i2);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t; float4 y = t; for (int i = 0; i < n.x; i++) { y = s * a; s = s + y; } return s + y; }",
     0.0f, {}, {{2, 3, 4}}},
    // Built from the scalar unit's approximations, within the same tolerance.
    {"normalize, length, distance, pow, exp, log, sin and cos",
     "float4 a : register(c0); float4 b : register(c1);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float3 v = normalize(t.xyz + a.xyz); float l = length(t) + distance(t.xy, b.xy) + length(t.x);\n"
     "  return float4(v * l, pow(abs(t.w) + 0.5, b.y)) + exp(t * 0.25) + log(abs(a) + 1.0) + sin(t) * cos(a); }",
     1e-5f},
    {"step, sign, ceil, smoothstep, reflect, cross, radians and a dot of two",
     "float4 a : register(c0); float4 b : register(c1);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float3 r = reflect(t.xyz, normalize(a.xyz)) + cross(t.xyz, b.xyz);\n"
     "  return float4(r, 1.0) + step(a, t) + sign(t) + ceil(t * 1.5) + smoothstep(a, b + 2.0, t) + radians(t)\n"
     "         + dot(t.xy, a.zw); }",
     1e-5f},
    {"arrays of constants at indexes the module states, unrolled ones among them",
     "float4 a : register(c0); float4 lights[3] : register(c4); float weights[2] : register(c8);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 s = t * a; for (int i = 0; i < 3; i++) s += lights[i] * weights[i % 2];\n"
     "  return s + lights[1].y + weights[1]; }",
     1e-6f},
    // HLSL's fmod has the sign of x, glslang's OpFMod that of y: judged where they agree.
    {"fmod of positive values",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(fmod(t.zw + 4.0, a.xy + 0.25), fmod(t.z, 0.7), t.x); }",
     1e-5f},
    // Built of a polynomial, the scalar unit and selects: atan2 in each quadrant and steep and
    // flat, atan within 1 and past it either sign. The device's own inverse trigonometry is the
    // coarser side (some 5e-5 from the host's angles, where ours is within 1e-6 of them).
    {"atan, atan2, tan, asin and acos",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float4 q = float4(atan2(t.y, t.x), atan2(t.x, t.y), atan2(-t.z, -t.w), atan2(t.w, t.z));\n"
     "  return q + atan(t * a) + atan(float4(-t.z, t.x, t.y * 0.25, 0.0)) + tan(t * 0.4)\n"
     "         + float4(asin(t.x), acos(t.w), asin(-t.w), acos(-t.x)); }",
     1e-4f},
    {"sinh, cosh, tanh, faceforward and refract, bent and reflected whole",
     "float4 a : register(c0); float4 b : register(c1);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float3 i = normalize(t.xyz), n = normalize(a.xyz);\n"
     "  return sinh(t) + cosh(t * 0.5) + tanh(t) + tanh(t * 8.0) + float4(faceforward(n, i, b.xyz), 1.0)\n"
     "         + float4(faceforward(n, -i, b.xyz) + refract(i, n, 0.66) + refract(i, -n, 3.0), 0.0); }",
     1e-5f},
    // Halves go to the even neighbour, as HLSL's round has them; glslang's Round leaves halves to
    // the device, so its side states the answers.
    {"round of halves, of either sign, and of values between",
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  return round(float4(t.x * 2.0, t.y, t.z * 0.5, t.z - 0.5)) * 8.0\n"
     "         + round(float4(t.w, -t.w, t.x - 0.2, t.y * 2.2)); }",
     0.0f, {}, {},
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(0.0, -16.0, 16.0, 16.0) + float4(1.0, -1.0, 0.0, -3.0); }"},
    // The smaller matrix reads the first rows and columns of the larger one's registers.
    {"casts between matrix sizes and transposes, by columns and by rows",
     "float4x4 m : register(c0); row_major float4x4 r : register(c4); float4x3 w : register(c8);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  float3x3 a = (float3x3)m; float3x2 b = (float3x2)w; float3x3 c = (float3x3)r; float3x2 d = (float3x2)m;\n"
     "  return float4(mul(t.xyz, a) + mul(a, t.zyx) + mul(c, t.xyz) + mul(t.yzx, c), 1.0) + mul(t, transpose(m))\n"
     "         + mul(transpose(r), t) + float4(mul(t.xyz, d), mul(t.wzy, b))\n"
     "         + mul(t.zxy, transpose(w)); }",
     1e-6f},
    // The GPU holds ints as floats: casts cut toward 0, and sums, differences and products of
    // whole numbers stay whole.
    {"int and int2 to int4 values, casts and integer arithmetic",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  int k = (int)(t.z * 5.0); int j = k * 3 + 2 - k; int2 p = int2(t.xy * 7.0); int4 q = (int4)(t * a * 4.0);\n"
     "  int3 r = -q.xyz + p.xyx * 2; uint u = (uint)(t.w * 9.0) + 1;\n"
     "  return float4(j, p, k) + (float4)q * 0.5 + float4(r, k) + (float)u; }",
     0.0f},
    // abs of an int is an int: what follows it is integer arithmetic.
    {"abs of ints and int vectors of either sign",
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  int k = (int)(t.z * 5.0) - 20; int2 p = int2(t.xy * 7.0) - 2; int m = abs(k) * 3 - abs(-k * 2);\n"
     "  return float4(abs(k), abs(p), m) + (float)(abs(p.x - p.y) / 2); }",
     0.0f},
    // Quotients cut toward 0 either sign, whole ones too (13 * 41 / 41, where the reciprocal falls short);
    // remainders with the dividend's sign, judged where glslang's agree; compares give 1 or 0.
    {"integer division, remainders and compares of ints held as floats",
     "float4 a : register(c0);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  int k = (int)(t.z * 4.0); int m = (int)(t.x * 12.0) - 5; int2 p = int2(t.xy * 9.0); int3 d = int3(41, 7, -3);\n"
     "  int3 q = int3((k + 1) * 41, m, -k - 9) / d; int r = (k + 9) % 4; int2 s = (p + 20) % int2(5, 3);\n"
     "  return float4(q, r) + float4(s, k / 2, m / -3) * 0.5 + float4(m < k, k >= 3, m != p.y, p.x == k * 3);\n"
     "}",
     0.0f},
    {"D3DCOLORtoUBYTE4: a colour's bytes, red and blue swapped",
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { int4 c = D3DCOLORtoUBYTE4(saturate(t)); return (float4)c * 0.125 + c.x; }",
     0.0f},
    // Each call's literal counts the loop of its own inlined copy.
    {"uniform parameters given literals at the calls",
     "float4 a : register(c0);\n"
     "float4 ComputeLights(float4 n, uniform int count, uniform float scale) {\n"
     "  float4 s = n; for (int i = 0; i < count; i++) s = s * scale + a * i; return s; }\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 { return ComputeLights(t, 3, 0.5) + ComputeLights(t.yzwx, 1, 2.0); }",
     0.0f},
    {"division and the scalar unit",
     "float4 b : register(c4);\n"
     "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
     "  return sqrt(abs(t)) + rsqrt(b) + exp2(t) + log2(b) + t / b; }",
     1e-5f},
};

const Vec kInput = {0.25f, -1.5f, 3.0f, 0.75f};

// The pixel program of the case's text drawn both ways over one row, the entry reading TEXCOORD0.
void JudgePixelProgram(VulkanHarness* harness, const Case& c, const std::string& text, const std::string& glslang_text,
                       const char* entry = "main") {
  {
    const console::ShaderCompileResult compiled = console::CompileHlsl(text, entry, console::kGpuShaderTypePixel);
    ASSERT_FALSE(compiled.error) << compiled.error->text << "\n" << compiled.diagnostic;
    const orvix::test::CompiledHlslCode code = orvix::test::ReadCompiledHlsl(compiled.code);

    console::ShaderCompileError error;
    const console::HlslSpirvLayout layout{1, Translator::kConstantBufferFloatPixel, 3, 0, 0};
    const std::vector<uint32_t> direct = console::HlslToSpirv(glslang_text, entry, console::kGpuShaderTypePixel, layout, error);
    ASSERT_FALSE(direct.empty()) << error.text;

    std::vector<float> registers = orvix::test::JudgeRegisterConstants();
    for (const auto& [r, value] : code.constants) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
    VulkanHarness::Resources resources;
    for (uint32_t k = 0; k < 4; ++k) resources.shared_memory[k] = std::bit_cast<uint32_t>(kInput[k]);

    VulkanHarness::Resources direct_resources = resources;
    direct_resources.float_constants_pixel = registers;
    // A pixel program's bool and loop constants follow the vertex stage's 128 and 16.
    constexpr uint32_t kBoolWords = 8, kLoopStepOne = 1u << 16, kPixelBools = 128, kPixelLoops = 16;
    resources.bool_loop_constants = orvix::test::JudgeBoolLoopConstants(compiled.constant_table, console::kGpuShaderTypePixel);
    for (const BoolConstant& b : c.bools) {
      direct_resources.float_constants_pixel[b.glslang_word] = std::bit_cast<float>(uint32_t(b.value));
      const uint32_t bit = kPixelBools + b.bool_register;
      if (b.value) resources.bool_loop_constants[bit / 32] |= 1u << (bit % 32);
    }
    for (const LoopCount& l : c.loops) {
      direct_resources.float_constants_pixel[l.glslang_word] = std::bit_cast<float>(l.count);
      // aL from 0 by 1, as the game sets the constants of counters from 0.
      resources.bool_loop_constants[kBoolWords + kPixelLoops + l.int_register] = l.count | kLoopStepOne;
    }
    std::vector<float> expected;
    std::string draw_error;
    ASSERT_TRUE(harness->Draw(orvix::test::PassThroughVertexShader(),
                              orvix::test::ToBytes(std::vector<unsigned int>(direct.begin(), direct.end())), 3,
                              direct_resources, kWidth, 1, expected, draw_error))
        << draw_error;

    resources.float_constants_pixel = orvix::test::PackedConstants(xenos::ShaderType::kPixel, code.words, registers);
    Translator::Modification modification;
    modification.pixel.interpolator_mask = 0b1;
    const std::vector<std::array<float, 4>> actual = orvix::test::DrawTranslatedPixelShaderRow(
        code.words, modification.value, harness->features(), resources, kWidth, draw_error);
    ASSERT_EQ(actual.size(), kWidth) << draw_error;
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (uint32_t k = 0; k < 4; ++k) {
        const float want = expected[x * 4 + k], got = actual[x][k];
        if (c.tolerance == 0.0f) {
          EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want))
              << "pixel " << x << " component " << k << ": " << got << " for " << want;
        } else {
          EXPECT_NEAR(got, want, c.tolerance * std::max(1.0f, std::fabs(want))) << "pixel " << x << " component " << k;
        }
      }
    }
  }
}

TEST(HlslCompilerJudgeTest, PixelShadersAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    JudgePixelProgram(harness, c, c.text, c.glslang_text ? c.glslang_text : c.text);
  }
}

// The pixel's position (VPOS, the pixel's corner in whole pixels; SV_Position's x and y, its
// centre) and face (VFACE) from the register the GPU writes them to, against glslang's own
// position and facing of the same pixels; derivatives of values that vary over the quads.
TEST(HlslCompilerJudgeTest, ThePixelsPositionAndFaceAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const struct {
    const char* text;
    const char* glslang_text;
  } kPrograms[] = {
      {"float4 a : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0, float2 p : VPOS, float f : VFACE) : COLOR0 {\n"
       "  float q = p.x * p.x; float2 d = float2(ddx(q), ddy(p.y * 3.0 + p.x)) + fwidth(q);\n"
       "  return float4(p * a.xy + t.xy + d, f * 2.0 + p.y, f > 0 ? t.w : -t.w); }",
       "float4 a : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0, float4 position : SV_Position, bool front : SV_IsFrontFace) : COLOR0 {\n"
       "  float2 p = floor(position.xy); float f = front ? 1.0 : -1.0;\n"
       "  float q = p.x * p.x; float2 d = float2(ddx(q), ddy(p.y * 3.0 + p.x)) + fwidth(q);\n"
       "  return float4(p * a.xy + t.xy + d, f * 2.0 + p.y, f > 0 ? t.w : -t.w); }"},
      {"float4 a : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0, float4 position : SV_Position) : COLOR0 {\n"
       "  float2 p = position.xy * a.xy; float2 r = position.yx; float q = position.x * position.x;\n"
       "  return float4(p + t.xy, position.y + ddx(q), r.y * t.w + r.x); }",
       nullptr},
  };
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.text);
    const char* text = program.text;
    const char* glslang_text = program.glslang_text ? program.glslang_text : program.text;
    const console::ShaderCompileResult compiled = console::CompileHlsl(text, "main", console::kGpuShaderTypePixel);
    ASSERT_FALSE(compiled.error) << compiled.error->text;
    const orvix::test::CompiledHlslCode code = orvix::test::ReadCompiledHlsl(compiled.code);
    console::GpuShaderCode header{};
    std::memcpy(&header, compiled.code.data(), sizeof(header));
    ASSERT_EQ(uint32_t(header.parameters), 1u + 1u);  // the register after interpolator 0

    console::ShaderCompileError error;
    const console::HlslSpirvLayout layout{1, Translator::kConstantBufferFloatPixel, 3, 0, 0};
    const std::vector<uint32_t> direct = console::HlslToSpirv(glslang_text, "main", console::kGpuShaderTypePixel, layout, error);
    ASSERT_FALSE(direct.empty()) << error.text;
    std::vector<float> registers = orvix::test::JudgeRegisterConstants();
    for (const auto& [r, value] : code.constants) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
    VulkanHarness::Resources resources;
    for (uint32_t k = 0; k < 4; ++k) resources.shared_memory[k] = std::bit_cast<uint32_t>(kInput[k]);
    resources.system_constants.flags |= Translator::SystemFlag::primitive_polygonal;
    VulkanHarness::Resources direct_resources = resources;
    direct_resources.float_constants_pixel = registers;
    std::vector<float> expected;
    std::string draw_error;
    ASSERT_TRUE(harness->Draw(orvix::test::PassThroughVertexShader(),
                              orvix::test::ToBytes(std::vector<unsigned int>(direct.begin(), direct.end())), 3,
                              direct_resources, kWidth, 1, expected, draw_error))
        << draw_error;

    resources.float_constants_pixel = orvix::test::PackedConstants(xenos::ShaderType::kPixel, code.words, registers);
    Translator::Modification modification;
    modification.pixel.interpolator_mask = 0b1;
    modification.pixel.param_gen_enable = true;
    modification.pixel.param_gen_interpolator = uint32_t(header.parameters) - 1;
    const std::vector<std::array<float, 4>> actual = orvix::test::DrawTranslatedPixelShaderRow(
        code.words, modification.value, harness->features(), resources, kWidth, draw_error);
    ASSERT_EQ(actual.size(), kWidth) << draw_error;
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(std::bit_cast<uint32_t>(actual[x][k]), std::bit_cast<uint32_t>(expected[x * 4 + k]))
            << "pixel " << x << " component " << k << ": " << actual[x][k] << " for " << expected[x * 4 + k];
      }
    }
    EXPECT_NE(expected[0], expected[4]);  // the columns reached the colour
  }
}

// Both faces: the same triangle wound either way round, drawn by a vertex shader of positions in
// memory; the face reaches the colour.
TEST(HlslCompilerJudgeTest, BothFacesAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const char* text =
      "float4 a : register(c0);\n"
      "float4 main(float2 p : VPOS, float f : VFACE) : COLOR0 { return float4(p * a.xy, f, f > 0 ? a.z : -a.w); }";
  const char* glslang_text =
      "float4 a : register(c0);\n"
      "float4 main(float4 position : SV_Position, bool front : SV_IsFrontFace) : COLOR0 {\n"
      "  float2 p = floor(position.xy); float f = front ? 1.0 : -1.0; return float4(p * a.xy, f, f > 0 ? a.z : -a.w); }";
  const console::ShaderCompileResult compiled = console::CompileHlsl(text, "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(compiled.error) << compiled.error->text;
  const orvix::test::CompiledHlslCode code = orvix::test::ReadCompiledHlsl(compiled.code);
  console::GpuShaderCode header{};
  std::memcpy(&header, compiled.code.data(), sizeof(header));
  ASSERT_EQ(uint32_t(header.parameters), 1u);  // no interpolators: register 0
  console::ShaderCompileError error;
  const console::HlslSpirvLayout layout{1, Translator::kConstantBufferFloatPixel, 3, 0, 0};
  const std::vector<uint32_t> direct = console::HlslToSpirv(glslang_text, "main", console::kGpuShaderTypePixel, layout, error);
  ASSERT_FALSE(direct.empty()) << error.text;
  std::vector<float> registers = orvix::test::JudgeRegisterConstants();
  for (const auto& [r, value] : code.constants) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
  const std::vector<uint8_t> vertex_shader = orvix::test::MemoryPositionVertexShader();
  std::vector<float> faces;
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "wound the other way" : "wound as drawn elsewhere");
    const std::vector<Vec> corners = reversed ? std::vector<Vec>{{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}}
                                              : std::vector<Vec>{{-1, -1, 0, 1}, {3, -1, 0, 1}, {-1, 3, 0, 1}};
    VulkanHarness::Resources resources;
    for (uint32_t v = 0; v < corners.size(); ++v) {
      for (uint32_t k = 0; k < 4; ++k) resources.shared_memory[v * 4 + k] = std::bit_cast<uint32_t>(corners[v][k]);
    }
    resources.system_constants.flags |= Translator::SystemFlag::primitive_polygonal;
    VulkanHarness::Resources direct_resources = resources;
    direct_resources.float_constants_pixel = registers;
    std::vector<float> expected;
    std::string draw_error;
    ASSERT_TRUE(harness->Draw(vertex_shader, orvix::test::ToBytes(std::vector<unsigned int>(direct.begin(), direct.end())),
                              3, direct_resources, kWidth, 1, expected, draw_error))
        << draw_error;
    resources.float_constants_pixel = orvix::test::PackedConstants(xenos::ShaderType::kPixel, code.words, registers);
    Translator::Modification modification;
    modification.pixel.param_gen_enable = true;
    modification.pixel.param_gen_interpolator = uint32_t(header.parameters) - 1;
    const std::vector<std::array<float, 4>> actual = orvix::test::DrawTranslatedPixelShaderRow(
        code.words, modification.value, harness->features(), resources, kWidth, {}, false, draw_error, &vertex_shader, 3);
    ASSERT_EQ(actual.size(), kWidth) << draw_error;
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(std::bit_cast<uint32_t>(actual[x][k]), std::bit_cast<uint32_t>(expected[x * 4 + k]))
            << "pixel " << x << " component " << k << ": " << actual[x][k] << " for " << expected[x * 4 + k];
      }
    }
    faces.push_back(expected[2]);
  }
  EXPECT_EQ(faces, (std::vector<float>{faces[0], -faces[0]})) << "both faces drawn";
}

// Interpolators of every width, each running its own way over the row, and samplers each on a
// fetch constant of its own with texels of its own.
TEST(HlslCompilerJudgeTest, VaryingInterpolatorsAndTexturesAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const struct {
    const char* name;
    const char* text;
    float tolerance;
    const char* glslang_text = "";
  } kPrograms[] = {
      {"interpolators of each width, out of their registers' order",
       "float4 main(float4 a : TEXCOORD0, float2 b : TEXCOORD3, float c : COLOR1, float3 d : COLOR0, float4 e : TEXCOORD7)"
       " : COLOR0 { return float4(a.xy * b, c + d.z, a.w - d.x) + d.yzxy * e; }",
       0.0f},
      {"three samplers at registers apart, read at interpolated coordinates",
       "sampler2D base : register(s0); sampler2D detail : register(s2); sampler2D mask : register(s5);\n"
       "float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {\n"
       "  return tex2D(base, uv) + tex2D(detail, uv.yx) * c.x - tex2D(mask, c.zw) * 0.5; }",
       0.0f},
      // Of an effect file: the textures, sampler states and techniques are read past, the samplers'
      // registers bind. glslang's side is the text without them.
      {"samplers of an effect file",
       "texture diffuse_map;\ntexture2D detail_map; textureCUBE sky_map;\n"
       "sampler2D diffuse : register(s1) = sampler_state { Texture = (diffuse_map); MinFilter = Linear; AddressU = Wrap;\n"
       "  MipMapLodBias = -0.5; };\n"
       "sampler2D detail : register(s3) = sampler_state { Texture = <detail_map>; MaxAnisotropy = 4; };\n"
       "float4 tint : register(c0);\n"
       "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(diffuse, uv) * tint + tex2D(detail, uv.yx); }\n"
       "technique Plain { pass P0 { VertexShader = compile vs_3_0 vmain(); PixelShader = compile ps_3_0 main(); } }\n",
       0.0f,
       "sampler2D diffuse : register(s1); sampler2D detail : register(s3); float4 tint : register(c0);\n"
       "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(diffuse, uv) * tint + tex2D(detail, uv.yx); }\n"},
      // HLSL's fmod has the sign of x, glslang's that of y: its side states HLSL's.
      {"fmod of negative values",
       "float4 a : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0, float4 u : TEXCOORD1) : COLOR0 {\n"
       "  return fmod(t * 7.0 - 3.0, u + 0.125) + fmod(-t * 5.0, 0.75) + fmod(t.wzyx * 3.0, -a * 0.5); }",
       1e-5f,
       "#define fmod(x, y) ((x) - (y) * trunc((x) / (y)))\n"
       "float4 a : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0, float4 u : TEXCOORD1) : COLOR0 {\n"
       "  return fmod(t * 7.0 - 3.0, u + 0.125) + fmod(-t * 5.0, 0.75) + fmod(t.wzyx * 3.0, -a * 0.5); }"},
  };
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.name);
    EXPECT_TRUE(orvix::test::PixelHlslAgrees(program.text, {.tolerance = program.tolerance}, program.glslang_text));
  }
}

// Loops of literal counts that stay loops (kept by [loop], or past what unrolls) run over loop
// constants whose counts the constant table gives as defaults: the judge sets them from the table,
// as the library does when it binds the program, a pixel program's past the vertex stage's.
TEST(HlslCompilerJudgeTest, LoopsOfLiteralCountsAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const struct {
    const char* name;
    const char* text;
  } kPrograms[] = {
      {"a [loop] of 5 with its counter read and a break",
       "float4 a : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0, float4 u : TEXCOORD1) : COLOR0 {\n"
       "  float4 s = t;\n"
       "  [loop] for (int i = 0; i < 5; i++) { s = s * 1.5 + u * i; if (s.x > 6.0) { s.z = -s.z; break; } s.y += 1.0; }\n"
       "  return s; }"},
      // The counter starts at 2: so do aL, which indexes the array, and the counter's register.
      {"a [loop] from 2 indexing an array of constants",
       "float4 lights[8] : register(c4);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  float4 s = t; [loop] for (int i = 2; i < 6; i++) s = s * 0.5 + lights[i] * i; return s; }"},
      // The outer loop unrolls 40 times; the inner ones, 1,600 bodies in all, stay loops.
      {"loops within loops whose counts multiplied pass what unrolls",
       "float4 main(float4 t : TEXCOORD0, float4 u : TEXCOORD1) : COLOR0 {\n"
       "  float4 s = t;\n"
       "  for (int i = 0; i < 40; i++) for (int k = 0; k < 40; k++) s = s * 0.99 + u * 0.01;\n"
       "  return s; }"},
      {"a matrix of constants and values carried round a [loop] of 4",
       "float4x4 w : register(c4);\n"
       "float4 main(float4 t : TEXCOORD0, float4 u : TEXCOORD1) : COLOR0 {\n"
       "  float4x4 m = w; m[1] = u;\n"
       "  [loop] for (int i = 0; i < 4; i++) { m[0] = m[0] * 0.5 + m[1]; m[3].x -= 0.25; }\n"
       "  return mul(t, m) * 0.1 + m[3]; }"},
      {"a [loop] of 255, the most a loop constant counts",
       "float4 a : register(c0);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  float4 s = t; [loop] for (int i = 0; i < 255; i++) s = s * 0.98 + a * 0.02; return s; }"},
  };
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.name);
    EXPECT_TRUE(orvix::test::PixelHlslAgrees(program.text));
  }
  // A vertex program's loop constants are the first 16.
  EXPECT_TRUE(orvix::test::VertexHlslAgrees(
      "float4 a : register(c0);\n"
      "struct VOut { float4 pos : POSITION; float4 c : COLOR0; };\n"
      "VOut main(float4 p : POSITION, float4 c : COLOR0) {\n"
      "  VOut o; o.pos = p; o.c = c; [loop] for (int i = 0; i < 3; i++) o.c = o.c * 0.5 + a * i; return o; }\n"));
}

// Each loop of a literal count names a register the text leaves free, once per count and start,
// with its default: the count, the start and a step of 1.
TEST(HlslCompilerTest, LoopsOfLiteralCountsTakeFreeIntRegistersWithDefaults) {
  const console::ShaderCompileResult result = console::CompileHlsl(kLiteralCountsText, "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(result.error) << result.error->text;
  std::vector<std::tuple<uint32_t, uint32_t, std::vector<uint32_t>>> defaults;
  for (const auto& e : result.constant_table) {
    if (e.register_set == console::ShaderRegisterSet::kInt4) defaults.emplace_back(e.register_index, e.register_count, e.default_value);
  }
  using Defaults = std::vector<std::tuple<uint32_t, uint32_t, std::vector<uint32_t>>>;
  EXPECT_EQ(defaults, (Defaults{{0, 1, {}}, {1, 1, {3, 0, 1, 0}}, {2, 1, {4, 0, 1, 0}}}));
  // The loop instructions name the pixel stage's constants, past the vertex stage's 16.
  const orvix::test::CompiledHlslCode code = orvix::test::ReadCompiledHlsl(result.code);
  const std::string listing = test::MakeAnalyzedShader(xenos::ShaderType::kPixel, code.words)->ucode_disassembly();
  for (const char* named : {"loop i16", "loop i17", "loop i18"}) EXPECT_NE(listing.find(named), std::string::npos) << listing;
  // Read back from the table's bytes.
  const std::vector<uint8_t> bytes = console::ShaderConstantTableBytes(result.constant_table);
  const auto read = console::ParseShaderConstantTable(bytes.data(), bytes.size());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), result.constant_table.size());
  for (size_t i = 0; i < read->size(); ++i) EXPECT_EQ((*read)[i].default_value, result.constant_table[i].default_value);
}

// A scalar cast to a matrix fills the matrix with its value, an int, uint or bool one converted, on
// every compile: glslang folds such a cast of a constant from memory it has not written, so that a
// compile after others in one process can give any value unless the compiler converts it first.
TEST(HlslCompilerTest, ScalarsCastToMatricesHoldTheirValueOnEveryCompile) {
  const struct {
    const char* cast;
    float value;
  } kCases[] = {
      {"(float3x3)0", 0.0f},   {"(float3x3)(1 + 1)", 2.0f}, {"(float4x3)true", 1.0f},
      {"(float3x3)-3", -3.0f}, {"(float3x4)5u", 5.0f},      {"(float3x3)(int)2.5", 2.0f},
  };
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.cast);
      const std::string text = "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n  float3x3 m = (float3x3)" +
                               std::string(c.cast) + ";\n  return float4(m[2], t.w); }";
      const console::ShaderCompileResult result = console::CompileHlsl(text, "main", console::kGpuShaderTypePixel);
      ASSERT_FALSE(result.error) << result.error->text;
      // The literal registers hold the value, padded with zeros.
      bool found = false;
      for (const auto& [r, literal] : orvix::test::ReadCompiledHlsl(result.code).constants) {
        for (const float f : literal) {
          EXPECT_TRUE(f == c.value || f == 0.0f) << "round " << round << ": c" << r << " holds " << f;
          found = found || f == c.value;
        }
      }
      EXPECT_TRUE(found) << "round " << round << ": no literal register holds the value";
    }
  }
}

// isnan of constants that are NaN in some components, and variables named like intrinsics
// (a call of one where the name is a variable stays a refusal, as the front end has it).
TEST(HlslCompilerJudgeTest, IsNanAndNamesOfIntrinsicsAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  orvix::test::HlslJudgement judgement;
  judgement.registers = {{1, {nan, 1.0f, -nan, -2.0f}}};
  EXPECT_TRUE(orvix::test::PixelHlslAgrees(
      "float4 a : register(c0); float4 n : register(c1);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
      "  float4 m = isnan(n) ? t : -t; return m + (isnan(n.y) ? a : t.wzyx) + (float4)isnan(t); }",
      judgement));
  EXPECT_TRUE(orvix::test::PixelHlslAgrees(
      "float4 a : register(c0);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
      "  float4 lit = t * 2.0; float step = a.x * 0.5; float4 saturate = lit + step;\n"
      "  return saturate * step + lerp(t, a, 0.25) + lit.wzyx; }"));
}

// Ints at float registers are those floats, whole numbers (the table names their float
// registers, which the game sets): glslang's side reads the floats and makes them ints itself.
TEST(HlslCompilerJudgeTest, IntConstantsAtFloatRegistersAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  orvix::test::HlslJudgement judgement;
  judgement.registers = {{4, {3.0f, -2.0f, 5.0f, 1.0f}}, {5, {7.0f, 0.0f, 0.0f, 0.0f}}};
  const char* text =
      "float4 a : register(c0); int4 k : register(c4); int n : register(c5);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
      "  float4 s = t * k + a;\n  if (k.y < 0) s.x += k.z;\n  s.y += n / 2 + k.x * n;\n"
      "  return s + (k.w == 1 ? 0.5 : 0.25); }";
  EXPECT_TRUE(orvix::test::PixelHlslAgrees(
      text, judgement,
      "float4 a : register(c0); float4 kf : register(c4); float4 nf : register(c5);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
      "  int4 k = (int4)kf; int n = (int)nf.x;\n"
      "  float4 s = t * k + a;\n  if (k.y < 0) s.x += k.z;\n  s.y += n / 2 + k.x * n;\n"
      "  return s + (k.w == 1 ? 0.5 : 0.25); }"));
  const console::ShaderCompileResult result = console::CompileHlsl(text, "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(result.error) << result.error->text;
  for (const std::pair<const char*, uint32_t>& expected : {std::pair{"k", 4u}, std::pair{"n", 5u}}) {
    const std::string name = expected.first;
    const auto entry = std::find_if(result.constant_table.begin(), result.constant_table.end(),
                                    [&](const console::ShaderConstantTableEntry& e) { return e.name == name; });
    ASSERT_NE(entry, result.constant_table.end()) << name;
    EXPECT_EQ(entry->register_set, console::ShaderRegisterSet::kFloat4) << name;
    EXPECT_EQ(entry->register_index, expected.second) << name;
  }
}

// Constants without a register take the first free ones, in declaration order, around those the
// text places; a register of one stage (register(ps, c7)) is that stage's only. glslang's side
// states the registers where they belong.
TEST(HlslCompilerJudgeTest, ConstantsTakeTheirRegistersAsTheTextPlacesThem) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const struct {
    const char* name;
    const char* text;
    const char* glslang_text;
    std::vector<std::pair<std::string, uint32_t>> table;  // each constant's first register
  } kPrograms[] = {
      {"constants with and without registers",
       "float4 tint; float4 b : register(c0); float4x4 m : register(c2); float4 gap; float3 v[3]; float k;\n"
       "row_major float2x4 r;\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  return tint * t + b + mul(t, m) + gap + float4(v[0] + v[2], k) + mul(r, t).xyxy; }",
       "float4 tint : register(c1); float4 b : register(c0); float4x4 m : register(c2); float4 gap : register(c6);\n"
       "float3 v[3] : register(c7); float k : register(c10); row_major float2x4 r : register(c11);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  return tint * t + b + mul(t, m) + gap + float4(v[0] + v[2], k) + mul(r, t).xyxy; }",
       {{"tint", 1}, {"b", 0}, {"m", 2}, {"gap", 6}, {"v", 7}, {"k", 10}, {"r", 11}}},
      {"registers of one stage",
       "float4 scale : register(vs, c4) : register(ps, c7); float4 bias : register(vs, c2); float4 other : register(c3);\n"
       "bool skinned : register(vs, b2);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 { return t * scale + bias - other; }",
       "float4 scale : register(c7); float4 bias : register(c0); float4 other : register(c3);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 { return t * scale + bias - other; }",
       {{"scale", 7}, {"bias", 0}, {"other", 3}}},
  };
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.name);
    EXPECT_TRUE(orvix::test::PixelHlslAgrees(program.text, {.tolerance = 1e-6f}, program.glslang_text));
    const console::ShaderCompileResult compiled = console::CompileHlsl(program.text, "main", console::kGpuShaderTypePixel);
    ASSERT_FALSE(compiled.error) << compiled.error->text;
    std::vector<std::pair<std::string, uint32_t>> table;
    for (const auto& e : compiled.constant_table) table.emplace_back(e.name, e.register_index);
    std::sort(table.begin(), table.end());
    std::vector<std::pair<std::string, uint32_t>> expected = program.table;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(table, expected);
  }
  // The vertex stage's registers of the same declarations.
  const console::ShaderCompileResult vertex = console::CompileHlsl(
      "float4 scale : register(vs, c4) : register(ps, c7); float4 bias : register(vs, c2); float4 other : register(c3);\n"
      "bool skinned : register(vs, b2);\n"
      "float4 main(float4 p : POSITION) : POSITION { if (skinned) p = -p; return p * scale + bias - other; }",
      "main", console::kGpuShaderTypeVertex);
  ASSERT_FALSE(vertex.error) << vertex.error->text;
  std::vector<std::pair<std::string, uint32_t>> table;
  for (const auto& e : vertex.constant_table) table.emplace_back(e.name, e.register_index);
  EXPECT_EQ(table, (std::vector<std::pair<std::string, uint32_t>>{{"scale", 4}, {"bias", 2}, {"other", 3}, {"skinned", 2}}));
  // No run of free registers left for a constant is a refusal at the limit.
  const console::ShaderCompileResult full = console::CompileHlsl(
      "float4 a : register(c0); float4 many[255] : register(c1); float4 b;\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { return t * a + many[3] + b; }",
      "main", console::kGpuShaderTypePixel);
  ASSERT_TRUE(full.error);
  EXPECT_EQ(full.error->number, console::kShaderErrorLimit);
}

// A vertex program: elements packed in input order (four words each, as the compiled fetches read
// them before the library points them at a declaration), its position and interpolator 0 drawn
// flat. glslang's side reads the same words through a wrapper entry around the program's own.
struct VertexCase {
  const char* name;
  const char* text;
  const char* wrapper;  // judge_main: the elements from judge_memory, the outputs of program_main
  std::vector<std::pair<uint8_t, uint8_t>> inputs;  // usage and index of each element the wrapper reads, in order
  std::vector<std::pair<uint32_t, Vec>> registers;  // over the common values: keeps the triangle in sight
  uint32_t interpolator = 0;  // the one drawn: TEXCOORDn is n, COLORn 8 + n
};

// Declaration usages of the elements.
constexpr uint8_t kPosition = 0, kBlendWeight = 1, kBlendIndices = 2, kNormal = 3, kTexcoord = 5, kColor = 10;

const VertexCase kVertexCases[] = {
    {"positions, colours and coordinates through constants",
     "float4 offset : register(c2); float scale : register(c4); float4 tint : register(c0);\n"
     "struct VIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };\n"
     "struct VOut { float4 pos : POSITION; float4 v : TEXCOORD0; };\n"
     "VOut main(VIn i) {\n"
     "  VOut o; o.pos = float4(i.pos.xy * scale + offset.xy, i.pos.zw);\n"
     "  o.v = i.col * tint + float4(i.uv, dot(i.col, tint), 1.0); return o; }\n",
     "ByteAddressBuffer judge_memory : register(t0);\n"
     "struct JudgeOut { float4 pos : SV_Position; nointerpolation float4 v : TEXCOORD0; };\n"
     "JudgeOut judge_main(uint id : SV_VertexID) {\n"
     "  VIn i; uint at = id * 48;\n"
     "  i.pos = asfloat(judge_memory.Load4(at)); i.col = asfloat(judge_memory.Load4(at + 16));\n"
     "  i.uv = asfloat(judge_memory.Load2(at + 32));\n"
     "  VOut o = program_main(i); JudgeOut j; j.pos = o.pos; j.v = o.v; return j; }\n",
     {{kPosition, 0}, {kColor, 0}, {kTexcoord, 0}},
     {{2, {0.25f, -0.25f, 0.0f, 0.0f}}, {4, {0.5f, 0.0f, 0.0f, 0.0f}}}},
    {"a transform by rows, a three-component input, scalar outputs and constant components",
     "float4 row0 : register(c0); float4 row1 : register(c1); float4 row2 : register(c2);\n"
     "float4 row3 : register(c3); float4 light : register(c4);\n"
     "struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };\n"
     "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 shade : COLOR0; float depth : TEXCOORD1; };\n"
     "VOut main(VIn i) {\n"
     "  VOut o; o.pos = float4(dot(i.pos, row0), dot(i.pos, row1), dot(i.pos, row2), dot(i.pos, row3));\n"
     "  o.uv = i.uv; o.shade = saturate(dot(i.normal, light.xyz)) * light.w + 0.25; o.depth = o.pos.w * 0.01;\n"
     "  return o; }\n",
     "ByteAddressBuffer judge_memory : register(t0);\n"
     "struct JudgeOut { float4 pos : SV_Position; nointerpolation float4 v : TEXCOORD0; };\n"
     "JudgeOut judge_main(uint id : SV_VertexID) {\n"
     "  VIn i; uint at = id * 48;\n"
     "  i.pos = asfloat(judge_memory.Load4(at)); i.normal = asfloat(judge_memory.Load3(at + 16));\n"
     "  i.uv = asfloat(judge_memory.Load2(at + 32));\n"
     "  VOut o = program_main(i); JudgeOut j; j.pos = o.pos; j.v = o.shade; return j; }\n",
     {{kPosition, 0}, {kNormal, 0}, {kTexcoord, 0}},
     {{0, {1.0f, 0.0f, 0.0f, 0.0f}},
      {1, {0.0f, 1.0f, 0.0f, 0.0f}},
      {2, {0.0f, 0.0f, 1.0f, 0.0f}},
      {3, {0.0f, 0.0f, 0.0f, 1.0f}},
      {4, {0.5f, 0.25f, -0.5f, 0.75f}}},
     8},
    // The point size goes to its own export and disturbs neither the position nor the interpolator.
    {"a point size beside the position",
     "float4 offset : register(c2);\n"
     "struct VIn { float4 pos : POSITION; float4 col : COLOR0; };\n"
     "struct VOut { float4 pos : POSITION; float size : PSIZE; float4 v : TEXCOORD0; };\n"
     "VOut main(VIn i) { VOut o; o.pos = i.pos; o.size = i.col.x * 4.0; o.v = i.col + offset; return o; }\n",
     "ByteAddressBuffer judge_memory : register(t0);\n"
     "struct JudgeOut { float4 pos : SV_Position; nointerpolation float4 v : TEXCOORD0; };\n"
     "JudgeOut judge_main(uint id : SV_VertexID) {\n"
     "  VIn i; uint at = id * 32;\n"
     "  i.pos = asfloat(judge_memory.Load4(at)); i.col = asfloat(judge_memory.Load4(at + 16));\n"
     "  VOut o = program_main(i); JudgeOut j; j.pos = o.pos; j.v = o.v; return j; }\n",
     {{kPosition, 0}, {kColor, 0}},
     {{2, {0.25f, -0.25f, 0.0f, 0.0f}}}},
    // Skinning's shape: matrices of an array at indexes made of an element (a0, times the three
    // registers of an element), one moved by a literal. Values of eighths keep the products exact
    // in any order of their terms.
    {"an array of matrices at indexes made of an element",
     "float4x3 bones[6] : register(c20);\n"
     "struct VIn { float4 pos : POSITION; float4 col : COLOR0; };\n"
     "struct VOut { float4 pos : POSITION; float4 v : TEXCOORD0; };\n"
     "VOut main(VIn i) {\n"
     "  VOut o; o.pos = i.pos;\n"
     "  float3 w = mul(i.pos, bones[(int)i.col.w]) + mul(i.col, bones[(int)(i.col.x * 4.0) - 1]);\n"
     "  o.v = float4(w, 1.0); return o; }\n",
     "ByteAddressBuffer judge_memory : register(t0);\n"
     "struct JudgeOut { float4 pos : SV_Position; nointerpolation float4 v : TEXCOORD0; };\n"
     "JudgeOut judge_main(uint id : SV_VertexID) {\n"
     "  VIn i; uint at = id * 32;\n"
     "  i.pos = asfloat(judge_memory.Load4(at)); i.col = asfloat(judge_memory.Load4(at + 16));\n"
     "  VOut o = program_main(i); JudgeOut j; j.pos = o.pos; j.v = o.v; return j; }\n",
     {{kPosition, 0}, {kColor, 0}},
     {}},
    // The first vertex, drawn flat, takes the first branch's else and the second's then.
    {"branches with statements in their arms",
     "float4 offset : register(c2);\n"
     "struct VIn { float4 pos : POSITION; float4 col : COLOR0; };\n"
     "struct VOut { float4 pos : POSITION; float4 v : TEXCOORD0; };\n"
     "VOut main(VIn i) {\n"
     "  VOut o; o.pos = i.pos; o.v = i.col;\n"
     "  if (i.col.x > 0.5) { o.v = i.col * offset; o.pos.xy += offset.zw; } else { o.v.yz = i.col.zy * 2.0; o.v.x += offset.x; }\n"
     "  if (i.col.w > 1.5) o.v.w = -o.v.w * offset.y;\n"
     "  return o; }\n",
     "ByteAddressBuffer judge_memory : register(t0);\n"
     "struct JudgeOut { float4 pos : SV_Position; nointerpolation float4 v : TEXCOORD0; };\n"
     "JudgeOut judge_main(uint id : SV_VertexID) {\n"
     "  VIn i; uint at = id * 32;\n"
     "  i.pos = asfloat(judge_memory.Load4(at)); i.col = asfloat(judge_memory.Load4(at + 16));\n"
     "  VOut o = program_main(i); JudgeOut j; j.pos = o.pos; j.v = o.v; return j; }\n",
     {{kPosition, 0}, {kColor, 0}},
     {{2, {0.25f, -0.25f, 0.0f, 0.0f}}}},
};

// The vertex program of text drawn both ways (glslang's through the case's wrapper).
void JudgeVertexProgram(VulkanHarness* harness, const VertexCase& c, const std::string& text,
                        const std::string& glslang_text) {
  constexpr uint32_t kSize = 8, kVertices = 3;
  const console::ShaderCompileResult compiled = console::CompileHlsl(text, "main", console::kGpuShaderTypeVertex);
  ASSERT_FALSE(compiled.error) << compiled.error->text;
  const orvix::test::CompiledHlslCode code = orvix::test::ReadCompiledHlsl(compiled.code);

  console::ShaderCompileError error;
  const console::HlslSpirvLayout layout{1, Translator::kConstantBufferFloatVertex, 0, 0, 0};
  // The program's own entry is renamed so that the wrapper's takes the module's entry point.
  const std::string judged = "#define main program_main\n" + glslang_text + "#undef main\n" + c.wrapper;
  const std::vector<uint32_t> direct =
      console::HlslToSpirv(judged, "judge_main", console::kGpuShaderTypeVertex, layout, error);
  ASSERT_FALSE(direct.empty()) << error.text;

  // A triangle over the target whose first vertex carries distinct colours and coordinates, and
  // for a skinned program two weights and two slots (the first vertex shared between them, the
  // others wholly on the first).
  const std::vector<std::vector<Vec>> vertices = {
      {orvix::test::JudgePosition(0), {0.25f, 0.5f, -0.75f, 2.0f}, {0.125f, 0.375f, 0.0f, 0.0f},
       {0.25f, 0.75f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
      {orvix::test::JudgePosition(1), {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f},
       {0.0f, 1.0f, 0.0f, 0.0f}},
      {orvix::test::JudgePosition(2), {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f},
       {0.0f, 1.0f, 0.0f, 0.0f}}};
  // Both sides read the elements packed four words each: the wrapper in its order, our fetches
  // in the program's (only the elements it reads).
  const auto lay_out = [&](const std::vector<std::pair<uint8_t, uint8_t>>& order, VulkanHarness::Resources& r) {
    for (uint32_t v = 0; v < kVertices; ++v) {
      for (uint32_t i = 0; i < order.size(); ++i) {
        const size_t element = size_t(std::find(c.inputs.begin(), c.inputs.end(), order[i]) - c.inputs.begin());
        ASSERT_LT(element, c.inputs.size());
        for (uint32_t k = 0; k < 4; ++k) {
          r.shared_memory[(v * order.size() + i) * 4 + k] = std::bit_cast<uint32_t>(vertices[v][element][k]);
        }
      }
    }
  };
  VulkanHarness::Resources resources, direct_resources;
  lay_out(c.inputs, direct_resources);
  lay_out(code.inputs, resources);
  std::vector<float> registers = orvix::test::JudgeRegisterConstants();
  for (const auto& [r, value] : c.registers) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
  for (const auto& [r, value] : code.constants) std::memcpy(&registers[r * 4], value.data(), sizeof(value));

  direct_resources.float_constants_vertex = registers;
  std::vector<float> expected;
  std::string draw_error;
  ASSERT_TRUE(harness->Draw(orvix::test::ToBytes(std::vector<unsigned int>(direct.begin(), direct.end())),
                            orvix::test::FlatInterpolatorPixelShader(0), kVertices, direct_resources, kSize, kSize,
                            expected, draw_error))
      << draw_error;

  constexpr uint32_t kLastVertexFetchDwords = 95 * 2;
  resources.fetch_constants.assign(192, 0);
  resources.fetch_constants[kLastVertexFetchDwords] = 3;
  resources.fetch_constants[kLastVertexFetchDwords + 1] = uint32_t(kVertices * code.inputs.size() * 4) << 2;
  orvix::test::SetJudgeVertexSystemConstants(resources.system_constants);
  resources.float_constants_vertex = orvix::test::PackedConstants(xenos::ShaderType::kVertex, code.words, registers);
  Translator::Modification modification;
  modification.vertex.interpolator_mask = 1u << c.interpolator;
  const std::vector<float> actual = orvix::test::DrawTranslatedVertexShader(
      code.words, modification.value, harness->features(), 0, kVertices, resources, kSize, kSize, {}, draw_error);
  ASSERT_EQ(actual.size(), expected.size()) << draw_error;
  uint32_t covered = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    covered += expected[i] != 0.0f;
    EXPECT_EQ(std::bit_cast<uint32_t>(actual[i]), std::bit_cast<uint32_t>(expected[i]))
        << "pixel " << i / 4 << " component " << i % 4 << ": " << actual[i] << " for " << expected[i];
  }
  EXPECT_GT(covered, 0u);
}

TEST(HlslCompilerJudgeTest, VertexShadersAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  for (const VertexCase& c : kVertexCases) {
    SCOPED_TRACE(c.name);
    JudgeVertexProgram(harness, c, c.text, c.text);
  }
}

// Every output of a vertex program, of each width, drawn in turn; the position input by its newer
// name (SV_Position); a fog output.
TEST(HlslCompilerJudgeTest, EveryVertexOutputAgreesWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  const char* kPrograms[] = {
      "float4 tint : register(c0); float4 scale : register(c1);\n"
      "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float3 n : TEXCOORD4; float4 c : COLOR0; float f : COLOR1; };\n"
      "VOut main(float4 p : SV_Position, float3 normal : NORMAL, float2 uv : TEXCOORD0, float4 c : COLOR0) {\n"
      "  VOut o; o.pos = p; o.uv = uv * scale.xy + p.zw; o.n = normal * tint.xyz - uv.yxy;\n"
      "  o.c = c * tint + dot(normal, scale.xyz); o.f = p.x * c.w + scale.w; return o; }\n",
      // A fog output beside the others disturbs none of them.
      "struct VOut { float4 pos : POSITION; float4 a : TEXCOORD7; float fog : FOG; float b : TEXCOORD2; };\n"
      "VOut main(float4 p : POSITION, float4 w : BLENDWEIGHT, float4 t : TANGENT) {\n"
      "  VOut o; o.pos = p; o.a = w * t.wzyx + p; o.fog = p.z * w.y; o.b = t.y - w.x; return o; }\n",
  };
  for (const char* text : kPrograms) EXPECT_TRUE(orvix::test::VertexHlslAgrees(text));
}

// The sample title's material programs, in each variant their definitions pick.
std::vector<std::string> DefinitionNames(std::string_view text) {
  std::vector<std::string> names;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const size_t skip = line.rfind("#ifdef ", 0) == 0 ? 7 : line.rfind("#ifndef ", 0) == 0 ? 8 : 0;
    if (skip == 0) continue;
    const std::string name = line.substr(skip);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// The text as the library's preprocessor leaves it for the compiler: the blocks of the names
// defined kept, every name defined as kDefinitionValue but for the last, which is last_value.
constexpr const char* kDefinitionValue = "2";
std::string Preprocessed(std::string_view text, const std::vector<std::string>& defined,
                         const std::string& last_value = kDefinitionValue) {
  std::string out;
  std::vector<bool> kept;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#ifdef ", 0) == 0) {
      kept.push_back(std::find(defined.begin(), defined.end(), line.substr(7)) != defined.end());
      continue;
    }
    if (line.rfind("#ifndef ", 0) == 0) {
      kept.push_back(std::find(defined.begin(), defined.end(), line.substr(8)) == defined.end());
      continue;
    }
    if (line.rfind("#endif", 0) == 0) {
      if (kept.empty()) {
        ADD_FAILURE() << "an #endif without its #ifdef";
        continue;
      }
      kept.pop_back();
      continue;
    }
    if (std::find(kept.begin(), kept.end(), false) != kept.end()) continue;
    for (const std::string& name : defined) {
      for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
        const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        const size_t end = at + name.size();
        if ((at > 0 && word(line[at - 1])) || (end < line.size() && word(line[end]))) continue;
        line.replace(at, name.size(), &name == &defined.back() ? last_value : kDefinitionValue);
      }
    }
    out += line + "\n";
  }
  return out;
}

std::string Definitions(const std::vector<std::string>& defined) {
  std::string out;
  for (const std::string& name : defined) out += "#define " + name + " " + kDefinitionValue + "\n";
  return out;
}

// Each variant alone, none and all at once.
std::vector<std::vector<std::string>> Variants(std::string_view text) {
  const std::vector<std::string> names = DefinitionNames(text);
  std::vector<std::vector<std::string>> variants = {{}, names};
  for (const std::string& name : names) variants.push_back({name});
  return variants;
}

TEST(HlslCompilerJudgeTest, TheSampleTitlesMaterialProgramsAgreeWithGlslangInEveryVariant) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  constexpr uint32_t kSkin = tarn::scene::kVsRegSkinMatrices;
  const VertexCase vertex{
      "material vertex program", nullptr,
      "ByteAddressBuffer judge_memory : register(t0);\n"
      "struct JudgeOut { float4 pos : SV_Position; nointerpolation float4 v : TEXCOORD0; };\n"
      "JudgeOut judge_main(uint id : SV_VertexID) {\n"
      "  VIn i; uint at = id * 80;\n"
      "  i.pos = asfloat(judge_memory.Load4(at)); i.normal = asfloat(judge_memory.Load3(at + 16));\n"
      "  i.uv = asfloat(judge_memory.Load2(at + 32));\n"
      "#ifdef VS_BLEND_TWO\n"
      "  i.weights = asfloat(judge_memory.Load2(at + 48)); i.slots = asfloat(judge_memory.Load2(at + 64));\n"
      "#endif\n"
      "  VOut o = program_main(i); JudgeOut j; j.pos = o.pos; j.v = o.shade; return j; }\n",
      {{kPosition, 0}, {kNormal, 0}, {kTexcoord, 0}, {kBlendWeight, 0}, {kBlendIndices, 0}},
      {{0, {1.0f, 0.0f, 0.0f, 0.0f}},
       {1, {0.0f, 1.0f, 0.0f, 0.0f}},
       {2, {0.0f, 0.0f, 1.0f, 0.0f}},
       {3, {0.0f, 0.0f, 0.0f, 1.0f}},
       {4, {1.0f, 0.0f, 0.0f, 0.0f}},
       {5, {0.0f, 1.0f, 0.0f, 0.0f}},
       {6, {0.0f, 0.0f, 1.0f, 0.0f}},
       {7, {0.0f, 0.0f, 0.0f, 1.0f}},
       {8, {0.5f, 0.25f, -0.5f, 0.75f}},
       // The quantised variant's centre and scale: its decode gives the triangle back as it is.
       {35, {0.0f, 0.0f, 0.0f, 32767.0f * 32767.0f}},
       // The skinned variant's two slots: the identity (the node-matrix variant's matrix too, which
       // keeps the triangle where it is), and a turn about z with a step along x, so that the first
       // vertex's share of each moves its position and turns its normal.
       {kSkin, {1.0f, 0.0f, 0.0f, 0.0f}},
       {kSkin + 1, {0.0f, 1.0f, 0.0f, 0.0f}},
       {kSkin + 2, {0.0f, 0.0f, 1.0f, 0.0f}},
       {kSkin + 3, {0.8f, 0.6f, 0.0f, 0.0625f}},
       {kSkin + 4, {-0.6f, 0.8f, 0.0f, 0.0f}},
       {kSkin + 5, {0.0f, 0.0f, 1.0f, 0.0f}}},
      8};
  for (const std::vector<std::string>& defined : Variants(tarn::tools::kSampleMaterialVertexShader)) {
    SCOPED_TRACE(defined.empty() ? "no definitions" : defined.size() > 1 ? "all definitions" : defined[0]);
    JudgeVertexProgram(harness, vertex, Preprocessed(tarn::tools::kSampleMaterialVertexShader, defined),
                       Definitions(defined) + std::string(tarn::tools::kSampleMaterialVertexShader));
  }
  // Within a rounding: the device may fuse glslang's multiplies and adds. The judge gives the
  // program's sampler a texture of its own, which its base colour is multiplied by.
  for (const std::vector<std::string>& defined : Variants(tarn::tools::kSampleMaterialPixelShader)) {
    SCOPED_TRACE(defined.empty() ? "no definitions" : defined.size() > 1 ? "all definitions" : defined[0]);
    EXPECT_TRUE(orvix::test::PixelHlslAgrees(Preprocessed(tarn::tools::kSampleMaterialPixelShader, defined),
                                             {.tolerance = 1e-6f},
                                             Definitions(defined) + std::string(tarn::tools::kSampleMaterialPixelShader)));
  }
}

std::string ManyLiveValues(uint32_t count) {
  std::string text = "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n";
  for (uint32_t i = 0; i < count; ++i) text += "  float4 a" + std::to_string(i) + " = t * " + std::to_string(i + 2) + ".5;\n";
  text += "  return a0";
  for (uint32_t i = 1; i < count; ++i) text += " * a" + std::to_string(i);
  return text + ";\n}\n";
}

// Each distinct literal takes a float register after the named constants.
std::string ManyLiterals(uint32_t count) {
  std::string text = "float4 a : register(c200);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n  float4 s = t * a;\n";
  for (uint32_t i = 0; i < count; ++i) text += "  s = s * " + std::to_string(i + 2) + ".25;\n";
  return text + "  return s;\n}\n";
}

TEST(HlslCompilerTest, RefusalsCarryTheLibrarysNumbers) {
  const struct Case {
    const char* name;
    std::string text;
    uint32_t type;
    uint32_t number;
    uint32_t line;
  } kRefusals[] = {
      {"a syntax error", "float4 main() : COLOR0 {\n  return 1 +;\n}\n", console::kGpuShaderTypePixel,
       console::kShaderErrorSyntax, 2},
      {"no such entry", "float4 other() : COLOR0 { return 1; }", console::kGpuShaderTypePixel,
       console::kShaderErrorSyntax, 1},
      {"more values live than registers", ManyLiveValues(70), console::kGpuShaderTypePixel,
       console::kShaderErrorLimit, 65},
      {"more literal constants than float registers past the named ones", ManyLiterals(60),
       console::kGpuShaderTypePixel, console::kShaderErrorLimit, 59},
      {"a loop of a count only known when drawing",
       "float4 n : register(c0);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (float i = 0; i < n.x; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      // Unrolled it would outgrow any program: it stays a loop, past what a loop constant counts.
      {"a loop of a known count past what unrolls",
       "float4 main(float4 t : TEXCOORD0) : COLOR0 { [unroll] for (int i = 0; i < 100000000; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorLimit, 1},
      // A loop constant's count and start are a byte each.
      {"a loop of a literal count of 256",
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n  [loop] for (int i = 0; i < 256; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorLimit, 2},
      {"a loop of a literal count whose counter starts past 255",
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n  [loop] for (int i = 256; i < 260; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 2},
      {"a loop of a literal count whose counter starts below 0",
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n  [loop] for (int i = -1; i < 3; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 2},
      {"a loop of a literal count counted down",
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n  [loop] for (int i = 4; i > 0; i--) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 2},
      {"a loop of a literal count with every int register bound",
       "int4 n0 : register(i0); int4 n1 : register(i1); int4 n2 : register(i2); int4 n3 : register(i3);\n"
       "int4 n4 : register(i4); int4 n5 : register(i5); int4 n6 : register(i6); int4 n7 : register(i7);\n"
       "int4 n8 : register(i8); int4 n9 : register(i9); int4 n10 : register(i10); int4 n11 : register(i11);\n"
       "int4 n12 : register(i12); int4 n13 : register(i13); int4 n14 : register(i14); int4 n15 : register(i15);\n"
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n  [loop] for (int i = 0; i < 4; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorLimit, 6},
      {"a discard in a vertex program",
       "float4 main(float4 p : POSITION) : POSITION { if (p.x > 0) discard; return p; }",
       console::kGpuShaderTypeVertex, console::kShaderErrorProgram, 1},
      {"isinf",
       "float4x4 m : register(c0);\nfloat4 main(float4 p : POSITION) : POSITION { return isinf(p.x) ? p : mul(p, m); }",
       console::kGpuShaderTypeVertex, console::kShaderErrorProgram, 2},
      // Loops over an int constant's count, of the one shape the loop instructions run.
      {"a loop's counter written in its body (a flag of the outer loop's break)",
       "int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i < n.x; i++) { for (int k = 0; k < n.x; k++) { t = t * t.yzwx; if (t.x > 1) { i = 9; break; } }\n"
       "  if (i > 8) break; } return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"a loop's counter in integer arithmetic",
       "int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i < n.x; i++) t = t * (i * 2); return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"an array of temporaries indexed by a float made an int (registers are relative to aL only)",
       "float4 a : register(c0);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  float4 arr[3] = {t, a, t * a}; return arr[(int)t.z]; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"an array of matrices indexed by a loop's counter (aL steps one register, not an element's)",
       "float4x3 bones[4] : register(c20); int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i < n.x; i++) t.xyz += mul(t, bones[i]); return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"an index moved before the first register",
       "float4 lights[4] : register(c4); int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i < n.x; i++) t += lights[i - 5]; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"an index of integer arithmetic other than a literal added",
       "float4 lights[4] : register(c4); int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i < n.x; i++) t += lights[i * 2]; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"an array of constants indexed by an outer loop's counter (aL is the inner one's)",
       "float4 lights[4] : register(c4); int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i < n.x; i++) for (int k = 0; k < n.x; k++) t += lights[i]; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"a derivative in a vertex program",
       "float4 main(float4 p : POSITION) : POSITION { return p + ddx(p.x); }", console::kGpuShaderTypeVertex,
       console::kShaderErrorProgram, 1},
      // Shapes neither the unroller nor the loop instruction runs.
      {"a loop over an int constant's count from 2",
       "int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 2; i < n.x; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"a loop over an int constant's count by 2",
       "int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i < n.x; i += 2) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"a loop while its counter is at most an int constant's x",
       "int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i <= n.x; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"a loop run down from an int constant's count to 1",
       "int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = n.x; i > 1; i--) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"a counter run down from an int constant's count read as a value",
       "int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = n.x; i > 0; i--) t = t * i; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      {"a != loop whose steps pass the limit",
       "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i != 7; i += 2) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 2},
      {"a loop over an int constant's y",
       "int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
       "  for (int i = 0; i < n.y; i++) t = t * t.yzwx; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 3},
      // Each stage has 16 int and 128 bool constants of the GPU's.
      {"an int constant past a stage's loop constants",
       "int4 n : register(i16);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 { return t * n.x; }",
       console::kGpuShaderTypePixel, console::kShaderErrorLimit, 2},
      {"a bool constant past a stage's bool constants",
       "bool b : register(b128);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 { if (b) t = -t; return t; }",
       console::kGpuShaderTypePixel, console::kShaderErrorLimit, 2},
      {"the pixel's depth and w as SV_Position's z and w",
       "float4 main(float4 p : SV_Position) : COLOR0 { return p; }", console::kGpuShaderTypePixel,
       console::kShaderErrorProgram, 1},
      {"a VPOS of four components", "float4 main(float4 p : VPOS) : COLOR0 { return p; }",
       console::kGpuShaderTypePixel, console::kShaderErrorProgram, 1},
      {"no register below 16 for the position after 16 interpolators",
       "float4 main(float4 c : COLOR7, float2 p : VPOS) : COLOR0 { return c + p.x; }", console::kGpuShaderTypePixel,
       console::kShaderErrorLimit, 1},
      {"an interpolator without a semantic the stages share",
       "float4 main(float4 t : FOG) : COLOR0 { return t; }", console::kGpuShaderTypePixel,
       console::kShaderErrorProgram, 1},
  };
  for (const Case& c : kRefusals) {
    SCOPED_TRACE(c.name);
    const console::ShaderCompileResult result = console::CompileHlsl(c.text, "main", c.type);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.code.empty());
    EXPECT_EQ(result.error->number, c.number) << result.error->text;
    EXPECT_EQ(result.error->line, c.line);
    EXPECT_FALSE(result.error->text.empty());
  }
  // The message names what it refuses.
  for (const auto& [body, named] : {std::pair{"return frexp(t, t);", "frexp"},
                                    std::pair{"int k = (int)t.x; return t * (k & 3);", "integer arithmetic"},
                                    std::pair{"for (float f = 0.5; f < n.x; f += 1.0) t = t * 0.5; return t;",
                                              "int constant read as a value"},
                                    // A do-while tests its count after the body; the loop instruction before.
                                    std::pair{"int i = 0; do { t = t * t.yzwx; i++; } while (i < n.x); return t;",
                                              "do-while loop over an int constant's count"},
                                    std::pair{"int i = 0; do { t = t * t.yzwx; i++; } while (i != n.x); return t;",
                                              "do-while loop over an int constant's count"},
                                    std::pair{"int i = n.x; do { t = t * t.yzwx; i--; } while (i > 0); return t;",
                                              "do-while loop over an int constant's count"},
                                    std::pair{"int i = 0; [loop] do { t = t * t.yzwx; i++; } while (i < 4); return t;",
                                              "do-while loop that does not unroll"}}) {
    const std::string text = std::string("int4 n : register(i2);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 { ") + body + " }";
    const console::ShaderCompileResult result = console::CompileHlsl(text, "main", console::kGpuShaderTypePixel);
    ASSERT_TRUE(result.error) << text;
    EXPECT_NE(result.error->text.find(named), std::string::npos) << result.error->text;
  }
  // Fewer live values than registers compile, and literals that fit.
  EXPECT_FALSE(console::CompileHlsl(ManyLiveValues(40), "main", console::kGpuShaderTypePixel).error);
  EXPECT_FALSE(console::CompileHlsl(ManyLiterals(50), "main", console::kGpuShaderTypePixel).error);
}

// A refusal after the front end names the line of its construct, and the column where the
// statement starts there, in HLSL's words: never SPIR-V's names or numbers.
TEST(HlslCompilerTest, BackEndRefusalsNameTheirPlaceInHlslTerms) {
  const struct Case {
    const char* name;
    const char* text;
    uint32_t type;
    uint32_t line, column;
    const char* named;
  } kCases[] = {
      {"an operation without a case", "float4x4 m : register(c0);\nfloat4 main(float4 p : POSITION) : POSITION {\n"
       "  float4 q = p * 2;\n    return isinf(q.x) ? q : mul(q, mul(m, m));\n}\n",
       console::kGpuShaderTypeVertex, 4, 5, "isinf"},
      {"a refusal of the back end's own", "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n  float4 s = t;\n"
       "\t[loop] for (int i = 0; i != -4; i++)\n      s = s * s.yzwx;\n  return s;\n}\n",
       console::kGpuShaderTypePixel, 3, 2, "loop"},
      // The optimiser refused these, in its own words.
      {"a discard in a vertex program", "float4 main(float4 p : POSITION) : POSITION {\n  if (p.x > 0)\n    clip(p.x);\n"
       "  return p;\n}\n", console::kGpuShaderTypeVertex, 3, 5, "clip"},
      {"a refusal in a function inlined into the entry", "float4 Twice(float4 v) {\n  return v * 2;\n}\n"
       "float4 main(float4 p : POSITION) : POSITION {\n  return Twice(p) + ddx(p.x);\n}\n",
       console::kGpuShaderTypeVertex, 5, 3, "derivative"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const console::ShaderCompileResult result = console::CompileHlsl(c.text, "main", c.type);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->number, console::kShaderErrorProgram);
    EXPECT_EQ(result.error->line, c.line) << result.error->text;
    EXPECT_EQ(result.error->column, c.column) << result.error->text;
    EXPECT_NE(result.error->text.find(c.named), std::string::npos) << result.error->text;
    EXPECT_FALSE(std::regex_search(result.error->text, std::regex("Op|SPIR|\\([0-9]+\\)"))) << result.error->text;
  }
}

// A module the optimiser refuses is the compiler's fault: the error says so at the line the
// optimiser names; the optimiser's own words are for developers only.
TEST(HlslCompilerTest, AModuleTheOptimiserRefusesIsAnInternalError) {
  console::ShaderCompileError error;
  std::vector<uint32_t> spirv = console::HlslToSpirv(
      "float4 a : register(c0);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 {\n  float4 s = t * 2;\n"
      "  return s + a;\n}\n",
      "main", console::kGpuShaderTypePixel, {}, error);
  ASSERT_FALSE(spirv.empty()) << error.text;
  // The sum of floats made a sum of integers: no valid module.
  constexpr uint32_t kFAdd = 129, kIAdd = 128, kAddWords = 5;
  uint32_t sums = 0;
  for (size_t at = 5; at < spirv.size() && (spirv[at] >> 16) != 0; at += spirv[at] >> 16) {
    if (spirv[at] == (kAddWords << 16 | kFAdd)) {
      spirv[at] = kAddWords << 16 | kIAdd;
      ++sums;
    }
  }
  ASSERT_EQ(sums, 1u);
  std::string diagnostic;
  EXPECT_TRUE(console::LegalizeSpirv(spirv, error, &diagnostic).empty());
  EXPECT_EQ(error.number, console::kShaderErrorProgram);
  EXPECT_EQ(error.line, 4u);
  EXPECT_NE(error.text.find("internal error"), std::string::npos) << error.text;
  EXPECT_EQ(error.text.find("IAdd"), std::string::npos) << error.text;
  EXPECT_NE(diagnostic.find("IAdd"), std::string::npos) << diagnostic;
}

TEST(HlslCompilerTest, TheConstantTableNamesTheRegistersTheGameSets) {
  const console::ShaderCompileResult result = console::CompileHlsl(
      "sampler2D base : register(s2); float4 tint : register(c3); float gain : register(c7);\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(base, uv) * tint * gain; }",
      "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(result.error) << result.error->text;
  std::vector<std::tuple<std::string, console::ShaderRegisterSet, uint32_t>> table;
  for (const auto& e : result.constant_table) table.emplace_back(e.name, e.register_set, e.register_index);
  using Set = console::ShaderRegisterSet;
  EXPECT_EQ(table, (std::vector<std::tuple<std::string, Set, uint32_t>>{
                       {"tint", Set::kFloat4, 3}, {"gain", Set::kFloat4, 7}, {"base", Set::kSampler, 2}}));
  // A matrix takes a register per column, or per row when it is row_major.
  const console::ShaderCompileResult matrices = console::CompileHlsl(
      "float4x3 m : register(c8); row_major float3x4 r : register(c12);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { return float4(mul(t, m), 1) + mul(t.xyz, r); }",
      "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(matrices.error) << matrices.error->text;
  std::vector<std::tuple<std::string, uint32_t, uint32_t>> counts;
  for (const auto& e : matrices.constant_table) counts.emplace_back(e.name, e.register_index, e.register_count);
  EXPECT_EQ(counts, (std::vector<std::tuple<std::string, uint32_t, uint32_t>>{{"m", 8, 3}, {"r", 12, 3}}));
  // An array takes a register per element, or per row or column of its matrices.
  const console::ShaderCompileResult arrays = console::CompileHlsl(
      "float4 lights[3] : register(c4); float weights[2] : register(c9); float4x3 bones[6] : register(c20);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { return t * lights[2] + weights[1] + mul(t, bones[(int)t.w]).x; }",
      "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(arrays.error) << arrays.error->text;
  counts.clear();
  for (const auto& e : arrays.constant_table) counts.emplace_back(e.name, e.register_index, e.register_count);
  EXPECT_EQ(counts, (std::vector<std::tuple<std::string, uint32_t, uint32_t>>{
                        {"lights", 4, 3}, {"weights", 9, 2}, {"bones", 20, 18}}));
  // Bool and int constants are in their own register sets (declared first, they take no float
  // register from glslang's layout either).
  const console::ShaderCompileResult sets = console::CompileHlsl(
      "bool fog : register(b4); int4 counts : register(i3); float4 tint : register(c0);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { if (fog) t = t * tint; return t; }",
      "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(sets.error) << sets.error->text;
  std::vector<std::tuple<std::string, Set, uint32_t>> registers;
  for (const auto& e : sets.constant_table) registers.emplace_back(e.name, e.register_set, e.register_index);
  EXPECT_EQ(registers, (std::vector<std::tuple<std::string, Set, uint32_t>>{
                           {"fog", Set::kBool, 4}, {"counts", Set::kInt4, 3}, {"tint", Set::kFloat4, 0}}));
  // The fetch goes through the sampler's own fetch constant.
  const orvix::test::CompiledHlslCode code = orvix::test::ReadCompiledHlsl(result.code);
  std::unique_ptr<Shader> shader = test::MakeAnalyzedShader(xenos::ShaderType::kPixel, code.words);
  EXPECT_NE(shader->ucode_disassembly().find("tfetch2D"), std::string::npos);
  EXPECT_NE(shader->ucode_disassembly().find("tf2"), std::string::npos) << shader->ucode_disassembly();
}

// The table reads back as written; damaged bytes are refused, never read past.
TEST(HlslCompilerTest, TheConstantTableReadsBackOrIsRefused) {
  using Set = console::ShaderRegisterSet;
  const std::vector<console::ShaderConstantTableEntry> table = {{"tint", Set::kFloat4, 3, 1},
                                                                {"world", Set::kFloat4, 4, 4},
                                                                {"fog", Set::kBool, 9, 1},
                                                                {"base", Set::kSampler, 2, 1},
                                                                {"$loop4", Set::kInt4, 1, 1, {4, 0, 1, 0}},
                                                                {"$loop2", Set::kInt4, 2, 1, {2, 3, 1, 0}}};
  const std::vector<uint8_t> bytes = console::ShaderConstantTableBytes(table);
  EXPECT_EQ(bytes.size() % 4, 0u);
  const auto read = console::ParseShaderConstantTable(bytes.data(), bytes.size());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ((*read)[i].name, table[i].name);
    EXPECT_EQ((*read)[i].register_set, table[i].register_set);
    EXPECT_EQ((*read)[i].register_index, table[i].register_index);
    EXPECT_EQ((*read)[i].register_count, table[i].register_count);
    EXPECT_EQ((*read)[i].default_value, table[i].default_value);
  }
  constexpr size_t kSizeAt = offsetof(console::ShaderConstantTableHeader, size);
  constexpr size_t kCountAt = offsetof(console::ShaderConstantTableHeader, count);
  constexpr size_t kRecord = sizeof(console::ShaderConstantTableHeader);
  const auto kDefaultOf = [](size_t record) {
    return kRecord + record * sizeof(console::ShaderConstantTableRecord) + offsetof(console::ShaderConstantTableRecord, default_value);
  };
  const auto word = [](std::vector<uint8_t> b, size_t at, uint32_t value) {
    for (uint32_t k = 0; k < 4; ++k) b[at + k] = uint8_t(value >> (24 - 8 * k));
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {"a size below the header's (the fuzzer's find)", word(bytes, kSizeAt, 0)},
      {"a size past the bytes", word(bytes, kSizeAt, uint32_t(bytes.size()) + 4)},
      {"records past the size", word(bytes, kCountAt, 40)},
      {"a name past the size", word(bytes, kRecord, uint32_t(bytes.size()))},
      {"an unknown register set", word(bytes, kRecord + 4, 4)},
      // One record, the size ending two characters into its name.
      {"a name without its NUL", word(word(bytes, kSizeAt, uint32_t(kRecord + 4 * sizeof(console::ShaderConstantTableRecord) + 2)),
                                      kCountAt, 1)},
      {"no magic", word(bytes, 0, 0)},
      // The defaults are the table's last 32 bytes, the first record's at 16 bytes from its end.
      {"a default past the size", word(bytes, kDefaultOf(4), uint32_t(bytes.size()) - 8)},
      {"a default from past the size, where adding its size wraps", word(bytes, kDefaultOf(4), 0xFFFFFFF8u)},
      {"a default of a float constant", word(bytes, kDefaultOf(0), uint32_t(bytes.size()) - 32)},
      {"a default of a sampler", word(bytes, kDefaultOf(3), uint32_t(bytes.size()) - 32)},
      {"a default off a word", word(bytes, kDefaultOf(4), uint32_t(bytes.size()) - 34)},
      {"a default of more registers than a stage's int registers", word(bytes, kDefaultOf(4) - 4, 17)},
  };
  for (const auto& d : damaged) {
    EXPECT_FALSE(console::ParseShaderConstantTable(d.bytes.data(), d.bytes.size())) << d.name;
  }
  EXPECT_FALSE(console::ParseShaderConstantTable(bytes.data(), 8)) << "a header cut short";
  // Defaults cover at most a stage's 16 int registers, all records together.
  const auto defaults_of = [](std::vector<uint32_t> registers) {
    std::vector<console::ShaderConstantTableEntry> entries;
    for (const uint32_t n : registers) entries.push_back({"n", Set::kInt4, 0, n, std::vector<uint32_t>(n * 4, 1)});
    return console::ShaderConstantTableBytes(entries);
  };
  for (const auto& [registers, read_back] : {std::pair{std::vector<uint32_t>{16}, true}, std::pair{std::vector<uint32_t>{8, 8}, true},
                                             std::pair{std::vector<uint32_t>{9, 8}, false}}) {
    const std::vector<uint8_t> b = defaults_of(registers);
    EXPECT_EQ(console::ParseShaderConstantTable(b.data(), b.size()).has_value(), read_back) << registers[0];
  }
}

// Only the arm taken runs: arms of one block are execs under the predicate, longer ones are jumped to.
TEST(HlslCompilerTest, BranchesAreFlowControl) {
  const auto listing = [](const char* text) {
    const console::ShaderCompileResult result = console::CompileHlsl(text, "main", console::kGpuShaderTypePixel);
    EXPECT_FALSE(result.error) << result.error->text;
    if (result.error) return std::string();
    return test::MakeAnalyzedShader(xenos::ShaderType::kPixel, orvix::test::ReadCompiledHlsl(result.code).words)->ucode_disassembly();
  };
  const std::string simple = listing(
      "float4 a : register(c0);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { float4 s = t; if (t.x > a.x) s = s * a; else s = s + a; return s; }");
  EXPECT_NE(simple.find("setp_ne"), std::string::npos) << simple;
  EXPECT_NE(simple.find(" (p0) exec"), std::string::npos) << simple;
  EXPECT_NE(simple.find("(!p0) exec"), std::string::npos) << simple;
  EXPECT_EQ(simple.find("jmp"), std::string::npos) << simple;
  const std::string nested = listing(
      "float4 a : register(c0);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
      "  float4 s = t; if (t.x > a.x) { s = s * a; if (s.y > 0) s.y = 1; } else s = s + a; return s; }");
  EXPECT_NE(nested.find("(!p0) jmp"), std::string::npos) << nested;
  // A discard goes past the last block, to an exec of nothing.
  const std::string kill = listing("float4 main(float4 t : TEXCOORD0) : COLOR0 { if (t.y < 0) discard; return t; }");
  EXPECT_NE(kill.find("kill"), std::string::npos) << kill;
  EXPECT_NE(kill.find("      jmp"), std::string::npos) << kill;
}

// The library's setters put a pixel program's bool and int registers after the vertex stage's:
// the microcode names the GPU's constants there, and the table the text's registers.
TEST(HlslCompilerTest, BoolAndLoopConstantsAreTheirStagesOwn) {
  const struct {
    uint32_t type;
    xenos::ShaderType listed;
    const char* input;
    const char* loop;
    const char* bool_exec;
  } kStages[] = {{console::kGpuShaderTypeVertex, xenos::ShaderType::kVertex, "POSITION", "loop i2,", "cexec b3 "},
                 {console::kGpuShaderTypePixel, xenos::ShaderType::kPixel, "TEXCOORD0", "loop i18,", "cexec b131 "}};
  for (const auto& stage : kStages) {
    SCOPED_TRACE(stage.loop);
    const std::string text = std::string("int4 n : register(i2); bool b : register(b3);\n") + "float4 main(float4 t : " +
                             stage.input + ") : " + (stage.type == console::kGpuShaderTypePixel ? "COLOR0" : "POSITION") +
                             " { for (int i = 0; i < n.x; i++) t = t * t.yzwx; if (b) t = -t; return t; }";
    const console::ShaderCompileResult result = console::CompileHlsl(text, "main", stage.type);
    ASSERT_FALSE(result.error) << result.error->text;
    const std::string listing = test::MakeAnalyzedShader(stage.listed, orvix::test::ReadCompiledHlsl(result.code).words)->ucode_disassembly();
    EXPECT_NE(listing.find(stage.loop), std::string::npos) << listing;
    EXPECT_NE(listing.find(stage.bool_exec), std::string::npos) << listing;
    std::vector<std::pair<console::ShaderRegisterSet, uint32_t>> registers;
    for (const auto& e : result.constant_table) registers.emplace_back(e.register_set, e.register_index);
    EXPECT_EQ(registers, (std::vector<std::pair<console::ShaderRegisterSet, uint32_t>>{
                             {console::ShaderRegisterSet::kInt4, 2}, {console::ShaderRegisterSet::kBool, 3}}));
  }
}

// A shuffle's undefined component (0xFFFFFFFF, which no HLSL text gives glslang reason to write)
// reads what the first component reads, at no cost.
TEST(HlslCompilerTest, AnUndefinedShuffleComponentReadsTheFirstOnes) {
  console::ShaderCompileError error;
  std::vector<uint32_t> spirv = console::HlslToSpirv(
      "float4 a : register(c0); float4 main(float4 t : TEXCOORD0) : COLOR0 { return (t * a).wxzy; }", "main",
      console::kGpuShaderTypePixel, {}, error);
  ASSERT_FALSE(spirv.empty()) << error.text;
  spirv = console::LegalizeSpirv(spirv, error);
  ASSERT_FALSE(spirv.empty()) << error.text;
  constexpr uint32_t kShuffleWords = 9, kShuffleOpcode = 79;  // OpVectorShuffle of four components
  constexpr uint32_t kUndefinedComponent = 0xFFFFFFFF;
  uint32_t shuffles = 0;
  for (size_t at = 5; at < spirv.size(); at += spirv[at] >> 16) {
    if (spirv[at] == (kShuffleWords << 16 | kShuffleOpcode)) {
      spirv[at + kShuffleWords - 1] = kUndefinedComponent;
      ++shuffles;
    }
    if ((spirv[at] >> 16) == 0) break;
  }
  ASSERT_EQ(shuffles, 1u);
  const console::ShaderCompileResult result = console::CompileSpirvToMicrocode(spirv, console::kGpuShaderTypePixel, {});
  ASSERT_FALSE(result.error) << result.error->text;
  const std::string listing =
      test::MakeAnalyzedShader(xenos::ShaderType::kPixel, orvix::test::ReadCompiledHlsl(result.code).words)->ucode_disassembly();
  EXPECT_NE(listing.find(".wxzw"), std::string::npos) << listing;
}

// An ALU instruction has two constant address fields: no listed instruction reads three constants.
TEST(HlslCompilerTest, AnInstructionReadsAtMostTwoConstants) {
  const console::ShaderCompileResult result = console::CompileHlsl(
      "float4 a : register(c0); float4 b : register(c1); float4 c : register(c2);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { return mad(a, b, c) + (a.x > b.x ? c : b) + t; }",
      "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(result.error) << result.error->text;
  const std::string listing =
      test::MakeAnalyzedShader(xenos::ShaderType::kPixel, orvix::test::ReadCompiledHlsl(result.code).words)->ucode_disassembly();
  std::istringstream lines(listing);
  uint32_t three_source = 0;
  for (std::string line; std::getline(lines, line);) {
    uint32_t constants = 0;
    for (size_t at = line.find(" c"); at != std::string::npos; at = line.find(" c", at + 1)) {
      constants += at + 2 < line.size() && std::isdigit(static_cast<unsigned char>(line[at + 2]));
    }
    EXPECT_LE(constants, 2u) << line;
    three_source += line.find("mad ") != std::string::npos || line.find("cnde") != std::string::npos;
  }
  EXPECT_GE(three_source, 2u) << listing;
}

// A projected fetch divides its coordinates by the component after them (sampler2D fetches are
// not judged on the device yet: the listing shows the division before the fetch).
TEST(HlslCompilerTest, AProjectedFetchDividesByTheComponentAfterItsCoordinates) {
  const console::ShaderCompileResult result = console::CompileHlsl(
      "sampler2D s : register(s1);\nfloat4 main(float4 t : TEXCOORD0) : COLOR0 { return tex2Dproj(s, t.zyxw); }",
      "main", console::kGpuShaderTypePixel);
  ASSERT_FALSE(result.error) << result.error->text;
  const std::string listing =
      test::MakeAnalyzedShader(xenos::ShaderType::kPixel, orvix::test::ReadCompiledHlsl(result.code).words)->ucode_disassembly();
  const size_t rcp = listing.find("rcp r1.x___, r0.w"), mul = listing.find("mul r2.xy__, r0.zyyy, r1.xxxx"),
               fetch = listing.find("tfetch2D r3, r2.xy, tf1");
  EXPECT_NE(rcp, std::string::npos) << listing;
  EXPECT_NE(fetch, std::string::npos) << listing;
  EXPECT_TRUE(rcp < mul && mul < fetch) << listing;
  EXPECT_TRUE(console::CompileHlsl("samplerCUBE s : register(s1);\n"
                                   "float4 main(float4 t : TEXCOORD0) : COLOR0 { return texCUBEproj(s, t); }",
                                   "main", console::kGpuShaderTypePixel)
                  .error);
}

// Fetches at texel centres through point sampling: the console's texture against glslang's
// sampled image of the same texels.
struct TextureCase {
  const char* name;
  const char* text;  // adds component `added` of the coordinates, to see the texel reach the colour
  uint32_t added;
  VulkanHarness::Resources::Texture::View direct_view;
  xenos::DataDimension dimension;
  uint32_t depth;
  std::vector<Vec> coordinates;
  bool combined = false;  // glslang's side samples a texture and sampler declared as one (sampler2D)
};

TEST(HlslCompilerJudgeTest, TextureFetchesAgreeWithGlslangOnTheDevice) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  constexpr uint32_t kSize = 4;
  using View = VulkanHarness::Resources::Texture::View;
  const TextureCase kTextureCases[] = {
      {"2D", "Texture2D base : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
             "float4 main(float4 uv : TEXCOORD0) : COLOR0 { return base.Sample(point_sampler, uv.xy) * tint + uv.z; }\n",
       2, View::k2D, xenos::DataDimension::k2DOrStacked, 1,
       {{0.125f, 0.125f, 0.0f, 0.0f}, {0.625f, 0.375f, 0.5f, 0.0f}, {0.875f, 0.875f, -1.0f, 0.0f}}},
      {"3D", "Texture3D volume : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
             "float4 main(float4 uvw : TEXCOORD0) : COLOR0 { return volume.Sample(point_sampler, uvw.xyz) * tint + uvw.w; }\n",
       3, View::k3D, xenos::DataDimension::k3D, kSize,
       {{0.125f, 0.125f, 0.375f, 0.0f}, {0.625f, 0.375f, 0.875f, 0.5f}, {0.875f, 0.875f, 0.125f, -1.0f}}},
      // Directions onto texel centres of three faces, each axis major once.
      {"cube", "TextureCube sky : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
               "float4 main(float4 d : TEXCOORD0) : COLOR0 { return sky.Sample(point_sampler, d.xyz) * tint + d.w; }\n",
       3, View::kCube, xenos::DataDimension::kCube, 6,
       {{1.0f, 0.25f, -0.75f, 0.0f}, {-0.25f, -1.0f, 0.75f, 0.5f}, {0.75f, 0.25f, 1.0f, -1.0f}}},
      // Texel offsets move a point fetch by whole texels (clamped at the edges).
      {"2D with a texel offset",
       "Texture2D base : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
       "float4 main(float4 uv : TEXCOORD0) : COLOR0 { return base.Sample(point_sampler, uv.xy, int2(1, -1)) * tint + uv.z; }\n",
       2, View::k2D, xenos::DataDimension::k2DOrStacked, 1,
       {{0.125f, 0.625f, 0.0f, 0.0f}, {0.625f, 0.375f, 0.5f, 0.0f}, {0.875f, 0.875f, -1.0f, 0.0f}}},
      {"3D with a texel offset",
       "Texture3D volume : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
       "float4 main(float4 uvw : TEXCOORD0) : COLOR0 { return volume.Sample(point_sampler, uvw.xyz, int3(-1, 2, 1)) * tint + uvw.w; }\n",
       3, View::k3D, xenos::DataDimension::k3D, kSize,
       {{0.375f, 0.125f, 0.375f, 0.0f}, {0.625f, 0.375f, 0.125f, 0.5f}, {0.875f, 0.875f, 0.875f, -1.0f}}},
      // One level: the level and the biases (the instruction's own, and one from a register) must
      // reach the fetch without moving it.
      {"2D at a level and with biases",
       "Texture2D base : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
       "float4 main(float4 uv : TEXCOORD0) : COLOR0 {\n"
       "  return base.SampleLevel(point_sampler, uv.xy, uv.w) * tint + base.SampleBias(point_sampler, uv.xy, 0.5)\n"
       "         - base.SampleBias(point_sampler, uv.xy, uv.w) * 0.25 + uv.z; }\n",
       2, View::k2D, xenos::DataDimension::k2DOrStacked, 1,
       {{0.125f, 0.125f, 0.0f, 0.0f}, {0.625f, 0.375f, 0.5f, 0.5f}, {0.875f, 0.875f, -1.0f, 1.0f}}},
      // Gradients, as levels and biases, on the one level: they must not move the fetch.
      {"2D with gradients",
       "Texture2D base : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
       "float4 main(float4 uv : TEXCOORD0) : COLOR0 {\n"
       "  return base.SampleGrad(point_sampler, uv.xy, uv.zw, uv.wz * 0.5) * tint + uv.z; }\n",
       2, View::k2D, xenos::DataDimension::k2DOrStacked, 1,
       {{0.125f, 0.125f, 0.0f, 0.0f}, {0.625f, 0.375f, 0.5f, 0.5f}, {0.875f, 0.875f, -1.0f, 1.0f}}},
      {"3D with gradients",
       "Texture3D volume : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
       "float4 main(float4 uvw : TEXCOORD0) : COLOR0 {\n"
       "  return volume.SampleGrad(point_sampler, uvw.xyz, uvw.www, uvw.zyx) * tint + uvw.w; }\n",
       3, View::k3D, xenos::DataDimension::k3D, kSize,
       {{0.125f, 0.125f, 0.375f, 0.0f}, {0.625f, 0.375f, 0.875f, 0.5f}, {0.875f, 0.875f, 0.125f, -1.0f}}},
      // sampler2D: the sampler register's fetch constant; a projected fetch divides by w first.
      {"sampler2D", "sampler2D base : register(s0); float4 tint : register(c1);\n"
                    "float4 main(float4 uv : TEXCOORD0) : COLOR0 { return tex2D(base, uv.xy) * tint + uv.z; }\n",
       2, View::k2D, xenos::DataDimension::k2DOrStacked, 1,
       {{0.125f, 0.125f, 0.0f, 0.0f}, {0.625f, 0.375f, 0.5f, 0.0f}, {0.875f, 0.875f, -1.0f, 0.0f}}, true},
      {"sampler2D projected", "sampler2D base : register(s0); float4 tint : register(c1);\n"
                              "float4 main(float4 uv : TEXCOORD0) : COLOR0 { return tex2Dproj(base, uv) * tint + uv.z; }\n",
       2, View::k2D, xenos::DataDimension::k2DOrStacked, 1,
       {{0.25f, 0.25f, 0.0f, 2.0f}, {2.5f, 1.5f, 0.5f, 4.0f}, {0.4375f, 0.4375f, -1.0f, 0.5f}}, true},
      // A fetch in one arm: its texel reaches the colour only where its arm is taken.
      {"2D in one arm of a branch",
       "Texture2D base : register(t0); SamplerState point_sampler : register(s0); float4 tint : register(c1);\n"
       "float4 main(float4 uv : TEXCOORD0) : COLOR0 {\n"
       "  float4 c = uv; if (uv.z > 0.25) c = base.Sample(point_sampler, uv.xy) * tint; else c.w = 2.0;\n"
       "  return c + uv.z; }\n",
       2, View::k2D, xenos::DataDimension::k2DOrStacked, 1,
       {{0.125f, 0.125f, 0.0f, 0.0f}, {0.625f, 0.375f, 0.5f, 0.0f}, {0.875f, 0.875f, -1.0f, 0.0f}}},
  };
  for (const TextureCase& c : kTextureCases) {
    SCOPED_TRACE(c.name);
    const console::ShaderCompileResult compiled = console::CompileHlsl(c.text, "main", console::kGpuShaderTypePixel);
    ASSERT_FALSE(compiled.error) << compiled.error->text;
    const orvix::test::CompiledHlslCode code = orvix::test::ReadCompiledHlsl(compiled.code);
    console::ShaderCompileError error;
    const console::HlslSpirvLayout layout{1, Translator::kConstantBufferFloatPixel,
                                          Translator::kDescriptorSetTexturesPixel, 0, 1};
    const std::vector<uint32_t> direct = console::HlslToSpirv(c.text, "main", console::kGpuShaderTypePixel, layout, error);
    ASSERT_FALSE(direct.empty()) << error.text;

    VulkanHarness::Resources::Texture texture;
    texture.width = texture.height = kSize;
    texture.layers = c.depth;
    for (uint32_t i = 0; i < kSize * kSize * c.depth; ++i) {
      texture.texels.insert(texture.texels.end(), {float(i), 0.5f * float(i), -float(i), 100.0f + float(i)});
    }
    for (const Vec& uv : c.coordinates) {
      SCOPED_TRACE(uv[0] * 100 + uv[1]);
      std::vector<float> registers = orvix::test::JudgeRegisterConstants();
      for (const auto& [r, value] : code.constants) std::memcpy(&registers[r * 4], value.data(), sizeof(value));
      VulkanHarness::Resources resources;
      for (uint32_t k = 0; k < 4; ++k) resources.shared_memory[k] = std::bit_cast<uint32_t>(uv[k]);
      resources.pixel_samplers.push_back({1, false});

      VulkanHarness::Resources direct_resources = resources;
      direct_resources.float_constants_pixel = registers;
      direct_resources.pixel_textures.push_back(texture);
      direct_resources.pixel_textures.back().view = c.direct_view;
      direct_resources.pixel_textures.back().combined = c.combined;
      std::vector<float> expected;
      std::string draw_error;
      ASSERT_TRUE(harness->Draw(orvix::test::PassThroughVertexShader(),
                                orvix::test::ToBytes(std::vector<unsigned int>(direct.begin(), direct.end())), 3,
                                direct_resources, kWidth, 1, expected, draw_error))
          << draw_error;
      EXPECT_NE(expected[3], uv[c.added]);  // the texel reached the colour

      resources.float_constants_pixel = orvix::test::PackedConstants(xenos::ShaderType::kPixel, code.words, registers);
      Translator::Features features = harness->features();
      features.view_format_swizzle = true;
      Translator::Modification modification;
      modification.pixel.interpolator_mask = 0b1;
      // The translation's own texture and sampler bindings: every one gets the texture.
      auto shader = test::MakeAnalyzedShader<SpirvShader>(xenos::ShaderType::kPixel, code.words);
      Translator translator(features, false, false, false, 1, 1);
      ASSERT_TRUE(translator.TranslateAnalyzedShader(*shader->GetOrCreateTranslation(modification.value)));
      const auto& bindings = shader->GetTextureBindingsAfterTranslation();
      for (size_t i = 0; i < bindings.size(); ++i) {
        resources.pixel_textures.push_back(texture);
        resources.pixel_textures.back().binding = uint32_t(i);
        resources.pixel_textures.back().view =
            bindings[i].dimension == xenos::FetchOpDimension::k3DOrStacked ? View::k3D
            : bindings[i].dimension == xenos::FetchOpDimension::kCube       ? View::kCube
                                                                            : View::k2DArray;
      }
      resources.pixel_samplers = {};
      for (size_t i = 0; i < shader->GetSamplerBindingsAfterTranslation().size(); ++i) {
        resources.pixel_samplers.push_back({uint32_t(bindings.size() + i), false});
      }
      orvix::test::TextureFetchBuilder fetch;
      fetch.format = xenos::TextureFormat::k_32_32_32_32_FLOAT;
      fetch.dimension = c.dimension;
      fetch.width = fetch.height = kSize;
      fetch.depth = c.depth;
      const xenos::vn_gpu_texture_fetch_t words = fetch.Build();
      resources.fetch_constants = {words.dword_0.value, words.dword_1.value, words.dword_2.value,
                                   words.dword_3.value, words.dword_4.value, words.dword_5.value};
      resources.fetch_constants.resize(192, 0);
      const std::vector<std::array<float, 4>> actual = orvix::test::DrawTranslatedPixelShaderRow(
          code.words, modification.value, features, resources, kWidth, draw_error);
      ASSERT_EQ(actual.size(), kWidth) << draw_error;
      for (uint32_t x = 0; x < kWidth; ++x) {
        for (uint32_t k = 0; k < 4; ++k) {
          EXPECT_EQ(std::bit_cast<uint32_t>(actual[x][k]), std::bit_cast<uint32_t>(expected[x * 4 + k]))
              << "pixel " << x << " component " << k << ": " << actual[x][k] << " for " << expected[x * 4 + k];
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvix::graphics
