// The resolve and transfer diagnostics of the Metal render-target cache.
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "orvix/graphics/metal/edram_kernels/edram_host_common.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/probe_callbacks.h"
#include "orvix/graphics/metal/resolve_diagnostics.h"
#include "orvix/graphics/metal/scanout_probe.h"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/texels.h"
#include "orvix/ui/metal/autorelease_scope.h"

namespace orvix::graphics::metal {

namespace scanout_probe {

namespace {
// Counts the probes set up, for the handler's rate of logging; the first serial is 1.
uint64_t after_resolve_serial = 0;
}  // namespace

// Encodes a copy of the layout's sample words into the caller's command buffer, behind the resolve
// that was just encoded there. Nothing is committed or read here: the values reach the completion
// handler once the GPU has run the buffer. The caller must have ended its own encoder, since a
// command buffer takes one open encoder at a time.
void AfterResolve(MTL::CommandBuffer* command_buffer, MTL::Buffer* shared_memory, uint32_t start, uint32_t length) {
  if (!std::getenv(kEnableVariable) || !command_buffer || !shared_memory || !layout.valid || !Armed()) return;
  // Only a resolve whose range covers the layout's base is probed. The end is summed in 64 bits:
  // start 0xFFFFF000 with length 0x1000 ends at 0x100000000, which would wrap to 0 in 32 bits and
  // reject every base.
  if (layout.base < start || uint64_t(layout.base) >= uint64_t(start) + length) return;
  // Sample addresses serve directly as offsets into the shared-memory buffer, so each 4-byte read
  // has to fit. All are checked before anything is allocated or encoded, and one that does not fit
  // drops the whole probe.
  for (uint32_t address : layout.samples) {
    if (uint64_t(address) + 4 > shared_memory->length()) return;
  }
  // Options of 0 select shared storage, which lets the CPU read the copied words without a further
  // synchronising blit.
  MTL::Buffer* readback =
      command_buffer->device()->newBuffer(probe_callbacks::kScanoutReadbackBytes, MTL::ResourceOptions(0));
  if (!readback) return;
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  if (!blit) {
    readback->release();
    return;
  }
  for (uint32_t i = 0; i < kSampleCount; ++i) {
    blit->copyFromBuffer(shared_memory, layout.samples[i], readback, i * probe_callbacks::kScanoutSampleStride, 4);
  }
  blit->endEncoding();
  // The readback is not released on this path, because the handler needs it after this function
  // has returned.
  command_buffer->addCompletedHandler(
      probe_callbacks::AfterResolveHandler(readback, layout.base, ++after_resolve_serial));
}

}  // namespace scanout_probe

namespace {

using Key = RenderTargetCache::RenderTargetKey;

// Compares a 4x source with a 2x destination of twice its width. Pixel p reads source pixel (p.x /
// 2, p.y); the low bit of p.x picks the sample column and k the sample row. For p = (5, 7), q is
// (2, 7) and c is 1: destination sample 0 is held against source sample 1 (canonical) and 3
// (inverted), and destination sample 1 against 3 and 1. Each result counts canonical against
// inverted, canonical against actual, inverted against actual, and the samples compared, which is
// 2. The literal 1040 and 600 have to agree with the constants that RunCompareSamples uses.
constexpr char kCompareLibrary[] = R"MSL(
#include <metal_stdlib>
using namespace metal;

#if DEPTH
typedef depth2d_ms<float, access::read> vn_compare_texture;
static float4 vn_compare_read(vn_compare_texture t, uint2 p, uint s) { return float4(t.read(p, s), 0.0f, 0.0f, 0.0f); }
#else
typedef texture2d_ms<float, access::read> vn_compare_texture;
static float4 vn_compare_read(vn_compare_texture t, uint2 p, uint s) { return t.read(p, s); }
#endif

kernel void compare_samples(vn_compare_texture source [[texture(0)]],
                            vn_compare_texture dest [[texture(1)]],
                            device uint4* results [[buffer(0)]],
                            uint2 p [[thread_position_in_grid]]) {
  if (p.x >= 1040u || p.y >= 600u) return;
  uint2 q = uint2(p.x >> 1u, p.y);
  uint c = p.x & 1u;
  uint4 counts = uint4(0u);
  for (uint k = 0u; k < 2u; ++k) {
    float4 canonical = vn_compare_read(source, q, c | (k << 1u));
    float4 inverted = vn_compare_read(source, q, c | ((k ^ 1u) << 1u));
    float4 actual = vn_compare_read(dest, p, k);
    counts += uint4(any(canonical != inverted) ? 1u : 0u, any(canonical != actual) ? 1u : 0u,
                    any(inverted != actual) ? 1u : 0u, 1u);
  }
  results[p.y * 1040u + p.x] = counts;
}
)MSL";

// This line both heads the shader source and accompanies the host registrations. The two variants
// share one function name, so it is what tells them apart, and both uses must produce the same
// text.
std::string DepthLine(bool depth) { return std::string("#define DEPTH ") + (depth ? "1" : "0") + "\n"; }

// What the program does, as the stand-in runs it: depth compares the depth value only.
void RunCompareSamples(bool depth, const orvix::metal::ComputeInvocation& run) {
  const orvix::metal::TexelImage source = orvix::metal::TextureImageToRead(run.bindings.Texture(0));
  const orvix::metal::TexelImage dest = orvix::metal::TextureImageToRead(run.bindings.Texture(1));
  const std::span<std::byte> results = run.bindings.MutableBytes(0);
  auto read = [depth](const orvix::metal::TexelImage& image, uint32_t x, uint32_t y, uint32_t sample) {
    orvix::metal::Float4 value = orvix::metal::ReadTexel(edram_host::SampleImage(image, sample), x, y);
    if (depth) value = {value[0], 0.0f, 0.0f, 0.0f};
    return value;
  };
  const MTL::Size& grid = run.threads_per_grid;
  // Clamping stands in for the kernel's early return. An x past the comparison width would
  // otherwise land in the next row of the results.
  for (NS::UInteger y = 0; y < std::min<NS::UInteger>(grid.height, kTransferCompareHeight); ++y) {
    for (NS::UInteger x = 0; x < std::min<NS::UInteger>(grid.width, kTransferCompareWidth); ++x) {
      const uint32_t qx = uint32_t(x) >> 1, c = uint32_t(x) & 1;
      std::array<uint32_t, 4> counts{};
      for (uint32_t k = 0; k < 2; ++k) {
        // The shift binds tighter than the OR, so c = 1 and k = 1 give sample 3, as in the
        // shader's bracketed form.
        const auto canonical = read(source, qx, uint32_t(y), c | k << 1);
        const auto inverted = read(source, qx, uint32_t(y), c | (k ^ 1) << 1);
        const auto actual = read(dest, uint32_t(x), uint32_t(y), k);
        counts[0] += canonical != inverted;
        counts[1] += canonical != actual;
        counts[2] += inverted != actual;
        counts[3] += 1;
      }
      edram_host::StoreBytes(results, (uint64_t(y) * kTransferCompareWidth + x) * sizeof(counts), counts.data(),
                             sizeof(counts));
    }
  }
}

// One transfer that can be compared. Source and destination share the base, pitch and format and
// differ in sample count alone; source_format is the host format the source texture must have.
struct CompareCase {
  uint32_t base_tiles;
  bool is_depth;
  uint32_t format;
  uint32_t first_tile, end_tile;
  MTL::PixelFormat source_format;
};
constexpr uint32_t kComparePitchTiles = 13;
// Each case spans 975 tiles, 75 rows of 13. At 80x16 samples a tile that is 1040x1200 samples:
// 1040x600 pixels at 2x and 520x600 at 4x, which is why the kernel halves x and leaves y alone.
// The end tile of the colour case is the first tile of the depth case.
constexpr CompareCase kCompareCases[] = {
    {0, false, uint32_t(xenos::ColorRenderTargetFormat::k_2_10_10_10), 0, 975, MTL::PixelFormatRGB10A2Unorm},
    {975, true, uint32_t(xenos::DepthRenderTargetFormat::kD24FS8), 975, 1950, MTL::PixelFormatDepth32Float_Stencil8},
};

// Builds a whole key, so that one equality test rejects a target that differs in base, pitch,
// sample count, kind or format.
Key CompareKey(const CompareCase& c, xenos::MsaaSamples msaa) {
  Key key;
  key.base_tiles = c.base_tiles;
  key.pitch_tiles = kComparePitchTiles;
  key.msaa_samples = msaa;
  key.is_depth = c.is_depth;
  key.resource_format = c.format;
  return key;
}

}  // namespace

