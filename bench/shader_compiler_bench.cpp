// The run-time HLSL compiler's time per shader, whole and by stage, each stage against an anchor
// doing the same work: the front end (the dialect check, the constants placed, glslang) against
// glslang's front end alone on the same text, the optimiser (legalisation, loop marks, unrolling,
// performance passes) against SPIRV-Tools' own legalisation and performance passes on the same
// module, and the back end against the whole compile, whose share it is. Also the time a text of
// 16,000 chained functions (700 KB, inside the size bound) takes to be refused, and each hostile
// text's (tests/support/hostile_hlsl.h) against the budget of 5 s of CPU and 500 MB for any text.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <spirv-tools/optimizer.hpp>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "platform/console/shader_compiler/shader_compiler_internal.h"
#include "support/ratio.h"
#include "tests/support/hostile_hlsl.h"

namespace {

namespace console = orvix::console;

struct Text {
  const char* name;
  const char* source;
  uint32_t type;
};

const Text kTexts[] = {
    {"pixel",
     "sampler2D base : register(s0); float4 tint : register(c0); float4 fog : register(c1);\n"
     "float4 main(float2 uv : TEXCOORD0, float4 colour : COLOR0, float depth : TEXCOORD1) : COLOR0 {\n"
     "  float4 c = tex2D(base, uv) * colour * tint;\n"
     "  return lerp(c, fog, saturate(depth * fog.w));\n}\n",
     console::kGpuShaderTypePixel},
    {"vertex",
     "float4 row0 : register(c0); float4 row1 : register(c1); float4 row2 : register(c2); float4 row3 : register(c3);\n"
     "float4 light : register(c4);\n"
     "struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };\n"
     "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 shade : COLOR0; float depth : TEXCOORD1; };\n"
     "VOut main(VIn i) {\n"
     "  VOut o; o.pos = float4(dot(i.pos, row0), dot(i.pos, row1), dot(i.pos, row2), dot(i.pos, row3));\n"
     "  o.uv = i.uv; o.shade = saturate(dot(i.normal, light.xyz)) * light.w + 0.25; o.depth = o.pos.w * 0.01;\n"
     "  return o;\n}\n",
     console::kGpuShaderTypeVertex},
    // A skinned, normal-mapped vertex program with a lighting loop, as the stock effects write them.
    {"skinned vertex",
     "float4x4 view_projection : register(c0); float4x3 bones[20] : register(c8); float3 light_dir[3] : register(c70);\n"
     "struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float3 tangent : TANGENT; float4 weights : BLENDWEIGHT;\n"
     "  int4 indices : BLENDINDICES0; float2 uv : TEXCOORD0; };\n"
     "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float3 light : TEXCOORD1; };\n"
     "VOut main(VIn i) {\n"
     "  float4x3 skin = bones[i.indices.x] * i.weights.x + bones[i.indices.y] * i.weights.y;\n"
     "  float3 p = mul(i.pos, skin); float3 n = normalize(mul(i.normal, (float3x3)skin));\n"
     "  float3 t = normalize(mul(i.tangent, (float3x3)skin));\n"
     "  float3x3 tbn; tbn[0] = t; tbn[1] = cross(n, t); tbn[2] = n;\n"
     "  VOut o; o.pos = mul(float4(p, 1), view_projection); o.uv = i.uv; o.light = 0;\n"
     "  for (int k = 0; k < 3; k++) o.light += mul(tbn, light_dir[k]);\n"
     "  return o;\n}\n",
     console::kGpuShaderTypeVertex},
};
constexpr int kTextCount = int(sizeof(kTexts) / sizeof(kTexts[0]));

void BM_CompileHlsl(benchmark::State& state) {
  const Text& text = kTexts[state.range(0)];
  for (auto _ : state) {
    console::ShaderCompileResult result = console::CompileHlsl(text.source, "main", text.type);
    if (result.error) state.SkipWithError(result.error->text.c_str());
    benchmark::DoNotOptimize(result.code.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileHlsl)->DenseRange(0, kTextCount - 1)->Unit(benchmark::kMicrosecond);

void BM_GlslangFrontEndAlone(benchmark::State& state) {
  const Text& text = kTexts[state.range(0)];
  for (auto _ : state) {
    console::ShaderCompileError error;
    std::vector<uint32_t> spirv = console::HlslToSpirv(text.source, "main", text.type, {}, error);
    if (spirv.empty()) state.SkipWithError(error.text.c_str());
    benchmark::DoNotOptimize(spirv.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlslangFrontEndAlone)->DenseRange(0, kTextCount - 1)->Unit(benchmark::kMicrosecond);

// The chain is refused by the dialect check before glslang sees it.
void BM_LongChainRefused(benchmark::State& state) {
  const std::string text = orvix::test::ChainedFunctions(16000);
  for (auto _ : state) {
    console::ShaderCompileResult result = console::CompileHlsl(text, "main", console::kGpuShaderTypePixel);
    if (!result.error) state.SkipWithError("the chain compiled");
    benchmark::DoNotOptimize(result.code.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LongChainRefused)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Each hostile text refused or compiled as its table says: its CPU time per compile as a share of
// the 5 s budget, and the process's peak resident size after it (the rows run in order, so the
// largest of them holds for all).
void BM_HostileText(benchmark::State& state) {
  const orvix::test::HostileText& hostile = orvix::test::HostileHlslTexts()[size_t(state.range(0))];
  state.SetLabel(hostile.name);
  const double cpu_before = ProcessCpuSeconds();
  for (auto _ : state) {
    console::ShaderCompileResult result = console::CompileHlsl(hostile.text, "main", console::kGpuShaderTypePixel);
    if (bool(result.error) == hostile.compiles) state.SkipWithError(hostile.compiles ? "refused" : "compiled");
    benchmark::DoNotOptimize(result.code.data());
  }
  constexpr double kBudgetSeconds = 5.0;
  state.counters["of_cpu_budget"] = (ProcessCpuSeconds() - cpu_before) / double(state.iterations()) / kBudgetSeconds;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_HostileText)
    ->DenseRange(0, int(orvix::test::HostileHlslTexts().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// SPIRV-Tools' own legalisation and performance passes: the optimiser stage's anchor.
std::vector<uint32_t> StandardPasses(const std::vector<uint32_t>& spirv) {
  spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
  optimizer.RegisterLegalizationPasses();
  optimizer.RegisterPerformancePasses();
  std::vector<uint32_t> out;
  if (!optimizer.Run(spirv.data(), spirv.size(), &out)) out.clear();
  return out;
}

void ReportStages(const Text& text) {
  const console::HlslFrontEndResult front = console::HlslFrontEnd(text.source, "main", text.type);
  console::ShaderCompileError error;
  const std::vector<uint32_t> legal = front.error ? std::vector<uint32_t>{} : console::LegalizeSpirv(front.spirv, error);
  if (legal.empty() || console::CompileSpirvToMicrocode(legal, text.type, front.bindings).error) {
    std::printf("the %s shader did not compile: no stages\n", text.name);
    return;
  }
  constexpr int kCalls = 20, kRounds = 3;
  const double whole = orvix::bench::SecondsPerCall(
      [&] { benchmark::DoNotOptimize(console::CompileHlsl(text.source, "main", text.type).code.data()); }, kCalls, kRounds);
  const double front_end = orvix::bench::SecondsPerCall(
      [&] { benchmark::DoNotOptimize(console::HlslFrontEnd(text.source, "main", text.type).spirv.data()); }, kCalls, kRounds);
  const double glslang = orvix::bench::SecondsPerCall(
      [&] {
        console::ShaderCompileError e;
        benchmark::DoNotOptimize(console::HlslToSpirv(text.source, "main", text.type, {}, e).data());
      },
      kCalls, kRounds);
  const double optimiser = orvix::bench::SecondsPerCall(
      [&] {
        console::ShaderCompileError e;
        benchmark::DoNotOptimize(console::LegalizeSpirv(front.spirv, e).data());
      },
      kCalls, kRounds);
  const double standard = orvix::bench::SecondsPerCall([&] { benchmark::DoNotOptimize(StandardPasses(front.spirv).data()); },
                                                       kCalls, kRounds);
  const double back_end = orvix::bench::SecondsPerCall(
      [&] { benchmark::DoNotOptimize(console::CompileSpirvToMicrocode(legal, text.type, front.bindings).code.data()); },
      kCalls, kRounds);
  std::printf("%s shader: whole %.1f us = front end %.1f us (glslang alone %.1f us, %.2fx) + optimiser %.1f us "
              "(SPIRV-Tools' standard passes %.1f us, %.2fx) + back end %.1f us (%.1f%% of the whole)\n",
              text.name, whole * 1e6, front_end * 1e6, glslang * 1e6, front_end / glslang, optimiser * 1e6,
              standard * 1e6, optimiser / standard, back_end * 1e6, 100.0 * back_end / whole);
}

void Report() {
  constexpr double kGoals[2] = {12.0, 14.0};
  for (int i = 0; i < kTextCount; ++i) ReportStages(kTexts[i]);
  for (int i = 0; i < 2; ++i) {
    const Text& text = kTexts[i];
    bool failed = false;
    const double compile = orvix::bench::SecondsPerCall(
        [&] {
          console::ShaderCompileResult result = console::CompileHlsl(text.source, "main", text.type);
          failed |= bool(result.error);
          benchmark::DoNotOptimize(result.code.data());
        },
        20, 3);
    const double front_end = orvix::bench::SecondsPerCall(
        [&] {
          console::ShaderCompileError error;
          std::vector<uint32_t> spirv = console::HlslToSpirv(text.source, "main", text.type, {}, error);
          failed |= spirv.empty();
          benchmark::DoNotOptimize(spirv.data());
        },
        20, 3);
    if (failed) {
      std::printf("the %s shader did not compile: no ratio\n", text.name);
      continue;
    }
    // regression bound: no goal was set
    orvix::bench::ReportBound(i == 0 ? "HLSL compile of a pixel shader, time over the front end alone"
                                     : "HLSL compile of a vertex shader, time over the front end alone",
                              compile / front_end, orvix::bench::Goal::kAtMost, kGoals[i]);
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
