/*
 * Creates textures in guest memory, locks their levels for the CPU, and turns them into the fetch
 * constants the GPU samples through. LayTextureOut computes the sizes and offsets the rest relies
 * on; the layout is not stored but worked out again whenever AccessTexture resolves an address.
 * AccessTexture gives library textures and callers' headers the same view, so locking and drawing
 * share one path. GpuSetTexture and GpuSetSamplerState just record choices in the device host;
 * SendTextures later merges them and writes a packet for each sampler whose words changed.
 */
#include "gpu_textures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "gpu_probes.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/pm4.h"
#include "orvix/memory/memory.h"

namespace orvix::console {

namespace {

namespace xenos = graphics::xenos;
using graphics::texture_util::kTileWidthHeight;

constexpr uint32_t kPageBytes = 0x1000;
constexpr uint32_t kLinearRowAlignment = 256;
// 512 MiB. Sizes are computed in 64 bits and clamped to this before they go into 32-bit fields, so
// a huge level cannot wrap round to a small one.
constexpr uint64_t kPhysicalBytes = uint64_t(1) << 29;
constexpr uint32_t kAnyPhysicalAddress = 0xFFFFFFFF;
constexpr uint32_t kTextureProtect = 0x404;  // read-write, write-combined

// The largest extents the fetch constant holds, per kind.
constexpr uint32_t kMax2DSize = 8192;
constexpr uint32_t kMax3DSize = 2048;
constexpr uint32_t kMax3DDepth = 1024;
constexpr uint32_t kCubeFaces = 6;

uint64_t AlignUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// One level of w x h (x depth) texels with rows of at least pitch texels: tiled levels are whole
// tiles of 32 x 32 blocks (volumes: slices in fours), linear rows start every 256 bytes, every 2D
// slice starts on a page.
TextureLevel LayLevelOut(uint32_t kind, const TextureLayout& layout, bool tiled, uint32_t pitch, uint32_t w, uint32_t h,
                         uint32_t depth) {
  // Sizes count in blocks and partial blocks round up: with 4 x 4 blocks, a pitch of 160 texels
  // takes 40 blocks, which a tiled level widens to 64.
  uint64_t blocks_x = (std::max(pitch, w) + layout.block_width - 1) / layout.block_width;
  uint64_t blocks_y = (h + layout.block_height - 1) / layout.block_height;
  if (tiled) {
    blocks_x = AlignUp(blocks_x, kTileWidthHeight);
    blocks_y = AlignUp(blocks_y, kTileWidthHeight);
  }
  // A linear level with 32-bit texels and a pitch of 96 needs 384 bytes a row, which the alignment
  // makes 512.
  uint64_t row_bytes = (blocks_x * layout.bits_per_block + 7) / 8;
  if (!tiled) row_bytes = AlignUp(row_bytes, kLinearRowAlignment);
  TextureLevel level;
  level.row_bytes = uint32_t(std::min<uint64_t>(row_bytes, kPhysicalBytes));
  level.width = w;
  level.height = h;
  level.depth = depth;
  uint64_t bytes;
  // A volume is padded to a page once, as a whole; other kinds pad each slice, so LockRect can
  // step evenly between cube faces. A linear 40 x 40 face at 32 bits has 256-byte rows, 10240
  // bytes in all, and is stored in 12288.
  if (kind == kGpuTextureVolume) {
    const uint64_t stored_depth = tiled ? AlignUp(depth, 4) : depth;
    bytes = AlignUp(row_bytes * blocks_y * stored_depth, kPageBytes);
  } else {
    bytes = AlignUp(row_bytes * blocks_y, kPageBytes) * depth;
  }
  level.bytes = uint32_t(std::min<uint64_t>(bytes, kPhysicalBytes));
  return level;
}

}  // namespace

// Works from the extent and format alone, touching no guest memory. On false the layout may be
// untouched or partly filled and must not be used. A levels count of 0 asks for the full chain; a
// count above that is refused.
bool LayTextureOut(uint32_t kind, uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                   TextureLayout* layout) {
  const FormatCode code{format};
  const graphics::FormatInfo& info = graphics::kFormatInfos[code.format()];
  if (width == 0 || height == 0 || depth == 0) return false;
  *layout = {};
  layout->block_width = info.block_width;
  layout->block_height = info.block_height;
  layout->bits_per_block = info.bits_per_block();
  layout->pitch_texels = uint32_t(AlignUp(width, kTileWidthHeight));
  // Depth counts for a volume alone, so a cube's six faces do not lengthen the chain. A 256 x 64
  // texture has bit_width(256) = 9 levels.
  const uint32_t longest = std::max({width, height, kind == kGpuTextureVolume ? depth : 1u});
  const uint32_t full_chain = uint32_t(std::bit_width(longest));
  layout->levels = levels == 0 ? full_chain : levels;
  // The second test keeps the loop below inside the level array, whose 14 entries just fit a
  // longest side of 8192.
  if (layout->levels > full_chain || layout->levels > kGpuMaxTextureLevels) return false;
  TextureLevel& base = layout->level[0];
  base = LayLevelOut(kind, *layout, code.tiled(), layout->pitch_texels, width, height, depth);
  layout->base_bytes = base.bytes;
  uint64_t offset = base.bytes;
  // Levels below the base halve from the power of two at or above its size.
  const uint32_t w2 = std::bit_ceil(width), h2 = std::bit_ceil(height), d2 = std::bit_ceil(depth);
  for (uint32_t l = 1; l < layout->levels; ++l) {
    // An extent stops at 1 once it runs out: 256 x 64 gives 4 x 1 at level 6 and 1 x 1 at level 8.
    const uint32_t w = std::max(w2 >> l, 1u);
    const uint32_t d = kind == kGpuTextureVolume ? std::max(d2 >> l, 1u) : depth;
    TextureLevel& level = layout->level[l];
    level = LayLevelOut(kind, *layout, code.tiled(), w, w, std::max(h2 >> l, 1u), d);
    // Level sizes are whole pages and offsets run from the block's start, so level 1 begins at
    // base_bytes, where the fetch constant's mip page points.
    level.offset = uint32_t(std::min<uint64_t>(offset, kPhysicalBytes));
    offset += level.bytes;
  }
  layout->total_bytes = offset;
  return offset <= kPhysicalBytes;
}

namespace {

// A zero width or height passes this test; LayTextureOut, called straight after it, refuses those.
bool ExtentOk(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth) {
  switch (kind) {
    case kGpuTexture2D:
      return width <= kMax2DSize && height <= kMax2DSize && depth == 1;
    case kGpuTextureCube:
      return width <= kMax2DSize && width == height && depth == kCubeFaces;
    case kGpuTextureVolume:
      return width <= kMax3DSize && height <= kMax3DSize && depth <= kMax3DDepth;
    default:
      return false;
  }
}

// The texture's own fetch constant: where and how its levels are stored, every level sampled.
void WriteTextureFetch(GpuTexture& t, uint32_t kind, FormatCode code, const TextureLayout& layout, uint32_t block) {
  xenos::vn_gpu_texture_fetch_t f{};
  f.dword_0.type = xenos::kFetchConstantTypeTexture;
  f.dword_0.signs = code.signs();
  f.dword_0.pitch = layout.pitch_texels / kTileWidthHeight;
  f.dword_0.tiled = code.tiled();
  f.dword_1.format = xenos::TextureFormat(code.format());
  f.dword_1.endianness = code.endian();
  const uint32_t physical = block & memory::kPhysicalMask;
  f.dword_1.base_page = physical / kPageBytes;
  // The size fields hold the extent minus one, so 256 texels go in as 255. The record's extents
  // must be set, and not zero, before this runs.
  const uint32_t w = t.width - 1, h = t.height - 1, d = t.depth - 1;
  if (kind == kGpuTextureVolume) {
    f.dword_2.width_3d = w;
    f.dword_2.height_3d = h;
    f.dword_2.depth_3d = d;
    f.dword_5.dimension = uint32_t(xenos::DataDimension::k3D);
  } else {
    f.dword_2.width_2d = w;
    f.dword_2.height_2d = h;
    f.dword_5.dimension =
        uint32_t(kind == kGpuTextureCube ? xenos::DataDimension::kCube : xenos::DataDimension::k2DOrStacked);
  }
  f.dword_3.swizzle = code.swizzle();
  f.dword_4.mip_max_level = layout.levels - 1;
  // base_bytes is a whole number of pages, so the division loses nothing. With a single level the
  // field keeps the 0 it was initialised to.
  if (layout.levels > 1) f.dword_5.mip_page = (physical + layout.base_bytes) / kPageBytes;
  const uint32_t words[] = {f.dword_0.value, f.dword_1.value, f.dword_2.value,
                            f.dword_3.value, f.dword_4.value, f.dword_5.value};
  for (uint32_t i = 0; i < kTextureFetchWords; ++i) t.fetch[i] = words[i];
}

// The layout of a texture from what its record holds; false when the record (guest memory) no
// longer describes a texture its memory holds.
bool LayoutOf(const GpuTexture& t, TextureLayout* layout) {
  // A stored count of 0 is caught first because LayTextureOut would take it as a request for the
  // full chain. The size test catches a record whose extent or format has grown beyond its block.
  return t.levels != 0u && LayTextureOut(t.kind, t.resource.format, t.width, t.height, t.depth, t.levels, layout) &&
         layout->total_bytes <= t.resource.size;
}

}  // namespace

// Gives null unless LiveResource accepts the address, the type is texture and the heap block is
// large enough for a GpuTexture, which the cast depends on.
GpuTexture* LiveTexture(ConsoleState* state, uint32_t texture) {
  GpuResource* r = LiveResource(state, texture);
  if (!r || r->type != kGpuResourceTexture || state->runtime_heap().BlockSize(texture) < sizeof(GpuTexture)) {
    return nullptr;
  }
  return reinterpret_cast<GpuTexture*>(r);
}

// Tries the library's own records first and a caller's header second. The view is a copy, so
// changes to it do not reach the texture, while lock bits go through a pointer into guest memory.
// An empty result means the address does not describe a usable texture at this moment, so callers
// here resolve it anew on each use.
std::optional<TextureAccess> AccessTexture(ConsoleState* state, uint32_t texture) {
  if (!state) return std::nullopt;
  if (GpuTexture* live = LiveTexture(state, texture)) {
    GpuTexture& t = *live;
    TextureAccess access{t, &t.locked_levels, nullptr, {}};
    if (!LayoutOf(t, &access.layout)) return std::nullopt;
    return access;
  }
  // A header in the caller's memory: everything it says is checked again at each use.
  memory::Memory& memory = state->memory();
  if (!GuestRangeOk(memory, texture, sizeof(GpuTextureHeader))) return std::nullopt;
  GpuTextureHeader& h = *memory.At<GpuTextureHeader>(texture);
  const uint32_t base = h.base_address;
  // Unlike GpuCreateTexture, a header must state its level count, and its base has to lie in the
  // physical views because a physical address is masked out of it below.
  if (h.magic != kGpuTextureHeaderMagic || h.kind != kGpuTexture2D || h.levels == 0 || base < memory::kFirstPhysicalView) {
    return std::nullopt;
  }
  TextureAccess access{};
  GpuTexture& v = access.view;
  v.resource.ref_count = 1;
  v.resource.type = kGpuResourceTexture;
  v.resource.base_address = base;
  v.resource.format = h.format;
  v.resource.usage = h.usage;
  v.resource.pool = h.pool;
  v.width = uint32_t(h.width);
  v.height = uint32_t(h.height);
  v.depth = 1;
  v.levels = h.levels;
  v.kind = kGpuTexture2D;
  if (!LayTextureOut(kGpuTexture2D, h.format, v.width, v.height, 1, h.levels, &access.layout) ||
      state->graphics().physical().BlockSize(base & memory::kPhysicalMask) < access.layout.total_bytes) {
    return std::nullopt;
  }
  v.resource.size = uint32_t(access.layout.total_bytes);
  WriteTextureFetch(v, kGpuTexture2D, FormatCode{h.format}, access.layout, base);
  access.header_locks = &h.locked_levels;
  return access;
}

// Holds one bit per level. A header's 16 bits suffice, as a layout has at most 14 levels. Exactly
// one of the two pointers is set in a result of AccessTexture.
uint32_t TextureAccess::locked() const { return texture_locks ? uint32_t(*texture_locks) : uint32_t(*header_locks); }

void TextureAccess::set_locked(uint32_t levels) {
  if (texture_locks) {
    *texture_locks = levels;
  } else {
    *header_locks = uint16_t(levels);
  }
}


// Returns the guest address of the new record, or 0 on failure. Extent and layout are settled
// before anything is allocated, so a refusal there leaves nothing to undo.
uint32_t GpuCreateTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                          uint32_t format, uint32_t pool, uint32_t type) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  TextureLayout layout;
  if (!ExtentOk(type, width, height, depth) || !LayTextureOut(type, format, width, height, depth, levels, &layout)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateTexture: {}x{}x{} of {} levels, format {:#010x}, type {} refused", width,
                   height, depth, levels, format, type);
    return 0;
  }
  const uint32_t texture = state->runtime_heap().Allocate(sizeof(GpuTexture));
  // If either allocation fails block ends up 0, and the branch below gives the record back if
  // there is one.
  const uint32_t block =
      texture ? GuestPhysicalAlloc(uint32_t(layout.total_bytes), kAnyPhysicalAddress, 0, kTextureProtect) : 0;
  if (block == 0) {
    if (texture) state->runtime_heap().Free(texture);
    ORVIX_LOG_WARN(LogCategory(), "GpuCreateTexture: no room for {} bytes", layout.total_bytes);
    return 0;
  }
  GpuTexture& t = *state->memory().At<GpuTexture>(texture);
  std::memset(&t, 0, sizeof(t));
  t.resource.ref_count = 1;
  t.resource.type = kGpuResourceTexture;
  t.resource.base_address = block;
  t.resource.size = uint32_t(layout.total_bytes);
  t.resource.usage = usage;
  t.resource.format = format;
  t.resource.pool = pool;
  t.width = width;
  t.height = height;
  t.depth = depth;
  // Stores the resolved count, not the argument: 0 levels asked of a 256 x 256 texture is kept as
  // 9, which LayoutOf needs to rebuild the same layout.
  t.levels = layout.levels;
  t.kind = type;
  WriteTextureFetch(t, type, FormatCode{format}, layout, block);
  CountLiveResource(+1);
  return texture;
}

