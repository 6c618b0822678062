// Clears and resolves: a copy of the bound EDRAM surface into a texture, as the GPU takes it, is
// the copy registers and a rectangle drawn in copy mode; a clear is a copy with its clear bits set.
#include <algorithm>
#include <array>
#include <cmath>
#include <bit>
#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "gpu_probes.h"
#include "gpu_textures.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/pm4.h"
#include "orvix/graphics/registers.h"
#include "orvix/memory/memory.h"

namespace orvix::console {

namespace {

namespace reg = graphics::reg;
namespace xenos = graphics::xenos;

constexpr uint32_t kEdramModeCopy = 6;
constexpr uint32_t kResolveVertexWords = 6;  // (x0, y0), (x1, y0), (x0, y1)
constexpr uint32_t kResolveFetch = 0;        // the fetch constant the copy reads its rectangle from
constexpr uint32_t kTileTexels = 32;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
// The format a copy that only clears names: it writes nothing.
constexpr uint32_t kClearOnlyFormat = uint32_t(xenos::TextureFormat::k_8_8_8_8);

struct Rect {
  uint32_t left, top, right, bottom;
};

// Where a copy goes: physical base, pitch and height in texels, texture format.
struct Destination {
  uint32_t base = 0;
  uint32_t pitch = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  bool swap = false;  // red and blue exchanged on the way
  uint32_t endian = 0;  // the words' swap that the destination's fetch constant undoes
  bool tiled = false;
};

// A destination whose fetch takes red from its third channel (the alpha-red-green-blue formats)
// holds red where the target holds blue: its copy exchanges the two.
bool SwapsRedBlue(uint32_t format_code) {
  const uint32_t swizzle = FormatCode{format_code}.swizzle();
  return (swizzle & 7) == 2 && (swizzle >> 6 & 7) == 0;
}

bool TextureDestination(ConsoleState* state, uint32_t texture, uint32_t level, Destination& out) {
  memory::Memory& m = state->memory();
  uint32_t width = 0, height = 0, code = 0, base = 0;
  if (const GpuTexture* t = LiveTexture(state, texture)) {
    width = t->width, height = t->height, code = t->resource.format, base = t->resource.base_address;
    if (level >= t->levels) return false;
  } else if (GuestRangeOk(m, texture, sizeof(GpuTextureHeader)) &&
             m.At<GpuTextureHeader>(texture)->magic == kGpuTextureHeaderMagic) {
    const GpuTextureHeader& h = *m.At<GpuTextureHeader>(texture);
    width = h.width, height = h.height, code = h.format, base = h.base_address;
    if (level >= std::max<uint32_t>(h.levels, 1) || base == 0) return false;
  } else {
    return false;
  }
  if (level != 0) return false;  // the copies go to the top level
  out = {base & kPhysicalMask, (width + kTileTexels - 1) / kTileTexels * kTileTexels, height, code & 0x3F,
         SwapsRedBlue(code), FormatCode{code}.endian(), FormatCode{code}.tiled()};
  return true;
}

// Moves a copy of r by (dx, dy) texels in its tiled destination. The GPU writes each pixel at its
// own place, so the move is a move of the base: a whole number of 32 x 32 tiles away, the tiled
// offsets add up (the pipe and bank bits come from inside a tile). False when the move is not such,
// or the moved rectangle leaves the texture.
bool MoveDestination(Destination& dest, const Rect& r, int32_t dx, int32_t dy) {
  if (!dest.tiled || dx < 0 || dy < 0 || dx % int32_t(kTileTexels) != 0 || dy % int32_t(kTileTexels) != 0) {
    return false;
  }
  if (uint64_t(r.right) + uint32_t(dx) > dest.pitch || uint64_t(r.bottom) + uint32_t(dy) > dest.height) return false;
  const graphics::FormatInfo* info = graphics::FormatInfo::Get(xenos::TextureFormat(dest.format));
  const uint32_t bytes_log2 = uint32_t(std::bit_width(std::max(info->bits_per_pixel / 8, 1u))) - 1;
  dest.base += graphics::texture_util::GetTiledOffset2D(uint32_t(dx), uint32_t(dy), dest.pitch, bytes_log2);
  return true;
}

const GpuSurface* SourceSurface(DeviceCall& call, bool depth) {
  return LiveSurface(call.state, depth ? call.host->depth_surface : call.host->colour_surface);
}

bool PutFloats(DeviceCall& call, const Rect& r, uint32_t* start) {
  constexpr uint32_t kBytes = kResolveVertexWords * 4;
  if (call.host->data.size == 0 || !TakeData(call, (kBytes + kDataAlignment - 1) & ~(kDataAlignment - 1), start)) {
    return false;
  }
  // Half a pixel off: the copy rounds pixel centres back onto the corners.
  const float v[kResolveVertexWords] = {float(r.left) - 0.5f,  float(r.top) - 0.5f,  float(r.right) - 0.5f,
                                        float(r.top) - 0.5f,   float(r.left) - 0.5f, float(r.bottom) - 0.5f};
  uint8_t* out = call.state->memory().TranslatePhysical(call.host->data.base + *start);
  for (uint32_t i = 0; i < kResolveVertexWords; ++i) store_be<uint32_t>(out + 4 * i, std::bit_cast<uint32_t>(v[i]));
  return true;
}

uint32_t SentRegister(const DeviceHost& host, uint32_t index) {
  return host.sent_registers.Value(index);
}

// Sends the copy of rect with the copy control, the destination and the clear values, then puts
// back the scissor the draws use.
bool PutCopy(DeviceCall& call, const Rect& rect, reg::RB_COPY_CONTROL control, const Destination& dest,
             uint32_t dest_info_extra, const uint32_t clear[3]) {
  uint32_t start = 0;
  if (!PutFloats(call, rect, &start)) return false;
  const uint32_t span = (kResolveVertexWords * 4 + kDataAlignment - 1) & ~(kDataAlignment - 1);
  const uint32_t fence = FenceDataSpan(call, start, span);
  DeviceHost& host = *call.host;
  CommandRing& ring = *host.ring;

  xenos::vn_gpu_vertex_fetch_t fetch{};
  fetch.dword_0.type = xenos::kFetchConstantTypeVertex;
  fetch.dword_0.address = (host.data.base + start) / 4;
  fetch.dword_1.endian = xenos::Endian::k8in32;
  fetch.dword_1.size = kResolveVertexWords;
  xenos::SetConstantWord info{0};
  info.type = uint32_t(xenos::ConstantType::kFetch);
  info.offset = kResolveFetch;
  const uint32_t fetch_data[] = {info.value, fetch.dword_0.value, fetch.dword_1.value};
  // The words are sampler 0's texture fetch constant too: it goes out again at the next draw.
  host.sent_textures.erase(kResolveFetch);

  const uint32_t window_tl = SentRegister(host, reg::PA_SC_WINDOW_SCISSOR_TL::kRegisterIndex);
  const uint32_t window_br = SentRegister(host, reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex);
  reg::PA_SC_WINDOW_SCISSOR_TL tl{0};
  tl.tl_x = rect.left;
  tl.tl_y = rect.top;
  tl.window_offset_disable = true;
  reg::PA_SC_WINDOW_SCISSOR_BR br{0};
  br.br_x = rect.right;
  br.br_y = rect.bottom;
  reg::PA_SC_SCREEN_SCISSOR_BR screen{0};
  screen.br_x = int32_t(kScissorMax);
  screen.br_y = int32_t(kScissorMax);
  reg::RB_COPY_DEST_PITCH pitch{0};
  pitch.copy_dest_pitch = dest.pitch;
  pitch.copy_dest_height = dest.height;
  reg::RB_COPY_DEST_INFO dest_info{dest_info_extra};
  dest_info.copy_dest_format = xenos::TextureFormat(dest.format);
  dest_info.copy_dest_swap = dest.swap && control.copy_src_select != xenos::kCopySourceDepth;
  // The copy writes the words as the texture's fetch reads them back: its own endian swap.
  dest_info.copy_dest_endian = dest.endian;
  reg::RB_MODECONTROL mode{0};
  mode.edram_mode = kEdramModeCopy;
  const uint32_t previous_mode = SentRegister(host, reg::RB_MODECONTROL::kRegisterIndex);

  reg::VGT_DRAW_INITIATOR draw{0};
  draw.prim_type = xenos::PrimitiveType::kRectangleList;
  draw.source_select = xenos::SourceSelect::kAutoIndex;
  draw.num_indices = 3;
  const uint32_t initiator[] = {draw.value};

  bool ok = PutPacket(ring, Type3Header(xenos::PM4_SET_CONSTANT, 3), fetch_data) &&
            PutChangedRegister(host, reg::PA_SC_SCREEN_SCISSOR_TL::kRegisterIndex, 0) &&
            PutChangedRegister(host, reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, screen.value) &&
            PutChangedRegister(host, reg::PA_SC_WINDOW_SCISSOR_TL::kRegisterIndex, tl.value) &&
            PutChangedRegister(host, reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, br.value) &&
            PutChangedRegister(host, reg::RB_COPY_CONTROL::kRegisterIndex, control.value) &&
            PutChangedRegister(host, reg::RB_COPY_DEST_BASE, dest.base) &&
            PutChangedRegister(host, reg::RB_COPY_DEST_PITCH::kRegisterIndex, pitch.value) &&
            PutChangedRegister(host, reg::RB_COPY_DEST_INFO::kRegisterIndex, dest_info.value) &&
            PutChangedRegister(host, reg::RB_DEPTH_CLEAR, clear[0]) &&
            PutChangedRegister(host, reg::RB_COLOR_CLEAR, clear[1]) &&
            PutChangedRegister(host, reg::RB_COLOR_CLEAR_LO, clear[2]) &&
            PutChangedRegister(host, reg::RB_MODECONTROL::kRegisterIndex, mode.value) &&
            PutPacket(ring, Type3Header(xenos::PM4_DRAW_INDX_2, 1), initiator);
  ok = ok && PutChangedRegister(host, reg::RB_MODECONTROL::kRegisterIndex, previous_mode) &&
       PutChangedRegister(host, reg::PA_SC_WINDOW_SCISSOR_TL::kRegisterIndex, window_tl) &&
       PutChangedRegister(host, reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, window_br);
  ok = PutFence(ring, host.data.fence_word, fence) && ok;
  ring.Publish();
  return ok;
}

uint32_t Unorm(float v, uint32_t bits) {
  return uint32_t(std::clamp(v, 0.0f, 1.0f) * float((1u << bits) - 1) + 0.5f);
}

// The 16-bit fixed-point targets hold -32 to 32.
uint32_t Fixed16(float v) {
  return uint32_t(uint16_t(int16_t(std::lround(std::clamp(v, -32.0f, 32.0f) * (32767.0f / 32.0f)))));
}

// An IEEE half, rounded to nearest; past the largest half the largest, not a number zero.
uint32_t Half(float v) {
  if (std::isnan(v)) return 0;
  const uint32_t sign = std::signbit(v) ? 0x8000 : 0;
  const float m = std::min(std::fabs(v), 65504.0f);
  if (m < 6.103515625e-05f) return sign | uint32_t(std::lround(m * 16777216.0f));  // subnormal
  int e = 0;
  const float f = std::frexp(m, &e);  // m = f * 2^e, f in [0.5, 1)
  uint32_t mantissa = uint32_t(std::lround((f * 2.0f - 1.0f) * 1024.0f));
  uint32_t exponent = uint32_t(e - 1 + 15);
  if (mantissa == 1024) mantissa = 0, ++exponent;
  return sign | exponent << 10 | mantissa;
}

// Clear values as the registers take them: depth 24 bits over 8 of stencil; colour in the bound
// target's own channel order, red in the lowest bits (the GPU writes the words as they are).
void ClearValues(float depth, uint32_t stencil, const std::array<float, 4>& rgba, uint32_t colour_format,
                 uint32_t out[3]) {
  const double d = std::clamp(double(depth), 0.0, 1.0);
  out[0] = uint32_t(d * double(0xFFFFFF) + 0.5) << 8 | (stencil & 0xFF);
  const auto [r, g, b, a] = rgba;
  switch (xenos::TextureFormat(colour_format & 0x3F)) {
    case xenos::TextureFormat::k_2_10_10_10:
      out[1] = out[2] = Unorm(r, 10) | Unorm(g, 10) << 10 | Unorm(b, 10) << 20 | Unorm(a, 2) << 30;
      break;
    case xenos::TextureFormat::k_16_16:
    case xenos::TextureFormat::k_16_16_16_16:
      out[1] = Fixed16(r) | Fixed16(g) << 16;
      out[2] = Fixed16(b) | Fixed16(a) << 16;
      break;
    case xenos::TextureFormat::k_16_16_FLOAT:
    case xenos::TextureFormat::k_16_16_16_16_FLOAT:
      out[1] = Half(r) | Half(g) << 16;
      out[2] = Half(b) | Half(a) << 16;
      break;
    case xenos::TextureFormat::k_32_FLOAT:
    case xenos::TextureFormat::k_32_32_FLOAT:
      out[1] = std::bit_cast<uint32_t>(r);
      out[2] = std::bit_cast<uint32_t>(g);
      break;
    default:  // 8_8_8_8
      out[1] = out[2] = Unorm(r, 8) | Unorm(g, 8) << 8 | Unorm(b, 8) << 16 | Unorm(a, 8) << 24;
      break;
  }
}

// The game's colours: four big-endian floats, red first, or a packed alpha-red-green-blue word.
std::array<float, 4> GuestColour(ConsoleState* state, uint32_t colour) {
  if (colour == 0 || !GuestRangeOk(state->memory(), colour, 16)) return {};
  const be<float>* c = state->memory().At<be<float>>(colour);
  return {c[0], c[1], c[2], c[3]};
}

std::array<float, 4> ArgbColour(uint32_t argb) {
  auto channel = [argb](uint32_t shift) { return float(argb >> shift & 0xFF) / 255.0f; };
  return {channel(16), channel(8), channel(0), channel(24)};
}

uint32_t BoundColourFormat(DeviceCall& call) {
  const GpuSurface* colour = SourceSurface(call, false);
  return colour ? uint32_t(colour->format) : 0;
}

// A copy that only clears is a null copy: the GPU reads no EDRAM for it and writes no memory, so
// its destination is no place in memory.
Destination ClearOnlyDestination(const GpuSurface& surface) {
  return {0, (uint32_t(surface.width) + kTileTexels - 1) / kTileTexels * kTileTexels, surface.height, kClearOnlyFormat};
}

uint32_t Resolve(uint32_t device, uint32_t flags, uint32_t rect, uint32_t texture, uint32_t point, uint32_t level,
                 uint32_t clear_colour, float depth, const char* routine) {
  DeviceCall call = OpenDevice(device, routine);
  if (!call) return kGpuInvalidCall;
  memory::Memory& m = call.state->memory();
  const bool copy_depth = (flags & kGpuResolveDepth) != 0;
  const GpuSurface* source = SourceSurface(call, copy_depth);
  if (!source && texture == 0) source = SourceSurface(call, !copy_depth);
  if (!call.host->ring || !source) {
    ORVIX_LOG_WARN(LogCategory(), "{}: no {} surface bound", routine, copy_depth ? "depth" : "colour");
    return kGpuInvalidCall;
  }
  const bool source_is_depth = source == SourceSurface(call, true);
  Rect r{0, 0, source->width, source->height};
  if (rect != 0) {
    if (!GuestRangeOk(m, rect, sizeof(GpuRect))) return kGpuInvalidCall;
    const GpuRect& g = *m.At<GpuRect>(rect);
    const int32_t w = int32_t(uint32_t(source->width)), h = int32_t(uint32_t(source->height));
    r = {uint32_t(std::clamp<int32_t>(g.left, 0, w)), uint32_t(std::clamp<int32_t>(g.top, 0, h)),
         uint32_t(std::clamp<int32_t>(g.right, 0, w)), uint32_t(std::clamp<int32_t>(g.bottom, 0, h))};
  }
  if (r.left >= r.right || r.top >= r.bottom) {
    ORVIX_LOG_WARN(LogCategory(), "{}: an empty rectangle", routine);
    return kGpuInvalidCall;
  }
  Destination dest;
  const bool copies = texture != 0;
  if (!copies) {
    dest = ClearOnlyDestination(*source);
  } else if (!TextureDestination(call.state, texture, level, dest)) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} level {} is no destination", routine, texture, level);
    return kGpuInvalidCall;
  }
  if (point != 0) {
    if (!GuestRangeOk(m, point, sizeof(GpuPoint))) return kGpuInvalidCall;
    const GpuPoint& p = *m.At<GpuPoint>(point);
    const int64_t dx = int64_t(int32_t(p.x)) - r.left, dy = int64_t(int32_t(p.y)) - r.top;
    if ((dx != 0 || dy != 0) && (!copies || std::abs(dx) > kScissorMax || std::abs(dy) > kScissorMax ||
                                 !MoveDestination(dest, r, int32_t(dx), int32_t(dy)))) {
      ORVIX_LOG_WARN(LogCategory(), "{}: a copy to {}, {} from {}, {} is not supported", routine, int32_t(p.x),
                     int32_t(p.y), r.left, r.top);
      return kGpuInvalidCall;
    }
  }
  reg::RB_COPY_CONTROL control{0};
  control.copy_src_select = source_is_depth ? xenos::kCopySourceDepth : 0;
  control.copy_sample_select = source->multisample == 0u ? xenos::CopySampleSelect::k0 : xenos::CopySampleSelect::k0123;
  control.color_clear_enable = (flags & kGpuResolveClearTarget) != 0;
  control.depth_clear_enable = (flags & kGpuResolveClearDepth) != 0;
  control.copy_command = copies ? xenos::CopyCommand::kRaw : xenos::CopyCommand::kNull;
  reg::RB_COPY_DEST_INFO bias{0};
  bias.copy_dest_exp_bias = int32_t(flags) >> 26;
  uint32_t clear[3];
  ClearValues(depth, 0, GuestColour(call.state, clear_colour), BoundColourFormat(call), clear);
  return PutCopy(call, r, control, dest, bias.value, clear) ? kGpuOk : kGpuInvalidCall;
}

}  // namespace

