// Ownership transfers and resolve clears of the Metal render-target cache: the tiles that another
// render target holds are copied into the destination (blits where the formats allow, transfer
// draws otherwise), and a resolve's clear rectangle is cleared, all encoded into the submission's
// command buffer.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "orvix/base/xenos_float.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_transfer_draw.h"
#include "orvix/graphics/metal/metal_transfer_shader.h"
#include "orvix/graphics/metal/metal_transfer_shader_host.h"
#include "orvix/graphics/metal/resolve_diagnostics.h"
#include "orvix/graphics/metal/shader_numbers.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"

namespace orvix::graphics::metal {

namespace {

using Transfer = RenderTargetCache::Transfer;
using Rectangle = Transfer::Rectangle;
using RenderTargetKey = RenderTargetCache::RenderTargetKey;
using ColorFormat = xenos::ColorRenderTargetFormat;
using TransferMode = MetalRenderTargetCache::TransferMode;
using TransferOutput = MetalRenderTargetCache::TransferOutput;

// Tile size in samples at 32 bits per pixel and scale 1. Later code multiplies it by the draw
// resolution scale, then halves the width for 64bpp and for 4x MSAA, and the height for 2x and 4x.
constexpr uint32_t kTileWidthSamples = edram::kTileWidthSamples32bpp;
constexpr uint32_t kTileHeightSamples = edram::kTileHeightSamples;
// Threadgroup edge for the host depth store dispatch. The group counts from
// GetHostDepthStoreRectangleInfo are counts of 8 by 8 groups, so this value and that function must
// change together.
constexpr uint32_t kHostDepthStoreGroupSize = 8;
// These binding indices have to match the ones the host depth store compute shader declares.
constexpr NS::UInteger kHostDepthStoreConstantsBuffer = 0;
constexpr NS::UInteger kHostDepthStoreEdramBuffer = 1;
constexpr NS::UInteger kHostDepthStoreTexture = 0;
constexpr uint32_t kStencilBitCount = 8;
constexpr uint32_t kFullscreenTriangleVertices = 3;
// Size of one instance as it lies in the shared instance buffer. The budget sums below and the
// memcpy calls rely on the C++ struct having the layout that the vertex shader reads.
constexpr uint32_t kTileInstanceBytes = sizeof(TransferTileInstance);
constexpr uint32_t kRectInstanceBytes = sizeof(TransferRectInstance);
// Tile-instance budgets per group and per frame.
constexpr uint64_t kTileBudgetLowCoverage = uint64_t(64) << 20;
// Used when the group's rectangles cover more than a third of the destination, but not more than
// half. Above half the smaller 32 MiB budget applies, at a third or below the 64 MiB one.
constexpr uint64_t kTileBudgetHalfCoverage = uint64_t(48) << 20;
constexpr uint64_t kTileBudgetHighCoverage = uint64_t(32) << 20;
// Compared with the bytes already used this frame plus those the next group wants, before anything
// is allocated.
constexpr uint64_t kTileFramePredictionCap = 0xE000000;  // 224 MiB

// Frames of the last fallback messages, for every cache: each at most once per frame.
uint64_t last_adaptive_cutoff_log_frame = std::numeric_limits<uint64_t>::max();
// The start value is the largest uint64_t, so a message in frame 0 still differs from the stored
// frame and is logged.
uint64_t last_frame_usage_log_frame = std::numeric_limits<uint64_t>::max();
uint64_t last_budget_log_frame = std::numeric_limits<uint64_t>::max();

// Works for any non-zero alignment, not just powers of two: AlignUp(100, 64) is 163 / 64 * 64 =
// 128, and a value that is already aligned stays as it is.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Relies on the enum holding the base-2 logarithm of the count: 0, 1 and 2 give 1, 2 and 4
// samples.
uint32_t SampleCount(xenos::MsaaSamples msaa) { return 1u << uint32_t(msaa); }

// Colour formats whose host textures are written and read as unsigned integers: 16_16,
// 16_16_16_16, both FLOAT forms, 32_FLOAT and 32_32_FLOAT.
bool IsUintColorFormat(uint32_t format) { return format < 16 && ((0xC0F0u >> format) & 1); }
// 16_16_16_16, its FLOAT form and 32_32_FLOAT.
bool IsColor64bppFormat(uint32_t format) { return format == 5 || format == 7 || format == 15; }

// The depth test comes first because a depth key's resource_format is a depth format number, which
// must not be looked up in the colour format mask.
bool IsUintOwnership(RenderTargetKey key) { return !key.is_depth && IsUintColorFormat(key.resource_format); }

// Bits 8 to 31 of the guest depth clear word as a host depth.
float GuestDepthClearToFloat(uint32_t clear_word, xenos::DepthRenderTargetFormat format) {
  // The low 8 bits of the clear word are the stencil value; callers take them out separately with
  // & 0xFF.
  const uint32_t depth = clear_word >> 8;
  // The guest's 20e4 float depth reaches almost 2, so it is halved to fit the host's 0 to 1 range.
  // Other host depth of this format has to be scaled the same way, or clears and draws would not
  // compare correctly.
  if (format == xenos::DepthRenderTargetFormat::kD24FS8) return xenos::Float20e4To32(depth) * 0.5f;
  // Adding the top bit maps the largest value exactly to 1.0: 0xFFFFFF becomes 0x1000000, and
  // times 2^-24 that is 1.0. Values below 0x800000 are just divided by 2^24, so 0 stays 0.
  return float(depth + (depth >> 23)) * (1.0f / 16777216.0f);
}

// Takes count bits starting at bit first. The mask is built in 64 bits so that a count of 32 works
// too; a 32-bit shift by 32 would be undefined.
uint32_t Bits(uint64_t value, uint32_t first, uint32_t count) {
  return uint32_t((value >> first) & ((uint64_t(1) << count) - 1));
}

// Unpacks a guest clear value for the formats whose host textures are not written as integers.
// Both the load-action clear and the clear draw use it, so a full and a partial clear give the
// same colour.
std::array<float, 4> ColorClearFloats(uint64_t value, uint32_t format, bool gamma_as_unorm16) {
  switch (format) {
    case 0:
    case 1: {
      std::array<float, 4> color;
      // Red is in the lowest byte: 0xFF804020 gives 32/255, 64/255, 128/255 and 1.0.
      for (uint32_t i = 0; i < 4; ++i) color[i] = float(Bits(value, i * 8, 8)) / 255.0f;
      if (format == 1 && gamma_as_unorm16) {
        // When gamma targets are kept as 16-bit unorm, the texture holds linear values, so the
        // guest's piecewise linear curve is undone here. Alpha is not gamma encoded, hence the
        // loop stops at 3.
        for (uint32_t i = 0; i < 3; ++i) color[i] = transfer_host::PwlGammaToLinear(color[i]);
      }
      return color;
    }
    case 2:
    case 10:
      // Three 10-bit channels with a 2-bit alpha on top: 0xC00003FF gives red 1023/1023 = 1.0,
      // green and blue 0, alpha 3/3 = 1.0.
      return {float(Bits(value, 0, 10)) / 1023.0f, float(Bits(value, 10, 10)) / 1023.0f,
              float(Bits(value, 20, 10)) / 1023.0f, float(Bits(value, 30, 2)) / 3.0f};
    case 3:
    case 12:
      // Red, green and blue are 7e3 floats and can exceed 1.0; alpha remains a 2-bit unorm.
      return {numbers::Float7e3To32(Bits(value, 0, 10)), numbers::Float7e3To32(Bits(value, 10, 10)),
              numbers::Float7e3To32(Bits(value, 20, 10)), float(Bits(value, 30, 2)) / 3.0f};
    // The remaining formats, among them the integer ones that ColorClearUints handles, give four
    // zeros.
    default: return {};
  }
}

// Counterpart of ColorClearFloats for textures written as unsigned integers. Channel bits pass
// through unconverted, so a FLOAT format keeps its exact bit pattern. Formats outside the integer
// set give zeros.
std::array<uint32_t, 4> ColorClearUints(uint64_t value, uint32_t format) {
  switch (format) {
    case 4:
    // Red is the low half: 0x00010002 gives {2, 1, 0, 0}. The two channels that the format lacks
    // stay 0.
    case 6: return {Bits(value, 0, 16), Bits(value, 16, 16), 0, 0};
    case 5:
    case 7: return {Bits(value, 0, 16), Bits(value, 16, 16), Bits(value, 32, 16), Bits(value, 48, 16)};
    case 14: return {Bits(value, 0, 32), 0, 0, 0};
    // The one case that needs all 64 bits in 32-bit pieces: red is the low word and green the high
    // word.
    case 15: return {Bits(value, 0, 32), Bits(value, 32, 32), 0, 0};
    default: return {};
  }
}

// Expects a rectangle that has been through Scale, since Metal rejects a scissor that reaches
// outside the render pass attachments.
MTL::ScissorRect ToScissor(const Rectangle& r) { return MTL::ScissorRect{r.x_pixels, r.y_pixels, r.width_pixels, r.height_pixels}; }

MTL::Viewport ToViewport(const Rectangle& r) {
  return MTL::Viewport{double(r.x_pixels), double(r.y_pixels), double(r.width_pixels), double(r.height_pixels), 0.0, 1.0};
}

// A destination render target's texture as transfers write it, or a source's as they read it.
MTL::Texture* TransferTexture(const MetalRenderTargetCache::MetalRenderTarget& target) {
  // Colour targets may have a second view in the ownership transfer format, which is preferred so
  // that bits can be copied without conversion. Depth targets use their texture directly, whatever
  // the view says.
  if (!target.key().is_depth && target.transfer_view()) return target.transfer_view();
  return target.texture();
}

// Picks the mode for the main invocation of a transfer. Host depth matters just for depth
// destinations; the stencil bit modes are not returned here but set directly where the stencil
// invocations are built.
TransferMode InvocationMode(bool dest_is_depth, bool source_is_depth, bool with_host_depth) {
  if (!dest_is_depth) return source_is_depth ? TransferMode::kDepthToColor : TransferMode::kColorToColor;
  if (with_host_depth) {
    return source_is_depth ? TransferMode::kDepthAndHostDepthToDepth : TransferMode::kColorAndHostDepthToDepth;
  }
  return source_is_depth ? TransferMode::kDepthToDepth : TransferMode::kColorToDepth;
}

const MetalRenderTargetCache::TransferModeInfo& ModeInfo(TransferMode mode) {
  // Indexed by the enum value, so the table's entries must stay in the order of TransferMode.
  return MetalRenderTargetCache::kTransferModeInfos[uint32_t(mode)];
}

// Invocations that agree here can share pipeline, textures and constants, and are drawn together
// with their rectangles merged. Only neighbours are compared, so the list must be sorted first.
bool SameGroup(const MetalRenderTargetCache::TransferInvocation& a, const MetalRenderTargetCache::TransferInvocation& b) {
  return a.shader_key == b.shader_key && a.transfer.source == b.transfer.source &&
         a.transfer.host_depth_source == b.transfer.host_depth_source;
}

// One blit of whole tiles, in scaled pixels.
struct TileBlit {
  // Both positions and the size are in pixels of the destination's scale; the fast path requires
  // source and destination textures of equal size, so one scale serves both.
  uint32_t source_x, source_y, dest_x, dest_y, width, height;
};

}  // namespace

// Sort order for transfer_invocations_: it puts equal shader keys, then equal sources, next to
// each other so that SameGroup finds long runs and pipelines change less often. The host depth
// source takes no part in the order; invocations that differ in it merely end up in separate
// groups.
bool MetalRenderTargetCache::TransferInvocation::operator<(const TransferInvocation& other) const {
  const TransferShaderKey& a = shader_key;
  const TransferShaderKey& b = other.shader_key;
  if (int32_t(a.mode) != int32_t(b.mode)) return int32_t(a.mode) < int32_t(b.mode);
  // Arrays compare word by word from the front, which gives a consistent strict order as std::sort
  // needs. Any field added to the shader key that SameGroup compares belongs in both arrays, or
  // equal keys may be scattered.
  const std::array<uint32_t, 7> words_a = {uint32_t(a.source_msaa_samples), uint32_t(a.dest_msaa_samples),
                                           uint32_t(a.host_depth_source_msaa_samples), a.source_resource_format,
                                           a.dest_resource_format, a.dest_sample_id_from_sample,
                                           a.host_depth_source_is_copy};
  const std::array<uint32_t, 7> words_b = {uint32_t(b.source_msaa_samples), uint32_t(b.dest_msaa_samples),
                                           uint32_t(b.host_depth_source_msaa_samples), b.source_resource_format,
                                           b.dest_resource_format, b.dest_sample_id_from_sample,
                                           b.host_depth_source_is_copy};
  if (words_a != words_b) return words_a < words_b;
  // Sources are ordered by the number given to them on first appearance rather than by pointer, so
  // the draw order is the same from run to run. The numbers must be assigned before sorting.
  const uint32_t index_a = transfer.source ? uint32_t(static_cast<MetalRenderTarget*>(transfer.source)->temporary_index()) : 0;
  const uint32_t index_b =
      other.transfer.source ? uint32_t(static_cast<MetalRenderTarget*>(other.transfer.source)->temporary_index()) : 0;
  if (index_a != index_b) return index_a < index_b;
  // The last criterion draws a source's tile ranges in ascending order.
  return transfer.first_tile < other.transfer.first_tile;
}

// What one slot's destination needs through the whole call.
struct MetalRenderTargetCache::TransferDestination {
  uint32_t slot;
  MetalRenderTarget* target;
  RenderTargetKey key;
  MTL::Texture* texture;
  MTL::PixelFormat pixel_format;
  // Set when the texture is written as unsigned integers; it then needs other pipelines and the
  // integer form of the clear value.
  bool is_uint;
  bool is_64bpp;
  uint32_t pitch_tiles;  // of the key's own bit depth
  // Width and height are those of the actual texture, already scaled, while samples comes from the
  // key. Scale clamps against the first two.
  uint32_t width, height, samples;
  // Area to leave out of the transfers, in unscaled pixels, or null. It is the resolve clear
  // rectangle: copying tiles there would be wasted since the clear replaces them.
  const Rectangle* cutout;
  uint32_t scale_x, scale_y;

