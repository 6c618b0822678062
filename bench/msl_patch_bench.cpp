// The MSL patches, the entry-name scan of the source and the stand-in's library compile on generated
// pixel shaders of tens of thousands of lines. Time per line must not grow with the length: the
// report times two sizes four times apart in processor time and prints the ratio of their time per
// line, which is about 1 when the work is linear (a matcher that rescans the rest of the text from
// every line would show 4).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/msl_entry_points.h"
#include "orvix/graphics/metal/msl_patches.h"
#include "orvix/metal/ref.h"
#include "support/ratio.h"

namespace {

using namespace orvix::graphics::metal;

constexpr int kSmallLines = 16000;
constexpr int kLargeLines = 64000;

const char* const kWrappers = R"(#include <metal_stdlib>
using namespace metal;

template<typename T>
[[clang::optnone]] T spvFMul(T l, T r)
{
    return fma(l, r, T(0));
}

template<typename T>
[[clang::optnone]] T spvFAdd(T l, T r)
{
    return fma(T(1), l, r);
}

struct main0_out
{
    float4 m_2 [[color(0)]];
};

)";

// A translated interlock pixel shader: statement after statement of NoContraction arithmetic, with
// the probe's derivative, stencil and depth-bias expressions throughout.
std::string TranslatedShader(int lines) {
  std::string text = kWrappers;
  text += "fragment main0_out main0(float4 gl_FragCoord [[position]], bool gl_FrontFacing [[front_facing]])\n{\n";
  text += "    main0_out out = {};\n    float4 _0 = gl_FragCoord;\n";
  for (int i = 1; i < lines; ++i) {
    const std::string n = std::to_string(i), previous = std::to_string(i - 1);
    switch (i % 8) {
      case 0:
        text += "    float _" + n + "s = dfdx(gl_FragCoord.z) + dfdy(gl_FragCoord.z);\n";
        break;
      case 3:
        text += "    float _" + n +
                "b = gl_FrontFacing ? vn_uniform_system_constants.edram_poly_offset_front_offset : "
                "vn_uniform_system_constants.edram_poly_offset_back_offset;\n";
        break;
      default:
        break;
    }
    text += "    float4 _" + n + " = spvFAdd(spvFMul(_" + previous + ", _" + previous + "), gl_FragCoord);\n";
  }
  text += "    out.m_2 = _" + std::to_string(lines - 1) + ";\n    return out;\n}\n";
  return text;
}

// Lines that make a backtracking matcher walk on to the end of the text: parameter lists that never
// close, qualifiers whose name is never called, long runs of blank lines.
std::string AdversarialSource(int lines) {
  std::string text = kWrappers;
  for (int i = 0; i < lines; ++i) {
    switch (i % 4) {
      case 0:
        text += "float4 f" + std::to_string(i) + "(uint x,\n";
        break;
      case 1:
        text += "fragment float4 g" + std::to_string(i) + "\n";
        break;
      default:
        text += "\n";
        break;
    }
  }
  // The depth bias the replay copy's patch requires.
  text +=
      "float b = gl_FrontFacing ? vn_uniform_system_constants.edram_poly_offset_front_offset : "
      "vn_uniform_system_constants.edram_poly_offset_back_offset;\n";
  return text + "fragment float4 last(uint x) {}\n";
}

// The patches change the text they are given: each call patches a copy of its own.
void PatchAndScanInPlace(std::string& text) {
  benchmark::DoNotOptimize(ApplyInterlockProbePatches(kInterlockReplayProbeShaderHash, text));
  benchmark::DoNotOptimize(StripNoContractionOptnoneWrappers(text));
  std::vector<std::string> candidates;
  AddEntryPointCandidatesFromMslSource(text, orvix::graphics::xenos::ShaderType::kPixel, &candidates);
  benchmark::DoNotOptimize(candidates);
}

void PatchAndScan(const std::string& source) {
  std::string text = source;
  PatchAndScanInPlace(text);
}

