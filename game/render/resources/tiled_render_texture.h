// Render textures drawn in EDRAM and resolved into their textures: the tiled render texture with
// surfaces of its own for the current tiling mode (the screen split into tiles that each fit into
// EDRAM, drawn under predication), the resolves at the end of a pass, and the texture coordinates
// of a render texture's viewport.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/resources/texture.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// A tiled render texture: a TextureRecord (tiled marker +33 = 1, flags 0x18) extended by the
// surfaces it draws into.
struct TiledRenderTexture {
  TextureRecord base;
  orvix::be<uint32_t> tiling_mode;   // the mode the surfaces were built for (0: untiled)
  orvix::be<uint32_t> colour_format;
  orvix::be<uint32_t> depth_format;
  uint8_t set_up;                    // 1
  uint8_t setup_byte;
  uint8_t byte66;                    // 0
  uint8_t unused67;
  orvix::be<uint32_t> colour_surface;  // EDRAM surface (library surface)
  orvix::be<uint32_t> depth_surface;
};
static_assert(offsetof(TiledRenderTexture, tiling_mode) == 52 && offsetof(TiledRenderTexture, colour_format) == 56);
static_assert(offsetof(TiledRenderTexture, depth_format) == 60 && offsetof(TiledRenderTexture, set_up) == 64);
static_assert(offsetof(TiledRenderTexture, setup_byte) == 65 && offsetof(TiledRenderTexture, colour_surface) == 68);
static_assert(offsetof(TiledRenderTexture, depth_surface) == 72 && sizeof(TiledRenderTexture) == 76);

inline constexpr uint32_t kMaxTilingTiles = 15;

struct TileRect {
  orvix::be<uint32_t> x0, y0, x1, y1;  // x1 and y1 exclusive
};
static_assert(sizeof(TileRect) == 16);

// One tiling mode: the texture it draws, its multisample type and its tiles.
struct TilingTableEntry {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> width;   // low 16 bits used
  orvix::be<uint32_t> height;  // low 16 bits used
  orvix::be<uint32_t> multisample;
  orvix::be<uint32_t> tile_count;  // at most kMaxTilingTiles
  TileRect tiles[kMaxTilingTiles];
};
static_assert(offsetof(TilingTableEntry, tile_count) == 16 && offsetof(TilingTableEntry, tiles) == 20);
static_assert(sizeof(TilingTableEntry) == 260);

// The modes: 0 draws the 1280 x 720 screen whole; 1 at two samples in two tiles; 2 at four samples
// in three.
inline constexpr uint32_t kTilingModeCount = 3;
struct TilingTable {
  TilingTableEntry entries[kTilingModeCount];
};
extern bridge::PlacedGuestGlobal<TilingTable> g_tiling_table;
extern bridge::PlacedGuestGlobal<uint8_t> g_tiling_mode;
extern bridge::PlacedGuestGlobal<uint8_t> g_requested_tiling_mode;

// The guest address of the mode's table entry; a mode past the table is taken as 0 (logged).
uint32_t TilingEntry(uint32_t mode);

// The colour and depth codes of a tiled render texture's EDRAM surfaces.
inline constexpr uint32_t kTiledColourSurfaceCode = 0x1A2201BF;
inline constexpr uint32_t kTiledDepthSurfaceCode = 0x1A220197;
// The device's state entry (+288 of the device) that a tiled pass's binding sets to 1.
inline constexpr uint32_t kTiledBindState = 192;

// Makes the tiled record the current target (its surfaces rebuilt first when the tiling mode
// changed) and, in a tiled mode, starts tiling with the tiles cleared. With bind set the record's
// description is bound through RenderTargetSet first. A record that is not tiled is refused
// (logged): it has no surfaces of its own.
void SetupRenderTarget(uint32_t record, uint8_t bind);
// Resolves a render texture's EDRAM contents into its textures at the end of a pass; tiled records
// go to TiledTextureResolve.
void RenderTextureResolve(uint32_t record, uint8_t clear, uint32_t pass_word, uint8_t colour_only);
// The resolve of a tiled render texture: whole, by ending the tiling, or tile by tile under
// predication into the extra texture and the colour texture. Ends the tiled pass.
void TiledTextureResolve(uint32_t record, uint8_t clear, uint32_t pass_word, uint8_t colour_only);
// Resolves the current target into quarter 0 to 3 of a render texture (a larger quarter: logged,
// nothing done).
void RenderTextureResolveQuadrant(uint32_t record, uint32_t quarter);
// Sets a 76-byte record up for the current tiling mode: its texture, EDRAM surfaces and extra
// texture.
void TiledRenderTextureSetup(uint32_t record, uint32_t, uint32_t, uint32_t format, uint32_t depth_format, uint32_t,
                             uint8_t setup_byte);
// Rebuilds a tiled record's EDRAM surfaces for the current tiling mode.
void TiledSurfacesRebuild(uint32_t record);
// out[0], out[1]: the widest and highest of the entry's tiles.
void TileRectsMaxSize(uint32_t entry, uint32_t out[2]);
// The EDRAM surface size for a largest tile and multisample type (0 x 0 for an unknown type).
void TiledSurfaceSize(uint32_t multisample, const uint32_t max[2], uint32_t& width, uint32_t& height);
// The viewport of the record's description as texture coordinates.
void TextureViewportUv(uint32_t record, float& u_offset, float& v_offset, float& u_scale, float& v_scale);

}  // namespace tarn::render