std::string GetTransferSampleComparisonSource(bool depth) { return DepthLine(depth) + kCompareLibrary; }

void RegisterTransferSampleComparisonHostFunctions() {
  // A function-local static makes the registrations on the first call and keeps them for the life
  // of the process; later calls add nothing.
  static const std::array<orvix::metal::HostFunctionRegistration, 2> registrations = {
      orvix::metal::HostFunctionRegistration({kTransferCompareFunction, DepthLine(false),
                                              orvix::metal::ComputeFunction([](const auto& run) {
                                                RunCompareSamples(false, run);
                                              })}),
      orvix::metal::HostFunctionRegistration({kTransferCompareFunction, DepthLine(true),
                                              orvix::metal::ComputeFunction([](const auto& run) {
                                                RunCompareSamples(true, run);
                                              })}),
  };
}

// An empty result means that the transfer cannot be compared. False is a match too, the colour
// case, so callers must test for presence before they look at the value.
std::optional<bool> GetTransferSampleComparisonCase(RenderTargetCache::RenderTargetKey dest_key,
                                                    const std::vector<RenderTargetCache::Transfer>& transfers,
                                                    uint32_t scale_x, uint32_t scale_y, MTL::Texture* source_texture,
                                                    MTL::Texture* dest_texture) {
  // The kernel covers one fixed, unscaled area, so several transfers or a scaled resolution cannot
  // be compared.
  if (transfers.size() != 1 || !transfers[0].source || scale_x != 1 || scale_y != 1) return std::nullopt;
  if (!source_texture || !dest_texture) return std::nullopt;
  const RenderTargetCache::Transfer& transfer = transfers[0];
  for (const CompareCase& c : kCompareCases) {
    if (dest_key != CompareKey(c, xenos::MsaaSamples::k2X) ||
        transfer.source->key() != CompareKey(c, xenos::MsaaSamples::k4X) || transfer.first_tile != c.first_tile ||
        transfer.end_tile != c.end_tile) {
      continue;
    }
    // The kernel reads source samples 0 to 3 and destination samples 0 and 1, hence the exact
    // counts. The keys of the two cases differ, so once one has matched there is no point in
    // trying the other.
    if (source_texture->sampleCount() != 4 || source_texture->pixelFormat() != c.source_format ||
        dest_texture->sampleCount() != 2 || source_texture->height() < kTransferCompareHeight ||
        dest_texture->height() < kTransferCompareHeight) {
      return std::nullopt;
    }
    return c.is_depth;
  }
  return std::nullopt;
}

