// Resolves of the Metal render-target cache into guest memory: the copy registers of a resolve are
// set, EDRAM holds known samples, and the bytes the resolve leaves in guest memory (or in the
// scaled resolve buffer) are compared with a reference written here from the guest's rules: the
// EDRAM sample layout, the formats, the endian modes and the tiled layout of the destination.
// Every byte outside the written texels must keep its old value.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/metal_render_target_cache_fixture.h"
#include "tests/orvix/graphics/metal/queue_hold.h"
#include "tests/orvix/graphics/metal/texture_objects_fixture.h"
#include "tests/support/edram_reference.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::ColorRenderTargetFormat;
using xenos::CopySampleSelect;
using xenos::MsaaSamples;
using xenos::TextureFormat;

// Guest address of the view through which the tests reach physical memory. Physical() adds it to
// the host base, and the shared buffer starts at the same place, so the CPU and the GPU use equal
// offsets.
constexpr uint32_t kPhysicalView = 0xA0000000;
// Only this much of the view is committed. A destination past 8 MiB therefore has no memory behind
// it, which the failure cases use.
constexpr uint32_t kGuestBytes = 8u << 20;
// The rectangle's vertices lie below kCheckedStart, so writing them never disturbs the compared
// window.
constexpr uint32_t kVertices = 0x10000;
constexpr uint32_t kDest = 0x200000;
// Guest memory around the destination that the comparisons cover.
constexpr uint32_t kCheckedStart = kDest - 0x10000;
// With the start 64 KiB below the destination, the window covers 0x1F0000 to 0x3F0000, so stray
// writes on both sides of a copy show.
constexpr uint32_t kCheckedBytes = 0x200000;
constexpr uint8_t kOldByte = 0xCD;

// One resolve as the tests describe it. The defaults give a plain copy of one sample between equal
// formats, and a case names only the fields in which it differs. SetCopy turns it into registers,
// while FillEdram and ExpectedPixel read the same fields for the reference.
struct Copy {
  const char* name = "";
  uint32_t left = 0, top = 0, width = 64, height = 32;  // guest pixels
  uint32_t surface_pitch = 128;
  MsaaSamples msaa = MsaaSamples::k1X;
  bool depth = false;
  ColorRenderTargetFormat color_format = ColorRenderTargetFormat::k_8_8_8_8;
  uint32_t edram_base = 0;  // tiles
  TextureFormat dest_format = TextureFormat::k_8_8_8_8;
  uint32_t endian = 0;
  bool swap = false;
  int32_t exp_bias = 0;
  CopySampleSelect sample_select = CopySampleSelect::k0;
  uint32_t dest_pitch = 128, dest_height = 64;
  bool array = false;
  uint32_t slice = 0;
};

// Colour formats whose samples take two EDRAM dwords. Callers must check Copy::depth as well,
// because a depth copy takes one dword per sample whatever color_format holds.
bool Is64bpp(ColorRenderTargetFormat format) {
  return format == ColorRenderTargetFormat::k_16_16_16_16_FLOAT || format == ColorRenderTargetFormat::k_32_32_FLOAT;
}

// --- The reference

// Dword index of a sample in an EDRAM of scale sx x sy: tiles of 80 (64-bit: 40) x 16 samples
// per scale unit in rows of the surface pitch, depth tiles with their halves swapped.
uint64_t SampleDword(const Copy& c, uint32_t scale_x, uint32_t scale_y, uint32_t x, uint32_t y, uint32_t s) {
  // Pixel coordinates become sample coordinates first; the tile arithmetic below then no longer
  // depends on the sample count.
  uint32_t px = x, py = y;
  // The two samples of a 2x pixel lie one above the other, so only the row doubles: pixel (3, 5),
  // sample 1 is at column 3, row 11.
  if (c.msaa == MsaaSamples::k2X) py = 2 * y + (s & 1);
  // A guest sample's bit 0 selects the next sample row, bit 1 the next sample column.
  if (c.msaa == MsaaSamples::k4X) px = 2 * x + (s >> 1), py = 2 * y + (s & 1);
  const bool wide = !c.depth && Is64bpp(c.color_format);
  const uint32_t samples_x = c.msaa == MsaaSamples::k4X ? 2 : 1;
  // A row takes whole tiles, rounded up, and twice as many for 64-bit samples. A pitch of 128
  // gives 207 / 80 = 2 tiles at 1x and 335 / 80 = 4 at 4x.
  const uint32_t pitch_tiles = (c.surface_pitch * samples_x + 79) / 80 * (wide ? 2 : 1);
  const uint32_t tile_w = (wide ? 40 : 80) * scale_x, tile_h = 16 * scale_y;
  // Tiles wrap at the end of EDRAM. The 64bpp 4x copy at base 2040 has 8 tiles per row, so its
  // second tile row starts at 2048 and lands on tile 0.
  const uint32_t tile = (c.edram_base + (py / tile_h) * pitch_tiles + px / tile_w) % 2048;
  uint32_t column = px % tile_w;
  // At scale 1, depth column 0 is stored at 40 and column 40 at 0. The half tile grows with the
  // scale, so whole halves change places at other scales too.
  if (c.depth) column = (column + tile_w / 2) % tile_w;
  // The index counts samples up to here. A 64-bit tile has half as many samples of twice the size,
  // so both kinds of tile span 1280 dwords at scale 1, and doubling gives the dword index.
  const uint64_t sample = uint64_t(tile) * tile_w * tile_h + (py % tile_h) * tile_w + column;
  return wide ? sample * 2 : sample;
}

// How many samples go into one destination pixel; the divisor of the average.
uint32_t SampleCount(const Copy& c) {
  switch (c.sample_select) {
    case CopySampleSelect::k01:
    case CopySampleSelect::k23: return 2;
    case CopySampleSelect::k0123: return 4;
    default: return 1;
  }
}
// The lowest sample of the selection. The selections of samples 0 and 1 and of all four start at 0
// and take the default.
uint32_t FirstSample(const Copy& c) {
  switch (c.sample_select) {
    case CopySampleSelect::k1: return 1;
    case CopySampleSelect::k2:
    case CopySampleSelect::k23: return 2;
    case CopySampleSelect::k3: return 3;
    default: return 0;
  }
}