namespace {

// Locks face (0 but for a cube) of level; routine names the caller in logs.
uint32_t LockRect(uint32_t texture, uint32_t face, uint32_t level, uint32_t locked_out, uint32_t rect,
                  const char* routine) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  const LibraryHold hold = LockLibrary(state->graphics(), routine);
  if (!hold) return kGpuInvalidCall;
  memory::Memory& memory = state->memory();
  std::optional<TextureAccess> t = AccessTexture(state, texture);
  const uint32_t faces = t && t->view.kind == kGpuTextureCube ? 6u : 1u;
  // The level is checked against the chain before it serves as a shift count. The mask has no bits
  // for faces, so while one face of a cube level is locked, the other faces of that level are
  // refused too.
  if (!t || level >= t->layout.levels || face >= faces || (t->locked() & (1u << level)) ||
      !GuestRangeOk(memory, locked_out, sizeof(GpuLockedRect), memory::kProtectReadWrite) ||
      (rect && !GuestRangeOk(memory, rect, sizeof(GpuRect)))) {
    ORVIX_LOG_WARN(LogCategory(), "{}: face {} of level {} of {:#010x} into {:#010x} refused", routine, face, level,
                   texture, locked_out);
    return kGpuInvalidCall;
  }
  const TextureLayout& layout = t->layout;
  const TextureLevel& l = layout.level[level];
  uint32_t x = 0, y = 0;
  if (rect) {
    const GpuRect r = *memory.At<GpuRect>(rect);
    const int32_t left = r.left, top = r.top, right = r.right, bottom = r.bottom;
    // Signs are tested first because the casts would turn a negative edge into a huge unsigned
    // one. Right and bottom are exclusive and may equal the level's size; an empty rectangle is
    // refused.
    if (left < 0 || top < 0 || left >= right || top >= bottom || uint32_t(right) > l.width ||
        uint32_t(bottom) > l.height) {
      ORVIX_LOG_WARN(LogCategory(), "{}: ({},{})-({},{}) is outside level {} of {}x{}", routine, left, top,
                     right, bottom, level, l.width, l.height);
      return kGpuInvalidCall;
    }
    // Rounds down to the block that holds the corner: with 4 x 4 blocks, left 10 gives x = 2.
    x = uint32_t(left) / layout.block_width;
    y = uint32_t(top) / layout.block_height;
    // Rows of a tiled level are not where linear offsets put them: only its corner is given.
    if (FormatCode{t->view.resource.format}.tiled() && (x != 0 || y != 0)) {
      ORVIX_LOG_WARN(LogCategory(), "{}: a rectangle inside tiled level {} of {:#010x}", routine, level,
                     texture);
      return kGpuInvalidCall;
    }
  }
  // The CPU writes what the GPU may still be reading.
  if (!WaitForGpuReads(state->graphics())) return kGpuInvalidCall;
  // Set after the last point of failure, so a refused lock leaves the mask as it was.
  t->set_locked(t->locked() | (1u << level));
  GpuLockedRect& out = *memory.At<GpuLockedRect>(locked_out);
  out.pitch = l.row_bytes;
  // A cube level's bytes cover six faces of equal size, so this is the step from one to the next.
  // For a volume it is 0 and the address is that of the first slice.
  const uint32_t face_bytes = l.depth != 0 && faces > 1 ? l.bytes / l.depth : 0;
  // With 1 x 1 blocks of 32 bits and 256-byte rows, a corner at (16, 8) lies 8 x 256 + 16 x 32 / 8
  // = 2112 bytes into the face.
  out.bits = uint32_t(t->view.resource.base_address) + l.offset + face * face_bytes + y * l.row_bytes +
             x * layout.bits_per_block / 8;
  return kGpuOk;
}

}  // namespace