  // The destination rectangles of a transfer; at most Transfer::kMaxRectanglesWithCutout.
  uint32_t Cut(const Transfer& transfer, Rectangle* out) const {
    // A range of tiles is linear while the target is a grid with pitch_tiles columns, so a range
    // that starts or ends in mid-row yields several rectangles, and the cutout can split them
    // further. Results are unscaled; each caller runs them through Scale. The out array must hold
    // kMaxRectanglesWithCutout entries.
    return Transfer::GetRangeRectangles(transfer.first_tile, transfer.end_tile, key.base_tiles, pitch_tiles,
                                        key.msaa_samples, is_64bpp, out, cutout);
  }
  // Scaled and clamped to the texture; none when empty.
  std::optional<Rectangle> Scale(const Rectangle& r) const {
    // Multiplied in 64 bits so that large coordinates times the scale cannot wrap before the
    // comparison with the texture size.
    const uint64_t x = uint64_t(r.x_pixels) * scale_x, y = uint64_t(r.y_pixels) * scale_y;
    if (x >= width || y >= height) return std::nullopt;
    // Example: at scale 2 on a 1280 wide texture, x 600 and width 80 become x 1200 and width
    // min(160, 80) = 80. The early return above keeps width - x from going below zero.
    const uint32_t w = uint32_t(std::min<uint64_t>(uint64_t(r.width_pixels) * scale_x, width - x));
    const uint32_t h = uint32_t(std::min<uint64_t>(uint64_t(r.height_pixels) * scale_y, height - y));
    if (!w || !h) return std::nullopt;
    return Rectangle{uint32_t(x), uint32_t(y), w, h};
  }
  // Takes a rectangle that Scale has returned, in texture pixels. A true result lets the caller
  // use a load action in place of loading the old content.
  bool IsWhole(const Rectangle& r) const { return r.x_pixels == 0 && r.y_pixels == 0 && r.width_pixels == width && r.height_pixels == height; }
};

// Encodes blits for the transfers whose source texture matches the destination in format, size and
// sample count, and leaves the others in transfers, in their order, for the draws. A transfer is
// taken over either whole or not at all. It must run while no other encoder is open on the command
// buffer, and it ends its own before returning.
void MetalRenderTargetCache::PerformCopyFastPath(const TransferDestination& destination,
                                                 std::vector<Transfer>& transfers,
                                                 MTL::CommandBuffer* command_buffer) {
  MTL::BlitCommandEncoder* blit = nullptr;
  std::vector<Transfer> remaining;
  remaining.reserve(transfers.size());
  const RenderTargetKey dest_key = destination.key;
  // Bit 21 is left out of the mask because depth against colour is compared on its own, and the
  // base tile, in the bits below 11, may differ for colour targets.
  constexpr uint32_t kComparedKeyBits = 0x3DFF800;  // pitch, MSAA (bits 11 to 20), format (22 to 25)
  std::array<Rectangle, Transfer::kMaxRectanglesWithCutout> rectangles;
  std::vector<TileBlit> blits;

  for (const Transfer& transfer : transfers) {
    auto* source = static_cast<MetalRenderTarget*>(transfer.source);
    // A transfer with a host depth source needs the shader to choose between two depths, which a
    // copy can't do. Depth further requires equal base tiles, so the relocation of tiles below
    // applies to colour alone.
    bool qualifies = source && !transfer.host_depth_source && source->key().is_depth == dest_key.is_depth &&
                     ((source->key().key ^ dest_key.key) & kComparedKeyBits) == 0 &&
                     (!dest_key.is_depth || source->key().base_tiles == dest_key.base_tiles);
    MTL::Texture* source_texture = qualifies ? TransferTexture(*source) : nullptr;
    if (qualifies) {
      const RenderTargetKey source_key = source->key();
      const MTL::PixelFormat source_format =
          source_key.is_depth ? kDepthPixelFormat : GetColorOwnershipTransferPixelFormat(source_key.color_format());
      // Metal copies between textures without converting, so the real pixel formats must agree,
      // not just the guest formats. Multisampled targets go to the draws.
      qualifies = source_texture && source_texture->pixelFormat() == source_format &&
                  source_format == destination.pixel_format && source_texture->sampleCount() == 1 &&
                  destination.samples == 1 && source_texture->width() == destination.width &&
                  source_texture->height() == destination.height;
    }
    if (!qualifies) {
      remaining.push_back(transfer);
      continue;
    }
    const uint32_t count = destination.Cut(transfer, rectangles.data());
    blits.clear();
    // With equal bases, pitch and format a tile lies at the same place in both textures, so each
    // rectangle is copied onto its own position and needs no tile alignment.
    if (source->key().base_tiles == dest_key.base_tiles) {
      for (uint32_t i = 0; i < count; ++i) {
        if (std::optional<Rectangle> r = destination.Scale(rectangles[i])) {
          blits.push_back({r->x_pixels, r->y_pixels, r->x_pixels, r->y_pixels, r->width_pixels, r->height_pixels});
        }
      }
    } else {
      // Whole tiles only: destination tile (row, column) holds the EDRAM tile that the source
      // has at relative tile (d + row * pitch + column) mod 2048.
      const uint32_t tile_width = (kTileWidthSamples * destination.scale_x) >> ((destination.is_64bpp ? 1 : 0) +
                                                                                 (edram::IsMsaa4x(dest_key.msaa_samples) ? 1 : 0));
      const uint32_t tile_height =
          (kTileHeightSamples * destination.scale_y) >> (edram::IsMsaa1x(dest_key.msaa_samples) ? 0 : 1);
      const uint32_t pitch = destination.pitch_tiles;
      // Distance from the source's first tile to the destination's, wrapped to the 2048 EDRAM
      // tiles. The subtraction may wrap around 2^32, which the mask absorbs because 2048 divides
      // it: bases 90 and 100 give 2038.
      const uint32_t d = (uint32_t(dest_key.base_tiles) - uint32_t(source->key().base_tiles)) & edram::kTileMask;
      for (uint32_t i = 0; i < count && qualifies; ++i) {
        std::optional<Rectangle> r = destination.Scale(rectangles[i]);
        if (!r) continue;
        // A rectangle cut by the clear area or clamped at the texture edge may end inside a tile.
        // Such pieces can't be moved tile by tile, so the whole transfer falls back to a draw. The
        // pitch test also guards the divisions below.
        if (!pitch || r->x_pixels % tile_width || r->y_pixels % tile_height || r->width_pixels % tile_width ||
            r->height_pixels % tile_height) {
          qualifies = false;
          break;
        }
        const uint32_t c0 = r->x_pixels / tile_width, c1 = c0 + r->width_pixels / tile_width;
        const uint32_t r0 = r->y_pixels / tile_height, r1 = r0 + r->height_pixels / tile_height;
        // Each row's pieces are compared with those of the row above, so a column of equal pieces
        // turns into one tall blit.
        std::vector<TileBlit> open;  // blocks that the next row may extend
        for (uint32_t row = r0; row < r1; ++row) {
          std::vector<TileBlit> next;
          for (uint32_t column = c0; column < c1;) {
            // Example with pitch 16 and d = 10: row 0, column 0 is relative tile 10, thus source
            // row 0, column 10. Column 6 is tile 16, which is source row 1, column 0.
            const uint32_t relative = (d + row * pitch + column) & edram::kTileMask;
            const uint32_t source_row = relative / pitch, source_column = relative % pitch;
            // A run ends at the rectangle's right edge, at the end of the source row, or at the
            // wrap from tile 2047 to 0, whichever comes first. With pitch 16, d = 10 and 16
            // columns, the first run is min(16, 6, 2038) = 6 tiles and the second the remaining
            // 10.
            const uint32_t run = std::min({c1 - column, pitch - source_column, edram::kTileCount - relative});
            const TileBlit piece{source_column * tile_width, source_row * tile_height, column * tile_width,
                                 row * tile_height, run * tile_width, tile_height};
            // A block grows just when the new piece lies directly below it in both textures. After
            // a wrap the source row jumps back to the top, the test fails and a new block begins.
            auto extended = std::find_if(open.begin(), open.end(), [&](const TileBlit& b) {
              return b.dest_x == piece.dest_x && b.width == piece.width && b.source_x == piece.source_x &&
                     b.dest_y + b.height == piece.dest_y && b.source_y + b.height == piece.source_y;
            });
            if (extended != open.end()) {
              TileBlit grown = *extended;
              grown.height += tile_height;
              // Taken out of open so that it isn't emitted below while its grown copy lives on in
              // next.
              open.erase(extended);
              next.push_back(grown);
            } else {
              next.push_back(piece);
            }
            column += run;
          }
          // What is still in open was not extended by this row and is therefore complete.
          blits.insert(blits.end(), open.begin(), open.end());
          open = std::move(next);
        }
        blits.insert(blits.end(), open.begin(), open.end());
      }
      // Checked for the full list before the first copy is encoded: the tile grid can reach beyond
      // the texture's edge, and Metal requires copy regions to lie inside both textures. A single
      // bad block sends the transfer to the draws.
      for (const TileBlit& b : blits) {
        if (uint64_t(b.source_x) + b.width > destination.width || uint64_t(b.source_y) + b.height > destination.height ||
            uint64_t(b.dest_x) + b.width > destination.width || uint64_t(b.dest_y) + b.height > destination.height) {
          qualifies = false;
        }
      }
    }
    if (!qualifies) {
      remaining.push_back(transfer);
      continue;
    }
    // The encoder is opened on first need. A transfer whose rectangles were all cut away or scaled
    // to nothing has no blits; it counts as done and opens none.
    if (!blits.empty() && !blit) {
      blit = command_buffer->blitCommandEncoder();
      if (!blit) {
        // Without an encoder nothing has been copied for this transfer, so the draws still have to
        // do it.
        remaining.push_back(transfer);
        continue;
      }
    }
    for (const TileBlit& b : blits) {
      blit->copyFromTexture(source_texture, 0, 0, MTL::Origin{b.source_x, b.source_y, 0},
                            MTL::Size{b.width, b.height, 1}, destination.texture, 0, 0,
                            MTL::Origin{b.dest_x, b.dest_y, 0});
    }
  }
  // Metal allows one open encoder per command buffer, so this must end before the caller opens its
  // render pass.
  if (blit) blit->endEncoding();
  transfers = std::move(remaining);
}

// Runs in three stages: depth targets that are their own host depth source are saved to the EDRAM
// buffer, then for each target the blits are encoded, then one render pass with the transfer draws
// and the clear. A null command buffer means the processor's current one. Null targets are
// skipped. The transfer vectors, and the clear values if given, need render_target_count entries.
// The caller's render encoder is ended here, so state set on it is lost.
void MetalRenderTargetCache::PerformTransfersAndResolveClears(uint32_t render_target_count,
                                                              RenderTarget* const* render_targets,
                                                              const std::vector<Transfer>* render_target_transfers,
                                                              const uint64_t* render_target_resolve_clear_values,
                                                              const Transfer::Rectangle* resolve_clear_rectangle,
                                                              MTL::CommandBuffer* command_buffer) {
  if (!render_targets || !render_target_transfers || !render_target_count) return;
  // Clear values without a rectangle, or the reverse, count as no clear at all.
  const bool clear_requested = render_target_resolve_clear_values && resolve_clear_rectangle;
  bool any_work = false;
  bool host_depth_store_needed = false;
  for (uint32_t i = 0; i < render_target_count; ++i) {
    RenderTarget* target = render_targets[i];
    if (!target) continue;
    if (render_target_transfers[i].empty()) {
      any_work = any_work || clear_requested;
      continue;
    }
    any_work = true;
    if (target->key().is_depth) {
      for (const Transfer& transfer : render_target_transfers[i]) {
        // A depth target can be its own host depth source, so that the more precise host depth
        // survives where the guest value still matches. Its texture is then both read and written,
        // which calls for the copy made below.
        host_depth_store_needed = host_depth_store_needed || transfer.host_depth_source == target;
      }
    }
  }
  // Leaves before the current render encoder is ended, so a call with nothing to do costs no
  // render pass break.
  if (!any_work) return;
  if (!command_buffer) command_buffer = command_processor_.EnsureCommandBuffer();
  if (!command_buffer) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::PerformTransfersAndResolveClears: no command buffer");
    return;
  }
  // Blit, compute and render encoders are opened below, and none of them may overlap an open one.
  command_processor_.EndRenderEncoder();
  // Metal returns encoders and pass descriptors autoreleased; this scope frees them when the
  // function returns instead of letting them pile up.
  ui::metal::AutoreleaseScope autorelease;