// Channels that a format lacks become 0. Red is in the lowest bits, and formats without a case of
// their own are read as four 8-bit channels.
std::array<double, 4> Decode(ColorRenderTargetFormat format, uint32_t lo, uint32_t hi) {
  switch (format) {
    case ColorRenderTargetFormat::k_32_FLOAT: return {std::bit_cast<float>(lo), 0, 0, 0};
    case ColorRenderTargetFormat::k_16_16_16_16_FLOAT:
      return {orvix::test::edram::HalfToFloat(lo & 0xFFFF), orvix::test::edram::HalfToFloat(lo >> 16),
              orvix::test::edram::HalfToFloat(hi & 0xFFFF), orvix::test::edram::HalfToFloat(hi >> 16)};
    case ColorRenderTargetFormat::k_32_32_FLOAT: return {std::bit_cast<float>(lo), std::bit_cast<float>(hi), 0, 0};
    default: {
      // A float quotient, as the guest's unpacking gives it.
      auto unorm = [](uint32_t code) { return double(float(code & 0xFF) / 255.0f); };
      return {unorm(lo), unorm(lo >> 8), unorm(lo >> 16), unorm(lo >> 24)};
    }
  }
}

// Clamps to 0..1 and rounds halves up: 0.5 with a maximum of 255 gives floor(127.5 + 0.5) = 128.
uint32_t Unorm(double v, uint32_t max) { return uint32_t(std::floor(std::clamp(v, 0.0, 1.0) * max + 0.5)); }

// The pixel's bytes in the destination format, little-endian words before the endian swap.
std::vector<uint8_t> Pack(TextureFormat format, const std::array<double, 4>& c) {
  // Each case fills whole dwords and sets the number of bytes the pixel really takes; four is the
  // default.
  std::vector<uint32_t> words;
  auto half = [](double v) { return orvix::test::edram::FloatToHalf(float(v)); };
  auto bits = [](double v) { return std::bit_cast<uint32_t>(float(v)); };
  size_t bytes = 4;
  switch (format) {
    case TextureFormat::k_8: words = {Unorm(c[0], 255)}, bytes = 1; break;
    // Red takes the lowest bits, so (1, 0, 0) packs to 0x001F and (0, 0, 1) to 0xF800.
    case TextureFormat::k_5_6_5: words = {Unorm(c[0], 31) | Unorm(c[1], 63) << 5 | Unorm(c[2], 31) << 11}, bytes = 2; break;
    case TextureFormat::k_8_8_8_8:
      words = {Unorm(c[0], 255) | Unorm(c[1], 255) << 8 | Unorm(c[2], 255) << 16 | Unorm(c[3], 255) << 24};
      break;
    case TextureFormat::k_2_10_10_10:
      words = {Unorm(c[0], 1023) | Unorm(c[1], 1023) << 10 | Unorm(c[2], 1023) << 20 | Unorm(c[3], 3) << 30};
      break;
    case TextureFormat::k_16_16_16_16:
      words = {Unorm(c[0], 65535) | Unorm(c[1], 65535) << 16, Unorm(c[2], 65535) | Unorm(c[3], 65535) << 16};
      bytes = 8;
      break;
    case TextureFormat::k_16_16_16_16_FLOAT:
      words = {half(c[0]) | half(c[1]) << 16, half(c[2]) | half(c[3]) << 16}, bytes = 8;
      break;
    case TextureFormat::k_32_32_FLOAT: words = {bits(c[0]), bits(c[1])}, bytes = 8; break;
    case TextureFormat::k_32_32_32_32_FLOAT: words = {bits(c[0]), bits(c[1]), bits(c[2]), bits(c[3])}, bytes = 16; break;
    // Other formats take the red channel as one 32-bit float, which is what the k_32_FLOAT cases
    // need.
    default: words = {bits(c[0])}; break;
  }
  // The buffer has room for the widest pixel because whole dwords are copied. The cut to the
  // pixel's size then keeps the low bytes, which come first on a little-endian host.
  std::vector<uint8_t> out(16);
  std::memcpy(out.data(), words.data(), words.size() * 4);
  out.resize(bytes);
  return out;
}

// Endian modes on the pixel's bytes: 1 swaps the bytes of each 16-bit unit, 2 reverses each 32-bit
// unit, 3 swaps the 16-bit halves of each 32-bit unit, 4 reverses each 64-bit unit, 5 all 128 bits.
void Swap(std::vector<uint8_t>& p, uint32_t mode) {
  // Only complete units are reversed, so a mode whose unit is wider than the pixel leaves the
  // pixel as it is.
  auto reverse_units = [&](size_t unit) {
    for (size_t i = 0; i + unit <= p.size(); i += unit) std::reverse(p.begin() + i, p.begin() + i + unit);
  };
  switch (mode) {
    case 1: reverse_units(2); break;
    case 2: reverse_units(4); break;
    case 3:
      // Bytes 0 1 2 3 become 2 3 0 1; the order inside each half stays.
      for (size_t i = 0; i + 4 <= p.size(); i += 4) std::swap_ranges(p.begin() + i, p.begin() + i + 2, p.begin() + i + 2);
      break;
    case 4: reverse_units(8); break;
    case 5: reverse_units(16); break;
    default: break;
  }
}

// Raw words of a copy that keeps EDRAM bits, with red and blue exchanged when asked.
std::vector<uint8_t> Raw(const Copy& c, uint32_t lo, uint32_t hi) {
  // Green and alpha stay in place while the lowest and the third byte trade: 0x11223344 becomes
  // 0x11443322. Samples of 64 bits are not exchanged here.
  if (c.swap && !Is64bpp(c.color_format)) lo = (lo & 0xFF00FF00u) | (lo >> 16 & 0xFF) | (lo & 0xFF) << 16;
  std::vector<uint8_t> out(Is64bpp(c.color_format) && !c.depth ? 8 : 4);
  std::memcpy(out.data(), &lo, 4);
  if (out.size() == 8) std::memcpy(out.data() + 4, &hi, 4);
  return out;
}

// Tells whether the reference copies the sample's bits or goes through Decode and Pack. Copying
// matters for arbitrary words, as the k_32_32_FLOAT samples are: a conversion could change the
// bits of a NaN. Averaging and an exponent bias need arithmetic, so they rule it out for colour;
// depth is copied raw in every case.
bool KeepsBits(const Copy& c) {
  if (c.depth) return true;
  if (c.exp_bias != 0 || SampleCount(c) != 1) return false;
  using F = ColorRenderTargetFormat;
  return (c.color_format == F::k_8_8_8_8 && c.dest_format == TextureFormat::k_8_8_8_8) ||
         (c.color_format == F::k_16_16_16_16_FLOAT && c.dest_format == TextureFormat::k_16_16_16_16_FLOAT) ||
         (c.color_format == F::k_32_32_FLOAT && c.dest_format == TextureFormat::k_32_32_FLOAT);
}

