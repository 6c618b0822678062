// Making a library from source text, per byte of source: statements whose "<" is never closed
// should cost no more per byte than balanced ones, at every size (the entry-point search is one
// pass, not one per qualifier).
#include <benchmark/benchmark.h>

#include <string>

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"
#include "support/ratio.h"

namespace {

std::string Source(int statements, bool balanced) {
  std::string text;
  for (int i = 0; i < statements; ++i) {
    text += balanced ? "kernel vec<int, 2> a" : "kernel int a";
    text += std::to_string(i);
    text += balanced ? ";\n" : " < b;\n";
  }
  return text + "kernel void last(uint p [[thread_position_in_grid]]) {}\n";
}

void MakeLibrary(MTL::Device* device, NS::String* source) {
  NS::Error* error = nullptr;
  MTL::Library* library = device->newLibrary(source, nullptr, &error);
  benchmark::DoNotOptimize(library);
  if (library) library->release();
}

void NewLibrary(benchmark::State& state, bool balanced) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  auto device = orvix::metal::Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  NS::String* source = NS::String::string(Source(int(state.range(0)), balanced).c_str(), NS::UTF8StringEncoding);
  for (auto _ : state) MakeLibrary(device.get(), source);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source->length()));
  pool->release();
}

void BM_NewLibraryBalanced(benchmark::State& state) { NewLibrary(state, true); }
void BM_NewLibraryUnbalancedAngles(benchmark::State& state) { NewLibrary(state, false); }

BENCHMARK(BM_NewLibraryBalanced)->RangeMultiplier(8)->Range(512, 32768);
BENCHMARK(BM_NewLibraryUnbalancedAngles)->RangeMultiplier(8)->Range(512, 32768);

// At the largest size, where a search per qualifier would show most.
void Report() {
  constexpr int kStatements = 32768;
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  auto device = orvix::metal::Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  NS::String* balanced = NS::String::string(Source(kStatements, true).c_str(), NS::UTF8StringEncoding);
  NS::String* unbalanced = NS::String::string(Source(kStatements, false).c_str(), NS::UTF8StringEncoding);
  const auto medians = orvix::bench::AlternatedSecondsPerCall([&] { MakeLibrary(device.get(), balanced); }, 1,
                                                              [&] { MakeLibrary(device.get(), unbalanced); }, 1);
  const double balanced_seconds = medians.first, unbalanced_seconds = medians.second;
  const double per_byte = (unbalanced_seconds / double(unbalanced->length())) /
                          (balanced_seconds / double(balanced->length()));
  // Unclosed statements cost no more per byte than balanced ones: two near-equal costs, so the goal
  // leaves a tenth for the noise between two medians.
  orvix::bench::ReportGoal("new library from 32,768 statements, time per byte: unclosed \"<\" / balanced", per_byte,
                           orvix::bench::Goal::kAtMost, 1.1);
  pool->release();
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
