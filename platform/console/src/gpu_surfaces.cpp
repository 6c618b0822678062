// EDRAM surfaces, their binding as the render target and depth buffer, and the viewport.
#include <algorithm>
#include <bit>
#include <cmath>

#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "gpu_probes.h"
#include "gpu_textures.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/render_target_format.h"
#include "orvix/kernel/video_mode.h"
#include "orvix/memory/memory.h"

namespace orvix::console {

namespace {

namespace reg = graphics::reg;
namespace xenos = graphics::xenos;

// The largest side of a surface, and the furthest right or bottom edge of a viewport. 8192 itself
// is allowed.
constexpr uint32_t kMaxSurfaceSize = 8192;
// An EDRAM tile is 80 by 16 samples of 4 bytes. TilesOf counts a format with 8 bytes per sample as
// two tiles for the same area.
constexpr uint32_t kTileWidth = 80;
constexpr uint32_t kTileHeight = 16;
// Multisample values run from 0 to 2: 0 has one sample a pixel, 1 doubles the rows, and 2 doubles
// both rows and columns, as TilesOf counts them.
constexpr uint32_t kMaxMultisample = 2;

// The transform every draw asks of the GPU: the viewport's scale and offset on all three axes, and
// positions in clip space, whose x, y and z the GPU divides by w.
reg::PA_CL_VTE_CNTL ViewportTransformControl() {
  // Starting from zero matters: the bits for x, y and z already divided by w stay clear, so the
  // GPU does that division itself.
  reg::PA_CL_VTE_CNTL vte{0};
  vte.vport_x_scale_ena = true;
  vte.vport_x_offset_ena = true;
  vte.vport_y_scale_ena = true;
  vte.vport_y_offset_ena = true;
  vte.vport_z_scale_ena = true;
  vte.vport_z_offset_ena = true;
  // Says that the position's w arrives as w and not as its reciprocal, so the GPU has to invert
  // it.
  vte.vtx_w0_fmt = true;
  return vte;
}

// The clip space the library's viewport maps: z from 0 to w, as its depth range runs from the
// viewport's min_z (z = 0) to its max_z (z = w). Left at -w to w, the GPU took the depth range for
// z from -1 to 1, so every stored depth was halved and the near plane lay behind the camera.
reg::PA_CL_CLIP_CNTL ClipControl() {
  reg::PA_CL_CLIP_CNTL clip{0};
  clip.dx_clip_space_def = true;
  return clip;
}

// One row of the format table. The depth flag decides which of the two enumerations target_format
// belongs to, so it has to be looked at before the number is used.
struct SurfaceFormat {
  uint32_t texture_format;  // the code's low six bits
  uint32_t target_format;   // ColorRenderTargetFormat or DepthRenderTargetFormat
  bool depth;
  bool wide;  // 8 bytes per sample
};

// The low six bits differ in every row, so the order of the rows does not matter to the search.
constexpr SurfaceFormat kSurfaceFormats[] = {
    {6, uint32_t(xenos::ColorRenderTargetFormat::k_8_8_8_8), false, false},
    {7, uint32_t(xenos::ColorRenderTargetFormat::k_2_10_10_10), false, false},
    {25, uint32_t(xenos::ColorRenderTargetFormat::k_16_16), false, false},
    {26, uint32_t(xenos::ColorRenderTargetFormat::k_16_16_16_16), false, true},
    {31, uint32_t(xenos::ColorRenderTargetFormat::k_16_16_FLOAT), false, false},
    {32, uint32_t(xenos::ColorRenderTargetFormat::k_16_16_16_16_FLOAT), false, true},
    {36, uint32_t(xenos::ColorRenderTargetFormat::k_32_FLOAT), false, false},
    {37, uint32_t(xenos::ColorRenderTargetFormat::k_32_32_FLOAT), false, true},
    {22, uint32_t(xenos::DepthRenderTargetFormat::kD24S8), true, false},
    {23, uint32_t(xenos::DepthRenderTargetFormat::kD24FS8), true, false},
    // The game's wide-colour id: EDRAM counts it at four bytes a pixel.
    {63, uint32_t(xenos::ColorRenderTargetFormat::k_8_8_8_8), false, false},
};

// Ignores the code's higher bits: 0x86 masks to 6 and finds the first row. An unknown code gives
// null, which is how GpuCreateSurface refuses a format.
const SurfaceFormat* FindSurfaceFormat(uint32_t code) {
  for (const SurfaceFormat& f : kSurfaceFormats) {
    if (f.texture_format == (code & 0x3F)) return &f;
  }
  return nullptr;
}

// Partial tiles count as whole ones. 1280 x 720 with multisample 0 takes 16 columns by 45 rows, or
// 720 tiles; with multisample 2 it takes 32 by 90, or 2880. A wide format doubles either figure.
uint32_t TilesOf(uint32_t width, uint32_t height, uint32_t multisample, bool wide) {
  const uint64_t columns = (uint64_t(width) * (multisample == 2 ? 2 : 1) + kTileWidth - 1) / kTileWidth;
  const uint64_t rows = (uint64_t(height) * (multisample > 0 ? 2 : 1) + kTileHeight - 1) / kTileHeight;
  // The product is formed in 64 bits and clamped, so an excessive size fails the capacity check in
  // GpuCreateSurface instead of wrapping to a small count.
  return uint32_t(std::min<uint64_t>(columns * rows * (wide ? 2 : 1), UINT32_MAX));
}

// Puts surface in the slot with a reference of its own; returns what the slot held, whose reference
// the caller gives back once it has let go of the library's lock.
uint32_t Rebind(ConsoleState* state, uint32_t& slot, uint32_t surface) {
  // Binding what is already bound leaves the count alone and returns 0, so the caller has no
  // reference to give back.
  if (surface == slot) return 0;
  if (surface != 0) {
    // Used without a null check: the caller must have found the surface live under the same hold
    // of the lock, as SetSurface does.
    GpuSurface* s = LiveSurface(state, surface);
    s->ref_count = s->ref_count + 1;
  }
  const uint32_t old = slot;
  slot = surface;
  return old;
}

// The surface registers for what is bound: the pitch and samples come from the colour surface,
// else from the depth surface.
bool SendSurfaces(DeviceCall& call) {
  // A slot without a live surface gives null, and its colour or depth register is then not
  // written. With neither surface bound, RB_SURFACE_INFO is still sent, as zero.
  const GpuSurface* colour = LiveSurface(call.state, call.host->colour_surface);
  const GpuSurface* depth = LiveSurface(call.state, call.host->depth_surface);
  const GpuSurface* sizing = colour ? colour : depth;
  reg::RB_SURFACE_INFO info{0};
  if (sizing) {
    info.surface_pitch = uint32_t(sizing->width);
    info.msaa_samples = xenos::MsaaSamples(uint32_t(sizing->multisample));
  }
  bool ok = PutChangedRegister(*call.host, reg::RB_SURFACE_INFO::kRegisterIndex, info.value);
  if (colour) {
    reg::RB_COLOR_INFO c{0};
    // The surface keeps its place in bytes and the register wants tiles, so this undoes the
    // multiplication in GpuCreateSurface: a surface created at tile 720 gives 720 again.
    c.color_base = uint32_t(colour->edram_offset) / kEdramTileBytes;
    c.color_format = xenos::ColorRenderTargetFormat(FindSurfaceFormat(colour->format)->target_format);
    ok = ok && PutChangedRegister(*call.host, reg::RB_COLOR_INFO::kRegisterIndex, c.value);
  }
  if (depth) {
    reg::RB_DEPTH_INFO d{0};
    d.depth_base = uint32_t(depth->edram_offset) / kEdramTileBytes;
    d.depth_format = xenos::DepthRenderTargetFormat(FindSurfaceFormat(depth->format)->target_format);
    ok = ok && PutChangedRegister(*call.host, reg::RB_DEPTH_INFO::kRegisterIndex, d.value);
  }
  // Published once every register write has succeeded; after a failure the remaining writes are
  // skipped and nothing is published here.
  if (ok) call.host->ring->Publish();
  return ok;
}

// The caller receives a reference of its own and has to give it back. The answer is 0 when nothing
// is bound or the device could not be opened.
uint32_t BoundSurface(uint32_t device, bool depth, const char* routine) {
  DeviceCall call = OpenDevice(device, routine);
  if (!call) return 0;
  const uint32_t surface = depth ? call.host->depth_surface : call.host->colour_surface;
  if (GpuSurface* s = LiveSurface(call.state, surface)) s->ref_count = s->ref_count + 1;
  return surface;
}

// Checks everything first, then swaps the slot, sends the registers, and last gives back the old
// surface's reference. Surface 0 unbinds.
uint32_t SetSurface(uint32_t device, uint32_t surface, bool depth, const char* routine) {
  DeviceCall call = OpenDevice(device, routine);
  if (!call) return kGpuInvalidCall;
  const GpuSurface* s = surface != 0 ? LiveSurface(call.state, surface) : nullptr;
  // A depth surface is refused as the render target and a colour surface as the depth buffer,
  // since each format number has meaning in its own register alone.
  if (surface != 0 && (!s || FindSurfaceFormat(s->format)->depth != depth)) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is no {} surface", routine, surface, depth ? "depth" : "colour");
    return kGpuInvalidCall;
  }
  // Tested before Rebind, so a device without a ring keeps its binding and its reference counts as
  // they were.
  if (!call.host->ring) {
    ORVIX_LOG_WARN(LogCategory(), "{}: the device has no command ring", routine);
    return kGpuInvalidCall;
  }
  const uint32_t old = Rebind(call.state, depth ? call.host->depth_surface : call.host->colour_surface, surface);
  const uint32_t result = SendSurfaces(call) ? kGpuOk : kGpuInvalidCall;
  call.hold.Release();  // the release takes the library's lock itself
  if (old != 0) GpuResourceDecRef(old);
  return result;
}

}  // namespace

