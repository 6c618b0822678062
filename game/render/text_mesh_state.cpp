/*
 * Turns font ids from style tables into the state's current font, and marks for the collector what
 * the state reaches. Style blocks hold ids, not addresses, so selecting and marking both look the
 * id up in the object directory at that moment. Replacing the style table leaves the current font
 * alone until TextMeshSelectFont runs. Changes of font go through TextMeshSetFont, which keeps the
 * reference counts in step with the state's font field.
 */
#include "game/render/text_mesh_state.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/render/material_set.h"
#include "game/render/resources/texture.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<be<uint32_t>> g_text_mesh_state{"render.text_mesh_state"};

namespace {

using core::GuestRef;

TextMeshState& State(uint32_t state) { return GuestRef<TextMeshState>(state); }
FontResource& Font(uint32_t font) { return GuestRef<FontResource>(font); }

// The object registered under id, or 0.
uint32_t RegisteredObject(int32_t id) {
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0 || GuestRef<core::IdRegistry>(dir).entries == 0u) return 0;
  const int32_t element = core::DirectoryFindId(dir, uint32_t(id));
  if (element == core::kIdHashNotFound) return 0;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, uint32_t(element));
  return entry != nullptr ? uint32_t(entry->object) : 0;
}

// Values below the plain number limit, 0 among them, are not followed as addresses. The font is
// marked at the address the relocation returns.
void MarkFontField(be<uint32_t>& field) {
  if (field < core::kGcPlainNumberLimit) return;
  GcMarkFont(core::GcRelocateField(field));
}

void MarkBufferRecord(be<uint32_t>& field) {
  if (field < core::kGcPlainNumberLimit) return;
  core::GcVisitObject(core::GcRelocateField(field));
}

// Every id of the block kNoFontId.
const TextStyleBlock kNoFontTable = [] {
  // Zero-initialising is not enough here: kNoFontId is -1, so a 0 left in the block would be
  // looked up as a real font id.
  TextStyleBlock b{};
  b.default_font_id = kNoFontId;
  for (TextStylePair& pair : b.pairs) pair = {kNoFontId, kNoFontId};
  return b;
}();

}  // namespace

uint32_t TextMeshStateCreate() {
  const uint32_t state = core::NewLocked(sizeof(TextMeshState));
  if (state == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextMeshStateCreate: no room for the text mesh state");
    return 0;
  }
  TextMeshState& s = State(state);
  s.font = 0;
  s.second_font = 0;
  s.advance_mode = TextAdvanceMode::kWidthPlusSpacing;
  s.spacing = 0.0f;
  s.scale_step = 0.0f;
  s.ramp_start = 0.0f;
  s.ramp_end = 0.0f;
  s.scale = kDefaultTextScale;
  s.ramp_mode = TextRampMode::kNone;
  s.escape = kDefaultTextEscape;
  s.slots = {0, 0, 0};
  s.style = kNoFontTable;
  for (TextStyleBlock& saved : s.saved) saved = s.style;
  s.saved_count = 0;
  return state;
}

void TextMeshStateDestroy(uint32_t state) {
  if (state == 0) return;
  // The font and the slots are reached through the state's own fields, so the record is freed
  // last.
  TextMeshSetFont(state, kNoFontId);
  types::BufferSlotsReleaseAll(state);
  core::HeapFreeLocked(state);
}

bool TextMeshSetFont(uint32_t state, int32_t font_id) {
  TextMeshState& s = State(state);
  const uint32_t old = s.font;
  // Releasing the current font also returns false, so false does not mean that the font stayed as
  // it was.
  if (font_id == kNoFontId) {
    if (old == 0) return false;
    s.font = 0;
    RefCounted16ReleaseG(old);
    return false;
  }
  const uint32_t font = RegisteredObject(font_id);
  if (font == 0) return false;
  // The new reference comes first: a font selected again stays alive.
  s.font = font;
  // With a count of 1, selecting the same font again goes 1, 2, 1; releasing first would reach 0
  // and free the font just stored.
  Font(font).ref_count = uint16_t(Font(font).ref_count + 1);
  if (old != 0) RefCounted16ReleaseG(old);
  return true;
}

