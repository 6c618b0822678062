// Any bytes as a font's page-id list, glyph table and character map, a run of codes drawn by
// TextDraw, and a stream with a list of reads. Checked: the page count never exceeds the page
// array, the map gives what its page holds, the run's quads stay within their batches' rooms and
// every batch is flushed, destroying the font leaves the font list empty, and no stream read
// passes its data's end whatever the reader asks for, in either loading mode.
//
// Layout: flags (bit 0: the owner loads; the style's bold, slant and run-line bits as stored),
// described page count, id count n, n ids (u32, little-
// endian), glyph count g, g glyph records (24 bytes each, as stored), 256 big-endian glyph numbers
// of map page 0, run length c and c big-endian codes, stream size s (u16 LE) and s bytes, then reads
// (u16 LE each) to the end. Missing bytes read as 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_font.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "game/ui/interface_streams.h"
#include "game/ui/text_draw.h"
#include "orvix/console/heaps.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::test {

inline constexpr size_t kInterfaceTextInputLimit = 1u << 16;
inline constexpr uint32_t kFuzzGlyphLimit = 64;
inline constexpr uint32_t kFuzzReadBuffer = 1u << 16;

class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16Le() { return uint16_t(U8() | U8() << 8); }
  uint16_t U16Be() { return uint16_t(U8() << 8 | U8()); }
  uint32_t U32Le() { return uint32_t(U16Le()) | uint32_t(U16Le()) << 16; }
  // Copies n bytes (zeros past the end) to guest memory at address.
  void Copy(uint32_t address, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) core::GuestRef<uint8_t>(address + i) = U8();
  }
  bool AtEnd() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

inline void FuzzCheck(bool ok) {
  if (!ok) std::abort();
}

// Draws the run in a pass over a buffer of its own without a device: the batches count, advance
// and flush, nothing is bound.
inline void TextRunCheck(uint32_t font, uint32_t codes, uint32_t count, uint8_t flags) {
  using core::GuestRef;
  const uint32_t buffer = core::NewLockedZeroed(ui::kInterfaceBufferBytes);
  const uint32_t style = core::NewLockedZeroed(sizeof(ui::TextStyle));
  if (buffer == 0 || style == 0) return;
  ui::InterfaceDrawState& r = *ui::g_interface_draw_state;
  r = {};
  for (uint32_t k = 0; k < ui::kInterfaceBatchCount; ++k) {
    r.write_pointers[k] = buffer + ui::kInterfaceBatchRegions[k].first_vertex * uint32_t(sizeof(ui::InterfaceVertex));
    r.start_vertices[k] = ui::kInterfaceBatchRegions[k].first_vertex;
  }
  r.scale_x = 1.0f;
  r.scale_y = 1.0f;
  GuestRef<ui::TextStyle>(style) = {1.0f, 0xFFFFFFFFu, 0.0f, uint8_t(flags & 0xE0), {}};
  ui::TextDraw(font, codes, 0, 0, style, 0, int32_t(count), 1.0f);
  for (uint32_t k = 0; k < ui::kInterfaceBatchCount; ++k) {
    const ui::InterfaceBatchRegion& region = ui::kInterfaceBatchRegions[k];
    FuzzCheck(r.quad_counts[k] == 0);
    FuzzCheck(r.start_vertices[k] - region.first_vertex <= region.room_quads * ui::kInterfaceQuadVertices);
  }
  core::HeapFreeLocked(style);
  core::HeapFreeLocked(buffer);
}