void CompileInStandIn(MTL::Device* device, const std::string& source) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  NS::Error* error = nullptr;
  MTL::Library* library =
      device->newLibrary(NS::String::string(source.c_str(), NS::UTF8StringEncoding), nullptr, &error);
  if (library) {
    if (MTL::Function* function = library->newFunction(NS::String::string("main0", NS::UTF8StringEncoding))) {
      function->release();
    }
    library->release();
  }
  pool->release();
}

MTL::Device* Device() {
  static MTL::Device* device = MTL::CreateSystemDefaultDevice();
  return device;
}

void BM_PatchTranslatedShader(benchmark::State& state) {
  const std::string source = TranslatedShader(int(state.range(0)));
  for (auto _ : state) PatchAndScan(source);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_PatchTranslatedShader)->Arg(kSmallLines)->Arg(kLargeLines)->Unit(benchmark::kMillisecond);

void BM_PatchAdversarialSource(benchmark::State& state) {
  const std::string source = AdversarialSource(int(state.range(0)));
  for (auto _ : state) PatchAndScan(source);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_PatchAdversarialSource)->Arg(kSmallLines)->Arg(kLargeLines)->Unit(benchmark::kMillisecond);

void BM_StandInLibraryOfTranslatedShader(benchmark::State& state) {
  const std::string source = TranslatedShader(int(state.range(0)));
  for (auto _ : state) CompileInStandIn(Device(), source);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_StandInLibraryOfTranslatedShader)->Arg(kSmallLines)->Arg(kLargeLines)->Unit(benchmark::kMillisecond);

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The thread's processor time per call of f on a copy of the source, median of `rounds` rounds: on a
// shared machine wall time also counts the turns of other programs, which would hide or fake a
// trend. The copies are made before the clock starts: they are the bench's work, and a copy four
// times longer costs more than four times as much once it leaves the caches.
template <typename F>
double CpuSecondsPerCallOnCopies(const std::string& source, F&& f, int calls, int rounds) {
  std::vector<double> seconds;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> copies(size_t(calls), source);
    const double start = ThreadCpuSeconds();
    for (std::string& copy : copies) f(copy);
    seconds.push_back((ThreadCpuSeconds() - start) / calls);
  }
  return orvix::bench::MedianOf(seconds);
}

void ReportRatio() {
  struct Work {
    const char* name;
    std::string (*source)(int lines);
    void (*run)(std::string& text);
  } works[] = {
      {"patches and entry scan, translated shader", TranslatedShader, PatchAndScanInPlace},
      {"patches and entry scan, adversarial source", AdversarialSource, PatchAndScanInPlace},
      {"stand-in library and function, translated shader", TranslatedShader,
       [](std::string& source) { CompileInStandIn(Device(), source); }},
  };
  for (const Work& work : works) {
    const std::string small = work.source(kSmallLines), large = work.source(kLargeLines);
    const double small_seconds = CpuSecondsPerCallOnCopies(small, work.run, 4, 9);
    const double large_seconds = CpuSecondsPerCallOnCopies(large, work.run, 1, 9);
    std::printf("%s: %d lines %.2f ms, %d lines %.2f ms of processor time, time per line ratio %.2f (1 is linear)\n",
                work.name, kSmallLines, small_seconds * 1e3, kLargeLines, large_seconds * 1e3,
                (large_seconds / kLargeLines) / (small_seconds / kSmallLines));
    const std::string path = std::string(work.name) + ": time per line, 64,000 lines / 16,000 lines";
    orvix::bench::ReportGoal(path.c_str(), (large_seconds / kLargeLines) / (small_seconds / kSmallLines),
                             orvix::bench::Goal::kAtMost, 1.10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Every size reuses the heap's memory: otherwise the larger texts' buffers pass the allocator's
  // mapping threshold and each call pays for fresh pages, which the smaller ones do not.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return orvix::bench::RunThenReport(argc, argv, &ReportRatio);
}
