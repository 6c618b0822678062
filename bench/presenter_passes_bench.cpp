// One 1280x720 present on the graphics stand-in, the gamma pass and the bilinear paint as the
// presenter encodes them: what each frame costs the GPU queue before the game's next frame can go
// on. Held to the same two passes written plainly on this thread (each texel's ramp look-ups into
// a 10-bit image, then each pixel's four bilinear taps of it blended into 8-bit BGRA), checked to
// make the drawable's bytes; a memcpy of the frame is printed beside.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"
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
    ramp_words = entries;
    plain_gamma.resize(size_t(kWidth) * kHeight);
    plain_frame.resize(size_t(kWidth) * kHeight);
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
  static float Unorm10(uint32_t word, uint32_t shift) { return float((word >> shift) & 1023) / 1023.0f; }
  static uint32_t ToUnorm(float v, float max) {
    const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return uint32_t(clamped * max + 0.5f);
  }

  // The gamma pass written plainly: each channel's ramp entry (red in an entry's high bits), the
  // result stored as 10-bit RGB with alpha 1.
  void PlainGamma() {
    for (size_t i = 0; i < plain_gamma.size(); ++i) {
      const uint8_t* texel = &frame[4 * i];
      float result[3];
      for (int c = 0; c < 3; ++c) {
        const float value = float(texel[c]) / 255.0f;
        const uint32_t index = uint32_t(value * 255.0f + 0.5f);
        result[c] = Unorm10(ramp_words[index], 20 - 10 * uint32_t(c));
      }
      plain_gamma[i] = ToUnorm(result[0], 1023) | ToUnorm(result[1], 1023) << 10 | ToUnorm(result[2], 1023) << 20 |
                       3u << 30;
    }
  }

  // The paint written plainly: each pixel's centre sampled between its four nearest texels of the
  // 10-bit image (clamped at the edges), blended across and down, stored as BGRA8 with alpha 1.
  void PlainPaint() {
    const float inverse_width = 1.0f / float(kWidth), inverse_height = 1.0f / float(kHeight);
    auto tap = [](float coordinate, uint32_t size, uint32_t& first, uint32_t& second, float& fraction) {
      const float texel = coordinate * float(size) - 0.5f;
      const float lower = std::floor(texel);
      fraction = texel - lower;
      const int32_t index = int32_t(lower);
      first = uint32_t(std::clamp(index, 0, int32_t(size) - 1));
      second = uint32_t(std::clamp(index + 1, 0, int32_t(size) - 1));
    };
    for (uint32_t y = 0; y < kHeight; ++y) {
      uint32_t y0, y1;
      float fy;
      tap((float(y) + 0.5f) * inverse_height, kHeight, y0, y1, fy);
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint32_t x0, x1;
        float fx;
        tap((float(x) + 0.5f) * inverse_width, kWidth, x0, x1, fx);
        const uint32_t a = plain_gamma[y0 * kWidth + x0], b = plain_gamma[y0 * kWidth + x1];
        const uint32_t c = plain_gamma[y1 * kWidth + x0], d = plain_gamma[y1 * kWidth + x1];
        uint32_t out = 255u << 24;
        for (uint32_t channel = 0; channel < 3; ++channel) {
          const uint32_t shift = 10 * channel;
          const float top = Unorm10(a, shift) + (Unorm10(b, shift) - Unorm10(a, shift)) * fx;
          const float bottom = Unorm10(c, shift) + (Unorm10(d, shift) - Unorm10(c, shift)) * fx;
          out |= ToUnorm(top + (bottom - top) * fy, 255) << (16 - 8 * channel);
        }
        plain_frame[y * kWidth + x] = out;
      }
    }
  }

  void PlainPresent() {
    PlainGamma();
    PlainPaint();
    benchmark::DoNotOptimize(plain_frame.data());
  }

  // The drawable's pixels that the plain passes do not make (all of them when it cannot be read).
  uint64_t PixelsDifferingFromPlain() {
    Present();
    PlainPresent();
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(drawable.get());
    if (!image.data || image.width != kWidth || image.height != kHeight || image.bytes_per_sample != 4) {
      return uint64_t(kWidth) * kHeight;
    }
    uint64_t differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      const uint32_t* plain = &plain_frame[y * kWidth];
      for (uint32_t x = 0; x < kWidth; ++x) differing += std::memcmp(image.Texel(x, y), plain + x, 4) != 0;
    }
    return differing;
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
  std::vector<uint32_t> ramp_words, plain_gamma, plain_frame;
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
void BM_PlainPresent(benchmark::State& state) {
  for (auto _ : state) setup().PlainPresent();
}
void BM_FrameMemcpy(benchmark::State& state) {
  for (auto _ : state) setup().Copy();
}
BENCHMARK(BM_Present)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPresent)->Unit(benchmark::kMillisecond)->UseRealTime();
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
  orvix::bench::RequireSameResult("presenter passes bench", "drawable pixels of the plain passes",
                                  setup().PixelsDifferingFromPlain());
  const orvix::bench::AlternatedTiming t =
      orvix::bench::TimeAlternated([] { setup().Present(); }, [] { setup().PlainPresent(); }, 41);
  // A present takes about a millisecond and a frame's memcpy a tenth of one: each side its own count
  // of calls for rounds of milliseconds, its first call of a round untimed, so that the copy does not
  // find the frame as the present left it in one round and cold in the next.
  const orvix::bench::PerCallMedians copy = orvix::bench::AlternatedLongRounds(
      [] { setup().Present(); }, [] { setup().Copy(); }, 41, orvix::bench::Caches::kWarmed);
  std::printf("\n");
  orvix::bench::PrintAgainstFloor("present 1280x720 (gamma + paint)", t.first_median, uint64_t(kWidth) * kHeight,
                                  "pixel", "the same passes written plainly", t.second_median);
  orvix::bench::PrintAgainstFloor("present 1280x720 (gamma + paint)", copy.first, uint64_t(kWidth) * kHeight,
                                  "pixel", "frame memcpy", copy.second);
  // The passes' rows go to the device's row threads and the gamma through tables made once: held
  // to a fifth of the plain passes on one thread.
  orvix::bench::ReportGoal("presenter passes, present / the same passes written plainly",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, 0.2);
  // The physical anchor of a pass over a whole frame: the memcpy of the drawable's bytes.
  constexpr double kMemcpyGoal = 4.0;
  orvix::bench::ReportGoal("presenter passes, present / memcpy of the frame", copy.first / copy.second,
                           orvix::bench::Goal::kAtMost, kMemcpyGoal);
  orvix::bench::PrintSpreads("present and memcpy", copy);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatios); }
