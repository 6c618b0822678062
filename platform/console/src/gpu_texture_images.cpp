// Texture headers: textures the caller describes in its own memory over physical memory of its own.
#include <algorithm>
#include <bit>
#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "gpu_device_call.h"
#include "gpu_library.h"
#include "gpu_textures.h"
#include "gpu_tiling.h"
#include "orvix/graphics/pipeline/texture/format_info.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

// Also keeps width and height within the 16-bit fields of the texture header.
constexpr uint32_t kMaxHeaderTextureSize = 8192;

}  // namespace

// Works out the storage a 2D texture needs and, when header is not 0, describes the texture there.
// With header 0 it is a pure size query. It returns the byte count, or 0 on refusal. The memory
// itself is attached later by GpuInitTextureHeaderB.
uint32_t GpuInitTextureHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                              uint32_t pool, uint32_t, uint32_t, uint32_t, uint32_t header) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  TextureLayout layout;
  if (width > kMaxHeaderTextureSize || height > kMaxHeaderTextureSize ||
      !LayTextureOut(kGpuTexture2D, format, width, height, 1, levels, &layout) ||
      (header != 0 && !GuestRangeOk(state->memory(), header, kGpuTextureHeaderSize, memory::kProtectReadWrite))) {
    ORVIX_LOG_WARN(LogCategory(), "GpuInitTextureHeader: {}x{} of {} levels, format {:#010x} at {:#010x} refused",
                   width, height, levels, format, header);
    return 0;
  }
  if (header != 0) {
    GpuTextureHeader& h = *state->memory().At<GpuTextureHeader>(header);
    // Clearing first leaves base_address at 0, so a header that has no memory yet does not carry
    // an old address.
    std::memset(&h, 0, sizeof(h));
    h.magic = kGpuTextureHeaderMagic;
    h.format = format;
    h.width = uint16_t(width);
    h.height = uint16_t(height);
    // Takes the level count from the layout, the one total_bytes was computed for, and not the
    // caller's argument.
    h.levels = uint8_t(layout.levels);
    h.kind = kGpuTexture2D;
    h.size = uint32_t(layout.total_bytes);
    h.usage = usage;
    h.pool = pool;
  }
  return uint32_t(layout.total_bytes);
}

// Second step after GpuInitTextureHeader: points the header at physical memory the caller owns. It
// returns nothing, so a refusal shows only in the log and leaves the header unchanged.
void GpuInitTextureHeaderB(uint32_t header, uint32_t memory) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return;
  memory::Memory& m = state->memory();
  // The range is checked before the magic is read, and the magic shows that the first step has
  // filled the header, whose size is relied on below.
  if (!GuestRangeOk(m, header, sizeof(GpuTextureHeader)) ||
      m.At<GpuTextureHeader>(header)->magic != kGpuTextureHeaderMagic) {
    ORVIX_LOG_WARN(LogCategory(), "GpuInitTextureHeaderB: {:#010x} is not a texture header", header);
    return;
  }
  GpuTextureHeader& h = *m.At<GpuTextureHeader>(header);
  // The allocator is asked by physical address, so the view bits are masked off for the lookup.
  // The header keeps the address as the caller gave it, view included.
  const uint32_t block = state->graphics().physical().BlockSize(memory & memory::kPhysicalMask);
  if (memory < memory::kFirstPhysicalView || block < h.size) {
    ORVIX_LOG_WARN(LogCategory(), "GpuInitTextureHeaderB: {:#010x} holds {} of the {} bytes header {:#010x} needs",
                   memory, block, uint32_t(h.size), header);
    return;
  }
  h.base_address = memory;
}

}  // namespace orvix::console

// --- level surfaces, descriptions, linear copies and tiling -------------------------------------