// Log2 of the bytes per pixel, as the tiling functions take it. It must agree with the size that
// Pack or Raw gives for the same copy, since ExpectedGuest steps by one and writes by the other.
uint32_t DestBytesLog2(TextureFormat format) {
  switch (format) {
    case TextureFormat::k_8: return 0;
    case TextureFormat::k_5_6_5: return 1;
    case TextureFormat::k_16_16_16_16:
    case TextureFormat::k_16_16_16_16_FLOAT:
    case TextureFormat::k_32_32_FLOAT: return 3;
    case TextureFormat::k_32_32_32_32_FLOAT: return 4;
    default: return 2;
  }
}

// The bytes of guest pixel (x, y) of the copy, from the EDRAM words at scale sx x sy (host pixel
// (hx, hy) of it when scaled).
std::vector<uint8_t> ExpectedPixel(const Copy& c, const std::vector<uint32_t>& edram, uint32_t scale_x,
                                   uint32_t scale_y, uint32_t hx, uint32_t hy) {
  const bool wide = !c.depth && Is64bpp(c.color_format);
  // Reads one sample of the pixel as a low and a high dword; the high one is 0 for 32-bit samples,
  // so Decode can take both in any case.
  auto words = [&](uint32_t s) {
    const uint64_t i = SampleDword(c, scale_x, scale_y, hx, hy, s);
    return std::pair<uint32_t, uint32_t>{edram[i], wide ? edram[i + 1] : 0};
  };
  std::vector<uint8_t> pixel;
  if (KeepsBits(c)) {
    const auto [lo, hi] = words(FirstSample(c));
    pixel = Raw(c, lo, hi);
  } else {
    std::array<double, 4> sum{};
    const uint32_t count = SampleCount(c);
    for (uint32_t s = 0; s < count; ++s) {
      // Four samples are read from 0 up, and a pair from its first sample: the selection of
      // samples 2 and 3 reads 2, then 3.
      const auto [lo, hi] = words(count == 4 ? s : FirstSample(c) + s);
      const auto v = Decode(c.color_format, lo, hi);
      for (int k = 0; k < 4; ++k) sum[k] += v[k];
    }
    // Average and bias in one factor. Bias 2 over four samples gives 4 / 4 = 1, so the result is
    // the plain sum; bias -1 over two gives 0.5 / 2 = 0.25.
    const double factor = std::ldexp(1.0, c.exp_bias) / count;
    for (double& v : sum) v *= factor;
    // Red and blue change places as channels, before packing, so the exchange works for
    // destinations whose channels are not bytes, such as k_2_10_10_10.
    if (c.swap) std::swap(sum[0], sum[2]);
    pixel = Pack(c.dest_format, sum);
  }
  // The endian swap comes last because it acts on the finished bytes of the pixel, whichever way
  // they were made.
  Swap(pixel, c.endian);
  return pixel;
}

// Byte offset from kDest. The coordinates are those of the surface, not of the rectangle, so a
// copy that starts at (40, 24) also lands at (40, 24) of the destination. The slice and the
// destination height count only for an array destination.
uint32_t TiledOffset(const Copy& c, uint32_t x, uint32_t y, uint32_t b) {
  return c.array ? texture_util::GetTiledOffset3D(x, y, c.slice, c.dest_pitch, c.dest_height, b)
                 : texture_util::GetTiledOffset2D(x, y, c.dest_pitch, b);
}

// EDRAM samples of the copied pixels: integer 8-bit codes and halves or floats of few bits, so that
// averages are exact; the samples of a pixel differ, so that a wrong sample shows.
void FillEdram(const Copy& c, uint32_t scale_x, uint32_t scale_y, std::vector<uint32_t>& edram, std::mt19937& random) {
  const uint32_t samples = c.msaa == MsaaSamples::k4X ? 4 : (c.msaa == MsaaSamples::k2X ? 2 : 1);
  const bool wide = !c.depth && Is64bpp(c.color_format);
  // The loop runs over host pixels, so at scale 2 x 2 each of a guest pixel's four host pixels
  // gets its own value.
  for (uint32_t y = c.top * scale_y; y < (c.top + c.height) * scale_y; ++y) {
    for (uint32_t x = c.left * scale_x; x < (c.left + c.width) * scale_x; ++x) {
      // One random word per pixel, shared by its samples; what is added per sample below tells
      // them apart.
      const uint32_t base = random();
      for (uint32_t s = 0; s < samples; ++s) {
        const uint64_t i = SampleDword(c, scale_x, scale_y, x, y, s);
        // Samples 0 and 1 (4x) or 0 (2x) hold the base, the others the base plus 2 per channel; 8-bit
        // colour sample s holds the base plus 2s, so that each of a pixel's samples differs.
        const bool upper = samples == 4 ? s >= 2 : s >= 1;
        if (c.depth) {
          edram[i] = base + s;
        } else if (c.color_format == ColorRenderTargetFormat::k_8_8_8_8) {
          // The mask clears the low three bits of each byte, so adding at most 6 (sample 3) cannot
          // carry into the next channel. The four codes b, b + 2, b + 4 and b + 6 average to b +
          // 3, a whole code again.
          edram[i] = (base & 0xF8F8F8F8u) + 0x02020202u * s;
        } else if (c.color_format == ColorRenderTargetFormat::k_32_FLOAT) {
          // Quarters from -512 to 511.75, plus 1 for the upper samples: few enough bits for sums
          // and averages to stay exact in a float.
          edram[i] = std::bit_cast<uint32_t>(float(int32_t(base % 4096) - 2048) * 0.25f + (upper ? 1.0f : 0.0f));
        } else if (c.color_format == ColorRenderTargetFormat::k_16_16_16_16_FLOAT) {
          // Six bits of the base per channel give eighths from 0 to 7.875, which a half holds
          // exactly, also with the added quarter.
          auto half = [&](uint32_t v) {
            return orvix::test::edram::FloatToHalf(float(v % 64) * 0.125f + (upper ? 0.25f : 0.0f));
          };
          edram[i] = half(base) | half(base >> 6) << 16;
          edram[i + 1] = half(base >> 12) | half(base >> 18) << 16;
        } else {
          edram[i] = base;
          // The first dword is the same in all samples of a pixel; only the second tells them
          // apart, by the sample number.
          if (wide) edram[i + 1] = base * 2654435761u + s;
        }
      }
    }
  }
}

// Fixture that gives the cache real guest memory to resolve into. A check runs in a fixed order:
// SetCopy writes the registers, LoadEdram fills EDRAM and returns the same words to the CPU, the
// cache resolves, and Guest() is compared with what ExpectedGuest computes from those words.
// Initialized must come first, since LoadEdram copies into the cache's EDRAM buffer.
class RenderTargetResolveTest : public MetalRenderTargetCacheTest {
 protected:
  // The unscaled copy leaves guest memory as the reference does, and nothing else changed.
  void ExpectTheReference(const Copy& c);