void TextMeshSelectFont(uint32_t state, int32_t key) {
  const TextStyleBlock& block = State(state).style;
  if (key != kNoFontId) {
    for (const TextStylePair& pair : block.pairs) {
      // A pair with the right key but no font is passed over, and a later pair of that key can
      // still match. The first pair with a font ends the search even if its id is not registered;
      // the default is not tried then.
      if (pair.key == key && pair.font_id != kNoFontId) {
        TextMeshSetFont(state, pair.font_id);
        return;
      }
    }
  }
  if (block.default_font_id != kNoFontId) TextMeshSetFont(state, block.default_font_id);
}

void TextMeshStyleSet(const TextStyleBlock& table) {
  if (const uint32_t state = *g_text_mesh_state; state != 0) State(state).style = table;
}

void TextMeshStyleClear() { TextMeshStyleSet(kNoFontTable); }

void RefCounted16ReleaseG(uint32_t font) {
  FontResource& f = Font(font);
  const uint16_t old = f.ref_count;
  f.ref_count = uint16_t(old - 1);
  // The test uses the count before the drop: 2 becomes 1 and the font stays, 1 becomes 0 and the
  // teardown below runs.
  if (old != 1) return;
  if (const uint32_t material = f.material; material != 0) {
    f.material = 0;
    RefObjectRelease(material);
  }
  // The directory entry goes before the memory, so that a lookup by id cannot return a freed font.
  core::RegistryReleaseById(*core::g_object_directory, font);
  core::HeapFreeLocked(font);
}

uint32_t FontTexture(uint32_t font) {
  if (font == 0) return 0;
  const uint32_t material = Font(font).material;
  if (material == 0) return 0;
  const uint32_t holder = GuestRef<FontMaterial>(material).texture_holder;
  return holder != 0 ? uint32_t(GuestRef<types::TextureHolder>(holder).texture) : 0u;
}

void GcMarkTextMeshState(uint32_t state) {
  if (!core::GcVisitObject(state)) return;
  TextMeshState& s = State(state);
  MarkFontField(s.font);
  MarkFontField(s.second_font);
  GcMarkTextStyleFonts(state + uint32_t(offsetof(TextMeshState, style)));
  // A damaged count cannot walk past the saved blocks.
  const uint32_t saved = s.saved_count < kSavedTextStyles ? uint32_t(s.saved_count) : kSavedTextStyles;
  for (uint32_t k = 0; k < saved; ++k) {
    // Saved block 2 starts at 116 + 2 * 68 = 252; block 15, the last, ends at 1204, where
    // saved_count begins.
    GcMarkTextStyleFonts(state + uint32_t(offsetof(TextMeshState, saved)) + k * uint32_t(sizeof(TextStyleBlock)));
  }
  GcMarkTextBufferSlots(state + uint32_t(offsetof(TextMeshState, slots)));
}

// A block takes no counted reference on its fonts, so they are found by id and marked here even
// when none of them is current.
void GcMarkTextStyleFonts(uint32_t block) {
  const TextStyleBlock& b = GuestRef<TextStyleBlock>(block);
  const auto mark = [](int32_t id) {
    if (id == kNoFontId) return;
    if (const uint32_t font = RegisteredObject(id); font != 0) GcMarkFont(font);
  };
  mark(b.default_font_id);
  for (const TextStylePair& pair : b.pairs) mark(pair.font_id);
}

void GcMarkFont(uint32_t font) {
  if (!core::GcVisitObject(font)) return;
  GcRelocateMarkMaterialSetField(font + uint32_t(offsetof(FontResource, material)));
}

void GcMarkTextBufferSlots(uint32_t array) {
  core::ShortArray& a = GuestRef<core::ShortArray>(array);
  // The slots are read through the relocated address, so this comes before the loop.
  const uint32_t data = core::GcRelocateField(a.data);
  if (data < core::kGcPlainNumberLimit) return;
  const uint32_t count = a.count;
  for (uint32_t i = 0; i < count; ++i) {
    types::BufferSlot& slot = GuestRef<types::BufferSlot>(data + i * uint32_t(sizeof(types::BufferSlot)));
    MarkBufferRecord(slot.vertices);
    MarkBufferRecord(slot.indices);
  }
}

}  // namespace tarn::render