namespace orvix::console {
namespace {


// Accepts nothing but level surfaces: the EDRAM surfaces of GpuCreateSurface are a different
// resource type and give null.
GpuLevelSurface* LiveLevelSurface(ConsoleState* state, uint32_t surface) {
  GpuResource* r = LiveResource(state, surface);
  if (!r || r->type != kGpuResourceLevelSurface || state->runtime_heap().BlockSize(surface) < sizeof(GpuLevelSurface)) {
    return nullptr;
  }
  return reinterpret_cast<GpuLevelSurface*>(r);
}

// The end of rows rows of row_bytes, pitch apart, from address: 0 when it would pass 4 GiB.
uint64_t RowsEnd(uint32_t address, uint32_t pitch, uint32_t row_bytes, uint32_t rows) {
  if (rows == 0) return address;
  // The last row counts only its own bytes, not a full pitch: 3 rows of 100 bytes, 256 apart, span
  // 2 * 256 + 100 = 612. The sum is made in 64 bits, so a range running past 4 GiB shows as a
  // larger number instead of wrapping.
  return uint64_t(address) + uint64_t(pitch) * (rows - 1) + row_bytes;
}

bool RowsOk(const memory::Memory& memory, uint32_t address, uint32_t pitch, uint32_t row_bytes, uint32_t rows,
            uint32_t protect = memory::kProtectRead) {
  const uint64_t end = RowsEnd(address, pitch, row_bytes, rows);
  // An end of exactly 4 GiB is allowed. The check covers one continuous range, so the gaps between
  // rows must be accessible too.
  return end <= 0x100000000ull && GuestRangeOk(memory, address, end - address, protect);
}

}  // namespace

// Makes a new small object naming the texture and the level; no texels are copied. Each successful
// call allocates another one with a single reference, which is the caller's to give back.
uint32_t GpuTextureGetSurfaceLevel(uint32_t texture, uint32_t level) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return 0;
  const std::optional<TextureAccess> t = AccessTexture(state, texture);
  if (!t || level >= t->layout.levels) {
    ORVIX_LOG_WARN(LogCategory(), "GpuTextureGetSurfaceLevel: level {} of {:#010x} refused", level, texture);
    return 0;
  }
  const uint32_t surface = state->runtime_heap().Allocate(sizeof(GpuLevelSurface));
  if (surface == 0) return 0;
  GpuLevelSurface& s = *state->memory().At<GpuLevelSurface>(surface);
  std::memset(&s, 0, sizeof(s));
  s.resource.ref_count = 1;
  s.resource.type = kGpuResourceLevelSurface;
  s.resource.format = t->view.resource.format;
  s.texture = texture;
  s.level = level;
  // The surface stores just the texture's address, so it holds a reference to keep the texture
  // alive.
  if (GpuResource* r = LiveResource(state, texture)) r->ref_count = r->ref_count + 1;
  CountLiveResource(+1);
  return surface;
}

