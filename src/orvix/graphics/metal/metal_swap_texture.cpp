// The swap texture: the front buffer that fetch constant 0 describes, brought up to date like any
// cached texture and handed to the swap as a 2D view. Its diagnostics for a black or stale front
// buffer: each kind of failure reported once, a forced reload of the base level, and a probe that
// compares front-buffer words in guest memory with the texels the host texture holds.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/scanout_probe.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"

namespace orvix::graphics::metal {

namespace {

constexpr uint32_t kSwapFetchConstant = 0;
constexpr uint32_t kPageShift = 12;

// The probe buffer: guest word i at 256 x i, host texel i at 2304 + 256 x i.
constexpr NS::UInteger kProbeSlotBytes = 256;
constexpr NS::UInteger kProbeHostTexelsOffset = kProbeSlotBytes * scanout_probe::kSampleCount;
// 4608 bytes: one half for guest words, one for host texels.
constexpr NS::UInteger kProbeBufferBytes = 2 * kProbeHostTexelsOffset;
constexpr uint32_t kProbeWordBytes = 4;
// Every this many probes are logged even when the front buffer is not black.
constexpr uint64_t kProbeLogInterval = 120;
// A host texel whose red, green and blue are all below this counts as black.
constexpr uint8_t kNearBlackLimit = 3;

// Linear rows are padded in bytes, tiled rows in texels, so equal widths can give different
// pitches; ProbeSamples has to tell them apart.
constexpr uint32_t kLinearRowAlignment = 256;
constexpr uint32_t kTiledRowAlignmentTexels = 32;
constexpr uint32_t kPitchUnitTexels = 32;
// Four bytes per texel is fixed here, so the probe suits only 32-bit formats; RequestSwapTexture
// checks the format first.
constexpr uint32_t kBytesPerTexelLog2 = 2;

const char* SwapFailureText(MetalTextureCache::SwapFailure failure) {
  using SwapFailure = MetalTextureCache::SwapFailure;
  switch (failure) {
    case SwapFailure::kCreateTexture: return "failed to create swap texture";
    case SwapFailure::kCreateView: return "failed to create swap texture view";
    case SwapFailure::kLoadTextureData: return "LoadTextureData failed";
    case SwapFailure::kScaledResolveUnsupported: return "scaled resolve not supported";
    case SwapFailure::kInvalidPixelFormat: return "invalid Metal pixel format";
    case SwapFailure::kUnsupportedPixelFormat: return "unsupported Metal pixel format";
    case SwapFailure::kMissingLoadShader: return "missing load shader";
    case SwapFailure::kMissingLoadPipeline: return "missing load pipeline";
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // about an enumerator that lacks a text.
  return "unknown";
}

// Process-wide, touched only by the command-processing thread.
std::unordered_set<uint64_t> reported_swap_failures;
bool invalid_fetch_logged = false;
bool forced_reload_logged = false;
uint64_t probe_serial = 0;

// Only a value that begins with 1 turns this on. The environment is read at each swap request, not
// once at start.
bool ForceScanoutReload() {
  const char* value = std::getenv("QDXN_METAL_FORCE_SCANOUT_RELOAD");
  return value && value[0] == '1';
}

// Presence alone counts, so even a value of 0 turns the probe on.
bool ScanoutMemoryProbe() { return std::getenv("QDXN_METAL_SCANOUT_MEMORY_PROBE") != nullptr; }

struct ProbeSample {
  uint32_t x;
  uint32_t y;
  uint32_t guest_offset;  // from the base address
};

// Nine points on a 3 x 3 grid inside the front buffer of a 32-bit-per-texel key.
std::array<ProbeSample, scanout_probe::kSampleCount> ProbeSamples(const TextureCache::TextureKey& key) {
  const uint32_t width = key.GetWidth();
  const uint32_t height = key.GetHeight();
  // A pitch smaller than the width cannot make a row shorter than the image; a pitch of 0 falls
  // back to the width.
  const uint32_t row_texels = std::max(uint32_t(key.pitch) * kPitchUnitTexels, width);
  uint32_t row_pitch = row_texels << kBytesPerTexelLog2;
  if (key.tiled) {
    // Rounded up in texels, then turned into bytes. A pitch field of 33 gives 1056 texels, already
    // a multiple of 32, so 4224 bytes; the linear branch rounds the same row up to 4352.
    row_pitch = (row_texels + kTiledRowAlignmentTexels - 1) / kTiledRowAlignmentTexels * kTiledRowAlignmentTexels
                << kBytesPerTexelLog2;
  } else {
    row_pitch = (row_pitch + kLinearRowAlignment - 1) / kLinearRowAlignment * kLinearRowAlignment;
  }
  std::array<ProbeSample, scanout_probe::kSampleCount> samples;
  for (uint32_t i = 0; i < scanout_probe::kSampleCount; ++i) {
    const uint32_t row = i / 3;
    const uint32_t column = i % 3;
    ProbeSample& sample = samples[i];
    // Points lie at a quarter, a half and three quarters of each side. For 1280 x 720, x is 319,
    // 639 or 959 and y is 179, 359 or 539.
    sample.x = (width - 1) * (column + 1) / 4;
    sample.y = (height - 1) * (row + 1) / 4;
    // The tiled address function takes its pitch in texels, hence the shift back from bytes. In a
    // linear 1280 x 720 image with 5120-byte rows, sample 0 is at 179 x 5120 + 319 x 4 = 917756.
    sample.guest_offset = key.tiled ? texture_util::GetTiledOffset2D(sample.x, sample.y, row_pitch >> kBytesPerTexelLog2,
                                                                     kBytesPerTexelLog2)
                                    : sample.y * row_pitch + (sample.x << kBytesPerTexelLog2);
  }
  return samples;
}

uint32_t ReadProbeWord(const uint8_t* probe, NS::UInteger offset) {
  uint32_t word;
  std::memcpy(&word, probe + offset, sizeof(word));
  return word;
}

// Called from the completion handler, when the copies are done and the shared buffer can be read.
// It does not release the buffer; the handler does that afterwards.
void LogProbeResult(MTL::CommandBuffer* command_buffer, MTL::Buffer* probe_buffer, uint64_t serial, uint32_t base,
                    uint32_t endian) {
  const auto* probe = static_cast<const uint8_t*>(probe_buffer->contents());
  uint32_t guest[scanout_probe::kSampleCount];
  uint32_t host[scanout_probe::kSampleCount];
  bool host_black = true;
  for (uint32_t i = 0; i < scanout_probe::kSampleCount; ++i) {
    guest[i] = ReadProbeWord(probe, kProbeSlotBytes * i);
    host[i] = ReadProbeWord(probe, kProbeHostTexelsOffset + kProbeSlotBytes * i);
    const uint8_t* texel = probe + kProbeHostTexelsOffset + kProbeSlotBytes * i;
    // One brighter texel out of the nine clears the flag. Alpha is ignored: bytes 02 02 02 FF are
    // black, 02 03 02 FF are not.
    host_black = host_black && texel[0] < kNearBlackLimit && texel[1] < kNearBlackLimit && texel[2] < kNearBlackLimit;
  }
  // Serials start at 1, so the first periodic report is probe 120.
  if (host_black || serial % kProbeLogInterval == 0) {
    // Prints samples 0, 4 and 8, the diagonal of the grid, although all nine decide host_black.
    // Guest words appear as stored, with the endian field beside them and no swap applied.
    ORVIX_LOG_WARN(log::core(),
                   "MetalScanoutMemory serial={} base={:08X} endian={} host_black={} raw={:08X},{:08X},{:08X} "
                   "host={:08X},{:08X},{:08X} status={}",
                   serial, base, endian, host_black, guest[0], guest[4], guest[8], host[0], host[4], host[8],
                   uint32_t(command_buffer->status()));
  }
}

}  // namespace

// Returns the view, or null after any failure. The three outputs are written only on success, so a
// caller must test the result before using them.
MTL::Texture* MetalTextureCache::RequestSwapTexture(uint32_t& width_out, uint32_t& height_out,
                                                    xenos::TextureFormat& format_out) {
  const xenos::vn_gpu_texture_fetch_t fetch = ReadFetchConstant(kSwapFetchConstant);
  TextureKey fetch_key;
  BindingInfoFromFetchConstant(fetch, fetch_key, nullptr);
  // Base page 0 is treated as no front buffer. This is tested before FindOrCreateTexture, so no
  // texture is made for an unusable key.
  if (!fetch_key.is_valid || fetch_key.base_page == 0 ||
      fetch_key.dimension != xenos::DataDimension::k2DOrStacked) {
    // A flag of its own keeps a fetch constant that stays invalid from logging at every swap.
    if (!invalid_fetch_logged) {
      invalid_fetch_logged = true;
      ORVIX_LOG_WARN(log::core(), "MetalSwap: fetch0 invalid (valid={}, base_page=0x{:X}, dim={})",
                     uint32_t(bool(fetch_key.is_valid)), uint32_t(fetch_key.base_page),
                     uint32_t(xenos::DataDimension(fetch_key.dimension)));
    }
    return nullptr;
  }
  Texture* found = FindOrCreateTexture(fetch_key);
  if (!found) {
    ReportSwapFailure(SwapFailure::kCreateTexture, fetch_key);
    return nullptr;
  }
  auto& texture = static_cast<MetalTexture&>(*found);
  // The cache's key: it says whether the front buffer holds scaled resolve data.
  const TextureKey& key = texture.key();
  // Combines the component order that the guest asks for with the one the host format needs, so
  // the view shows the right channels without changing texels.
  const uint32_t host_swizzle = GuestToHostSwizzle(fetch.dword_3.swizzle, GetHostFormatSwizzle(key));
  MTL::Texture* view = texture.GetOrCreateView(host_swizzle, xenos::FetchOpDimension::k2D, false);
  if (!view) {
    ReportSwapFailure(SwapFailure::kCreateView, key);
    return nullptr;
  }
  // Runs after the view exists, so a view that cannot be made costs no upload.
  if (!LoadTextureData(texture)) {
    ReportSwapLoadFailure(key);
    return nullptr;
  }
  // Comes after the normal load and repeats the base level even if that load found it current.
  // Failure here gives up the swap texture and is logged each time, while the notice that the test
  // is on appears once.
  if (ForceScanoutReload()) {
    if (!TryGpuLoadTexture(texture, true, false)) {
      ORVIX_LOG_ERROR(log::core(), "Metal scanout forced reload failed");
      return nullptr;
    }
    if (!forced_reload_logged) {
      forced_reload_logged = true;
      ORVIX_LOG_WARN(log::core(), "Metal scanout base reload test enabled; normal zero-copy memory retained");
    }
  }
  // ProbeSamples assumes 4 bytes per texel, which this format has.
  if (ScanoutMemoryProbe() && xenos::TextureFormat(key.format) == xenos::TextureFormat::k_8_8_8_8) {
    if (key.endianness == 0) {
      const uint32_t base = key.base_address();
      const auto samples = ProbeSamples(key);
      scanout_probe::layout.base = base;
      scanout_probe::layout.valid = true;
      for (uint32_t i = 0; i < scanout_probe::kSampleCount; ++i) {
        // Stored as absolute guest addresses, the base plus the sample's offset.
        scanout_probe::layout.samples[i] = base + samples[i].guest_offset;
      }
    }
    // The probe copies 4 bytes per texel and judges the first three as red, green and blue, which
    // fits this pixel format.
    if (view->pixelFormat() == MTL::PixelFormatRGBA8Unorm) ProbeScanoutMemory(key, view);
  }
  texture.MarkAsUsed();
  width_out = key.GetWidth();
  height_out = key.GetHeight();
  // The outputs count host texels: a 1280 x 720 scaled front buffer at 2 x 2 is reported as 2560 x
  // 1440.
  if (key.scaled_resolve) {
    width_out *= draw_resolution_scale_x();
    height_out *= draw_resolution_scale_y();
  }
  format_out = key.format;
  return view;
}

// Works out why LoadTextureData failed by testing its requirements one after the other. Several
// causes may be reported for one failure, and the general kLoadTextureData only when none of them
// applies.
void MetalTextureCache::ReportSwapLoadFailure(const TextureKey& key) {
  bool reported = false;
  if (key.scaled_resolve && !IsScaledResolveSupportedForFormat(key)) {
    ReportSwapFailure(SwapFailure::kScaledResolveUnsupported, key);
    reported = true;
  }
  const MTL::PixelFormat format = GetPixelFormatForKey(key);
  if (format == MTL::PixelFormatInvalid) {
    ReportSwapFailure(SwapFailure::kInvalidPixelFormat, key);
    reported = true;
  }
  // Without a device, support cannot be asked about and this cause is passed over.
  if (MTL::Device* device = GetDevice(); device && !SupportsPixelFormat(device, format)) {
    ReportSwapFailure(SwapFailure::kUnsupportedPixelFormat, key);
    reported = true;
  }
  const uint32_t load_shader = GetLoadShaderIndexForKey(key);
  // Returns at once, because the pipeline lookup below needs a known shader index.
  if (load_shader == kLoadShaderIndexUnknown) {
    ReportSwapFailure(SwapFailure::kMissingLoadShader, key);
    return;
  }
  if (!GetLoadPipeline(load_shader, key.scaled_resolve)) {
    ReportSwapFailure(SwapFailure::kMissingLoadPipeline, key);
    return;
  }
  if (!reported) ReportSwapFailure(SwapFailure::kLoadTextureData, key);
}

void MetalTextureCache::ReportSwapFailure(SwapFailure failure, const TextureKey& key) {
  // Packs the kind of failure and the key's traits into separate bits: failure from 56, format
  // from 48, dimension from 40, scaled at 39, endianness at 37 and 38, signed at 36. Failure 2
  // with format 6, dimension 1 and the rest zero gives 0x0206010000000000. Address and size are
  // left out, so front buffers that differ only in those share one report.
  const uint64_t signature = uint64_t(failure) << 56 | uint64_t(xenos::TextureFormat(key.format)) << 48 |
                             uint64_t(xenos::DataDimension(key.dimension)) << 40 |
                             uint64_t(bool(key.scaled_resolve)) << 39 | uint64_t(key.endianness) << 37 |
                             uint64_t(bool(key.signed_separate)) << 36;
  // insert reports false for a signature already in the set, which ends a repeat here.
  if (!reported_swap_failures.insert(signature).second) return;
  ORVIX_LOG_WARN(log::core(), "MetalSwap: request failed: {}", SwapFailureText(failure));
  ORVIX_LOG_WARN(log::core(),
                 "MetalSwap: base=0x{:X} mip=0x{:X} {}x{} pitch={} mip_levels={} format={} dim={} scaled={} "
                 "endian={} signed={}",
                 key.base_address(), key.mip_address(), key.GetWidth(), key.GetHeight(), uint32_t(key.pitch),
                 key.mip_max_level + 1, uint32_t(xenos::TextureFormat(key.format)),
                 uint32_t(xenos::DataDimension(key.dimension)), uint32_t(bool(key.scaled_resolve)),
                 uint32_t(key.endianness), uint32_t(bool(key.signed_separate)));
}

// Copies the sampled guest words and host texels into a small buffer with a command buffer of its
// own, and returns without waiting for the GPU. The result is logged when the work completes.
void MetalTextureCache::ProbeScanoutMemory(const TextureKey& key, MTL::Texture* view) {
  // Drains the autoreleased Metal objects made here, such as the command buffer and its encoder.
  ui::metal::AutoreleaseScope autorelease;
  MTL::Buffer* shared_memory = command_processor_->GetSharedMemoryBuffer();
  MTL::CommandQueue* queue = command_processor_->GetMetalCommandQueue();
  MTL::Device* device = queue ? queue->device() : nullptr;
  MTL::Buffer* probe_buffer = device ? device->newBuffer(kProbeBufferBytes, MTL::ResourceStorageModeShared) : nullptr;
  MTL::CommandBuffer* command_buffer = queue ? queue->commandBuffer() : nullptr;
  MTL::BlitCommandEncoder* blit =
      shared_memory && probe_buffer && command_buffer ? command_buffer->blitCommandEncoder() : nullptr;
  // A blit encoder exists only if every object before it does, so this one test covers them all.
  // Only the probe buffer came from a new call and is owned here, so it alone is released.
  if (!blit) {
    if (probe_buffer) probe_buffer->release();
    return;
  }
  const uint32_t base = key.base_address();
  const uint64_t shared_length = shared_memory->length();
  const auto samples = ProbeSamples(key);
  for (uint32_t i = 0; i < scanout_probe::kSampleCount; ++i) {
    const uint64_t address = uint64_t(base) + samples[i].guest_offset;
    // The sum is 64-bit and cannot wrap. A word past the end of shared memory is left out, while
    // its host texel is still copied.
    if (address + kProbeWordBytes <= shared_length) {
      blit->copyFromBuffer(shared_memory, NS::UInteger(address), probe_buffer, kProbeSlotBytes * i, kProbeWordBytes);
    }
    // Each texel gets a whole 256-byte slot for its 4 bytes, so the row pitch passed equals the
    // slot and neighbours never overlap.
    blit->copyFromTexture(view, 0, 0, MTL::Origin::Make(samples[i].x, samples[i].y, 0), MTL::Size::Make(1, 1, 1),
                          probe_buffer, kProbeHostTexelsOffset + kProbeSlotBytes * i, kProbeSlotBytes, kProbeSlotBytes);
  }
  // Metal requires the encoder to be ended before its command buffer is committed.
  blit->endEncoding();
  // Counted only once the copies are encoded, so abandoned probes leave no gaps in the serials.
  const uint64_t serial = ++probe_serial;
  const uint32_t endian = key.endianness;
  // Must be added before commit. Serial, base and endian are captured by value because the handler
  // runs after this method may have returned; it also takes over the probe buffer and releases it
  // once logged.
  command_buffer->addCompletedHandler([probe_buffer, serial, base, endian](MTL::CommandBuffer* completed) {
    LogProbeResult(completed, probe_buffer, serial, base, endian);
    probe_buffer->release();
  });
  command_buffer->commit();
}

}  // namespace orvix::graphics::metal