uint32_t GpuTextureGetLevelDesc(uint32_t texture, uint32_t level, uint32_t desc) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || !GuestRangeOk(state->memory(), desc, sizeof(GpuSurfaceDesc), memory::kProtectReadWrite)) {
    return kGpuInvalidCall;
  }
  memory::Memory& m = state->memory();
  uint32_t width = 0, height = 0, code = 0, levels = 0;
  if (const GpuTexture* t = LiveTexture(state, texture)) {
    width = t->width, height = t->height, code = t->resource.format, levels = t->levels;
  } else if (GuestRangeOk(m, texture, sizeof(GpuTextureHeader)) &&
             m.At<GpuTextureHeader>(texture)->magic == kGpuTextureHeaderMagic) {
    const GpuTextureHeader& h = *m.At<GpuTextureHeader>(texture);
    width = h.width, height = h.height, code = h.format, levels = std::max<uint32_t>(h.levels, 1);
  }
  if (level >= levels || level >= 32) {
    ORVIX_LOG_REPEATED_WARN(LogCategory(), "GpuTextureGetLevelDesc: {:#010x} has no level {}", texture, level);
    return kGpuInvalidCall;
  }
  GpuSurfaceDesc& d = *m.At<GpuSurfaceDesc>(desc);
  d = {};
  d.format = code;
  d.type = kGpuResourceTexture;
  d.width = std::max(width >> level, 1u);
  d.height = std::max(height >> level, 1u);
  return kGpuOk;
}