  // Goes into every group's shader constants. The rounding flag counts just while the conversion
  // in the pixel shader is switched off; otherwise the value is 0.
  const uint32_t depth_round = graphics::cvars::depth_float24_convert_in_pixel_shader.get()
                                   ? 0
                                   : uint32_t(graphics::cvars::depth_float24_round.get());
  const uint32_t scale_x = draw_resolution_scale_x(), scale_y = draw_resolution_scale_y();
  std::array<Rectangle, Transfer::kMaxRectanglesWithCutout> cut;

  // Host depth is saved before the first render pass, because the transfer pass overwrites the
  // same texture and a shader can't sample the attachment it is drawing to. The shader later reads
  // the copy from the EDRAM buffer, as host_depth_source_is_copy tells it.
  if (host_depth_store_needed) {
    for (uint32_t i = 0; i < render_target_count; ++i) {
      auto* target = static_cast<MetalRenderTarget*>(render_targets[i]);
      if (!target || !target->key().is_depth) continue;
      const RenderTargetKey key = target->key();
      for (const Transfer& transfer : render_target_transfers[i]) {
        if (transfer.host_depth_source != target || !target->texture() || !edram_buffer_) continue;
        MTL::ComputePipelineState* pipeline = host_depth_store_pipeline(key.msaa_samples);
        if (!pipeline) {
          ORVIX_LOG_ERROR(log::core(),
                          "MetalRenderTargetCache::PerformTransfersAndResolveClears: missing host depth store "
                          "pipeline for msaa={}",
                          uint32_t(key.msaa_samples));
          continue;
        }
        // The clear rectangle is cut out here as well, so that the stored area matches the one the
        // transfer will read. Depth is 32 bits per pixel, hence the false.
        const uint32_t count = Transfer::GetRangeRectangles(transfer.first_tile, transfer.end_tile, key.base_tiles,
                                                            key.pitch_tiles, key.msaa_samples, false, cut.data(),
                                                            clear_requested ? resolve_clear_rectangle : nullptr);
        if (!count) continue;
        MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
        if (!encoder) {
          ORVIX_LOG_ERROR(log::core(),
                          "MetalRenderTargetCache::PerformTransfersAndResolveClears: failed to create host depth "
                          "store encoder");
          continue;
        }
        encoder->setComputePipelineState(pipeline);
        encoder->setBuffer(edram_buffer_, 0, kHostDepthStoreEdramBuffer);
        encoder->setTexture(target->texture(), kHostDepthStoreTexture);
        // Declares the buffer as written by this encoder, so that Metal orders the later reads in
        // the transfer pass after the store.
        encoder->useResource(edram_buffer_, MTL::ResourceUsageWrite);
        encoder->useResource(target->texture(), MTL::ResourceUsageRead);
        // Pitch from bit 0, horizontal scale at bits 10 to 12, vertical at 13 to 15, 2x MSAA
        // support at bit 16. Pitch 16 at scale 2 by 2 with 2x support is 16 + 2048 + 16384 + 65536
        // = 0x14810. Each scale has 3 bits, so values up to 7 fit.
        const uint32_t target_constant = uint32_t(key.pitch_tiles) | (scale_x & 7) << 10 | (scale_y & 7) << 13 |
                                         uint32_t(supports_2x_msaa_textures_) << 16;
        for (uint32_t r = 0; r < count; ++r) {
          HostDepthStoreRectangleConstant rectangle_constant;
          uint32_t groups_x = 0, groups_y = 0;
          GetHostDepthStoreRectangleInfo(cut[r], key.msaa_samples, rectangle_constant, groups_x, groups_y);
          if (!groups_x || !groups_y) continue;
          const uint32_t constants[2] = {rectangle_constant.constant, target_constant};
          // setBytes copies the data into the command stream, so the local array can be reused for
          // the next rectangle.
          encoder->setBytes(constants, sizeof(constants), kHostDepthStoreConstantsBuffer);
          encoder->dispatchThreadgroups(MTL::Size{groups_x, groups_y, 1},
                                        MTL::Size{kHostDepthStoreGroupSize, kHostDepthStoreGroupSize, 1});
        }
        encoder->endEncoding();
      }
    }
  }

