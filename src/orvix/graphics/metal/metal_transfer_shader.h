// The ownership-transfer shader program: one fragment shader that redraws, sample by sample, what a
// destination render target would read from EDRAM had the source been stored there first, plus the
// small clear program drawn inside transfer passes. Both are carried as text for the device to
// compile; a block of #define lines in front of the transfer text fixes its variant. On this
// machine the C++ implementation registered under the same entry names runs instead, reading the
// variant back from those lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "orvix/graphics/metal/metal_render_target_cache.h"

namespace orvix::graphics::metal {

// --- GPU records (little-endian, as the device reads them)

struct TransferAddressConstants {
  uint32_t dest_pitch;    // tiles
  uint32_t source_pitch;  // tiles
  int32_t source_to_dest;  // destination first tile minus source first tile
};
static_assert(sizeof(TransferAddressConstants) == 12);

// At vertex and fragment buffer kTransferConstantsBuffer; the fields marked "not read" are filled
// for captures, the program takes the same facts from its definitions.
struct TransferShaderConstants {
  TransferAddressConstants address;
  TransferAddressConstants host_depth_address;
  uint32_t source_format;   // not read
  uint32_t dest_format;     // not read
  uint32_t source_is_depth;  // not read
  uint32_t dest_is_depth;   // not read
  uint32_t source_is_uint;  // not read
  uint32_t dest_is_uint;    // not read
  uint32_t source_is_64bpp;  // not read
  uint32_t dest_is_64bpp;   // not read
  uint32_t source_msaa_samples;  // not read
  uint32_t dest_msaa_samples;    // not read
  uint32_t host_depth_source_msaa_samples;  // not read
  uint32_t host_depth_source_is_copy;
  uint32_t depth_round;
  uint32_t msaa_2x_supported;
  uint32_t tile_width_samples;
  uint32_t tile_height_samples;
  uint32_t dest_tile_width_pixels;
  uint32_t dest_tile_height_pixels;
  float dest_tile_width_pixels_inv;
  float dest_tile_height_pixels_inv;
  float source_pitch_tiles_inv;
  float host_depth_source_pitch_tiles_inv;
  float dest_pixel_to_ndc_x;
  float dest_pixel_to_ndc_y;
  uint32_t dest_sample_id;
  uint32_t stencil_mask;
  uint32_t stencil_clear;
  uint32_t use_edram_sample_order;
};
static_assert(sizeof(TransferShaderConstants) == 136);
static_assert(offsetof(TransferShaderConstants, host_depth_address) == 12);
static_assert(offsetof(TransferShaderConstants, source_format) == 24);
static_assert(offsetof(TransferShaderConstants, host_depth_source_is_copy) == 68);
static_assert(offsetof(TransferShaderConstants, tile_width_samples) == 80);
static_assert(offsetof(TransferShaderConstants, dest_tile_width_pixels_inv) == 96);
static_assert(offsetof(TransferShaderConstants, dest_pixel_to_ndc_x) == 112);
static_assert(offsetof(TransferShaderConstants, dest_sample_id) == 120);
static_assert(offsetof(TransferShaderConstants, use_edram_sample_order) == 132);

// One per rectangle, in destination pixels.
struct TransferRectInstance {
  float origin[2];
  float size[2];
};
static_assert(sizeof(TransferRectInstance) == 16);

// One per destination tile.
struct TransferTileInstance {
  float tile_origin[2];   // destination pixels
  uint32_t tile_index;    // relative to the destination's first tile: column + row * pitch
  uint32_t padding;
  uint32_t source_base[2];  // source pixel of the source tile's origin
  uint32_t host_base[2];    // host-depth texture pixel of the host-depth tile's origin
};
static_assert(sizeof(TransferTileInstance) == 32);
static_assert(offsetof(TransferTileInstance, source_base) == 16);
static_assert(offsetof(TransferTileInstance, host_base) == 24);

// 16 bytes at fragment buffer kTransferClearConstantsBuffer of the clear draws.
struct TransferClearColorFloatConstants {
  float color[4];
};
struct TransferClearColorUintConstants {
  uint32_t color[4];
};
struct TransferClearDepthConstants {
  float depth[4];  // only the first is read
};
static_assert(sizeof(TransferClearColorFloatConstants) == 16);
static_assert(sizeof(TransferClearColorUintConstants) == 16);
static_assert(sizeof(TransferClearDepthConstants) == 16);

// --- Bindings and entry points

inline constexpr uint32_t kTransferConstantsBuffer = 0;  // vertex and fragment
inline constexpr uint32_t kTransferInstanceBuffer = 1;   // vertex
inline constexpr uint32_t kTransferEdramBuffer = 1;      // fragment, with host depth
inline constexpr uint32_t kTransferSourceTexture = 0;
inline constexpr uint32_t kTransferStencilTexture = 1;
inline constexpr uint32_t kTransferClearConstantsBuffer = 0;
inline constexpr uint32_t kEdramTileCount = 2048;

// The host depth texture follows the source's textures: after the colour source, or after the
// depth source and its stencil view.
constexpr uint32_t TransferHostDepthTextureIndex(bool source_is_color) { return source_is_color ? 1 : 2; }

inline constexpr char kTransferRectVertexFunction[] = "transfer_rect_vs";
inline constexpr char kTransferTileVertexFunction[] = "transfer_tile_vs";
inline constexpr char kTransferFullscreenVertexFunction[] = "transfer_vs";  // no pipeline uses it
inline constexpr char kTransferFragmentFunction[] = "transfer_ps";
inline constexpr char kTransferClearVertexFunction[] = "transfer_clear_vs";
inline constexpr char kTransferClearColorFloatFunction[] = "transfer_clear_color_float_ps";
inline constexpr char kTransferClearColorUintFunction[] = "transfer_clear_color_uint_ps";
inline constexpr char kTransferClearDepthFunction[] = "transfer_clear_depth_ps";

// --- Variants

// The values of the #define block, in the order it is written.
struct TransferShaderDefinitions {
  bool source_is_color = false;
  bool source_needs_stencil = false;
  bool source_is_uint = false;
  bool source_is_64bpp = false;
  bool source_is_multisample = false;
  bool dest_is_uint = false;
  bool dest_is_depth = false;
  bool dest_is_64bpp = false;
  uint32_t dest_components = 0;
  bool dest_is_multisample = false;
  bool dest_sample_id_from_sample = false;
  bool has_host_depth = false;
  bool host_depth_is_multisample = false;
  uint32_t source_format = 0;
  uint32_t dest_format = 0;
  uint32_t source_msaa_samples = 1;
  uint32_t dest_msaa_samples = 1;
  uint32_t host_depth_msaa_samples = 1;
  MetalRenderTargetCache::TransferOutput output = MetalRenderTargetCache::TransferOutput::kColor;
  bool tile_instanced = false;
  bool fast_divmod = false;
  bool gamma_as_unorm16 = false;

  bool operator==(const TransferShaderDefinitions&) const = default;
};

// The definitions of a pipeline's variant, from its key (the copy field is not looked at: the
// program reads it from the constants).
TransferShaderDefinitions MakeTransferShaderDefinitions(const MetalRenderTargetCache::TransferShaderKey& key,
                                                        bool dest_is_uint, bool tile_instanced, bool fast_divmod,
                                                        bool gamma_as_unorm16);
// One "#define NAME value" line per definition, then the program text.
std::string ComposeTransferShaderSource(const TransferShaderDefinitions& definitions);
// The definitions read back from a composed source; none when a line is missing or malformed.
std::optional<TransferShaderDefinitions> ParseTransferShaderDefinitions(const std::string& source);

// The program texts without definitions.
const std::string& GetTransferShaderProgram();
const std::string& GetTransferClearProgram();

// Registers the C++ implementation of the transfer and clear functions once for the process.
void RegisterTransferHostFunctions();

}  // namespace orvix::graphics::metal