uint32_t GpuSurfaceDescribe(uint32_t surface, uint32_t description) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  const GpuLevelSurface* s = LiveLevelSurface(state, surface);
  const std::optional<TextureAccess> t = s ? AccessTexture(state, s->texture) : std::nullopt;
  if (!t || s->level >= t->layout.levels ||
      !GuestRangeOk(state->memory(), description, sizeof(GpuSurfaceDescription), memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSurfaceDescribe: {:#010x} into {:#010x} refused", surface, description);
    return kGpuInvalidCall;
  }
  const TextureLayout& layout = t->layout;
  const TextureLevel& l = layout.level[s->level];
  // Rounds up to whole blocks, so a 2 x 2 level of a format with 4 x 4 blocks still has one block.
  const uint64_t blocks_x = (l.width + layout.block_width - 1) / layout.block_width;
  const uint64_t blocks_y = (l.height + layout.block_height - 1) / layout.block_height;
  const uint32_t depth = t->view.kind == kGpuTextureVolume ? l.depth : 1;
  const uint64_t packed_row = (blocks_x * layout.bits_per_block + 7) / 8;
  // Room for the level as stored and for its rows at the stored pitch, whichever is larger.
  const uint64_t room = std::max<uint64_t>(l.bytes, uint64_t(l.row_bytes) * blocks_y * depth);
  GpuSurfaceDescription& d = *state->memory().At<GpuSurfaceDescription>(description);
  d.format = t->view.resource.format;
  // Width is in bytes and height in rows of blocks, with the texel size reported separately. A 256
  // x 256 level with 4 x 4 blocks of 64 bits gives 512 bytes by 64 rows. GpuSurfaceTile reads the
  // record in these units.
  d.width = uint32_t(packed_row);
  d.height = uint32_t(blocks_y);
  d.depth = depth;
  // Size counts 32-bit words, rounded up: 10 bytes become 3.
  d.size = uint32_t((room + 3) / 4);
  d.pitch = l.row_bytes;
  d.texel_width = l.width;
  d.texel_height = l.height;
  return kGpuOk;
}

// Copies one whole level onto another of the same format, either byte for byte or by point
// sampling. Palettes, rectangles, a colour key and volume textures are refused.
uint32_t GpuLoadSurfaceFromSurface(uint32_t dest, uint32_t dest_palette, uint32_t dest_rect, uint32_t source,
                                   uint32_t source_palette, uint32_t source_rect, uint32_t filter, uint32_t colour_key) {
  constexpr uint32_t kFilterPoint = 1;
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  const GpuLevelSurface* d = LiveLevelSurface(state, dest);
  const GpuLevelSurface* s = LiveLevelSurface(state, source);
  const std::optional<TextureAccess> dt = d ? AccessTexture(state, d->texture) : std::nullopt;
  const std::optional<TextureAccess> st = s ? AccessTexture(state, s->texture) : std::nullopt;
  if (!dt || !st || d->level >= dt->layout.levels || s->level >= st->layout.levels || dest_palette != 0 ||
      dest_rect != 0 || source_palette != 0 || source_rect != 0 || colour_key != 0 ||
      dt->view.resource.format != st->view.resource.format || dt->view.kind == kGpuTextureVolume ||
      st->view.kind == kGpuTextureVolume) {
    ORVIX_LOG_WARN(LogCategory(), "GpuLoadSurfaceFromSurface: {:#010x} from {:#010x} refused", dest, source);
    return kGpuInvalidCall;
  }
  const TextureLevel& dl = dt->layout.level[d->level];
  const TextureLevel& sl = st->layout.level[s->level];
  const uint32_t to = uint32_t(dt->view.resource.base_address) + dl.offset;
  const uint32_t from = uint32_t(st->view.resource.base_address) + sl.offset;
  memory::Memory& memory = state->memory();
  if (!GuestRangeOk(memory, to, dl.bytes, memory::kProtectReadWrite) || !GuestRangeOk(memory, from, sl.bytes)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuLoadSurfaceFromSurface: a level outside memory");
    return kGpuInvalidCall;
  }
  // Equal dimensions and storage allow a raw copy, which also suits tiled and compressed levels,
  // and the filter is then not considered.
  const bool same_size = dl.width == sl.width && dl.height == sl.height && dl.row_bytes == sl.row_bytes &&
                         dl.bytes == sl.bytes;
  const TextureLayout& layout = st->layout;
  // Scaling addresses single texels, so it needs a linear layout, one texel per block, whole bytes
  // per texel and the point filter.
  const bool sampled = layout.block_width == 1 && layout.block_height == 1 && layout.bits_per_block % 8 == 0 &&
                       !FormatCode{st->view.resource.format}.tiled() && filter == kFilterPoint;
  if (!same_size && !sampled) {
    ORVIX_LOG_WARN(LogCategory(), "GpuLoadSurfaceFromSurface: {}x{} into {}x{} cannot be scaled", sl.width, sl.height,
                   dl.width, dl.height);
    return kGpuInvalidCall;
  }
  // The CPU writes what the GPU may still be reading.
  if (!WaitForGpuReads(state->graphics())) return kGpuInvalidCall;
  // memmove, because source and destination may be the same level.
  if (same_size) {
    std::memmove(memory.At<uint8_t>(to), memory.At<uint8_t>(from), sl.bytes);
    return kGpuOk;
  }
  const uint32_t texel = layout.bits_per_block / 8;
  for (uint32_t y = 0; y < dl.height; ++y) {
    // Picks the source row by scaling down, in 64 bits: from 4 rows to 2, rows 0 and 2 are taken.
    // As y stays below the destination height, the result stays below the source height.
    const uint32_t sy = uint32_t(uint64_t(y) * sl.height / dl.height);
    for (uint32_t x = 0; x < dl.width; ++x) {
      const uint32_t sx = uint32_t(uint64_t(x) * sl.width / dl.width);
      std::memmove(memory.At<uint8_t>(to + y * dl.row_bytes + x * texel),
                   memory.At<uint8_t>(from + sy * sl.row_bytes + sx * texel), texel);
    }
  }
  return kGpuOk;
}

// Spreads tightly packed source rows out to dest_pitch. An empty copy succeeds before either
// address is looked at.
uint32_t GpuSurfaceCopyLinear(uint32_t dest, uint32_t dest_pitch, uint32_t source, uint32_t row_bytes, uint32_t rows) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  memory::Memory& memory = state->memory();
  if (rows == 0 || row_bytes == 0) return kGpuOk;
  if (dest_pitch < row_bytes || !RowsOk(memory, dest, dest_pitch, row_bytes, rows, memory::kProtectReadWrite) ||
      !RowsOk(memory, source, row_bytes, row_bytes, rows)) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSurfaceCopyLinear: {} rows of {} bytes from {:#010x} to {:#010x} (pitch {}) refused",
                   rows, row_bytes, source, dest, dest_pitch);
    return kGpuInvalidCall;
  }
  // Rows spread out in place when dest is the source: the last row goes first.
  for (uint32_t i = 0; i < rows; ++i) {
    // With 4-byte rows, pitch 8 and dest equal to source, row 2 moves from byte 8 to 16 before row
    // 1 moves from 4 to 8. Going forwards, row 1 would overwrite row 2 before it was read.
    const uint32_t y = dest >= source ? rows - 1 - i : i;
    std::memmove(memory.At<uint8_t>(dest + y * dest_pitch), memory.At<uint8_t>(source + y * row_bytes), row_bytes);
  }
  return kGpuOk;
}

