// A font made in the game heap without the data archive: character c in cell c of a grid of
// cells x cells over a square texture of texels, its material and texture in the block after the
// glyphs' record. The caller holds the one reference (count 1).
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "game/render/resources/texture.h"
#include "game/render/text_mesh_state.h"
#include "game/types/buffer_slots.h"

namespace tarn::test {

inline uint32_t GridFontCreate(uint16_t texels, uint32_t cells) {
  using core::GuestRef;
  constexpr uint32_t kHolderAt = sizeof(render::FontMaterial);
  constexpr uint32_t kTextureAt = kHolderAt + sizeof(types::TextureHolder);
  const uint32_t font = core::NewLockedZeroed(sizeof(render::FontResource));
  const uint32_t material = core::NewLockedZeroed(kTextureAt + render::kPlainTextureRecordSize);
  if (font == 0 || material == 0) return 0;
  GuestRef<render::TextureRecord>(material + kTextureAt).width = texels;
  GuestRef<render::TextureRecord>(material + kTextureAt).height = texels;
  GuestRef<types::TextureHolder>(material + kHolderAt).texture = material + kTextureAt;
  GuestRef<render::FontMaterial>(material).texture_holder = material + kHolderAt;
  render::FontResource& f = GuestRef<render::FontResource>(font);
  for (uint32_t c = 0; c < render::kFontGlyphs; ++c) {
    const float column = float(c % cells), row = float((c / cells) % cells);
    f.glyphs[c] = {row / float(cells), (row + 1) / float(cells), column / float(cells), (column + 1) / float(cells)};
  }
  f.material = material;
  f.ref_count = 1;
  return font;
}

// An object directory whose one entry holds font under id, for the routines that find a font by
// its id (make it *core::g_object_directory); 0 when the heap has no room.
inline uint32_t GridFontDirectoryCreate(uint32_t font, uint32_t id) {
  using core::GuestRef;
  constexpr uint32_t kEntrySize = sizeof(core::IdRegistryEntry);
  const uint32_t dir = core::NewLockedZeroed(sizeof(core::IdRegistry));
  const uint32_t entries = core::NewLockedZeroed(kEntrySize);
  if (dir == 0 || entries == 0) return 0;
  GuestRef<core::IdRegistry>(dir).entries = entries;
  GuestRef<core::IdRegistry>(dir).entry_count = 1;
  const uint32_t by_id = dir + uint32_t(offsetof(core::IdRegistry, id_index));
  const uint32_t by_address = dir + uint32_t(offsetof(core::IdRegistry, address_index));
  if (!core::IdHashInit(by_id, entries, 1, kEntrySize, core::kEntryIdOffset) ||
      !core::IdHashInit(by_address, entries, 1, kEntrySize, core::kEntryObjectOffset)) {
    return 0;
  }
  GuestRef<core::IdRegistryEntry>(entries).id = id;
  core::IdHashInsert(by_id, 0, id);
  core::RegistryEntrySetObject(dir, 0, font);
  return dir;
}

// The current world's font table as its activation leaves it in the text mesh state: key id
// selects the font of that id, nothing is the default.
inline void GridFontTableSet(int32_t id) {
  render::TextStyleBlock table{};
  table.default_font_id = render::kNoFontId;
  for (render::TextStylePair& pair : table.pairs) pair = {render::kNoFontId, render::kNoFontId};
  table.pairs[0] = {id, id};
  render::TextMeshStyleSet(table);
}

}  // namespace tarn::test
