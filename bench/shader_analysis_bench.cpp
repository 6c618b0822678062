// Microcode analysis and SPIR-V translation throughput in microcode words per second, against the
// hash that every shader load computes over the same words (a single pass at memory speed).
#include <benchmark/benchmark.h>

#include <xxhash.h>

#include <cstdint>
#include <vector>

#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "support/ratio.h"
#include "tools/microcode/microcode_builder.h"

namespace {

using namespace orvix::graphics;
using namespace orvix::graphics::test;

// A vertex shader of `exec_count` blocks, each fetching two attributes, transforming with float
// constants, exporting position and two interpolators, with a loop and memory export in between.
std::vector<uint32_t> MakeVertexShader(uint32_t exec_count) {
  MicrocodeBuilder b;
  b.Cf(CfLoopStart(0, 2 * exec_count + 2));
  for (uint32_t i = 0; i < exec_count; ++i) {
    uint32_t base = (i * 4) % 200;
    b.Exec({VertexFetch({.dest = 1, .const_index = i % 32, .stride = 12}),
            VertexFetch({.dest = 2, .const_index = i % 32, .offset = 3, .mini = true}),
            VectorAlu(AluVectorOpcode::kDp4, RegDest(3, 0b0001), {Reg(1), Const(base)}),
            WithScalar(VectorAlu(AluVectorOpcode::kDp4, RegDest(3, 0b0010), {Reg(1), Const(base + 1)}),
                       AluScalarOpcode::kRcp, RegDest(4, 0b0001), Reg(3, "w")),
            VectorAlu(AluVectorOpcode::kMad, Export(62), {Reg(3), Const(base + 2), Const(base + 3)}),
            VectorAlu(AluVectorOpcode::kMul, Export(i % 16), {Reg(2), Reg(4, "xxxx")})});
    b.Exec({VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0), Const(250, "wwww"), Const(251)}),
            VectorAlu(AluVectorOpcode::kMax, Export(33), {Reg(3), Reg(3)})});
  }
  b.Cf(CfLoopEnd(0, 1)).Exec({NopAlu()}, {.opcode = ControlFlowOpcode::kExecEnd});
  return b.Build();
}

void Analyze(const std::vector<uint32_t>& words, StringBuffer& buffer) {
  Shader shader(xenos::ShaderType::kVertex, 0, words.data(), words.size(), std::endian::little);
  shader.AnalyzeUcode(buffer);
  benchmark::DoNotOptimize(shader.register_static_address_bound());
}

void Hash(const std::vector<uint32_t>& words) {
  benchmark::DoNotOptimize(XXH3_64bits(words.data(), words.size() * sizeof(uint32_t)));
}

void BM_AnalyzeUcode(benchmark::State& state) {
  std::vector<uint32_t> words = MakeVertexShader(uint32_t(state.range(0)));
  StringBuffer buffer;
  for (auto _ : state) Analyze(words, buffer);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(words.size() * sizeof(uint32_t)));
  state.counters["words"] = double(words.size());
}
BENCHMARK(BM_AnalyzeUcode)->Arg(4)->Arg(32)->Arg(256);

// SPIR-V translation of the same shaders into one fresh translation per iteration, with the
// command processor's features; against the analysis above, which every translation follows.
void BM_TranslateSpirv(benchmark::State& state) {
  std::vector<uint32_t> words = MakeVertexShader(uint32_t(state.range(0)));
  SpirvShaderTranslator::Features features(true);
  features.float32_signed_zero_inf_nan_preserve = false;
  features.float32_rounding_rte = false;
  features.sample_interlock = false;
  SpirvShaderTranslator translator(features, false, false, false, 1, 1);
  SpirvShader shader(xenos::ShaderType::kVertex, 0, words.data(), words.size(), std::endian::little);
  StringBuffer buffer;
  shader.AnalyzeUcode(buffer);
  uint64_t modification = 0;
  for (auto _ : state) {
    Shader::Translation& translation = *shader.GetOrCreateTranslation(modification);
    translator.TranslateAnalyzedShader(translation);
    benchmark::DoNotOptimize(translation.translated_binary().data());
    shader.DestroyTranslation(modification++);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
  state.counters["words"] = double(words.size());
}
BENCHMARK(BM_TranslateSpirv)->Arg(4)->Arg(32)->Arg(256);

// The peer: XXH3-64 over the same words, as the command processor hashes each loaded shader.
void BM_HashUcode(benchmark::State& state) {
  std::vector<uint32_t> words = MakeVertexShader(uint32_t(state.range(0)));
  for (auto _ : state) Hash(words);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(words.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_HashUcode)->Arg(4)->Arg(32)->Arg(256);

void Report() {
  const std::vector<uint32_t> words = MakeVertexShader(256);
  StringBuffer buffer;
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { Analyze(words, buffer); }, 4, [&] { Hash(words); }, 1000);
  const double analysis = timed.first, hash = timed.second;
  // regression bound: no goal was set
  orvix::bench::ReportBound("microcode analysis of a 256-block vertex shader, time over a hash of its words",
                            analysis / hash, orvix::bench::Goal::kAtMost, 550.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