  void SetUp() override {
    MetalRenderTargetCacheTest::SetUp();
    CommitOrFail(kPhysicalView, kGuestBytes);
    // The buffer wraps the guest pages instead of copying them, so what the GPU writes is what
    // Guest() reads, with no readback. With no deallocator given, releasing the buffer leaves the
    // pages to their owner.
    shared_buffer_ = Ref<MTL::Buffer>::Adopt(device_->newBuffer(base() + kPhysicalView, SharedMemory::kBufferSize,
                                                                 MTL::ResourceStorageModeShared, nullptr));
    ASSERT_TRUE(shared_buffer_);
    processor_.SetSharedMemoryBuffer(shared_buffer_.get());
    shared_ = std::make_unique<UploadingSharedMemory>(memory());
    processor_.SetSharedMemory(shared_.get());
    std::memset(Physical(kCheckedStart), kOldByte, kCheckedBytes);
  }
  // The processor's pointers are cleared before the objects behind them go. The texture cache
  // refers to the shared memory, so it is destroyed while that still exists.
  void TearDown() override {
    processor_.SetTextureCache(nullptr);
    processor_.SetSharedMemory(nullptr);
    processor_.SetSharedMemoryBuffer(nullptr);
    texture_cache_.reset();
    MetalRenderTargetCacheTest::TearDown();
  }

  uint8_t* Physical(uint32_t address) { return base() + kPhysicalView + address; }

  // Builds a texture cache for the given scale and hands it to the processor. Tests that need one
  // call this before Initialized and pass the same scale to both. A second call replaces the
  // cache, so references from the first call become invalid.
  MetalTextureCache& MakeTextureCache(uint32_t scale_x, uint32_t scale_y) {
    texture_cache_ = std::make_unique<CacheUnderTest>(&processor_, *registers_, *shared_, scale_x, scale_y);
    texture_cache_->device = device_.get();
    EXPECT_TRUE(texture_cache_->Initialize());
    processor_.SetTextureCache(texture_cache_.get());
    return *texture_cache_;
  }

  // Writes the registers that describe the copy, with kDest as the destination and, when asked,
  // the clear bits. A test that wants another address or other targets must set them after this
  // call, or they are overwritten.
  void SetCopy(const Copy& c, bool clear_color = false, bool clear_depth = false) {
    SetSurface(c.surface_pitch, c.msaa);
    // Only the target that is the source is set up here; the other keeps what its registers held
    // before.
    if (c.depth) {
      SetDepth(c.edram_base);
    } else {
      SetColor(0, c.edram_base, c.color_format);
    }
    reg::RB_COPY_CONTROL control;
    control.value = 0;
    control.copy_src_select = c.depth ? xenos::kCopySourceDepth : 0;
    control.copy_sample_select = c.sample_select;
    control.color_clear_enable = clear_color;
    control.depth_clear_enable = clear_depth;
    registers_->Write(reg::RB_COPY_CONTROL::kRegisterIndex, control.value);
    // The rectangle as the three vertices of the guest's resolve draw.
    const float vertices[6] = {float(c.left), float(c.top), float(c.left + c.width), float(c.top),
                               float(c.left), float(c.top + c.height)};
    // Top left, top right and bottom left as x, y pairs; these three corners fix the rectangle.
    std::memcpy(Physical(kVertices), vertices, sizeof(vertices));
    xenos::vn_gpu_vertex_fetch_t fetch{};
    fetch.dword_0.type = xenos::kFetchConstantTypeVertex;
    // The fetch constant counts in dwords: the address is 0x10000 >> 2 = 0x4000, and the size is
    // three vertices of two floats, so 6.
    fetch.dword_0.address = kVertices >> 2;
    fetch.dword_1.size = 6;
    registers_->Write(reg::kFetchConstantsBase, fetch.dword_0.value);
    registers_->Write(reg::kFetchConstantsBase + 1, fetch.dword_1.value);
    reg::RB_COPY_DEST_INFO dest;
    // Assigning the whole value puts the endian mode in the low bits and clears the rest. It has
    // to come before the single fields, which it would otherwise wipe.
    dest.value = c.endian;
    dest.copy_dest_array = c.array;
    dest.copy_dest_slice = c.slice;
    dest.copy_dest_format = c.dest_format;
    dest.copy_dest_exp_bias = c.exp_bias;
    dest.copy_dest_swap = c.swap;
    registers_->Write(reg::RB_COPY_DEST_INFO::kRegisterIndex, dest.value);
    reg::RB_COPY_DEST_PITCH pitch;
    pitch.value = 0;
    pitch.copy_dest_pitch = c.dest_pitch;
    pitch.copy_dest_height = c.dest_height;
    registers_->Write(reg::RB_COPY_DEST_PITCH::kRegisterIndex, pitch.value);
    registers_->Write(reg::RB_COPY_DEST_BASE, kDest);
  }

  // Random words everywhere, then the copied samples.
  std::vector<uint32_t> LoadEdram(const Copy& c, uint32_t scale_x, uint32_t scale_y) {
    // A fixed seed makes each run and each case start from the same words, so a failure can be
    // repeated.
    std::mt19937 random(12345);
    std::vector<uint32_t> edram(orvix::test::edram::SizeDwords(scale_x, scale_y));
    // The noise around the copied samples makes a read from a wrong tile or column very likely to
    // show as a wrong pixel.
    for (uint32_t& word : edram) word = random();
    FillEdram(c, scale_x, scale_y, edram, random);
    auto staging = Ref<MTL::Buffer>::Adopt(
        device_->newBuffer(edram.data(), edram.size() * 4, MTL::ResourceStorageModeShared));
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
    blit->copyFromBuffer(staging.get(), 0, cache_->edram_buffer(), 0, edram.size() * 4);
    blit->endEncoding();
    command_buffer->commit();
    // The wait makes sure that EDRAM is filled before the resolve reads it. It has no time limit,
    // so the queue must be free to run when this is called.
    command_buffer->waitUntilCompleted();
    return edram;
  }