  // Diagnostic switch: when set, the old content is loaded where it would otherwise be declared
  // unneeded. It doesn't affect load-action clears.
  const bool preserve_load = forensic::preserve_transfer_load;
  TransferDrawState draw;
  bool budget_exceeded = false;
  std::vector<Rectangle> group_rectangles;
  std::vector<Transfer> transfers;

  for (uint32_t i = 0; i < render_target_count; ++i) {
    auto* target = static_cast<MetalRenderTarget*>(render_targets[i]);
    const std::vector<Transfer>& original_transfers = render_target_transfers[i];
    if (!target || (original_transfers.empty() && !clear_requested)) continue;
    // The content written below takes the place of the pending initial clear. Were the flag left
    // set, a later render pass could clear the transferred tiles away, so the pass is also marked
    // dirty.
    if (target->needs_clear()) {
      target->set_needs_clear(false);
      render_pass_dirty_ = true;
    }
    const RenderTargetKey key = target->key();
    if (forensic::capture_resolves) {
      for (const Transfer& transfer : original_transfers) {
        forensic::WriteRecord(forensic::transfer_log, forensic::resolve_index, "transfer", key.key,
                              transfer.source ? transfer.source->key().key : 0,
                              transfer.host_depth_source ? transfer.host_depth_source->key().key : 0,
                              transfer.first_tile, transfer.end_tile, 0, 0, 0, 0, 0, uint32_t(preserve_load));
      }
      if (clear_requested) {
        forensic::WriteRecord(forensic::transfer_log, forensic::resolve_index, "clear", key.key, 0, 0, 0, 0,
                              resolve_clear_rectangle->x_pixels, resolve_clear_rectangle->y_pixels,
                              resolve_clear_rectangle->width_pixels, resolve_clear_rectangle->height_pixels, 0,
                              uint32_t(preserve_load));
      }
    }

    // Collected once per target, since the fast path, the group loop and the clears all need the
    // same geometry and formats.
    TransferDestination destination{};
    destination.slot = i;
    destination.target = target;
    destination.key = key;
    destination.texture = TransferTexture(*target);
    destination.pixel_format =
        key.is_depth ? kDepthPixelFormat : GetColorOwnershipTransferPixelFormat(key.color_format());
    destination.is_uint = IsUintOwnership(key);
    destination.is_64bpp = IsKey64bpp(key);
    destination.pitch_tiles = key.GetPitchTiles();
    destination.cutout = clear_requested ? resolve_clear_rectangle : nullptr;
    destination.scale_x = scale_x;
    destination.scale_y = scale_y;
    if (!destination.texture) {
      ORVIX_LOG_WARN(log::core(),
                     "MetalRenderTargetCache::PerformTransfersAndResolveClears: Destination RT {} has no texture", i);
      continue;
    }
    destination.width = uint32_t(destination.texture->width());
    destination.height = uint32_t(destination.texture->height());
    destination.samples = SampleCount(key.msaa_samples);

    // A copy, because the fast path removes what it has blitted, while the sample comparison at
    // the end needs the complete list.
    transfers = original_transfers;
    PerformCopyFastPath(destination, transfers, command_buffer);

    // Load action and clear values of the render pass.
    MTL::LoadAction load_action = MTL::LoadActionLoad;
    std::array<double, 4> clear_color{};
    double clear_depth = 1.0;
    uint32_t clear_stencil = 0;
    bool cleared_by_load_action = false;
    std::optional<Rectangle> clear_scaled;
    const uint64_t clear_value = clear_requested ? render_target_resolve_clear_values[i] : 0;
    if (!clear_requested) {
      // The list holds what the blits left over. If it is empty the action stays Load, so the
      // tiles they wrote are kept.
      bool whole = !transfers.empty();
      for (const Transfer& transfer : transfers) {
        if (!whole) break;
        std::optional<Rectangle> r;
        // Old content can be dropped just if each transfer is one uncut rectangle over the whole
        // texture. Two transfers covering half each do not pass this test and keep the load.
        whole = destination.Cut(transfer, cut.data()) == 1 && (r = destination.Scale(cut[0])) && destination.IsWhole(*r);
      }
      if (whole && !preserve_load) load_action = MTL::LoadActionDontCare;
    } else {
      clear_scaled = destination.Scale(*resolve_clear_rectangle);
      // When the clear covers everything, the cutout leaves the transfers no rectangles, so the
      // load action alone can do the work for depth and non-integer colour.
      if (clear_scaled && destination.IsWhole(*clear_scaled)) {
        if (key.is_depth) {
          load_action = MTL::LoadActionClear;
          clear_depth = GuestDepthClearToFloat(uint32_t(clear_value), key.depth_format());
          clear_stencil = uint32_t(clear_value) & 0xFF;
          cleared_by_load_action = true;
        } else if (destination.is_uint) {
          // Integer targets are cleared by a draw further below. That draw covers the whole
          // texture, so the old content needn't be loaded, and cleared_by_load_action stays false
          // to make it happen.
          if (!preserve_load) load_action = MTL::LoadActionDontCare;
        } else {
          const std::array<float, 4> color =
              ColorClearFloats(clear_value, key.resource_format, gamma_render_target_as_unorm16_);
          for (uint32_t c = 0; c < 4; ++c) clear_color[c] = color[c];
          load_action = MTL::LoadActionClear;
          cleared_by_load_action = true;
        }
      }
    }

    MTL::RenderCommandEncoder* encoder = nullptr;
    bool encoder_failed = false;
    // Opens the render pass on first use, so load_action and the clear values must be final by
    // then. A target with nothing to draw opens no pass and its texture is left alone. A failure
    // is remembered, so later callers get null at once and skip their draws.
    auto ensure_encoder = [&]() -> MTL::RenderCommandEncoder* {
      if (encoder || encoder_failed) return encoder;
      MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
      if (key.is_depth) {
        MTL::RenderPassDepthAttachmentDescriptor* depth = pass->depthAttachment();
        depth->setTexture(destination.texture);
        depth->setLoadAction(load_action);
        depth->setStoreAction(MTL::StoreActionStore);
        if (load_action == MTL::LoadActionClear) depth->setClearDepth(clear_depth);
        const MTL::PixelFormat format = destination.texture->pixelFormat();
        // A depth format without stencil must not be attached as stencil; Metal validation rejects
        // it.
        if (format == MTL::PixelFormatDepth32Float_Stencil8 || format == MTL::PixelFormatDepth24Unorm_Stencil8) {
          MTL::RenderPassStencilAttachmentDescriptor* stencil = pass->stencilAttachment();
          stencil->setTexture(destination.texture);
          // Depth and stencil share one load action, so a clear sets both and DontCare drops both.
          stencil->setLoadAction(load_action);
          stencil->setStoreAction(MTL::StoreActionStore);
          stencil->setClearStencil(clear_stencil);
        }
      } else {
        MTL::RenderPassColorAttachmentDescriptor* color = pass->colorAttachments()->object(0);
        color->setTexture(destination.texture);
        color->setLoadAction(load_action);
        color->setStoreAction(MTL::StoreActionStore);
        // Has no effect unless the load action is Clear.
        color->setClearColor(MTL::ClearColor::Make(clear_color[0], clear_color[1], clear_color[2], clear_color[3]));
      }
      encoder = command_buffer->renderCommandEncoder(pass);
      encoder_failed = !encoder;
      if (encoder) {
        // A new encoder starts without viewport, scissor or bindings, so what the draw state
        // remembers of the previous one has to be dropped.
        draw.ResetEncoder(encoder, destination.width, destination.height);
        if (forensic::capture_resolves) {
          const uint32_t action = load_action == MTL::LoadActionClear ? 2 : (load_action == MTL::LoadActionLoad ? 1 : 0);
          forensic::WriteRecord(forensic::transfer_log, forensic::resolve_index, "encoder", key.key, 0, 0, 0, 0, 0,
                                0, destination.width, destination.height, action, uint32_t(preserve_load));
        }
      }
      return encoder;
    };
    // What the encoder was last given, so that nothing is sent twice.
    const MTL::RenderPipelineState* bound_pipeline = nullptr;
    // These values belong to this target's single encoder and start empty for the next one. The
    // setters below use the encoder directly, so ensure_encoder must have succeeded before they
    // are called.
    const MTL::DepthStencilState* bound_state = nullptr;
    // Optional rather than 0, so that a first reference of 0 is also sent.
    std::optional<uint32_t> bound_reference;
    std::array<const MTL::Texture*, 3> bound_textures{};
    const MTL::Buffer* bound_fragment_buffer = nullptr;
    auto set_pipeline = [&](MTL::RenderPipelineState* pipeline) {
      if (pipeline != bound_pipeline) encoder->setRenderPipelineState(pipeline);
      bound_pipeline = pipeline;
    };
    auto set_state = [&](MTL::DepthStencilState* state) {
      if (state != bound_state) encoder->setDepthStencilState(state);
      bound_state = state;
    };
    auto set_reference = [&](uint32_t reference) {
      if (bound_reference != reference) encoder->setStencilReferenceValue(reference);
      bound_reference = reference;
    };
    // The index must be below 3, the size of bound_textures; source, stencil and host depth
    // textures share these slots.
    auto set_texture = [&](MTL::Texture* texture, uint32_t index) {
      if (bound_textures[index] != texture) encoder->setFragmentTexture(texture, index);
      bound_textures[index] = texture;
    };
    // Clear draws set their own viewport and scissor; the transfer draws must set theirs again.
    auto draw_clear_triangle = [&](const Rectangle& r) {
      // The triangle fills the viewport, so setting the viewport to the rectangle makes it cover
      // exactly that area. The scissor cuts off the parts that reach beyond.
      encoder->setViewport(ToViewport(r));
      encoder->setScissorRect(ToScissor(r));
      draw.viewport_set = false;
      draw.scissor_valid = false;
      encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(kFullscreenTriangleVertices));
    };
    // Beginning the pass is what performs the clear, so it is opened even if no draw follows.
    if (cleared_by_load_action) ensure_encoder();