uint32_t GpuTextureLockRect(uint32_t texture, uint32_t level, uint32_t locked_out, uint32_t rect, uint32_t) {
  return LockRect(texture, 0, level, locked_out, rect, "GpuTextureLockRect");
}

uint32_t GpuCubeTextureLockRect(uint32_t texture, uint32_t face, uint32_t level, uint32_t locked_out, uint32_t rect,
                                uint32_t) {
  return LockRect(texture, face, level, locked_out, rect, "GpuCubeTextureLockRect");
}

// Clears the level's bit and copies nothing, since the lock handed out the texture's own memory.
// The bound of 32 keeps the shift defined.
uint32_t GpuTextureUnlockRect(uint32_t texture, uint32_t level) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  const LibraryHold hold = LockLibrary(state->graphics(), "GpuTextureUnlockRect");
  if (!hold) return kGpuInvalidCall;
  std::optional<TextureAccess> t = AccessTexture(state, texture);
  if (!t || level >= 32 || !(t->locked() & (1u << level))) {
    ORVIX_LOG_WARN(LogCategory(), "GpuTextureUnlockRect: level {} of {:#010x} is not locked", level, texture);
    return kGpuInvalidCall;
  }
  t->set_locked(t->locked() & ~(1u << level));
  return kGpuOk;
}