  // Guest memory as the copy must leave it: the old bytes with the copied pixels over them.
  std::vector<uint8_t> ExpectedGuest(const Copy& c, const std::vector<uint32_t>& edram) {
    std::vector<uint8_t> expected(kCheckedBytes, kOldByte);
    const uint32_t b = DestBytesLog2(c.dest_format);
    for (uint32_t y = c.top; y < c.top + c.height; ++y) {
      for (uint32_t x = c.left; x < c.left + c.width; ++x) {
        // At scale 1 the host pixel is the guest pixel, so x and y serve for both.
        const auto pixel = ExpectedPixel(c, edram, 1, 1, x, y);
        // The window starts 0x10000 bytes before the destination, so the destination's offset is
        // added before the tiled one.
        std::memcpy(expected.data() + (kDest - kCheckedStart) + TiledOffset(c, x, y, b), pixel.data(), pixel.size());
      }
    }
    return expected;
  }

  // A snapshot of the checked window. Copies that are to appear in it must have completed on the
  // GPU before the call.
  std::vector<uint8_t> Guest() const {
    return std::vector<uint8_t>(base() + kPhysicalView + kCheckedStart, base() + kPhysicalView + kCheckedStart + kCheckedBytes);
  }

  // Index of the first differing byte, or -1.
  static int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // The second vector must be at least as long as the first, because only the first one's end
    // stops the search.
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin());
    return ia == a.end() ? -1 : int64_t(ia - a.begin());
  }

  // Members are destroyed in reverse order, so the shared memory and the texture cache go before
  // the buffer.
  Ref<MTL::Buffer> shared_buffer_;
  std::unique_ptr<UploadingSharedMemory> shared_;
  std::unique_ptr<CacheUnderTest> texture_cache_;
};

using F = ColorRenderTargetFormat;
using T = TextureFormat;
using S = CopySampleSelect;
using M = MsaaSamples;

// Each of the nine copy shaders at least once, every endian mode of each size, both tilings,
// one, two and four samples, and rectangles that do not start at the surface's corner.
const Copy kUnscaledCopies[] = {
    {.name = "fast 32bpp 1x, 8in32", .left = 40, .top = 24, .endian = 2},
    {.name = "fast 32bpp 2x, second sample, swapped, 8in16", .msaa = M::k2X, .endian = 1, .swap = true,
     .sample_select = S::k1},
    {.name = "fast 32bpp 4x, second sample", .msaa = M::k4X, .sample_select = S::k1},
    {.name = "full 32bpp float 4x, samples 0 and 1", .msaa = M::k4X, .color_format = F::k_32_FLOAT,
     .dest_format = T::k_32_FLOAT, .sample_select = S::k01},
    {.name = "fast 32bpp 4x depth, 16in32", .msaa = M::k4X, .depth = true, .edram_base = 100,
     .dest_format = T::k_24_8, .endian = 3},
    {.name = "fast 64bpp 1x, 8in64", .top = 16, .color_format = F::k_16_16_16_16_FLOAT,
     .dest_format = T::k_16_16_16_16_FLOAT, .endian = 4},
    {.name = "fast 64bpp 4x, 8in32", .msaa = M::k4X, .color_format = F::k_32_32_FLOAT, .edram_base = 2040,
     .dest_format = T::k_32_32_FLOAT, .endian = 2},
    {.name = "full 8bpp 4x average", .msaa = M::k4X, .dest_format = T::k_8, .sample_select = S::k0123},
    {.name = "full 16bpp 2x average, 8in16", .left = 8, .msaa = M::k2X, .dest_format = T::k_5_6_5, .endian = 1,
     .sample_select = S::k01},
    {.name = "full 32bpp 3D slice, 8in32", .left = 32, .top = 8, .dest_format = T::k_2_10_10_10, .endian = 2,
     .array = true, .slice = 5},
    {.name = "full 32bpp float 4x average, bias 2", .msaa = M::k4X, .color_format = F::k_32_FLOAT,
     .dest_format = T::k_32_FLOAT, .exp_bias = 2, .sample_select = S::k0123},
    {.name = "full 64bpp halves 2x average, bias -1, 8in64", .msaa = M::k2X,
     .color_format = F::k_16_16_16_16_FLOAT, .dest_format = T::k_16_16_16_16_FLOAT, .endian = 4, .exp_bias = -1,
     .sample_select = S::k01},
    {.name = "full 64bpp unorm16, swapped, 16in32", .dest_format = T::k_16_16_16_16, .endian = 3, .swap = true},
    {.name = "full 128bpp, 8in128", .width = 32, .dest_format = T::k_32_32_32_32_FLOAT, .endian = 5},
};

TEST_F(RenderTargetResolveTest, UnscaledCopiesWriteTheGuestBytesOfTheirFormatEndianAndTiling) {
  Initialized();
  // A failed ASSERT leaves only ExpectTheReference, so the remaining copies still run and report
  // under their own names.
  for (const Copy& c : kUnscaledCopies) ExpectTheReference(c);
}

// Every sample select of a 4x target and those of a 2x one: the copy takes the one sample it names,
// or the average of the two or four, whichever copy shader runs it.
TEST_F(RenderTargetResolveTest, EverySampleSelectCopiesTheSamplesItNames) {
  Initialized();
  const struct {
    M msaa;
    std::vector<S> selects;
  } kTargets[] = {{M::k4X, {S::k0, S::k1, S::k2, S::k3, S::k01, S::k23, S::k0123}}, {M::k2X, {S::k0, S::k1, S::k01}}};
  for (const auto& target : kTargets) {
    for (S select : target.selects) {
      // Into k_8_8_8_8 a single sample is copied as bits, while k_2_10_10_10 always needs a
      // conversion. Together they put the single-sample selections through both ways of copying.
      for (T format : {T::k_8_8_8_8, T::k_2_10_10_10}) {
        const std::string name = "sample select " + std::to_string(uint32_t(select)) + " of " +
                                 (target.msaa == M::k4X ? "4x" : "2x") + " into format " +
                                 std::to_string(uint32_t(format));
        // The copy keeps only a pointer to the name, so the string is a local that outlives the
        // call.
        ExpectTheReference({.name = name.c_str(), .msaa = target.msaa, .dest_format = format, .sample_select = select});
      }
    }
  }
}

// Runs one copy from start to finish and compares the whole window. It can be called repeatedly on
// one initialized cache, because it sets up memory, registers and EDRAM anew each time.
void RenderTargetResolveTest::ExpectTheReference(const Copy& c) {
  // The copy before this one left its pixels in the window; without the refill they would count as
  // stray writes.
  std::memset(Physical(kCheckedStart), kOldByte, kCheckedBytes);
  SetCopy(c);
  const auto edram = LoadEdram(c, 1, 1);
  // An address of 1 lies below kDest, so the check below fails if Resolve leaves it unset.
  uint32_t address = 1, length = 1;
  // No command buffer is passed, so the copy has to be finished on return: guest memory is read
  // right afterwards without another wait.
  ASSERT_TRUE(cache_->Resolve(memory(), address, length, nullptr)) << c.name;
  EXPECT_GE(address, kDest) << c.name;
  EXPECT_GT(length, 0u) << c.name;
  const auto expected = ExpectedGuest(c, edram);
  const auto guest = Guest();
  const int64_t at = FirstDifference(guest, expected);
  EXPECT_EQ(at, -1) << c.name << ": guest 0x" << std::hex << (kCheckedStart + uint32_t(std::max<int64_t>(at, 0)))
                    << " holds " << uint32_t(guest[std::max<int64_t>(at, 0)]) << ", expected "
                    << uint32_t(expected[std::max<int64_t>(at, 0)]);
}

