/*
 * Draws render textures through EDRAM surfaces, split into tiles in the multisampled modes, and
 * copies the result into textures. TiledRenderTextureSetup builds a record's texture and surfaces;
 * a pass then runs from SetupRenderTarget, which adopts a requested mode and rebuilds surfaces
 * made for another one, to a resolve, which for tiled records also ends the tiling. The two ends
 * share g_tiling_mode, the mode stored in the record, and the device record's word576, set to the
 * tile count at the start and to 0 at the end. Tile rectangles go to the graphics library by guest
 * address, so TilingEntry must fill the table entry before its address is used.
 */
#include "game/render/resources/tiled_render_texture.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/engine_services.h"
#include "game/scene/query_channels.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/render_target_resolve.h"
#include "game/render/render_target_stack.h"
#include "game/render/render_target_surfaces.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/texture_gpu.h"
#include "game/render/query_boxes.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<TilingTable> g_tiling_table{"render.tiling_table"};
bridge::PlacedGuestGlobal<uint8_t> g_tiling_mode{"render.tiling_mode"};
// A new mode waits here until SetupRenderTarget next runs on a tiled record, so a pass already
// under way keeps the surfaces it began with.
bridge::PlacedGuestGlobal<uint8_t> g_requested_tiling_mode{"render.requested_tiling_mode"};