uint32_t GpuClear(uint32_t device, uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour, float depth,
                  uint32_t stencil, uint32_t) {
  ProbeClear(count, rects, flags, colour);
  if (count != 0 || rects != 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuClear: {} rectangles are not supported", count);
    return kGpuInvalidCall;
  }
  DeviceCall call = OpenDevice(device, "GpuClear");
  if (!call) return kGpuInvalidCall;
  const bool colour_cleared = (flags & kGpuClearTarget) != 0 && SourceSurface(call, false);
  const bool depth_cleared = (flags & (kGpuClearZBuffer | kGpuClearStencil)) != 0 && SourceSurface(call, true);
  if (!call.host->ring || (!colour_cleared && !depth_cleared)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuClear: nothing bound to clear for flags {:#x}", flags);
    return kGpuInvalidCall;
  }
  const GpuSurface& sizing = *SourceSurface(call, !colour_cleared);
  const Destination dest = ClearOnlyDestination(sizing);
  reg::RB_COPY_CONTROL control{0};
  control.copy_src_select = colour_cleared ? 0 : xenos::kCopySourceDepth;
  control.color_clear_enable = colour_cleared;
  control.depth_clear_enable = depth_cleared;
  control.copy_command = xenos::CopyCommand::kNull;
  uint32_t clear[3];
  ClearValues(depth, stencil, ArgbColour(colour), BoundColourFormat(call), clear);
  return PutCopy(call, {0, 0, sizing.width, sizing.height}, control, dest, 0, clear) ? kGpuOk : kGpuInvalidCall;
}

uint32_t GpuRenderTargetSetupClear(uint32_t device, uint32_t, uint32_t mode, uint32_t block, uint32_t clear_colour,
                                   float depth, uint32_t) {
  ConsoleState* state = ConsoleState::Get();
  if (!state || mode < kGpuSetupClearMode || !GuestRangeOk(state->memory(), block, kGpuSetupClearBlockBytes)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuRenderTargetSetupClear: mode {} with a block at {:#010x} refused", mode, block);
    return kGpuInvalidCall;
  }
  // A copy into nothing: only the clears run, over the whole bound target.
  return Resolve(device, kGpuResolveClearTarget | kGpuResolveClearDepth, 0, 0, 0, 0, clear_colour, depth,
                 "GpuRenderTargetSetupClear");
}

uint32_t GpuResolve(uint32_t device, uint32_t flags, uint32_t rect, uint32_t texture, uint32_t clear_colour,
                    uint32_t, uint32_t, uint32_t, float depth) {
  return Resolve(device, flags, rect, texture, 0, 0, clear_colour, depth, "GpuResolve");
}

uint32_t GpuResolveWorker(uint32_t device, uint32_t flags, uint32_t rect, uint32_t texture, uint32_t point,
                          uint32_t level, uint32_t slice, uint32_t clear_colour, float depth, uint32_t, uint32_t) {
  ProbeResolve(flags, rect, texture, point, clear_colour);
  if (slice != 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuResolveWorker: slice {} is not supported", slice);
    return kGpuInvalidCall;
  }
  return Resolve(device, flags, rect, texture, point, level, clear_colour, depth, "GpuResolveWorker");
}

uint32_t GpuSetPredication(uint32_t device, uint32_t mask) {
  DeviceCall call = OpenDevice(device, "GpuSetPredication");
  if (!call) return kGpuInvalidCall;
  if (!call.host->ring) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetPredication: the device has no ring");
    return kGpuInvalidCall;
  }
  // Mask 0 ends the selection: every tile's bin again.
  const uint64_t bins = mask != 0 ? uint64_t(mask) : kGpuAllTileBins;
  const uint32_t low[] = {uint32_t(bins)}, high[] = {uint32_t(bins >> 32)};
  CommandRing& ring = *call.host->ring;
  const bool ok = PutPacket(ring, Type3Header(xenos::PM4_SET_BIN_MASK_LO, 1), low) &&
                  PutPacket(ring, Type3Header(xenos::PM4_SET_BIN_MASK_HI, 1), high);
  ring.Publish();
  return ok ? kGpuOk : kGpuInvalidCall;
}

uint32_t GpuAllocateRing(uint32_t device, uint32_t texture, uint32_t) {
  DeviceCall call = OpenDevice(device, "GpuAllocateRing");
  if (!call) return kGpuInvalidCall;
  GpuResource* r = texture != 0 ? LiveResource(call.state, texture) : nullptr;
  if (texture != 0 && (!r || r->type != kGpuResourceTexture)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuAllocateRing: {:#010x} is not a texture", texture);
    return kGpuInvalidCall;
  }
  // The picture stays for the next program: the library keeps the texture alive.
  if (r) r->ref_count = r->ref_count + 1;
  const uint32_t previous = call.host->persisted_texture;
  call.host->persisted_texture = texture;
  call.hold.Release();  // the release takes the library's lock itself
  if (previous != 0) GpuResourceDecRef(previous);
  ORVIX_LOG_INFO(LogCategory(), "GpuAllocateRing: {:#010x} kept on screen", texture);
  return kGpuOk;
}

}  // namespace orvix::console