// The scaled copy of guest byte a starts at a * scale x * scale y; inside, each group of guest
// blocks (16 x 2 of 4 bytes, 8 x 4 of 2 bytes, ...) becomes scale x times scale y host groups,
// one after another, column by column.
uint64_t ScaledAddress(const Copy& c, uint32_t hx, uint32_t hy, uint32_t b, uint32_t sx, uint32_t sy) {
  // Log2 of a block group's size in pixels: 16 x 8 for one byte, 16 x 2 for four bytes, 4 x 2 for
  // eight. Only pixels of 8 bytes and more get narrower groups.
  const uint32_t group_width_log2 = b >= 3 ? 5 - b : 4;
  const uint32_t group_height_log2 = 3 - std::min(b, 2u);
  const uint32_t host_group_x = hx >> group_width_log2, host_group_y = hy >> group_height_log2;
  // The host group is divided by the scale to find the guest group it belongs to, then shifted
  // back to that group's first pixel.
  const uint32_t guest_x = host_group_x / sx << group_width_log2, guest_y = host_group_y / sy << group_height_log2;
  // Position among the host groups of one guest group, counted down each column first: at 2 x 2,
  // host group (3, 2) is column 1, row 0, so number 2.
  const uint32_t sub_group = (host_group_x % sx) * sy + host_group_y % sy;
  const uint64_t guest_group = kDest + TiledOffset(c, guest_x, guest_y, b);
  // With 4-byte pixels at 2 x 2, host pixel (20, 3) is in host group (1, 1), number 3. It lies 3 *
  // 128 + 1 * 64 + 4 * 4 = 464 bytes after four times the guest group's address.
  return guest_group * sx * sy + (uint64_t(sub_group) << (group_width_log2 + group_height_log2 + b)) +
         ((hy & ((1u << group_height_log2) - 1)) << (group_width_log2 + b)) +
         ((hx & ((1u << group_width_log2) - 1)) << b);
}

TEST_F(RenderTargetResolveTest, ScaledCopiesWriteTheScaledBufferAndLeaveGuestMemoryAlone) {
  const Copy copies[] = {
      {.name = "fast 32bpp, 8in32", .left = 32, .top = 16, .endian = 2},
      {.name = "full 32bpp 4x average, swapped", .msaa = M::k4X, .dest_format = T::k_2_10_10_10, .swap = true,
       .sample_select = S::k0123},
      // The copy starts inside its destination's first block group, below the extent.
      {.name = "full 8bpp inside a block group", .left = 64, .top = 48, .dest_format = T::k_8},
  };
  for (const Copy& c : copies) {
    // Each case gets a new texture cache, so the scaled buffer found below can only come from this
    // case's copy. The cache is made before Initialized.
    MakeTextureCache(2, 2);
    Initialized(2, 2);
    std::memset(Physical(kCheckedStart), kOldByte, kCheckedBytes);
    SetCopy(c);
    const auto edram = LoadEdram(c, 2, 2);
    uint32_t address = 0, length = 0;
    ASSERT_TRUE(cache_->Resolve(memory(), address, length, nullptr)) << c.name;
    ASSERT_GT(length, 0u) << c.name;
    // A scaled copy goes to the scaled buffer alone; the guest's own bytes must not change.
    EXPECT_EQ(FirstDifference(Guest(), std::vector<uint8_t>(kCheckedBytes, kOldByte)), -1) << c.name;
    EXPECT_TRUE(texture_cache_->IsRangeScaledResolved(address, length)) << c.name;

    // The buffer that holds the scaled range, read back whole.
    const auto& buffers = texture_cache_->scaled_resolve_buffers();
    // The comparison reads a single buffer, so the copy must not be spread over several.
    ASSERT_EQ(buffers.size(), 1u) << c.name;
    const auto& scaled = buffers[0];
    // The scaled buffer is blitted into one with shared storage, which the CPU can read.
    auto readback = Ref<MTL::Buffer>::Adopt(device_->newBuffer(scaled.size, MTL::ResourceStorageModeShared));
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
    blit->copyFromBuffer(scaled.buffer, 0, readback.get(), 0, scaled.size);
    blit->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    // Bytes that the copy does not write are expected to be 0, so a stray write anywhere in the
    // buffer shows.
    std::vector<uint8_t> expected(scaled.size, 0);
    const uint32_t b = DestBytesLog2(c.dest_format);
    for (uint32_t y = c.top * 2; y < (c.top + c.height) * 2; ++y) {
      for (uint32_t x = c.left * 2; x < (c.left + c.width) * 2; ++x) {
        const uint64_t at = ScaledAddress(c, x, y, b, 2, 2);
        // Both bounds are checked first, because the offset from the buffer's base is used
        // directly to write into the expected bytes.
        ASSERT_GE(at, scaled.base) << c.name;
        ASSERT_LE(at + (1u << b), scaled.base + scaled.size) << c.name;
        const auto pixel = ExpectedPixel(c, edram, 2, 2, x, y);
        std::memcpy(expected.data() + (at - scaled.base), pixel.data(), pixel.size());
      }
    }
    const auto* bytes = static_cast<const uint8_t*>(readback->contents());
    EXPECT_EQ(FirstDifference(std::vector<uint8_t>(bytes, bytes + scaled.size), expected), -1) << c.name;
  }
}