// The face is ignored because one lock bit stands for all faces of a level.
uint32_t GpuCubeTextureUnlockRect(uint32_t texture, uint32_t, uint32_t level) {
  return GpuTextureUnlockRect(texture, level);
}

// --- binding -------------------------------------------------------------------------------------

namespace {

// State numbers are byte offsets of 32-bit slots, hence the multiple of 4. SamplerStateSlot
// indexes without a check of its own, so this has to pass first.
bool SamplerStateOk(uint32_t sampler, uint32_t state) {
  return sampler < kGpuSamplerCount && state % 4 == 0 && state >= kGpuSamplerStateFirst &&
         state <= kGpuSamplerStateLast;
}

uint32_t& SamplerStateSlot(DeviceHost& host, uint32_t sampler, uint32_t state) {
  return host.samplers[sampler].states[(state - kGpuSamplerStateFirst) / 4];
}

constexpr uint32_t kLodBiasUnits = 32;  // the fetch constant's bias is in 1/32
constexpr int32_t kLodBiasMin = -512, kLodBiasMax = 511;
constexpr int32_t kExpAdjustMin = -32, kExpAdjustMax = 31;

// The sampler's fetch constant: the texture's own with the sampler's states folded in.
std::array<uint32_t, kTextureFetchWords> ComposeFetch(const GpuTexture& t, const SamplerBinding& s) {
  auto state = [&s](uint32_t offset) { return s.states[(offset - kGpuSamplerStateFirst) / 4]; };
  xenos::vn_gpu_texture_fetch_t f{};
  f.dword_0.value = t.fetch[0];
  f.dword_1.value = t.fetch[1];
  f.dword_2.value = t.fetch[2];
  f.dword_3.value = t.fetch[3];
  f.dword_4.value = t.fetch[4];
  f.dword_5.value = t.fetch[5];
  f.dword_0.clamp_x = state(sampler_state::kAddressU) & 7;
  f.dword_0.clamp_y = state(sampler_state::kAddressV) & 7;
  f.dword_0.clamp_z = state(sampler_state::kAddressW) & 7;
  f.dword_5.border_color = state(sampler_state::kBorderColor) & 3;
  f.dword_3.mag_filter = xenos::TextureFilter(state(sampler_state::kMagFilter) & 1);
  f.dword_3.min_filter = xenos::TextureFilter(state(sampler_state::kMinFilter) & 1);
  const uint32_t mip_filter = state(sampler_state::kMipFilter) & 3;
  // Two bits can hold 3, which is replaced with the base map filter; 0 to 2 pass through.
  f.dword_3.mip_filter = xenos::TextureFilter(mip_filter == 3 ? uint32_t(xenos::TextureFilter::kBaseMap) : mip_filter);
  f.dword_3.aniso_filter = xenos::AnisoFilter(state(sampler_state::kAnisotropy) & 7);
  // The state holds the bits of a float. A bias of 1.5 becomes 48, and 20.0 is clamped from 640 to
  // 511. Infinities and NaN count as 0; clamp would let a NaN through to the integer cast.
  const float bias = std::bit_cast<float>(state(sampler_state::kLodBias));
  const float scaled =
      std::isfinite(bias) ? std::clamp(bias * kLodBiasUnits, float(kLodBiasMin), float(kLodBiasMax)) : 0;
  f.dword_4.lod_bias = int32_t(std::nearbyint(scaled));
  const uint32_t last = t.levels - 1;
  const uint32_t most_detailed = std::min(state(sampler_state::kMaxMipLevel), last);
  // Higher level numbers are smaller images, and a state of 0 here means no limit. With 5 levels,
  // a kMaxMipLevel of 2 and a kMinMipLevel of 0 give levels 2 to 4; 3 and 1 give 3 to 3, as the
  // max below keeps the range from inverting.
  const uint32_t least_detailed =
      state(sampler_state::kMinMipLevel) == 0 ? last : std::min(state(sampler_state::kMinMipLevel), last);
  f.dword_4.mip_min_level = most_detailed;
  f.dword_4.mip_max_level = std::max(least_detailed, most_detailed);
  // Read as signed, so 0xFFFFFFFF means -1 and is not clamped to 31.
  f.dword_3.exp_adjust = std::clamp(int32_t(state(sampler_state::kExpAdjust)), kExpAdjustMin, kExpAdjustMax);
  return {f.dword_0.value, f.dword_1.value, f.dword_2.value, f.dword_3.value, f.dword_4.value, f.dword_5.value};
}

}  // namespace

