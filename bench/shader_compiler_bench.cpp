// The run-time HLSL compiler's time per shader (front end, optimiser and our back end) against
// glslang's front end alone on the same text: the back end's share is the difference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "support/ratio.h"

namespace {

struct Text {
  const char* source;
  uint32_t type;
};

const Text kTexts[] = {
    {"sampler2D base : register(s0); float4 tint : register(c0); float4 fog : register(c1);\n"
     "float4 main(float2 uv : TEXCOORD0, float4 colour : COLOR0, float depth : TEXCOORD1) : COLOR0 {\n"
     "  float4 c = tex2D(base, uv) * colour * tint;\n"
     "  return lerp(c, fog, saturate(depth * fog.w));\n}\n",
     orvix::console::kGpuShaderTypePixel},
    {"float4 row0 : register(c0); float4 row1 : register(c1); float4 row2 : register(c2); float4 row3 : register(c3);\n"
     "float4 light : register(c4);\n"
     "struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };\n"
     "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 shade : COLOR0; float depth : TEXCOORD1; };\n"
     "VOut main(VIn i) {\n"
     "  VOut o; o.pos = float4(dot(i.pos, row0), dot(i.pos, row1), dot(i.pos, row2), dot(i.pos, row3));\n"
     "  o.uv = i.uv; o.shade = saturate(dot(i.normal, light.xyz)) * light.w + 0.25; o.depth = o.pos.w * 0.01;\n"
     "  return o;\n}\n",
     orvix::console::kGpuShaderTypeVertex},
};

void BM_CompileHlsl(benchmark::State& state) {
  const Text& text = kTexts[state.range(0)];
  for (auto _ : state) {
    orvix::console::ShaderCompileResult result = orvix::console::CompileHlsl(text.source, "main", text.type);
    if (result.error) state.SkipWithError(result.error->text.c_str());
    benchmark::DoNotOptimize(result.code.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileHlsl)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GlslangFrontEndAlone(benchmark::State& state) {
  const Text& text = kTexts[state.range(0)];
  for (auto _ : state) {
    orvix::console::ShaderCompileError error;
    std::vector<uint32_t> spirv = orvix::console::HlslToSpirv(text.source, "main", text.type, {}, error);
    if (spirv.empty()) state.SkipWithError(error.text.c_str());
    benchmark::DoNotOptimize(spirv.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlslangFrontEndAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void Report() {
  constexpr double kGoals[2] = {12.0, 14.0};
  for (int i = 0; i < 2; ++i) {
    const Text& text = kTexts[i];
    bool failed = false;
    const double compile = orvix::bench::SecondsPerCall(
        [&] {
          orvix::console::ShaderCompileResult result = orvix::console::CompileHlsl(text.source, "main", text.type);
          failed |= bool(result.error);
          benchmark::DoNotOptimize(result.code.data());
        },
        20, 3);
    const double front_end = orvix::bench::SecondsPerCall(
        [&] {
          orvix::console::ShaderCompileError error;
          std::vector<uint32_t> spirv = orvix::console::HlslToSpirv(text.source, "main", text.type, {}, error);
          failed |= spirv.empty();
          benchmark::DoNotOptimize(spirv.data());
        },
        20, 3);
    if (failed) {
      std::printf("the %s shader did not compile: no ratio\n", i == 0 ? "pixel" : "vertex");
      continue;
    }
    // regression bound: no goal was set
    orvix::bench::ReportGoal(i == 0 ? "HLSL compile of a pixel shader, time over the front end alone"
                                    : "HLSL compile of a vertex shader, time over the front end alone",
                             compile / front_end, orvix::bench::Goal::kAtMost, kGoals[i]);
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