namespace {

namespace console = orvix::console;
using core::GuestRef;

// Colour clears take clear value B, depth clears clear value A: black, and the far end of the
// depth range.
inline constexpr float kClearValueA = kViewportFar;
inline constexpr float kClearValueB = 0.0f;

// The resolve flags of the tiled passes: the library's colour and depth clears after the copy,
// and the copy of the extra texture's tile.
inline constexpr uint32_t kResolveWithClears = console::kGpuResolveClearTarget | console::kGpuResolveClearDepth;
inline constexpr uint32_t kExtraTileResolve = 20;
// The caller's resolve flags (RttResolve).
inline constexpr uint32_t kColourClearOnly = kRttResolveClearColour;
inline constexpr uint32_t kAllClears = 7;
inline constexpr uint32_t kDepthClears = 6;

// Tile i owns bits 2i and 2i+1 of the predication mask: tile 0 gives 3, tile 1 gives 12, tile 2
// gives 48. The 15 tiles an entry can hold need 30 bits, which fits the 32-bit word.
inline constexpr uint32_t kPredicateBitsPerTile = 2;
inline constexpr uint32_t kPredicateTileMask = 3;

// The image's tiling table: two samples halve the tiles' rows, four halve them again.
struct TilingMode {
  uint32_t width, height, multisample, tile_count;
  uint32_t tiles[kMaxTilingTiles][4];
};
// Each mode's tiles are full-width bands from top to bottom, every y0 equal to the y1 before it,
// so no row is drawn twice or left out. The last band is the shorter one: 352 rows in mode 1, 208
// in mode 2. Mode 0 has no tiles, which the code below takes as untiled.
constexpr TilingMode kTilingModes[kTilingModeCount] = {
    {1280, 720, 0, 0, {}},
    {1280, 720, 1, 2, {{0, 0, 1280, 368}, {0, 368, 1280, 720}}},
    {1280, 720, 2, 3, {{0, 0, 1280, 256}, {0, 256, 1280, 512}, {0, 512, 1280, 720}}},
};

struct ClearVector {
  orvix::be<float> value[4];
};
static_assert(sizeof(ClearVector) == 16);

// Gives all four components the same value. The vector lives in the caller's guest stack frame, so
// that frame must outlast every call that is handed its address.
bridge::GuestLocal<ClearVector> FillClearVector(bridge::GuestStackFrame& frame, float value) {
  auto v = frame.Local<ClearVector>();
  for (auto& c : v->value) c = value;
  return v;
}

TiledRenderTexture& Tiled(uint32_t record) { return GuestRef<TiledRenderTexture>(record); }
const TilingTableEntry& EntryAt(uint32_t entry) { return GuestRef<TilingTableEntry>(entry); }
// Tile 2, for example, lies at entry + 20 + 2 * 16 = entry + 52. The index is not checked here;
// callers stay below TileCount.
uint32_t TileRectAddress(uint32_t entry, uint32_t i) {
  return entry + uint32_t(offsetof(TilingTableEntry, tiles)) + i * uint32_t(sizeof(TileRect));
}
// The count is read back from guest memory, so it is capped to keep loops inside the entry's
// array.
uint32_t TileCount(const TilingTableEntry& e) { return std::min<uint32_t>(e.tile_count, kMaxTilingTiles); }

uint32_t Device() { return GuestRef<DeviceRecord>(*g_device_record_pointer).device; }
// Resource 0 stays 0 instead of being read as a record at address 0, so a description without a
// colour or depth surface passes 0 on.
uint32_t SurfaceObject(uint32_t resource) {
  return resource != 0 ? uint32_t(GuestRef<GpuResourceRecord>(resource).surface) : 0u;
}

// The logging check for entry points that need a tiled record; IsTiled below answers quietly and
// needs a record other than 0.
bool IsTiledRecord(uint32_t record, const char* routine) {
  if (record == 0 || *g_device_record_pointer == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: no record {:#010x} or no device record", routine, record);
    return false;
  }
  if ((GuestRef<TextureRecord>(record).flags & TextureFlags::kTiled) == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: {:#010x} is no tiled render texture", routine, record);
    return false;
  }
  return true;
}

bool IsTiled(uint32_t record) { return (GuestRef<TextureRecord>(record).flags & TextureFlags::kTiled) != 0; }

// A marked record without the tiled extension (the layer table's screen-sized layers) draws into
// its description's surfaces.
void DescriptionBind(uint32_t record) {
  const uint32_t description = GuestRef<TextureRecord>(record).render_target;
  if (description == 0) return;
  const RenderTargetRecord& d = GuestRef<RenderTargetRecord>(description);
  const uint32_t device = Device();
  console::GpuSetRenderTargetEntry(device, 0, SurfaceObject(d.colour_surface));
  console::GpuSetDepthStencilSurface(device, SurfaceObject(d.depth_surface));
  DeviceSetViewportRect(*g_device_record_pointer, description + uint32_t(offsetof(RenderTargetRecord, viewport_x)));
}

// Division rather than a bit mask, because a step of 80 or 40 is no power of two: 1250 by 80 gives
// 1329 / 80 = 16 steps, so 1280. The step must not be 0.
uint32_t RoundUpTo(uint32_t n, uint32_t step) { return (n + step - 1) / step * step; }

// The record's EDRAM surfaces for the current mode: colour first, depth after it in EDRAM.
void SurfacesCreate(uint32_t record, uint32_t entry_address) {
  const TilingTableEntry& entry = EntryAt(entry_address);
  uint32_t max[2];
  TileRectsMaxSize(entry_address, max);
  if (TileCount(entry) == 0) {
    // Untiled: the whole texture is the one tile (no tiles would give surfaces of 0 x 0).
    max[0] = uint16_t(entry.width);
    max[1] = uint16_t(entry.height);
  }
  uint32_t width = 0, height = 0;
  TiledSurfaceSize(entry.multisample, max, width, height);
  bridge::GuestStackFrame frame;
  auto parameters = frame.Local<console::GpuSurfaceParameters>();
  *parameters = {0, 0, 0};
  // The first surface starts at EDRAM tile 0. Its own record then tells how many tiles it takes,
  // which is why colour has to be created before depth.
  const uint32_t colour =
      console::GpuCreateSurface(width, height, kTiledColourSurfaceCode, entry.multisample, parameters.address());
  Tiled(record).colour_surface = colour;
  // The byte offset is turned into tiles and the surface's length added, giving the first tile
  // behind the colour surface; without that base the two would overlap. If no colour surface was
  // made, depth starts at tile 0.
  const uint32_t depth_base =
      colour != 0 ? uint32_t(GuestRef<console::GpuSurface>(colour).edram_offset) / console::kEdramTileBytes +
                                         uint32_t(GuestRef<console::GpuSurface>(colour).edram_tiles)
                               : 0u;
  *parameters = {depth_base, 0, 0};
  Tiled(record).depth_surface =
      console::GpuCreateSurface(width, height, kTiledDepthSurfaceCode, entry.multisample, parameters.address());
}

template <typename Field>
void DecRefField(Field& field) {
  const uint32_t surface = field;
  field = 0u;
  if (surface != 0) console::GpuResourceDecRef(surface);
}

}  // namespace

uint32_t TilingEntry(uint32_t mode) {
  if (mode >= kTilingModeCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "TilingEntry: no tiling mode {}", mode);
    mode = 0;
  }
  // The table is the image's read-only data: what the guest sees is always the constant table.
  const TilingMode& m = kTilingModes[mode];
  TilingTableEntry& e = g_tiling_table->entries[mode];
  // Clears word0 and the rectangles past the mode's tile count, so nothing from earlier contents
  // of the entry remains.
  e = {};
  e.width = m.width;
  e.height = m.height;
  e.multisample = m.multisample;
  e.tile_count = m.tile_count;
  for (uint32_t i = 0; i < m.tile_count; ++i) e.tiles[i] = {m.tiles[i][0], m.tiles[i][1], m.tiles[i][2], m.tiles[i][3]};
  return g_tiling_table.address() + mode * uint32_t(sizeof(TilingTableEntry));
}

// Width and height are maximised separately and may come from different tiles. Mode 1 gives 1280 x
// 368, mode 2 gives 1280 x 256, and an entry without tiles gives 0 x 0. The differences are
// unsigned, so x1 and y1 must not be below x0 and y0.
void TileRectsMaxSize(uint32_t entry, uint32_t out[2]) {
  out[0] = out[1] = 0;
  const TilingTableEntry& e = EntryAt(entry);
  for (uint32_t i = 0; i < TileCount(e); ++i) {
    const TileRect& r = e.tiles[i];
    out[0] = std::max<uint32_t>(out[0], uint32_t(r.x1) - uint32_t(r.x0));
    out[1] = std::max<uint32_t>(out[1], uint32_t(r.y1) - uint32_t(r.y0));
  }
}

void TiledSurfaceSize(uint32_t multisample, const uint32_t max[2], uint32_t& width, uint32_t& height) {
  // EDRAM tiles hold 80 x 16 samples: more samples per pixel hold fewer pixels.
  struct Step {
    uint32_t x, y;
  };
  constexpr Step kSteps[] = {{80, 16}, {80, 8}, {40, 8}};
  if (multisample >= std::size(kSteps)) {
    width = height = 0;
    return;
  }
  // Whole EDRAM tiles first, then the surface alignment. Mode 1's 1280 x 368 is already 16 steps
  // of 80 by 46 steps of 8, so the first rounding leaves it as it is.
  width = RoundUpTo(RoundUpTo(max[0], kSteps[multisample].x), kSurfaceAlignment);
  height = RoundUpTo(RoundUpTo(max[1], kSteps[multisample].y), kSurfaceAlignment);
}

// The size comes from the tiling table, not from the caller, whose unnamed arguments are ignored.
// Any surfaces the record names are overwritten without being released; a record that already has
// them goes through TiledSurfacesRebuild.
void TiledRenderTextureSetup(uint32_t record, uint32_t, uint32_t, uint32_t format, uint32_t depth_format, uint32_t,
                             uint8_t setup_byte) {
  const uint32_t mode = *g_tiling_mode;
  TiledRenderTexture& t = Tiled(record);
  t.colour_format = format;
  t.setup_byte = setup_byte;
  t.depth_format = depth_format;
  t.set_up = 1;
  t.byte66 = 0;
  t.tiling_mode = mode;
  const uint32_t entry_address = TilingEntry(mode);
  const TilingTableEntry& entry = EntryAt(entry_address);
  // Kept across TextureCreateGpu and written back afterwards, so that holders of the record are
  // still counted whatever the creation leaves there.
  const uint16_t references = t.base.ref_count;
  const uint32_t width = uint16_t(entry.width), height = uint16_t(entry.height);
  TextureCreateGpu(record, width, height, 1, format, kRenderTextureUsage, 0, 0, 0);
  TiledRenderTexture& made = Tiled(record);
  made.base.flags = uint8_t(made.base.flags | TextureFlags::kTiled | TextureFlags::kRenderTexture);
  made.base.ref_count = references;
  made.base.requested_width = uint16_t(width);
  made.base.requested_height = uint16_t(height);
  made.colour_surface = 0u;
  made.depth_surface = 0u;
  // The record's links are cleared before the textures are released, so it does not point at them
  // while they go.
  const uint32_t depth = made.base.depth_texture, extra = made.base.extra_texture;
  made.base.depth_texture = 0u;
  made.base.extra_texture = 0u;
  TextureRecordRelease(depth);
  TextureRecordRelease(extra);
  SurfacesCreate(record, entry_address);
  RenderTargetRecord& d = GuestRef<RenderTargetRecord>(Tiled(record).base.render_target);
  d.colour_surface = 0u;
  d.depth_surface = 0u;
  Tiled(record).base.extra_texture = SubTextureCreate(width, height, kExtraTextureFormat);
  Tiled(record).base.depth_format = uint8_t(depth_format);
  TextureViewportWhole(record);
}

// Everything tied to the old mode is let go before SurfacesCreate runs, and the interface surface
// set is released first and set up again last, around the change. The resolved texture itself
// stays, as every mode has the same 1280 x 720 size.
void TiledSurfacesRebuild(uint32_t record) {
  if (const uint32_t table = g_channel_table_record->table; table != 0) scene::ChannelTableResetAll(table);
  QueryBoxSetRelease(g_interface_surface_set.address());
  TiledRenderTexture& t = Tiled(record);
  t.tiling_mode = uint32_t(*g_tiling_mode);
  RenderTargetRecord& d = GuestRef<RenderTargetRecord>(t.base.render_target);
  if (const uint32_t colour = d.colour_surface; colour != 0) {
    d.colour_surface = 0u;
    GpuResourceRelease(colour);
  }
  DecRefField(t.colour_surface);
  DecRefField(t.depth_surface);
  const uint32_t depth = t.base.depth_texture;
  t.base.depth_texture = 0u;
  TextureRecordRelease(depth);
  SurfacesCreate(record, TilingEntry(*g_tiling_mode));
  GuestRef<RenderTargetRecord>(Tiled(record).base.render_target).colour_surface = 0u;
  TextureViewportWhole(record);
  QueryBoxSetInit(g_interface_surface_set.address());
}

// Called at the start of a pass. The mode is settled first, then the surfaces, then the binding,
// since each step uses the result of the one before.
void SetupRenderTarget(uint32_t record, uint8_t bind) {
  core::StepOrderLogAppend("SetupRenderTarget", record, bind);
  if (record == 0 || *g_device_record_pointer == 0) return;
  if (!IsTiled(record)) {
    DescriptionBind(record);
    return;
  }
  if (*g_requested_tiling_mode != *g_tiling_mode) *g_tiling_mode = *g_requested_tiling_mode;
  // Compared per record, because another record's binding may have changed the global mode since
  // this one was built.
  if (Tiled(record).tiling_mode != uint32_t(*g_tiling_mode)) TiledSurfacesRebuild(record);
  // Comes before the record's own surfaces are set, so that those are what the device ends up
  // with.
  if (bind != 0) RenderTargetSet(*g_device_record_pointer, Tiled(record).base.render_target, 0);
  bridge::GuestStackFrame frame;
  auto clear = FillClearVector(frame, kClearValueB);
  const uint32_t device = Device();
  const TiledRenderTexture& t = Tiled(record);
  console::GpuSetRenderTargetEntry(device, 0, t.colour_surface);
  console::GpuSetDepthStencilSurface(device, t.depth_surface);
  const uint32_t mode = t.tiling_mode;
  const uint32_t entry = TilingEntry(mode);
  // Mode 0 has no tiles to replay, so neither the tiling nor its clear is started and word576 is
  // left alone.
  if (mode != 0) {
    console::GpuRenderTargetSetupClear(device, 1, TileCount(EntryAt(entry)), TileRectAddress(entry, 0),
                                       clear.address(), kClearValueA, 0);
  }
  DeviceStateSet(device, kTiledBindState, 1);
  console::GpuSetRenderTargetEntry(device, 0, Tiled(record).colour_surface);
  if (mode != 0) GuestRef<DeviceRecord>(*g_device_record_pointer).word576 = TileCount(EntryAt(entry));
}

// Takes one of three ways: tiled records go to their own resolve, a record with a depth texture
// gets a single resolve with at most the depth clears, and the rest resolve the extra texture, if
// there is one, and then the colour.
void RenderTextureResolve(uint32_t record, uint8_t clear, uint32_t pass_word, uint8_t colour_only) {
  core::StepOrderLogAppend("RenderTextureResolve", record, clear, pass_word);
  const uint32_t device_record = *g_device_record_pointer;
  if (record == 0 || device_record == 0) return;
  const TextureRecord& t = GuestRef<TextureRecord>(record);
  if (t.cube != 0 && IsTiled(record)) {
    TiledTextureResolve(record, clear, pass_word, colour_only);
    return;
  }
  if (t.render_target == 0u) return;
  bridge::GuestStackFrame frame;
  auto vector = FillClearVector(frame, kClearValueA);
  if (t.depth_texture != 0u) {
    RttResolve(device_record, record, t.render_target, clear != 0 ? kDepthClears : 0, vector.address(), 0, 0,
               pass_word);
    return;
  }
  // Goes first and without clears, because the colour resolve after it may clear the target both
  // copies are read from.
  if (const uint32_t extra = t.extra_texture; extra != 0) {
    RttResolve(device_record, extra, t.render_target, 0, 0, 0, 0, pass_word);
  }
  const uint32_t flags = clear == 0 ? 0 : colour_only != 0 ? kColourClearOnly : kAllClears;
  RttResolve(device_record, record, t.render_target, flags, 0, 0, 0, pass_word);
}

// The caller's clear, pass word and colour-only choice are not used: all three paths below clear
// colour and depth along with the copy.
void TiledTextureResolve(uint32_t record, uint8_t, uint32_t, uint8_t) {
  if (!IsTiledRecord(record, "TiledTextureResolve")) return;
  bridge::GuestStackFrame frame;
  auto clear = FillClearVector(frame, kClearValueB);
  const uint32_t device = Device();
  const TiledRenderTexture& t = Tiled(record);
  const uint32_t texture = t.base.texture;
  if (t.tiling_mode == 0u) {
    console::GpuResolveWorker(device, kResolveWithClears, 0, texture, 0, 0, 0, clear.address(), kClearValueB, 0, 0);
  } else if (t.base.extra_texture == 0u) {
    console::GpuResolve(device, kResolveWithClears, 0, texture, clear.address(), kClearValueB, 0, 0, 0.0f);
  } else {
    const uint32_t extra = GuestRef<TextureRecord>(t.base.extra_texture).texture;
    const uint32_t entry = TilingEntry(*g_tiling_mode);
    for (uint32_t i = 0; i < TileCount(EntryAt(entry)); ++i) {
      const uint32_t rect = TileRectAddress(entry, i);  // its first two words are the tile's corner
      // Limits the two resolves that follow to the pass of tile i, so each rectangle is copied
      // while its own tile is in EDRAM.
      console::GpuSetPredication(device, kPredicateTileMask << (kPredicateBitsPerTile * i));
      // The extra texture is copied before the colour, whose resolve carries the clears and would
      // wipe the tile first.
      console::GpuResolveWorker(device, kExtraTileResolve, rect, extra, rect, 0, 0, clear.address(), kClearValueB, 0,
                                0);
      console::GpuResolveWorker(device, kResolveWithClears, rect, texture, rect, 0, 0, clear.address(), kClearValueB,
                                0, 0);
    }
    // Predication is lifted before the closing resolve, which names no texture and clears nothing;
    // the tiles were already copied in the loop.
    console::GpuSetPredication(device, 0);
    console::GpuResolve(device, 0, 0, 0, clear.address(), kClearValueB, 0, 0, 0.0f);
  }
  GuestRef<DeviceRecord>(*g_device_record_pointer).word576 = 0u;
}

void RenderTextureResolveQuadrant(uint32_t record, uint32_t quarter) {
  constexpr uint32_t kQuarters = 4;
  const uint32_t device_record = *g_device_record_pointer;
  if (record == 0 || device_record == 0 || quarter >= kQuarters) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderTextureResolveQuadrant: quarter {} of {:#010x} refused", quarter,
                             record);
    return;
  }
  const TextureRecord& t = GuestRef<TextureRecord>(record);
  // Bit 0 of the quarter picks the right half and bit 1 the lower half, so quarter 3 of a 1280 x
  // 720 texture lands at 640, 360.
  const uint32_t x = (quarter & 1) != 0 ? uint32_t(t.width) >> 1 : 0u;
  const uint32_t y = (quarter & 2) != 0 ? uint32_t(t.height) >> 1 : 0u;
  bridge::GuestStackFrame frame;
  auto vector = FillClearVector(frame, kClearValueA);
  if (const uint32_t depth = t.depth_texture; depth != 0) {
    RttResolve(device_record, depth, t.render_target, kDepthClears, vector.address(), x, y, 0);
  } else {
    RttResolve(device_record, record, t.render_target, kAllClears, vector.address(), x, y, 0);
  }
}

// Takes the viewport's far edge as the full extent of the texture, so offset and scale add up to 1
// on each axis: x 320 with width 960 gives 0.25 and 0.75. Both x + w and y + h must be above 0.
void TextureViewportUv(uint32_t record, float& u_offset, float& v_offset, float& u_scale, float& v_scale) {
  const RenderTargetRecord& d = GuestRef<RenderTargetRecord>(GuestRef<TextureRecord>(record).render_target);
  const float x = float(uint32_t(d.viewport_x)), y = float(uint32_t(d.viewport_y));
  const float w = float(uint32_t(d.viewport_width)), h = float(uint32_t(d.viewport_height));
  u_offset = x / (x + w);
  v_offset = y / (y + h);
  u_scale = w / (x + w);
  v_scale = h / (y + h);
}

}  // namespace tarn::render