TEST_F(RenderTargetResolveTest, ANarrowDestinationPitchIsRaisedButTheCopyStaysInsideItsExtent) {
  Initialized();
  Copy c;
  c.dest_pitch = 0;  // the copy is 64 pixels wide
  c.height = 64;
  SetCopy(c);
  LoadEdram(c, 1, 1);
  draw_util::ResolveInfo info;
  // Computes the extent from the same registers, apart from the cache, to have something to hold
  // the reported range against.
  ASSERT_TRUE(draw_util::GetResolveInfo(*registers_, memory(), 1, 1, false, false, info));
  uint32_t address = 0, length = 0;
  ASSERT_TRUE(cache_->Resolve(memory(), address, length, nullptr));
  EXPECT_TRUE(Logged("MetalResolve: overriding dest pitch 0 -> 64 (resolve_width=64)"));
  EXPECT_EQ(address, info.copy_dest_extent_start);
  EXPECT_EQ(length, info.copy_dest_extent_length);
  // The wider pitch reaches past the extent: what lies there keeps its bytes, the extent does not.
  const auto guest = Guest();
  const size_t first = address - kCheckedStart, end = first + length;
  // The extent must lie inside the window, or the counting at the end would run past the snapshot.
  ASSERT_LE(end, guest.size());
  for (size_t i = 0; i < guest.size(); ++i) {
    if (i < first || i >= end) {
      ASSERT_EQ(guest[i], kOldByte) << "guest 0x" << std::hex << kCheckedStart + i;
    }
  }
  // At least one byte of the extent must have changed; otherwise a copy that wrote nothing would
  // pass the loop above.
  EXPECT_NE(std::count(guest.begin() + first, guest.begin() + end, kOldByte), std::ptrdiff_t(length));
}

// What a watch of the shared memory saw.
struct WatchRecord {
  bool fired = false;
  bool by_gpu = false;
};
// The context is the WatchRecord that was given to WatchMemoryRange, so each watch reports into
// its own record.
void RecordWatch(SharedMemory::GlobalLock&, void* context, void*, uint64_t, bool invalidated_by_gpu) {
  auto* record = static_cast<WatchRecord*>(context);
  record->fired = true;
  record->by_gpu = invalidated_by_gpu;
}

// Watches stand for the texture cache's, which watch their textures' ranges in the shared memory.
TEST_F(RenderTargetResolveTest, TheWrittenRangeReachesTheWatchesOfItsPagesAsAGpuWrite) {
  MakeTextureCache(1, 1);
  Initialized();
  Copy c;
  c.swap = true;
  SetCopy(c);
  const auto edram = LoadEdram(c, 1, 1);
  draw_util::ResolveInfo info;
  ASSERT_TRUE(draw_util::GetResolveInfo(*registers_, memory(), 1, 1, false, false, info));
  const uint32_t extent_end = info.copy_dest_extent_start + info.copy_dest_extent_length;
  WatchRecord inside, last_byte, far_after;
  ASSERT_TRUE(shared_->RequestRange(kCheckedStart, kCheckedBytes));
  shared_->WatchMemoryRange(info.copy_dest_extent_start + 0x100, 4, RecordWatch, &inside, nullptr, 0);
  // A watch on the extent's very last byte shows that the reported range is not cut short at its
  // end.
  shared_->WatchMemoryRange(extent_end - 1, 1, RecordWatch, &last_byte, nullptr, 0);
  // Past the 64 pages that a write's invalidation may widen to.
  void* untouched = shared_->WatchMemoryRange(extent_end + 0x100000, 4, RecordWatch, &far_after, nullptr, 0);

  // As the command processor does: the copy goes into its command buffer, which runs later.
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  uint32_t address = 0, length = 0;
  ASSERT_TRUE(cache_->Resolve(memory(), address, length, command_buffer));
  EXPECT_EQ(address, info.copy_dest_extent_start);
  EXPECT_EQ(length, info.copy_dest_extent_length);
  // These checks run before the commit: the watches must fire when the copy is encoded, not when
  // the GPU gets to it.
  EXPECT_TRUE(inside.fired && inside.by_gpu);
  EXPECT_TRUE(last_byte.fired && last_byte.by_gpu);
  EXPECT_TRUE(shared_->IsRangeValid(address, length));
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  EXPECT_EQ(FirstDifference(Guest(), ExpectedGuest(c, edram)), -1);
  EXPECT_FALSE(far_after.fired);
  // This watch did not fire, so it is still registered with a pointer to a local record and must
  // be removed before that record goes away.
  shared_->UnwatchMemoryRange(untouched);
}

TEST_F(RenderTargetResolveTest, ACopyIntoTheCallersCommandBufferWritesWhenThatBufferRuns) {
  Initialized();
  Copy c;
  SetCopy(c);
  const auto edram = LoadEdram(c, 1, 1);
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  uint32_t address = 0, length = 0;
  ASSERT_TRUE(cache_->Resolve(memory(), address, length, command_buffer));
  EXPECT_GT(length, 0u) << "the range is reported when the copy is encoded";
  // The copy is only encoded so far. A Resolve that ran it on a command buffer of its own would
  // already have changed these bytes.
  EXPECT_EQ(FirstDifference(Guest(), std::vector<uint8_t>(kCheckedBytes, kOldByte)), -1);
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  EXPECT_EQ(FirstDifference(Guest(), ExpectedGuest(c, edram)), -1);
}

TEST_F(RenderTargetResolveTest, CopiesThatCannotBeDoneWriteNothingAndSaySo) {
  Initialized();
  // Each case breaks one condition of an otherwise plain copy. The result and the length are
  // separate: having nothing to copy is a success with length 0, while the others fail.
  struct Case {
    const char* name;
    TextureFormat dest_format;
    uint32_t dest_address;
    bool has_shared_memory;
    bool result;
    const char* logged;
  } cases[] = {
      // A compressed destination has no extent: nothing to copy.
      {"nothing to copy", T::k_DXT1, kDest, true, true, nullptr},
      {"uncommitted destination", T::k_8_8_8_8, kGuestBytes + 0x100000, true, false, "not writable guest memory"},
      {"no shared memory", T::k_8_8_8_8, kDest, false, false, "MetalResolve: missing shared memory buffer"},
      {"no copy shader", T::k_1, kDest, true, false,
       "MetalRenderTargetCache::Resolve: no valid GPU resolve shader / pipeline for this configuration"},
  };
  for (const Case& k : cases) {
    // Messages of earlier cases stay in the log, so a case has to raise the count rather than just
    // find its message.
    const size_t logged_before = k.logged ? CountLogged(k.logged) : 0;
    Copy c;
    c.dest_format = k.dest_format;
    SetCopy(c);
    // Written after SetCopy, which always sets kDest.
    registers_->Write(reg::RB_COPY_DEST_BASE, k.dest_address);
    // Set anew in each round, so the case without shared memory does not affect the next one.
    processor_.SetSharedMemory(k.has_shared_memory ? shared_.get() : nullptr);
    // Both start at 1, so the zeros expected below must have been written by Resolve itself.
    uint32_t address = 1, length = 1;
    EXPECT_EQ(cache_->Resolve(memory(), address, length, nullptr), k.result) << k.name;
    EXPECT_EQ(address, 0u) << k.name;
    EXPECT_EQ(length, 0u) << k.name;
    if (k.logged) {
      EXPECT_GT(CountLogged(k.logged), logged_before) << k.name;
    }
    EXPECT_EQ(FirstDifference(Guest(), std::vector<uint8_t>(kCheckedBytes, kOldByte)), -1) << k.name;
  }
}

