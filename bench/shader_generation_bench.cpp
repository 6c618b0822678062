// Shader source generation of a material's eight variant slots (MaterialShaderSetGenerate over a
// material root with twelve of its links connected) against a memcpy of the text it writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/ratio.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/materials/material_graph_records.h"
#include "game/render/shadergen/shader_source.h"
#include "game/render/shadergen/variant_builders.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "tests/support/definition_environment.h"

namespace {

using namespace tarn;
using orvix::be;

constexpr uint32_t kMaterialRoot = 39, kConstantClass = 3, kVectorClass = 91;
// Links 8, 9, 13 and 14 are skipped; these eleven and kVectorLink make the twelve connected.
constexpr uint32_t kConnectedLinks[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12};
constexpr uint32_t kVectorLink = 15;

// The guest records one generation call needs, allocated and filled once, so that the timed code
// only generates or copies.
struct Material {
  uint32_t graph = 0, set = 0, streams = 0, draw = 0, state = 0;
  std::vector<char> copy;

  Material() {
    // Built before the first guest allocation below and, being static, destroyed only after the
    // static Material that triggered it.
    static test::DefinitionEnvironment environment;
    graph = core::NewLockedZeroed(sizeof(render::MaterialGraph));
    const uint32_t root = types::CreateObjectByType(0, kMaterialRoot);
    core::GuestRef<render::MaterialGraph>(graph).root = root;
    for (const uint32_t k : kConnectedLinks) Connect(root, k, types::CreateObjectByType(0, kConstantClass), 1);
    Connect(root, kVectorLink, types::CreateObjectByType(0, kVectorClass), 4);
    set = core::NewLockedZeroed(sizeof(render::ShaderSourceSet));
    // Three big-endian words: a count of 2, then that many stream kinds, so 4 + 2 * 4 = 12 bytes.
    // Adding a kind means raising both the size and the count.
    streams = core::NewLockedZeroed(12);
    core::GuestRef<be<uint32_t>>(streams) = 2u;
    core::GuestRef<be<uint32_t>>(streams + 4) = render::kStreamKindNormal;
    core::GuestRef<be<uint32_t>>(streams + 8) = render::kStreamKindColour;
    draw = core::NewLockedZeroed(sizeof(render::DrawStateRecord));
    core::GuestRef<render::DrawStateRecord>(draw).flag_word = (1u << 14) | 0x18u;
    state = core::NewLockedZeroed(4);
    // Sized for the whole set up front, so Copy never allocates while it is timed.
    copy.resize(sizeof(render::ShaderSourceSet));
  }
  // k must be an input that root has, since the result of CheckedInput is dereferenced at once.
  static void Connect(uint32_t root, uint32_t k, uint32_t node, uint32_t swizzle) {
    types::DefinitionInput& link = *types::CheckedInput(root, k);
    link.source = node;
    link.selector = swizzle;
  }
  // The text bytes of the sixteen texts.
  size_t Generate() {
    // Written again before each call, so every run starts from the same word whatever the last one
    // left there.
    core::GuestRef<be<uint32_t>>(state) = 0x74u;
    // A zero return ends the process, so a failed generation never yields a time or a byte count.
    if (render::MaterialShaderSetGenerate(graph, set, streams, draw, state) == 0) std::abort();
    size_t bytes = 0;
    const render::ShaderSourceSet& s = core::GuestRef<render::ShaderSourceSet>(set);
    for (uint32_t slot = 0; slot < render::kVariantSlotCount; ++slot) {
      // The bound stops the count at the section's end if a text fills it; terminators are not
      // counted.
      bytes += strnlen(s.vertex[slot], render::kSectionSize) + strnlen(s.pixel[slot], render::kSectionSize);
    }
    return bytes;
  }
  // Copies one contiguous run from the start of the first vertex text, as long as all the texts
  // together. It does not gather the sixteen texts, so bytes after a short text's end are copied
  // too.
  void Copy(size_t bytes) {
    std::memcpy(copy.data(), core::GuestRef<render::ShaderSourceSet>(set).vertex[0], bytes);
    benchmark::DoNotOptimize(copy.data());
  }
};

// Built on first use and shared by both benchmarks and the report; each caller fetches it before
// its timing starts.
Material& TheMaterial() {
  static Material material;
  return material;
}

void BM_MaterialShaderSetGenerate(benchmark::State& state) {
  Material& m = TheMaterial();
  size_t bytes = 0;
  for (auto _ : state) bytes = m.Generate();
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_MaterialShaderSetGenerate)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheGeneratedText(benchmark::State& state) {
  Material& m = TheMaterial();
  // Fills the set and gives the length, so this benchmark also works when a filter runs it alone.
  const size_t bytes = m.Generate();
  for (auto _ : state) m.Copy(bytes);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyOfTheGeneratedText)->Unit(benchmark::kMicrosecond);

void ReportRatios() {
  Material& m = TheMaterial();
  const size_t bytes = m.Generate();
  // A copy is far shorter than a generation, hence 200 calls against 10; both results are per
  // call, so the unequal counts do not skew the ratio.
  const auto generate_times = orvix::bench::AlternatedSecondsPerCall([&] { m.Generate(); }, 10,
                                                             [&] { m.Copy(bytes); }, 200, 11);
  const double generate = generate_times.first, copy = generate_times.second;
  // MB here is 10^6 bytes: 100,000 bytes in 2 ms would print as 50.0 MB/s.
  std::printf("generation: eight variant slots, %zu bytes of text in %.2f ms (%.1f MB/s); memcpy of the same bytes "
              "%.2f us (%.0f MB/s), ratio %.0f\n",
              bytes, generate * 1e3, bytes / generate / 1e6, copy * 1e6, bytes / copy / 1e6, generate / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("material shader set of eight variant slots generated, time over a memcpy of its text",
                            generate / copy, orvix::bench::Goal::kAtMost, 15000);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
