// One 1280x720 present on the graphics stand-in, the gamma pass and the bilinear paint as the
// presenter encodes them, against a memcpy of the frame's bytes: what each frame costs the GPU
// queue before the game's next frame can go on.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "orvix/ui/metal/presenter_shaders.h"
#include "support/ratio.h"

namespace {

using orvix::metal::Ref;
using namespace orvix::ui::metal;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kBytesPerTexel = 4;

Ref<MTL::Function> FunctionOf(MTL::Device* device, const EmbeddedShader& shader) {
  NS::Error* error = nullptr;
  auto library = Ref<MTL::Library>::Adopt(
      device->newLibrary(NS::String::string(shader.text, NS::UTF8StringEncoding), nullptr, &error));
  return Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(kShaderEntryName, NS::UTF8StringEncoding)));
}

struct Setup {
  Setup() {
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
    NS::Error* error = nullptr;
    Ref<MTL::Function> gamma_function = FunctionOf(device.get(), ApplyGammaTableShader());
    gamma = Ref<MTL::ComputePipelineState>::Adopt(device->newComputePipelineState(gamma_function.get(), &error));
    Ref<MTL::Function> vertex = FunctionOf(device.get(), GuestOutputVertexShader());
    Ref<MTL::Function> fragment = FunctionOf(device.get(), GuestOutputBilinearShader());
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vertex.get());
    descriptor->setFragmentFunction(fragment.get());
    descriptor->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
    paint = Ref<MTL::RenderPipelineState>::Adopt(device->newRenderPipelineState(descriptor, &error));
    descriptor->release();
    MTL::SamplerDescriptor* sampler_descriptor = MTL::SamplerDescriptor::alloc()->init();
    sampler_descriptor->setMinFilter(MTL::SamplerMinMagFilterLinear);
    sampler_descriptor->setMagFilter(MTL::SamplerMinMagFilterLinear);
    sampler = Ref<MTL::SamplerState>::Adopt(device->newSamplerState(sampler_descriptor));
    sampler_descriptor->release();

    std::mt19937 random(720);
    guest_output = NewTexture(MTL::PixelFormatRGBA8Unorm, kWidth, kHeight, MTL::StorageModeShared);
    frame.resize(size_t(kWidth) * kHeight * kBytesPerTexel);
    for (uint8_t& b : frame) b = uint8_t(random());
    guest_output->replaceRegion(MTL::Region::Make2D(0, 0, kWidth, kHeight), 0, frame.data(), kWidth * kBytesPerTexel);
    copy.resize(frame.size());
    ramp = NewTexture(MTL::PixelFormatRGB10A2Unorm, 256, 1, MTL::StorageModeShared);
    std::vector<uint32_t> entries(256);
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t v = (i * 1023 + 127) / 255;
      entries[i] = v << 20 | v << 10 | v;
    }
    ramp->replaceRegion(MTL::Region::Make2D(0, 0, 256, 1), 0, entries.data(), 256 * 4);
    gamma_output = NewTexture(MTL::PixelFormatRGB10A2Unorm, kWidth, kHeight);
    drawable = NewTexture(MTL::PixelFormatBGRA8Unorm, kWidth, kHeight);
  }

  Ref<MTL::Texture> NewTexture(MTL::PixelFormat format, uint32_t width, uint32_t height,
                               MTL::StorageMode storage = MTL::StorageModePrivate) {
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
    d->setStorageMode(storage);
    d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite | MTL::TextureUsageRenderTarget);
    return Ref<MTL::Texture>::Adopt(device->newTexture(d));
  }

  void EncodeGamma(MTL::CommandBuffer* command_buffer) {
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    const ApplyGammaConstants size{kWidth, kHeight};
    encoder->setComputePipelineState(gamma.get());
    encoder->setBytes(&size, sizeof(size), 0);
    encoder->setTexture(ramp.get(), 0);
    encoder->setTexture(guest_output.get(), 1);
    encoder->setTexture(gamma_output.get(), 2);
    encoder->dispatchThreads(MTL::Size{kWidth, kHeight, 1}, MTL::Size{16, 8, 1});
    encoder->endEncoding();
  }

  void EncodePaint(MTL::CommandBuffer* command_buffer) {
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(drawable.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionDontCare);
    MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
    const GuestOutputPaintConstants constants = MakeGuestOutputPaintConstants(kWidth, kHeight, 0, 0, kWidth, kHeight);
    encoder->setRenderPipelineState(paint.get());
    encoder->setVertexBytes(&constants.vertex, sizeof(constants.vertex), 0);
    encoder->setFragmentBytes(&constants.fragment, sizeof(constants.fragment), 0);
    encoder->setFragmentTexture(gamma_output.get(), 0);
    encoder->setFragmentSamplerState(sampler.get(), 0);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, NS::UInteger(0), NS::UInteger(4));
    encoder->endEncoding();
  }

  template <class Encode>
  void Run(Encode encode) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    MTL::CommandBuffer* command_buffer = queue->commandBuffer();
    encode(command_buffer);
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    pool->release();
  }
  void Present() {
    Run([this](MTL::CommandBuffer* b) {
      EncodeGamma(b);
      EncodePaint(b);
    });
  }
  void Copy() {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
  }

  Ref<MTL::Device> device;
  Ref<MTL::CommandQueue> queue;
  Ref<MTL::ComputePipelineState> gamma;
  Ref<MTL::RenderPipelineState> paint;
  Ref<MTL::SamplerState> sampler;
  Ref<MTL::Texture> guest_output, ramp, gamma_output, drawable;
  std::vector<uint8_t> frame, copy;
};

Setup& setup() { return orvix::bench::SharedSetup<Setup>(); }

void BM_Present(benchmark::State& state) {
  for (auto _ : state) setup().Present();
}
void BM_Gamma(benchmark::State& state) {
  for (auto _ : state) setup().Run([](MTL::CommandBuffer* b) { setup().EncodeGamma(b); });
}
void BM_Paint(benchmark::State& state) {
  for (auto _ : state) setup().Run([](MTL::CommandBuffer* b) { setup().EncodePaint(b); });
}
void BM_FrameMemcpy(benchmark::State& state) {
  for (auto _ : state) setup().Copy();
}
BENCHMARK(BM_Present)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void ReportRatios() {
  // CPU time over all the device's threads: on a loaded machine the wall time says more about the
  // other loads than about the passes.
  constexpr int kPresents = 40;
  const double cpu_before = ProcessCpuSeconds();
  for (int i = 0; i < kPresents; ++i) setup().Present();
  std::printf("\npresent 1280x720: %.3f ms of CPU time over all threads\n",
              (ProcessCpuSeconds() - cpu_before) / kPresents * 1e3);
  const orvix::bench::AlternatedTiming t =
      orvix::bench::TimeAlternated([] { setup().Present(); }, [] { setup().Copy(); }, 41);
  std::printf("\n");
  orvix::bench::PrintAgainstFloor("present 1280x720 (gamma + paint)", t.first_median, uint64_t(kWidth) * kHeight,
                                  "pixel", "frame memcpy", t.second_median);
  // The present converts the frame's bytes: held to four copies of them, as every kernel is.
  orvix::bench::ReportGoal("presenter passes, present / frame memcpy", t.first_median / t.second_median,
                           orvix::bench::Goal::kAtMost, 4.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatios); }