// The type and block size are checked before the cast, so a smaller or different resource at that
// address gives null instead of being read as a surface.
GpuSurface* LiveSurface(ConsoleState* state, uint32_t surface) {
  GpuResource* r = LiveResource(state, surface);
  if (!r || r->type != kGpuResourceSurface || state->runtime_heap().BlockSize(surface) < sizeof(GpuSurface)) {
    return nullptr;
  }
  return reinterpret_cast<GpuSurface*>(r);
}

// Returns the guest address of a new surface holding one reference, which belongs to the caller,
// or 0 on refusal. The caller chooses the EDRAM position through the parameters; no tiles are
// reserved, so surfaces may share them.
uint32_t GpuCreateSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multisample,
                          uint32_t parameters) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  const SurfaceFormat* f = FindSurfaceFormat(format);
  if (!GuestRangeOk(state->memory(), parameters, sizeof(GpuSurfaceParameters)) || !f || width == 0 ||
      height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize || multisample > kMaxMultisample) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateSurface: {} x {} of format {:#010x} refused", width, height, format);
    return 0;
  }
  const uint32_t base = state->memory().At<GpuSurfaceParameters>(parameters)->edram_base;
  const uint32_t tiles = TilesOf(width, height, multisample, f->wide);
  // Compares against what is left after base, because base + tiles could overflow with a base
  // supplied by the game.
  if (base > kEdramTiles || tiles > kEdramTiles - base) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateSurface: {} tiles from tile {} do not fit in EDRAM", tiles, base);
    return 0;
  }
  const uint32_t surface = state->runtime_heap().Allocate(sizeof(GpuSurface));
  if (surface == 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateSurface: no room for a surface");
    return 0;
  }
  GpuSurface& s = *state->memory().At<GpuSurface>(surface);
  s = {};
  s.ref_count = 1;
  s.type = kGpuResourceSurface;
  s.size = tiles * kEdramTileBytes;
  s.format = format;
  s.width = width;
  s.height = height;
  s.multisample = multisample;
  s.edram_offset = base * kEdramTileBytes;
  s.edram_tiles = tiles;
  CountLiveResource(1);
  return surface;
}

