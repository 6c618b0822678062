// A frame of guest draws on the graphics stand-in (through its Vulkan path: the attachments
// mirrored in and written back, each draw's descriptors made) against the same draws issued
// straight to Vulkan on the same kind of device from the same SPIR-V, into a target that stays on
// the device: what the stand-in's mirroring costs a frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/spirv_library.h"
#include "orvix/metal/system.h"
#include "orvix/metal/vulkan_device.h"
#include "support/direct_vulkan.h"
#include "support/ratio.h"

namespace {

using orvix::metal::Ref;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kDraws = 64;

// A small triangle at a place of the draw's own (its first vertex), coloured by it.
constexpr const char* kVertexHlsl = R"(
struct Out { float4 position : SV_Position; float4 colour : COLOR0; };
Out main(uint id : SV_VertexID) {
  uint draw = id / 3, corner = id % 3;
  float2 at = float2(float(draw % 8) * 0.25 - 1.0, float(draw / 8) * 0.25 - 1.0);
  Out o;
  o.position = float4(at + float2(corner == 1 ? 0.2 : 0.0, corner == 2 ? 0.2 : 0.0), 0.0, 1.0);
  o.colour = float4(float(draw % 8) / 8.0, float(draw / 8) / 8.0, 0.5, 1.0);
  return o;
}
)";
constexpr const char* kPixelHlsl = "float4 main(float4 colour : COLOR0) : SV_Target { return colour; }\n";

std::vector<uint32_t> Spirv(const char* text, uint32_t type) {
  orvix::console::ShaderCompileError error;
  std::vector<uint32_t> words = orvix::console::HlslToSpirv(text, "main", type, {}, error);
  if (words.empty()) std::fprintf(stderr, "glslang: %s\n", error.text.c_str());
  return words;
}

struct StandIn {
  StandIn(const std::vector<uint32_t>& vs, const std::vector<uint32_t>& fs) {
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
    auto function = [&](const char* text, const char* name, const std::vector<uint32_t>& words, MTL::FunctionType type) {
      NS::Error* error = nullptr;
      auto library = Ref<MTL::Library>::Adopt(orvix::metal::NewLibraryWithSpirv(
          device.get(), NS::String::string(text, NS::UTF8StringEncoding), nullptr,
          orvix::metal::SpirvSource{words, "main", type, {}}, &error));
      return Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(name, NS::UTF8StringEncoding)));
    };
    Ref<MTL::Function> vertex = function("vertex float4 vs(uint v [[vertex_id]]) { return 0; }\n", "vs", vs,
                                         MTL::FunctionTypeVertex);
    Ref<MTL::Function> fragment =
        function("fragment float4 fs(float4 c [[stage_in]]) { return c; }\n", "fs", fs, MTL::FunctionTypeFragment);
    MTL::RenderPipelineDescriptor* d = MTL::RenderPipelineDescriptor::alloc()->init();
    d->setVertexFunction(vertex.get());
    d->setFragmentFunction(fragment.get());
    d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    NS::Error* error = nullptr;
    pipeline = Ref<MTL::RenderPipelineState>::Adopt(device->newRenderPipelineState(d, &error));
    d->release();
    MTL::TextureDescriptor* t = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, kWidth, kHeight, false);
    t->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    target = Ref<MTL::Texture>::Adopt(device->newTexture(t));
  }

  void Frame() {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    // Cleared to transparent black, as the direct frame clears its target.
    pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor::Make(0, 0, 0, 0));
    MTL::CommandBuffer* cb = queue->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    for (uint32_t i = 0; i < kDraws; ++i) encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(i * 3), NS::UInteger(3));
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    pool->release();
  }

  Ref<MTL::Device> device;
  Ref<MTL::CommandQueue> queue;
  Ref<MTL::RenderPipelineState> pipeline;
  Ref<MTL::Texture> target;
};

orvix::bench::DirectFrameDescription Description(const std::vector<uint32_t>& vs, const std::vector<uint32_t>& fs,
                                                 bool read_back = false) {
  orvix::bench::DirectFrameDescription d;
  d.width = kWidth;
  d.height = kHeight;
  d.vertex_spirv = vs;
  d.fragment_spirv = fs;
  d.read_back = read_back;
  return d;
}

struct Setup {
  Setup()
      : vs(Spirv(kVertexHlsl, orvix::console::kGpuShaderTypeVertex)),
        fs(Spirv(kPixelHlsl, orvix::console::kGpuShaderTypePixel)),
        stand_in(vs, fs),
        direct(Description(vs, fs)) {
    for (uint32_t i = 0; i < kDraws; ++i) draws.push_back({.first_vertex = i * 3, .vertex_count = 3});
  }
  std::vector<uint32_t> vs, fs;
  StandIn stand_in;
  // The same frame in plain Vulkan: one image, one pipeline, one command buffer recorded each frame.
  orvix::bench::DirectVulkanFrame direct;
  std::vector<orvix::bench::DirectDraw> draws;
};

Setup& setup() { return orvix::bench::SharedSetup<Setup>(); }

// Texels of the stand-in's frame that differ from the same draws straight to Vulkan, read back by a
// frame of its own so that the timed one keeps its target on the device.
uint64_t DifferingTexels() {
  Setup& s = setup();
  orvix::bench::DirectVulkanFrame checked(Description(s.vs, s.fs, true));
  if (!checked.Frame(s.draws)) return uint64_t(kWidth) * kHeight;
  s.stand_in.Frame();
  std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
  s.stand_in.target->getBytes(texels.data(), kWidth * 4, MTL::Region::Make2D(0, 0, kWidth, kHeight), 0);
  uint64_t differing = 0;
  for (size_t i = 0; i < texels.size(); ++i) differing += texels[i] != checked.read_back()[i];
  return differing;
}

void BM_StandInFrame(benchmark::State& state) {
  for (auto _ : state) setup().stand_in.Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
void BM_DirectVulkanFrame(benchmark::State& state) {
  for (auto _ : state) setup().direct.Frame(setup().draws);
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_StandInFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectVulkanFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReportRatio() {
  const orvix::metal::GuestDrawCounts counts = orvix::metal::GuestDrawCountsOf(setup().stand_in.device.get());
  if (!counts.vulkan || !setup().direct.ok()) {
    std::printf("\nguest draws: no Vulkan device, nothing to compare\n");
    return;
  }
  if (counts.refused != 0) {
    std::printf("\nguest draws: the stand-in refused %lu draws, the comparison would be void\n",
                static_cast<unsigned long>(counts.refused));
    return;
  }
  orvix::bench::RequireSameResult("guest_draw_bench", "texels of the frame", DifferingTexels());
  const orvix::bench::AlternatedTiming t =
      orvix::bench::TimeAlternated([] { setup().stand_in.Frame(); }, [] { setup().direct.Frame(setup().draws); }, 21);
  std::printf("\na frame of %u guest draws into %ux%u: stand-in %.3f ms, straight to Vulkan %.3f ms, ratio %.2f\n",
              kDraws, kWidth, kHeight, t.first_median * 1e3, t.second_median * 1e3, t.first_median / t.second_median);
  // Mirroring a 1280x720 target in and out is the stand-in's price: held to ten frames' worth.
  orvix::bench::ReportGoal("guest draws, stand-in frame / straight Vulkan frame", t.first_median / t.second_median,
                           orvix::bench::Goal::kAtMost, 10.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatio); }