// Returns false at the first bound texture that no longer resolves or packet that cannot be
// written. Samplers sent before that stay recorded, so a later call skips them unless their words
// change.
bool SendTextures(DeviceCall& call) {
  // Visits set bits from the lowest up, clearing one each turn: 0b101 gives samplers 0 and 2.
  for (uint32_t bound = call.host->bound_samplers; bound != 0; bound &= bound - 1) {
    const uint32_t s = uint32_t(std::countr_zero(bound));
    const SamplerBinding& binding = call.host->samplers[s];
    const std::optional<TextureAccess> t = AccessTexture(call.state, binding.texture);
    if (!t) {
      ORVIX_LOG_WARN(LogCategory(), "draw: the texture {:#010x} of sampler {} is gone", binding.texture, s);
      return false;
    }
    const auto words = ComposeFetch(t->view, binding);
    auto sent = call.host->sent_textures.find(s);
    if (sent != call.host->sent_textures.end() && sent->second == words) continue;
    xenos::SetConstantWord info{0};
    info.type = uint32_t(xenos::ConstantType::kFetch);
    info.offset = s * kTextureFetchWords;
    const uint32_t data[] = {info.value, words[0], words[1], words[2], words[3], words[4], words[5]};
    if (!PutPacket(*call.host->ring, Type3Header(xenos::PM4_SET_CONSTANT, uint32_t(std::size(data))), data)) {
      return false;
    }
    // Recorded after the packet is written, so a failed write is tried again on the next call.
    call.host->sent_textures[s] = words;
  }
  return true;
}