// Runs one input; guest memory, the heap and the registries must be set up, the owner at
// render::g_element_owner and InterfaceTextEnvironmentSet run.
inline void InterfaceTextCheck(const uint8_t* data, size_t size) {
  using core::GuestRef;
  using orvix::be;
  if (size > kInterfaceTextInputLimit) return;
  FuzzBytes in(data, size);
  const uint32_t owner = *render::g_element_owner;
  const uint8_t flags = in.U8();
  const bool loading = (flags & 1) != 0;
  GuestRef<render::ElementOwner>(owner).page_loading = loading ? 1 : 0;

  // The page-id list.
  const uint32_t font = orvix::console::GuestMalloc(sizeof(ui::InterfaceFont));
  if (font == 0) return;
  ui::InterfaceFontCtor(font);
  ui::InterfaceFont& f = GuestRef<ui::InterfaceFont>(font);
  f.font.page_count = in.U8();
  const uint32_t id_count = in.U8();
  const uint32_t ids = core::NewLockedZeroed(4 * id_count + 4);
  for (uint32_t i = 0; i < id_count; ++i) GuestRef<be<uint32_t>>(ids + 4 * i) = in.U32Le();
  FuzzCheck(ui::InterfaceFontLoadPages(font, 0, 0, id_count, ids) == 1);
  FuzzCheck(f.font.page_count <= (id_count != 0 ? id_count - 1 : 0));

  // The glyph table and map page 0.
  const uint32_t glyph_count = std::min<uint32_t>(in.U8(), kFuzzGlyphLimit);
  // The font owns its glyphs and map pages: they come from the runtime heap its destructor frees to.
  const uint32_t glyphs = orvix::console::GuestMalloc(glyph_count * uint32_t(sizeof(ui::GlyphRecord)) + 4);
  const uint32_t page0 = orvix::console::GuestMalloc(2 * ui::kCharMapPageEntries);
  if (glyphs == 0 || page0 == 0) std::abort();
  in.Copy(glyphs, glyph_count * uint32_t(sizeof(ui::GlyphRecord)));
  in.Copy(page0, 2 * ui::kCharMapPageEntries);
  const uint32_t map = font + uint32_t(offsetof(ui::ElementBitmapFont, char_map));
  f.font.bitmap.char_map.pages[0] = page0;
  f.font.bitmap.glyphs = glyphs;
  f.font.bitmap.glyph_count = uint16_t(glyph_count);
  const uint32_t count = in.U8();
  const uint32_t codes = core::NewLockedZeroed(2 * count + 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t code = in.U16Be();
    GuestRef<be<uint16_t>>(codes + 2 * i) = code;
    const uint16_t number = ui::CharMapGet(map, code);
    const uint16_t stored = code < ui::kCharMapPageEntries ? GuestRef<be<uint16_t>>(page0 + 2 * code).get() : 0;
    FuzzCheck(number == stored);
  }
  TextRunCheck(font, codes, count, flags);
  ui::InterfaceFontDelete(font, 1);
  FuzzCheck(ui::g_interface_font_list->count == 0);

  // The stream and its reads.
  const uint32_t stream_size = in.U16Le();
  const uint32_t bytes = core::NewLocked(stream_size + 1);
  const uint32_t out = core::NewLocked(kFuzzReadBuffer);
  const uint32_t stream = ui::InterfaceStreamCreate();
  if (bytes != 0 && out != 0 && stream != 0) {
    in.Copy(bytes, stream_size);
    ui::InterfaceStream& s = GuestRef<ui::InterfaceStream>(stream);
    ui::InterfaceStreamBuffer& b = *ui::g_interface_stream_buffer;
    if (loading) {
      s.size = stream_size;
      s.data = bytes;
      s.position = 0u;
    } else {
      b = {bytes, stream_size, 0u, 1};
    }
    uint32_t position = 0;
    while (!in.AtEnd()) {
      const uint32_t n = in.U16Le();
      const uint32_t copied = ui::InterfaceStreamRead(stream, out, n);
      FuzzCheck(copied <= n && copied <= stream_size - position);
      FuzzCheck(std::memcmp(&GuestRef<uint8_t>(out), &GuestRef<uint8_t>(bytes + position), copied) == 0);
      position += copied;
      FuzzCheck(position == (loading ? s.position.get() : b.position.get()) && position <= stream_size);
    }
    s.data = 0u;
    b = {0u, 0u, 0u, ui::kNoStreamId};
  }
  if (stream != 0) ui::InterfaceStreamDelete(stream, 1);
  for (const uint32_t block : {ids, codes, bytes, out}) {
    if (block != 0) core::HeapFreeLocked(block);
  }
  GuestRef<render::ElementOwner>(owner).page_loading = 0;
}

// A render device record without a device and the framework's draw state, for TextDraw.
inline void InterfaceTextEnvironmentSet() {
  *render::g_device_record_pointer = core::NewLockedZeroed(sizeof(render::DeviceRecord));
  const uint32_t s = core::NewLockedZeroed(sizeof(ui::ElementDrawState));
  if (s != 0) core::GuestRef<ui::ElementDrawState>(s).screen_height = int16_t(480);
  *ui::g_element_draw_state = s;
}

// One environment per run, with an owner whose loading byte the input sets.
inline void InterfaceTextInputRun(const uint8_t* data, size_t size) {
  if (size > kInterfaceTextInputLimit) return;
  DataArchiveEnvironment env;
  ui::InterfaceStreamStaticInit();
  ui::InterfaceFontStaticInit();
  const uint32_t owner = core::NewLockedZeroed(sizeof(render::ElementOwner));
  if (owner == 0) return;
  *render::g_element_owner = owner;
  InterfaceTextEnvironmentSet();
  InterfaceTextCheck(data, size);
  *render::g_element_owner = 0;
}

}  // namespace tarn::test