// Gives back the size in pixels and the whole format code as they were passed at creation;
// multisampling does not enlarge the reported size.
uint32_t GpuSurfaceGetDesc(uint32_t surface, uint32_t desc) {
  ConsoleState* state = ConsoleState::Get();
  const GpuSurface* s = LiveSurface(state, surface);
  if (!s || !GuestRangeOk(state->memory(), desc, sizeof(GpuSurfaceDesc), memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSurfaceGetDesc: {:#010x} is not a live surface", surface);
    return kGpuInvalidCall;
  }
  GpuSurfaceDesc& d = *state->memory().At<GpuSurfaceDesc>(desc);
  d = {};
  d.format = uint32_t(s->format);
  d.type = kGpuResourceSurface;
  d.multisample = uint32_t(s->multisample);
  d.width = uint32_t(s->width);
  d.height = uint32_t(s->height);
  return kGpuOk;
}

uint32_t GpuSetRenderTargetEntry(uint32_t device, uint32_t index, uint32_t surface) {
  if (index != 0) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetRenderTargetEntry: render target {} is not supported", index);
    return kGpuInvalidCall;
  }
  return SetSurface(device, surface, false, "GpuSetRenderTargetEntry");
}

uint32_t GpuSetDepthStencilSurface(uint32_t device, uint32_t surface) {
  return SetSurface(device, surface, true, "GpuSetDepthStencilSurface");
}

// An index other than 0 answers 0 without opening the device, as no other render target can be
// bound.
uint32_t GpuGetRenderTarget(uint32_t device, uint32_t index) {
  return index == 0 ? BoundSurface(device, false, "GpuGetRenderTarget") : 0;
}

uint32_t GpuGetDepthStencilSurface(uint32_t device) { return BoundSurface(device, true, "GpuGetDepthStencilSurface"); }

uint32_t GpuSetViewport(uint32_t device, uint32_t viewport) {
  ProbeSetViewport(device, viewport);
  DeviceCall call = OpenOwnedDevice(device, "GpuSetViewport");
  if (!call) return kGpuInvalidCall;
  if (!GuestRangeOk(call.state->memory(), viewport, sizeof(GpuViewport)) || !call.host->ring) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetViewport: viewport {:#010x} refused", viewport);
    return kGpuInvalidCall;
  }
  // Works on a copy, so the values checked are the ones sent even if the game writes the record
  // meanwhile.
  const GpuViewport v = *call.state->memory().At<GpuViewport>(viewport);
  const uint32_t x = v.x, y = v.y, w = v.width, h = v.height;
  // The min keeps the subtraction from going below zero: a width of 9000 leaves 0, and the later
  // test refuses it. With x = 100 and w = 8100 only 92 is left, so that is refused too. What
  // passes has x + w and y + h of at most 8192.
  if (w == 0 || h == 0 || x > kMaxSurfaceSize - std::min(w, kMaxSurfaceSize) ||
      y > kMaxSurfaceSize - std::min(h, kMaxSurfaceSize) || w > kMaxSurfaceSize || h > kMaxSurfaceSize) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetViewport: {} x {} at {}, {} refused", w, h, x, y);
    return kGpuInvalidCall;
  }
  const float min_z = v.min_z, max_z = v.max_z;
  // The height scale is negative because clip space y points up and screen rows count down. For
  // 1280 x 720 at 0, 0, the y scale is -360 and the offset 360: y = 1 lands on row 0 and y = -1 on
  // 720.
  const float scale[] = {float(w) / 2, -float(h) / 2, max_z - min_z};
  const float offset[] = {float(x) + float(w) / 2, float(y) + float(h) / 2, min_z};
  bool ok = PutChangedRegister(*call.host, reg::PA_CL_VTE_CNTL::kRegisterIndex, ViewportTransformControl().value) &&
            PutChangedRegister(*call.host, reg::PA_CL_CLIP_CNTL::kRegisterIndex, ClipControl().value);
  for (uint32_t i = 0; i < 3; ++i) {
    // Scale and offset registers alternate axis by axis, hence the step of two. They take the bits
    // of the float, not a converted integer.
    ok = ok && PutChangedRegister(*call.host, reg::PA_CL_VPORT_XSCALE + 2 * i, std::bit_cast<uint32_t>(scale[i]));
    ok = ok && PutChangedRegister(*call.host, reg::PA_CL_VPORT_XOFFSET + 2 * i, std::bit_cast<uint32_t>(offset[i]));
  }
  reg::PA_SC_WINDOW_SCISSOR_TL tl{0};
  tl.tl_x = x;
  tl.tl_y = y;
  // The corner is exclusive, so the scissor covers exactly the viewport.
  reg::PA_SC_WINDOW_SCISSOR_BR br{0};
  br.br_x = x + w;
  br.br_y = y + h;
  ok = ok && PutChangedRegister(*call.host, reg::PA_SC_WINDOW_SCISSOR_TL::kRegisterIndex, tl.value);
  ok = ok && PutChangedRegister(*call.host, reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, br.value);
  if (ok) call.host->ring->Publish();
  return ok ? kGpuOk : kGpuInvalidCall;
}

uint32_t GpuGetDisplayMode(uint32_t device, uint32_t, uint32_t mode) {
  DeviceCall call = OpenDevice(device, "GpuGetDisplayMode");
  if (!call) return kGpuInvalidCall;
  if (!GuestRangeOk(call.state->memory(), mode, sizeof(GpuDisplayMode), memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuGetDisplayMode: mode record {:#010x} refused", mode);
    return kGpuInvalidCall;
  }
  // The refresh rate is rounded to whole hertz: 59.94 is reported as 60.
  const kernel::VideoMode video = kernel::GetVideoMode();
  *call.state->memory().At<GpuDisplayMode>(mode) = {video.display_width, video.display_height,
                                                    uint32_t(std::lround(video.refresh_rate)), kGpuDisplayFormat};
  return kGpuOk;
}

}  // namespace orvix::console