// Keeps just the address, which SendTextures resolves again in case the texture has gone by then.
// A texture of 0 unbinds the sampler and skips the check.
uint32_t GpuSetTexture(uint32_t device, uint32_t sampler, uint32_t texture) {
  ProbeSetTexture(device, sampler, texture);
  DeviceCall call = OpenOwnedDevice(device, "GpuSetTexture");
  if (!call) return kGpuInvalidCall;
  if (sampler >= kGpuSamplerCount || (texture && !AccessTexture(call.state, texture))) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetTexture: {:#010x} on sampler {} refused", texture, sampler);
    return kGpuInvalidCall;
  }
  call.host->samplers[sampler].texture = texture;
  const uint32_t bit = 1u << sampler;
  call.host->bound_samplers = texture ? call.host->bound_samplers | bit : call.host->bound_samplers & ~bit;
  return kGpuOk;
}

uint32_t GpuSetSamplerState(uint32_t device, uint32_t sampler, uint32_t state, uint32_t value) {
  DeviceCall call = OpenOwnedDevice(device, "GpuSetSamplerState");
  if (!call) return kGpuInvalidCall;
  if (!SamplerStateOk(sampler, state)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSetSamplerState: state {} of sampler {} refused", state, sampler);
    return kGpuInvalidCall;
  }
  // Stored as given; ComposeFetch masks or clamps the value when the words are built.
  SamplerStateSlot(*call.host, sampler, state) = value;
  return kGpuOk;
}

// A refused call also gives 0, so the caller cannot tell it from a stored 0.
uint32_t GpuGetSamplerState(uint32_t device, uint32_t sampler, uint32_t state) {
  DeviceCall call = OpenOwnedDevice(device, "GpuGetSamplerState");
  if (!call || !SamplerStateOk(sampler, state)) return 0;
  return SamplerStateSlot(*call.host, sampler, state);
}

}  // namespace orvix::console