// Converts a linear image at source into the GPU's tiled order at dest, taking the shape from a
// description record and the block size from the format.
uint32_t GpuSurfaceTile(uint32_t description, uint32_t, uint32_t format, uint32_t, uint32_t dest, uint32_t source) {
  ConsoleState* state = ConsoleState::Get();
  if (!state) return kGpuInvalidCall;
  memory::Memory& memory = state->memory();
  if (!GuestRangeOk(memory, description, sizeof(GpuSurfaceDescription))) return kGpuInvalidCall;
  const GpuSurfaceDescription d = *memory.At<GpuSurfaceDescription>(description);
  const uint32_t bits = graphics::kFormatInfos[format & 0x3F].bits_per_block();
  // Formats under 8 bits a block get a value over the limit, so shape_ok refuses them. 64 bits
  // gives 3, for blocks of 8 bytes.
  const uint32_t log2 = bits >= 8 ? uint32_t(std::countr_zero(bits / 8)) : kMaxTiledBlockLog2 + 1;
  // Capped so the shift stays in range until shape_ok is tested.
  const uint32_t block_bytes = 1u << std::min(log2, kMaxTiledBlockLog2);
  const uint32_t width = d.width, height = d.height, pitch = d.pitch;
  const uint32_t blocks_x = width / block_bytes;
  const uint32_t pitch_blocks = pitch / block_bytes;
  // The test of bits catches sizes that are no power of two: 96 bits gives log2 2 and 4-byte
  // blocks, and 96 is not 32. The pitch must be whole blocks and whole tiles, and wide enough for
  // a row.
  const bool shape_ok = log2 <= kMaxTiledBlockLog2 && bits == 8 * block_bytes && width % block_bytes == 0 &&
                        pitch % block_bytes == 0 && pitch_blocks % graphics::texture_util::kTileWidthHeight == 0 &&
                        pitch_blocks >= blocks_x && d.depth == 1u;
  if (!shape_ok || !RowsOk(memory, source, pitch, width, height) ||
      (blocks_x != 0 && height != 0 &&
       !GuestRangeOk(memory, dest, TiledLevelBytes(blocks_x, height, pitch_blocks, log2), memory::kProtectReadWrite))) {
    ORVIX_LOG_WARN(LogCategory(), "GpuSurfaceTile: {} x {} blocks of format {} (pitch {}) from {:#010x} to {:#010x} refused",
                   blocks_x, height, format & 0x3F, pitch, source, dest);
    return kGpuInvalidCall;
  }
  // An empty image counts as success, but only after its shape and source have passed the checks.
  if (blocks_x == 0 || height == 0) return kGpuOk;
  // Both ranges were checked as contiguous guest bytes, so one host view covers each.
  TileLevel2D(memory.At<uint8_t>(dest), memory.At<uint8_t>(source), pitch, blocks_x, height, pitch_blocks, log2);
  return kGpuOk;
}

}  // namespace orvix::console