    if (!transfers.empty()) {
      // Source numbers in order of first appearance.
      for (const Transfer& transfer : transfers) {
        // A target may still hold a number from an earlier destination or call; -1 marks it as not
        // yet numbered.
        for (RenderTarget* source : {transfer.source, transfer.host_depth_source}) {
          if (source) static_cast<MetalRenderTarget*>(source)->set_temporary_index(-1);
        }
      }
      int32_t next_index = 0;
      for (const Transfer& transfer : transfers) {
        for (RenderTarget* source : {transfer.source, transfer.host_depth_source}) {
          auto* metal_source = static_cast<MetalRenderTarget*>(source);
          // Sources A, B, A get 0, 1, 0: a source that returns keeps its first number.
          if (metal_source && metal_source->temporary_index() < 0) metal_source->set_temporary_index(next_index++);
        }
      }

      const bool sample_id_enabled = cvars::metal_transfer_msaa_sample_id.get();
      const bool dest_msaa = key.msaa_samples != xenos::MsaaSamples::k1X;
      transfer_invocations_.clear();
      for (const Transfer& transfer : transfers) {
        if (!transfer.source) continue;
        const RenderTargetKey source_key = transfer.source->key();
        // A colour destination ignores a host depth source, as it has no depth to keep.
        const bool with_host_depth = key.is_depth && transfer.host_depth_source;
        TransferShaderKey shader_key;
        shader_key.mode = InvocationMode(key.is_depth, source_key.is_depth, with_host_depth);
        shader_key.source_msaa_samples = source_key.msaa_samples;
        shader_key.dest_msaa_samples = key.msaa_samples;
        shader_key.source_resource_format = source_key.resource_format;
        shader_key.dest_resource_format = key.resource_format;
        bool host_msaa = false;
        if (with_host_depth) {
          // The target's own depth was saved to the EDRAM buffer above and is read from there. The
          // MSAA field then keeps its default, so copies don't split into needless shader
          // variants.
          const bool is_copy = transfer.host_depth_source == target;
          shader_key.host_depth_source_is_copy = is_copy;
          if (!is_copy) {
            shader_key.host_depth_source_msaa_samples = transfer.host_depth_source->key().msaa_samples;
            host_msaa = shader_key.host_depth_source_msaa_samples != xenos::MsaaSamples::k1X;
          }
        }
        const bool source_msaa = source_key.msaa_samples != xenos::MsaaSamples::k1X;
        // One pass that shades each sample separately is used if the flag allows it, the
        // destination is multisampled and a texture it reads is too. In other cases each
        // destination sample gets its own pass.
        shader_key.dest_sample_id_from_sample =
            sample_id_enabled && dest_msaa && (source_msaa || (with_host_depth && !shader_key.host_depth_source_is_copy && host_msaa));
        transfer_invocations_.push_back({transfer, shader_key});
      }
      // Depth and stencil go to a depth target in separate draws, so each transfer gets a second
      // invocation that rebuilds the stencil.
      if (key.is_depth) {
        for (const Transfer& transfer : transfers) {
          if (!transfer.source) continue;
          const RenderTargetKey source_key = transfer.source->key();
          TransferInvocation stencil{transfer, {}};
          // Stencil comes from the source alone. Clearing the host depth source lets SameGroup
          // merge stencil invocations that differ just in that.
          stencil.transfer.host_depth_source = nullptr;
          stencil.shader_key.mode =
              source_key.is_depth ? TransferMode::kDepthToStencilBit : TransferMode::kColorToStencilBit;
          stencil.shader_key.source_msaa_samples = source_key.msaa_samples;
          stencil.shader_key.dest_msaa_samples = key.msaa_samples;
          stencil.shader_key.source_resource_format = source_key.resource_format;
          stencil.shader_key.dest_resource_format = key.resource_format;
          stencil.shader_key.dest_sample_id_from_sample =
              sample_id_enabled && dest_msaa && source_key.msaa_samples != xenos::MsaaSamples::k1X;
          transfer_invocations_.push_back(stencil);
        }
      }
      std::sort(transfer_invocations_.begin(), transfer_invocations_.end());

      // A depth destination's stencil is rebuilt bit by bit, so it starts at 0 in the transferred area.
      if (key.is_depth) {
        MTL::RenderPipelineState* clear_pipeline =
            GetOrCreateTransferClearPipeline(destination.pixel_format, false, true, destination.samples);
        MTL::DepthStencilState* clear_state = GetTransferStencilClearState();
        // This has to come before the stencil bit draws, which set bits but never reset them; bits
        // left from the old content would otherwise remain.
        if (clear_pipeline && clear_state && ensure_encoder()) {
          const TransferClearDepthConstants zero{};
          bool prepared = false;
          for (const Transfer& transfer : transfers) {
            // Blitted transfers are no longer in the list, so the stencil that they copied isn't
            // touched.
            const uint32_t count = destination.Cut(transfer, cut.data());
            for (uint32_t r = 0; r < count; ++r) {
              std::optional<Rectangle> scaled = destination.Scale(cut[r]);
              if (!scaled) continue;
              // State is sent with the first rectangle that survives scaling, and once for all of
              // them.
              if (!prepared) {
                set_pipeline(clear_pipeline);
                set_state(clear_state);
                set_reference(0);
                encoder->setFragmentBytes(&zero, sizeof(zero), kTransferClearConstantsBuffer);
                prepared = true;
              }
              draw_clear_triangle(*scaled);
            }
          }
        }
      }

      const bool tile_instancing = cvars::metal_transfer_tile_instancing.get();
      // Walks the sorted list one run of equal invocations at a time and draws each run as one
      // group.
      for (size_t first = 0; first < transfer_invocations_.size();) {
        size_t end = first + 1;
        while (end < transfer_invocations_.size() &&
               SameGroup(transfer_invocations_[first], transfer_invocations_[end])) {
          ++end;
        }
        const TransferInvocation& invocation = transfer_invocations_[first];
        const size_t group_first = first;
        // Advanced before any of the continue statements below, so that a skipped group can't
        // stall the loop.
        first = end;

        // The rectangles of all transfers in the group are gathered, already scaled, since they
        // share shader, textures and constants.
        group_rectangles.clear();
        for (size_t k = group_first; k < end; ++k) {
          const uint32_t count = destination.Cut(transfer_invocations_[k].transfer, cut.data());
          for (uint32_t r = 0; r < count; ++r) {
            if (std::optional<Rectangle> scaled = destination.Scale(cut[r])) group_rectangles.push_back(*scaled);
          }
        }
        if (group_rectangles.empty()) continue;
        const TransferShaderKey& shader_key = invocation.shader_key;
        const TransferModeInfo& mode_info = ModeInfo(shader_key.mode);
        auto* source = static_cast<MetalRenderTarget*>(invocation.transfer.source);
        const RenderTargetKey source_key = source->key();
        MTL::Texture* source_texture = TransferTexture(*source);
        if (!source_texture) continue;
        MTL::Texture* stencil_view = nullptr;
        if (source_key.is_depth) {
          // Colour output packs depth and stencil into one value and the stencil bit passes test
          // stencil, so both need the stencil view. Depth output reads depth alone.
          if (mode_info.output != TransferOutput::kDepth) {
            stencil_view = GetStencilTextureView(source);
            if (!stencil_view) continue;
          }
        } else if (source_texture->pixelFormat() != GetColorOwnershipTransferPixelFormat(source_key.color_format())) {
          continue;
        }
        MTL::Buffer* host_depth_buffer = nullptr;
        MTL::Texture* host_depth_texture = nullptr;
        auto* host_source = static_cast<MetalRenderTarget*>(invocation.transfer.host_depth_source);
        const bool host_from_texture = mode_info.uses_host_depth && !shader_key.host_depth_source_is_copy;
        // The host depth modes bind both a buffer and a texture, but a given variant reads just
        // one: the buffer for a copy, the texture otherwise. The other binding gets a dummy.
        if (mode_info.uses_host_depth) {
          if (shader_key.host_depth_source_is_copy) {
            host_depth_buffer = edram_buffer_ ? edram_buffer_ : GetTransferDummyBuffer();
            host_depth_texture = GetTransferDummyDepthTexture(1);
          } else {
            host_depth_buffer = GetTransferDummyBuffer();
            host_depth_texture = host_source ? host_source->texture() : nullptr;
            if (!host_depth_texture) continue;
          }
          if (!host_depth_buffer || !host_depth_texture) continue;
        }

        // Constants of the group.
        TransferShaderConstants& constants = draw.constants;
        // Cleared per group, so that host depth fields of the previous group don't linger when
        // this one reads no host depth texture.
        constants = {};
        const bool source_is_64bpp = !source_key.is_depth && IsColor64bppFormat(source_key.resource_format);
        constants.address.dest_pitch = destination.pitch_tiles;
        constants.address.source_pitch = source_key.GetPitchTiles();
        // Signed, as either base can be the larger. Added to a destination tile index and wrapped
        // to 2048, it gives the index of the same EDRAM tile within the source.
        constants.address.source_to_dest = int32_t(key.base_tiles) - int32_t(source_key.base_tiles);
        if (host_from_texture) {
          const RenderTargetKey host_key = host_source->key();
          constants.host_depth_address.dest_pitch = destination.pitch_tiles;
          constants.host_depth_address.source_pitch = host_key.GetPitchTiles();
          constants.host_depth_address.source_to_dest = int32_t(key.base_tiles) - int32_t(host_key.base_tiles);
        }
        constants.source_format = source_key.resource_format;
        constants.dest_format = key.resource_format;
        constants.source_is_depth = source_key.is_depth;
        constants.dest_is_depth = key.is_depth;
        constants.source_is_uint = IsUintOwnership(source_key);
        constants.dest_is_uint = destination.is_uint;
        constants.source_is_64bpp = source_is_64bpp;
        constants.dest_is_64bpp = destination.is_64bpp;
        constants.source_msaa_samples = SampleCount(source_key.msaa_samples);
        constants.dest_msaa_samples = destination.samples;
        constants.host_depth_source_msaa_samples = host_from_texture ? SampleCount(host_source->key().msaa_samples) : 1;
        constants.host_depth_source_is_copy = shader_key.host_depth_source_is_copy;
        constants.depth_round = depth_round;
        constants.msaa_2x_supported = supports_2x_msaa_textures_;
        // Tile size at the current resolution scale. The destination, source and host depth tile
        // sizes are all derived from it by shifts.
        constants.tile_width_samples = kTileWidthSamples * scale_x;
        constants.tile_height_samples = kTileHeightSamples * scale_y;
        // With 80 samples at scale 2, the width is 160: a 64bpp target at 4x MSAA gets 160 >> 2 =
        // 40 pixels per tile. Height is halved for both 2x and 4x.
        constants.dest_tile_width_pixels =
            constants.tile_width_samples >>
            ((destination.is_64bpp ? 1 : 0) + (edram::IsMsaa4x(key.msaa_samples) ? 1 : 0));
        constants.dest_tile_height_pixels = constants.tile_height_samples >> (edram::IsMsaa1x(key.msaa_samples) ? 0 : 1);
        // A zero pitch or size yields 0 instead of infinity, which would spread through the
        // shader's arithmetic.
        auto inverse = [](uint32_t value) { return value ? 1.0f / float(value) : 0.0f; };
        constants.dest_tile_width_pixels_inv = inverse(constants.dest_tile_width_pixels);
        constants.dest_tile_height_pixels_inv = inverse(constants.dest_tile_height_pixels);
        constants.source_pitch_tiles_inv = inverse(constants.address.source_pitch);
        constants.host_depth_source_pitch_tiles_inv = host_from_texture ? inverse(constants.host_depth_address.source_pitch) : 0.0f;
        // Normalised device coordinates span 2 units: at width 1280, pixel 640 is 640 * 2 / 1280 =
        // 1, which lies in the middle once 1 is subtracted.
        constants.dest_pixel_to_ndc_x = destination.width ? 2.0f / float(destination.width) : 0.0f;
        constants.dest_pixel_to_ndc_y = destination.height ? 2.0f / float(destination.height) : 0.0f;
        constants.use_edram_sample_order = forensic::use_edram_sample_order;

        // Geometry: tile instances when allowed and within budget, else rectangle instances.
        draw.ResetGeometry();
        bool tile_path = false;
        const uint32_t tile_width = constants.dest_tile_width_pixels, tile_height = constants.dest_tile_height_pixels;
        // The tile path computes each tile's source position on the CPU, one instance per tile. It
        // costs memory per tile, so the checks below compare the demand with several budgets and
        // fall back to rectangles.
        if (tile_instancing && tile_width && tile_height) {
          struct TileRecord {
            uint64_t offset;
            uint32_t count;
            Rectangle rectangle;
            uint32_t first_column, last_column, first_row, last_row;
          };
          std::vector<TileRecord> records;
          // Rounded up, so a partly visible tile at the edge counts: width 1290 with 80 pixel
          // tiles gives 1369 / 80 - 1 = 16, the seventeenth column.
          const uint32_t last_column_limit = (destination.width + tile_width - 1) / tile_width - 1;
          const uint32_t last_row_limit = (destination.height + tile_height - 1) / tile_height - 1;
          uint64_t total = 0, covered = 0;
          for (const Rectangle& r : group_rectangles) {
            TileRecord record{};
            record.rectangle = r;
            record.first_column = r.x_pixels / tile_width;
            // Inclusive, hence the - 1: x 100 and width 100 with 80 pixel tiles span columns 1 to
            // 199 / 80 = 2. The instances cover whole tiles, and the scissor set per batch trims
            // them to the rectangle.
            record.last_column = std::min((r.x_pixels + r.width_pixels - 1) / tile_width, last_column_limit);
            record.first_row = r.y_pixels / tile_height;
            record.last_row = std::min((r.y_pixels + r.height_pixels - 1) / tile_height, last_row_limit);
            if (record.last_column < record.first_column || record.last_row < record.first_row) continue;
            record.count = (record.last_column - record.first_column + 1) * (record.last_row - record.first_row + 1);
            // Each rectangle's instances start on an aligned offset, so that they can be bound as
            // a buffer of their own. The offset is relative to the start of the group's
            // allocation.
            record.offset = AlignUp(total, kTransferInstanceAlignment);
            total = record.offset + uint64_t(record.count) * kTileInstanceBytes;
            covered += uint64_t(r.width_pixels) * r.height_pixels;
            records.push_back(record);
          }
          bool allowed = !records.empty() && total != 0;
          if (allowed) {
            const uint64_t area = uint64_t(destination.width) * destination.height;
            // The more of the target is covered, the smaller the budget. With an area of 1,000,000
            // and 400,000 covered, twice the covered area falls short but three times, 1,200,000,
            // exceeds it: 48 MiB.
            uint64_t budget = area == 0 ? kTileBudgetHighCoverage
                              : area < 2 * covered ? kTileBudgetHighCoverage
                              : area < 3 * covered ? kTileBudgetHalfCoverage
                                                   : kTileBudgetLowCoverage;
            // One or two rectangles gain less from tile instances, so they get three quarters: 48
            // MiB becomes 36.
            if (records.size() < 3) budget = budget * 3 / 4;
            if (total > budget) {
              allowed = false;
              if (last_adaptive_cutoff_log_frame != frame_counter_) {
                last_adaptive_cutoff_log_frame = frame_counter_;
                ORVIX_LOG_INFO(log::core(),
                               "Metal transfer tile instancing fallback: adaptive cutoff {} KiB > {} KiB (rects={})",
                               total / 1024, budget / 1024, records.size());
              }
            }
          }
          if (allowed) {
            // The byte counter belongs to the frame stored with it. If that is an earlier frame,
            // nothing has been used yet in this one.
            const uint64_t used = transfer_instance_frame_ == frame_counter_
                                      ? AlignUp(transfer_instance_bytes_used_, kTransferInstanceAlignment)
                                      : 0;
            // Two limits apply: the size of the instance buffer and the lower prediction cap.
            // Testing here avoids an allocation attempt that is bound to overrun.
            if (used > kTransferInstanceBufferMaxBytes - total || total + used > kTileFramePredictionCap) {
              allowed = false;
              if (last_frame_usage_log_frame != frame_counter_) {
                last_frame_usage_log_frame = frame_counter_;
                ORVIX_LOG_INFO(log::core(),
                               "Metal transfer tile instancing fallback: predicted frame usage {} KiB + {} KiB near "
                               "cap {} KiB",
                               used / 1024, total / 1024, kTileFramePredictionCap / 1024);
              }
            }
          }
          MTL::Buffer* buffer = nullptr;
          uint64_t offset = 0;
          // The whole group is allocated in one piece or not at all; on failure the rectangle path
          // below takes over.
          if (allowed && AllocateTransferInstanceSpace(total, command_buffer, buffer, offset, &budget_exceeded)) {
            auto* base = static_cast<std::byte*>(buffer->contents()) + offset;
            const uint32_t source_pitch = constants.address.source_pitch;
            const uint32_t source_tile_width =
                constants.tile_width_samples >> ((source_is_64bpp ? 1 : 0) + (edram::IsMsaa4x(source_key.msaa_samples) ? 1 : 0));
            const uint32_t source_tile_height =
                constants.tile_height_samples >> (edram::IsMsaa1x(source_key.msaa_samples) ? 0 : 1);
            // Zero unless host depth comes from a texture, and then the host part of the instance
            // stays zero.
            const uint32_t host_pitch = constants.host_depth_address.source_pitch;
            const xenos::MsaaSamples host_msaa = host_from_texture ? host_source->key().msaa_samples : xenos::MsaaSamples::k1X;
            // No shift for 64bpp, since host depth sources are always 32 bits per pixel.
            const uint32_t host_tile_width = constants.tile_width_samples >> (edram::IsMsaa4x(host_msaa) ? 1 : 0);
            const uint32_t host_tile_height = constants.tile_height_samples >> (edram::IsMsaa1x(host_msaa) ? 0 : 1);
            for (const TileRecord& record : records) {
              auto* instance = reinterpret_cast<TransferTileInstance*>(base + record.offset);
              for (uint32_t row = record.first_row; row <= record.last_row; ++row) {
                for (uint32_t column = record.first_column; column <= record.last_column; ++column) {
                  TransferTileInstance tile{};
                  tile.tile_origin[0] = float(column * tile_width);
                  tile.tile_origin[1] = float(row * tile_height);
                  // Counted from the destination's base tile, row by row with the destination
                  // pitch.
                  tile.tile_index = row * constants.address.dest_pitch + column;
                  // A zero pitch leaves the base at 0 and avoids a division by zero.
                  if (source_pitch) {
                    // Computed in 64 signed bits, then wrapped: tile 0 with an offset of -3
                    // becomes 2045, the tile before the wrap.
                    const uint32_t u =
                        uint32_t(int64_t(tile.tile_index) + constants.address.source_to_dest) & edram::kTileMask;
                    // Pixel position of the tile in the source: with pitch 16, u = 35 is column 3,
                    // row 2, which for tiles of 80 by 16 is (240, 32).
                    tile.source_base[0] = (u % source_pitch) * source_tile_width;
                    tile.source_base[1] = (u / source_pitch) * source_tile_height;
                  }
                  if (host_from_texture && host_pitch) {
                    const uint32_t u =
                        uint32_t(int64_t(tile.tile_index) + constants.host_depth_address.source_to_dest) & edram::kTileMask;
                    tile.host_base[0] = (u % host_pitch) * host_tile_width;
                    tile.host_base[1] = (u / host_pitch) * host_tile_height;
                  }
                  // The tile is built in a local and copied as a whole, so the mapped buffer is
                  // written once, front to back, and never read.
                  std::memcpy(instance++, &tile, sizeof(tile));
                }
              }
              // One batch per rectangle, as each has its own scissor. Its count must equal the
              // number of instances the two loops wrote.
              draw.tile_batches.push_back({buffer, offset + record.offset, record.count, ToScissor(record.rectangle)});
            }
            tile_path = !draw.tile_batches.empty();
          }
        }
        // The allocator raises the flag. It is lowered here so that a later group reports a new
        // shortage and not this one again.
        if (!tile_path && budget_exceeded) {
          budget_exceeded = false;
          if (last_budget_log_frame != frame_counter_) {
            last_budget_log_frame = frame_counter_;
            ORVIX_LOG_WARN(log::core(),
                           "Metal transfer tile instancing fallback: exceeded {} MiB instance-buffer budget this frame",
                           kTransferInstanceBufferMaxBytes >> 20);
          }
        }
        draw.tile_instanced = tile_path;
        if (!tile_path) {
          draw.tile_batches.clear();
          // Rectangle instances need no per-tile data; the source position is left to the shader,
          // using the address constants set above.
          for (const Rectangle& r : group_rectangles) {
            draw.rectangles.push_back({{float(r.x_pixels), float(r.y_pixels)}, {float(r.width_pixels), float(r.height_pixels)}});
          }
          MTL::Buffer* buffer = nullptr;
          uint64_t offset = 0;
          // Two or more rectangles are placed in the instance buffer for a single draw. One
          // rectangle, or a failed allocation, leaves rectangle_buffer unset, and the draw has
          // draw.rectangles to work from.
          if (draw.rectangles.size() >= 2 &&
              AllocateTransferInstanceSpace(draw.rectangles.size() * kRectInstanceBytes, command_buffer, buffer, offset,
                                            &budget_exceeded)) {
            std::memcpy(static_cast<std::byte*>(buffer->contents()) + offset, draw.rectangles.data(),
                        draw.rectangles.size() * kRectInstanceBytes);
            draw.rectangle_buffer = buffer;
            draw.rectangle_offset = offset;
            draw.rectangle_count = uint32_t(draw.rectangles.size());
          }
        }

        // Requested after the geometry is settled, because tile and rectangle instances need
        // different vertex stages.
        MTL::RenderPipelineState* pipeline =
            GetOrCreateTransferPipelines(shader_key, destination.pixel_format, destination.is_uint, tile_path);
        if (!pipeline || !ensure_encoder()) continue;
        // Stencil bit output keeps this null on purpose: its state changes with every bit and is
        // fetched in the loop below.
        MTL::DepthStencilState* state = nullptr;
        if (mode_info.output == TransferOutput::kColor) {
          state = GetTransferNoDepthStencilState();
        } else if (mode_info.output == TransferOutput::kDepth) {
          state = GetTransferDepthStencilState(true);
        }
        if (mode_info.output != TransferOutput::kStencilBit && !state) continue;
        set_pipeline(pipeline);
        set_texture(source_texture, kTransferSourceTexture);
        if (stencil_view) set_texture(stencil_view, kTransferStencilTexture);
        if (mode_info.uses_host_depth) {
          // The slot of the host depth texture depends on whether the source is colour, since a
          // depth source occupies more slots.
          set_texture(host_depth_texture, TransferHostDepthTextureIndex(mode_info.source_is_color));
          if (host_depth_buffer != bound_fragment_buffer) encoder->setFragmentBuffer(host_depth_buffer, 0, kTransferEdramBuffer);
          bound_fragment_buffer = host_depth_buffer;
        }

        // A 4x destination without sample shading takes 4 passes, and its stencil 8 * 4 = 32; with
        // sample shading these are 1 and 8.
        const uint32_t pass_count =
            shader_key.dest_sample_id_from_sample ? 1 : destination.samples;
        auto run_passes = [&]() {
          for (uint32_t sample = 0; sample < pass_count; ++sample) DrawTransferForSample(draw, sample);
        };
        if (mode_info.output == TransferOutput::kStencilBit) {
          // Each pass writes the reference value where the source has that bit. A source stencil
          // of 0xA5 is built by the passes for bits 0, 2, 5 and 7: 1 + 4 + 32 + 128 = 165.
          for (uint32_t bit = 0; bit < kStencilBitCount; ++bit) {
            MTL::DepthStencilState* bit_state = GetTransferStencilBitState(bit);
            if (!bit_state) continue;
            set_state(bit_state);
            // constants refers to draw.constants, so the change reaches the next
            // DrawTransferForSample call; it must be made before run_passes.
            constants.stencil_mask = 1u << bit;
            constants.stencil_clear = 0;
            set_reference(1u << bit);
            run_passes();
          }
        } else {
          set_state(state);
          constants.stencil_mask = 0;
          constants.stencil_clear = 0;
          run_passes();
        }
      }
    }