TEST_F(RenderTargetResolveTest, ACopyThatDoesNotCompleteInTimeFailsAndReportsNothingWritten) {
  Initialized();
  std::memset(Physical(kCheckedStart), kOldByte, kCheckedBytes);
  const Copy& c = kUnscaledCopies[0];
  SetCopy(c);
  // EDRAM has to be loaded before the queue is held: LoadEdram waits for its own blit on that same
  // queue and would never return.
  LoadEdram(c, 1, 1);
  const size_t logged_before =
      CountLogged("MetalRenderTargetCache::Resolve: command buffer not complete after 5000 ms; not waiting longer");
  uint32_t address = 1, length = 1;
  {
    // The hold lasts to the end of this block, so that the copy cannot run while Resolve waits for
    // it and the wait times out.
    QueueHold hold(device_.get(), queue_.get());
    EXPECT_FALSE(cache_->Resolve(memory(), address, length, nullptr));
    EXPECT_EQ(FirstDifference(Guest(), std::vector<uint8_t>(kCheckedBytes, kOldByte)), -1) << "not copied yet";
  }
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(
      CountLogged("MetalRenderTargetCache::Resolve: command buffer not complete after 5000 ms; not waiting longer"),
      logged_before + 1);
  // The copy that was given up is still queued and can run once the hold ends. The queue is
  // drained here, before TearDown takes away what the copy uses.
  FinishQueue(queue_.get());
}

TEST_F(RenderTargetResolveTest, OnlyTheFirstEightScaledCopiesWithoutAPipelineWarn) {
  MakeTextureCache(2, 2);
  Initialized(2, 2);
  Copy c;
  c.dest_format = T::k_1;  // no copy shader takes it
  SetCopy(c);
  constexpr const char* kWarning = "MetalResolve: scaled resolve pipeline missing for shader 9";
  constexpr const char* kError = "no valid GPU resolve shader / pipeline for this configuration";
  // Ten tries are more than the eight that may warn, so the limit is passed inside this loop.
  for (int i = 0; i < 10; ++i) {
    uint32_t address = 0, length = 0;
    EXPECT_FALSE(cache_->Resolve(memory(), address, length, nullptr));
  }
  // An upper bound and not an exact count, since the warnings are counted per process and an
  // earlier test may have used some up. The error has no such limit and is expected once per try.
  EXPECT_LE(CountLogged(kWarning), 8u);
  EXPECT_EQ(CountLogged(kError), 10u);
  // Ten have been counted in this process by now: no more warnings.
  const size_t warnings = CountLogged(kWarning);
  uint32_t address = 0, length = 0;
  EXPECT_FALSE(cache_->Resolve(memory(), address, length, nullptr));
  EXPECT_EQ(CountLogged(kWarning), warnings);
  EXPECT_EQ(CountLogged(kError), 11u);
}

// A colour clear goes with a colour source only; a depth clear goes with either source.
TEST_F(RenderTargetResolveTest, ResolveClearsClearTheTargetsTheCopyAsksFor) {
  // The last two flags give the expected outcome. The second case is the one that differs from
  // what is asked: a colour clear with a depth source does nothing.
  struct Case {
    const char* name;
    bool depth_source, clear_color, clear_depth;
    bool color_cleared, depth_cleared;
  } cases[] = {
      {"colour source, colour clear", false, true, false, true, false},
      {"depth source, colour clear", true, true, false, false, false},
      {"depth source, depth clear", true, false, true, false, true},
      {"colour source, depth clear", false, false, true, false, true},
  };
  constexpr uint32_t kDepthBase = 500;
  // The channels are the whole 8-bit codes 51, 102, 153 and 204 of 255, so an 8-bit texel holds
  // them without loss and an exact comparison can tell whether the texel was left alone.
  const orvix::metal::Float4 kColor{0.2f, 0.4f, 0.6f, 0.8f};
  for (const Case& k : cases) {
    Initialized();
    Copy c;
    c.depth = k.depth_source;
    c.dest_format = k.depth_source ? T::k_24_8 : T::k_8_8_8_8;
    SetCopy(c, k.clear_color, k.clear_depth);
    // SetCopy set up only the source. Both targets are set now, at separate EDRAM bases, so that
    // each case has a colour and a depth target that could be cleared.
    SetColor(0, 0);
    SetDepth(kDepthBase);
    registers_->Write(reg::RB_COLOR_CLEAR, 0);
    registers_->Write(reg::RB_COLOR_CLEAR_LO, 0);
    registers_->Write(reg::RB_DEPTH_CLEAR, 0);
    // The draw makes the cache create the host textures of both targets; the lookups below rely on
    // it.
    ASSERT_TRUE(Draw(0xF, true)) << k.name;
    MTL::Texture* color = cache_->GetColorRenderTarget(0)->texture();
    MTL::Texture* depth = cache_->GetDepthRenderTarget()->texture();
    ASSERT_TRUE(color && depth) << k.name;
    // The marked texel lies inside the copied rectangle and differs from the clear values, so a
    // clear must change it and its absence must leave it.
    orvix::metal::WriteTexel(color, 1, 1, kColor);
    orvix::metal::WriteTexel(depth, 1, 1, {0.5f, 0, 0, 0});

    // The clear goes into the processor's command buffer.
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    processor_.SetOpen(command_buffer, nullptr);
    uint32_t address = 0, length = 0;
    ASSERT_TRUE(cache_->Resolve(memory(), address, length, nullptr)) << k.name;
    // The processor lets go of the command buffer before it is committed, since nothing may be
    // encoded into it after that.
    processor_.SetOpen(nullptr, nullptr);
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    const auto color_after = orvix::metal::ReadTexel(color, 1, 1);
    // Checked in both directions: a missing clear fails, and so does one that was not asked for or
    // does not go with the source.
    EXPECT_EQ(color_after != kColor, k.color_cleared) << k.name;
    EXPECT_EQ(orvix::metal::ReadTexel(depth, 1, 1)[0] != 0.5f, k.depth_cleared) << k.name;
    if (k.color_cleared) {
      EXPECT_EQ(color_after, (orvix::metal::Float4{0, 0, 0, 0})) << k.name;
    }
    if (k.depth_cleared) {
      EXPECT_EQ(orvix::metal::ReadTexel(depth, 1, 1)[0], 0.0f) << k.name;
    }
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