// Encodes the comparison into the caller's command buffer without committing it, so it sees the
// textures as the work encoded earlier leaves them. Any failure simply drops the comparison.
void MetalRenderTargetCache::CompareTransferSamples(MTL::CommandBuffer* command_buffer, MTL::Texture* source,
                                                    MTL::Texture* destination, bool depth) {
  if (!command_buffer || !source || !destination) return;
  // One pipeline per kind for the process; a failed build is tried again next time.
  static std::array<std::atomic<MTL::ComputePipelineState*>, 2> pipelines{};
  std::atomic<MTL::ComputePipelineState*>& slot = pipelines[depth ? 1 : 0];
  // Pairs with the release store below: a thread that sees the pointer also sees the finished
  // pipeline.
  MTL::ComputePipelineState* pipeline = slot.load(std::memory_order_acquire);
  MTL::Device* device = command_buffer->device();
  ui::metal::AutoreleaseScope autorelease;
  if (!pipeline) {
    // Comes before the library is built, so that the host versions are registered by the time the
    // function is looked up.
    RegisterTransferSampleComparisonHostFunctions();
    const std::string source_text = GetTransferSampleComparisonSource(depth);
    NS::Error* error = nullptr;
    MTL::Library* library =
        device->newLibrary(NS::String::string(source_text.c_str(), NS::UTF8StringEncoding), nullptr, &error);
    if (!library) return;
    MTL::Function* function =
        library->newFunction(NS::String::string(kTransferCompareFunction, NS::UTF8StringEncoding));
    if (function) {
      pipeline = device->newComputePipelineState(function, &error);
      function->release();
    }
    library->release();
    if (!pipeline) return;
    slot.store(pipeline, std::memory_order_release);
  }
  MTL::Buffer* results = device->newBuffer(probe_callbacks::kTransferCompareBytes, MTL::ResourceOptions(0));
  if (!results) return;
  MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
  if (!encoder) {
    results->release();
    return;
  }
  encoder->setComputePipelineState(pipeline);
  encoder->setTexture(source, 0);
  encoder->setTexture(destination, 1);
  encoder->setBuffer(results, 0, 0);
  // These are counts of threadgroups, not threads. The divisions round down, so the width and
  // height must be multiples of the group size, or the right or bottom edge would go uncompared.
  encoder->dispatchThreadgroups(
      MTL::Size{kTransferCompareWidth / kTransferCompareGroupSize, kTransferCompareHeight / kTransferCompareGroupSize, 1},
      MTL::Size{kTransferCompareGroupSize, kTransferCompareGroupSize, 1});
  encoder->endEncoding();
  // The path is built now because the handler runs later, when the frame number may have moved on.
  // Frame 12 in colour gives sample-compare-12-color.csv under the forensic root.
  const std::string path =
      forensic::root + "/sample-compare-" + std::to_string(forensic::frame) + (depth ? "-depth.csv" : "-color.csv");
  command_buffer->addCompletedHandler(
      probe_callbacks::TransferSampleComparisonHandler(results, path, forensic::use_edram_sample_order));
}

}  // namespace orvix::graphics::metal