    // Handles clears that cover part of the target and those of integer targets. They share the
    // pass with the transfers, which left this area out.
    if (clear_requested && !cleared_by_load_action && clear_scaled) {
      if (key.is_depth) {
        MTL::RenderPipelineState* pipeline =
            GetOrCreateTransferClearPipeline(destination.pixel_format, false, true, destination.samples);
        MTL::DepthStencilState* state = GetTransferDepthClearState();
        if (pipeline && state && ensure_encoder()) {
          set_pipeline(pipeline);
          set_state(state);
          // Stencil is cleared through the reference value and depth through the fragment
          // constant, both from the same clear word.
          set_reference(uint32_t(clear_value) & 0xFF);
          const TransferClearDepthConstants depth{{GuestDepthClearToFloat(uint32_t(clear_value), key.depth_format()), 0, 0, 0}};
          encoder->setFragmentBytes(&depth, sizeof(depth), kTransferClearConstantsBuffer);
          draw_clear_triangle(*clear_scaled);
        }
      } else {
        // The pipeline's colour format has to be the one the pass attaches, and an integer target
        // also needs a shader that outputs integers.
        const MTL::PixelFormat format =
            destination.is_uint ? destination.pixel_format : GetColorResourcePixelFormat(key.color_format());
        MTL::RenderPipelineState* pipeline =
            GetOrCreateTransferClearPipeline(format, destination.is_uint, false, destination.samples);
        MTL::DepthStencilState* state = GetTransferNoDepthStencilState();
        if (pipeline && state && ensure_encoder()) {
          set_pipeline(pipeline);
          set_state(state);
          if (destination.is_uint) {
            TransferClearColorUintConstants color{};
            const std::array<uint32_t, 4> value = ColorClearUints(clear_value, key.resource_format);
            std::copy(value.begin(), value.end(), color.color);
            encoder->setFragmentBytes(&color, sizeof(color), kTransferClearConstantsBuffer);
          } else {
            TransferClearColorFloatConstants color{};
            // Same conversion as for the load action, so a clear looks the same whether it covers
            // all of the target or a part.
            const std::array<float, 4> value =
                ColorClearFloats(clear_value, key.resource_format, gamma_render_target_as_unorm16_);
            std::copy(value.begin(), value.end(), color.color);
            encoder->setFragmentBytes(&color, sizeof(color), kTransferClearConstantsBuffer);
          }
          draw_clear_triangle(*clear_scaled);
        }
      }
    }

    if (encoder) {
      encoder->endEncoding();
      // The encoder has ended and may not be used again; resetting keeps the next target from
      // drawing into it.
      draw.ResetEncoder(nullptr, 0, 0);
      // Diagnostic check, limited to a lone transfer without a clear, so that differences can be
      // traced to that transfer. It runs after endEncoding, when the result is stored and another
      // encoder may be opened. A transfer done entirely by blits opened no render encoder and
      // isn't compared.
      if (!clear_requested && forensic::capture_resolves && original_transfers.size() == 1 &&
          original_transfers[0].source) {
        MTL::Texture* source_texture = static_cast<MetalRenderTarget*>(original_transfers[0].source)->texture();
        if (std::optional<bool> depth = GetTransferSampleComparisonCase(key, original_transfers, scale_x, scale_y,
                                                                        source_texture, target->texture())) {
          CompareTransferSamples(command_buffer, source_texture, target->texture(), *depth);
        }
      }
    }
  }
}

}  // namespace orvix::graphics::metal
