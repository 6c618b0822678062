/*
 * Builds fonts whose page textures come from the resource registry. InterfaceFontStaticInit copies
 * the framework's paged-font class table and replaces three operations, so calls made through a
 * font's class table reach the versions here; it has to run before a font is used.
 * InterfaceFontLoadPages fills a font's page array, InterfaceFontDtor gives the references back,
 * and InterfaceFontListVisit walks the global font list that the constructor and destructor
 * maintain. The last two functions serve another element, which passes a pending pair of values to
 * its companion part.
 */
#include "game/ui/interface_font.h"
#include "game/ui/text_draw.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/render/ref_object.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_streams.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<core::U32Vector> g_interface_font_list{"ui.interface_font_list"};
bridge::PlacedGuestGlobal<ElementClassTable> g_interface_font_table{"ui.interface_font_table"};

namespace {

inline constexpr uint32_t kDeleteFrees = 1;
inline constexpr uint32_t kPagePointerBytes = sizeof(be<uint32_t>);

be<uint32_t>& PageAt(uint32_t pages, uint32_t i) { return GuestRef<be<uint32_t>>(pages + kPagePointerBytes * i); }

}  // namespace

void InterfaceFontStaticInit() {
  // The framework's tables are set up first, since the copy below takes g_element_paged_font_table
  // as it stands at that moment.
  ElementFontTablesStaticInit();
  // The paged font's operations, with the game's deleting destructor and page upload.
  *g_interface_font_table = *g_element_paged_font_table;
  g_interface_font_table->slots[kFontSlotDelete] = TARN_GUEST_ADDRESS(InterfaceFontDelete);
  g_interface_font_table->slots[kFontSlotUploadPages] = TARN_GUEST_ADDRESS(InterfaceFontLoadPages);
  g_interface_font_table->slots[kFontSlotDrawRun] = TARN_GUEST_ADDRESS(TextDraw);
}
TARN_GUEST_FUNCTION(InterfaceFontStaticInit);

uint32_t InterfaceFontCreate() {
  const uint32_t font = orvix::console::GuestMalloc(sizeof(InterfaceFont));
  return font != 0 ? InterfaceFontCtor(font) : 0;
}
TARN_GUEST_FUNCTION(InterfaceFontCreate);

uint32_t InterfaceFontCtor(uint32_t font) {
  ElementPagedFontCtor(font);
  InterfaceFont& f = GuestRef<InterfaceFont>(font);
  f.page_textures = 0u;
  // Set after the framework's constructor has run, so that the font ends up with the game's table
  // whatever that constructor stored.
  f.font.bitmap.base.class_table = g_interface_font_table.address();
  InterfaceListAppend(g_interface_font_list.address(), font);
  return font;
}

uint32_t InterfaceFontDelete(uint32_t font, uint32_t flags) {
  InterfaceFontDtor(font);
  // The address is returned even when the block has just been freed, so a caller that asked for
  // the free must not read through it.
  if ((flags & kDeleteFrees) != 0) orvix::console::GuestFree(font);
  return font;
}
TARN_GUEST_FUNCTION(InterfaceFontDelete);

void InterfaceFontDtor(uint32_t font) {
  InterfaceFont& f = GuestRef<InterfaceFont>(font);
  f.font.bitmap.base.class_table = g_interface_font_table.address();
  if (const uint32_t pages = f.page_textures; pages != 0) {
    // InterfaceFontLoadPages has cut page_count to the array's length, so this walk stays inside
    // the array.
    for (uint32_t i = 0; i < f.font.page_count; ++i) {
      // An id the registry did not know left its page null.
      if (const uint32_t page = PageAt(pages, i); page != 0) render::TextureDropRef(page);
    }
    orvix::console::GuestOperatorDelete(pages);
    f.page_textures = 0u;
  }
  InterfaceListRemove(g_interface_font_list.address(), font);
  ElementPagedFontDtor(font);
}

uint32_t InterfaceFontLoadPages(uint32_t font, uint32_t, uint32_t, uint32_t id_count, uint32_t ids) {
  InterfaceFont& f = GuestRef<InterfaceFont>(font);
  // The first id is the font's own; the rest are its pages.
  const uint32_t entries = id_count - 1;
  // Computed in 64 bits, as 4 bytes per entry can pass 32 bits; such a size is requested as
  // 0xFFFFFFFF rather than as a small wrapped number. With id_count 0, entries itself wraps to
  // 0xFFFFFFFF, and held below stays 0.
  const uint64_t bytes = uint64_t(entries) * kPagePointerBytes;
  const uint32_t pages = orvix::console::GuestOperatorNew(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes));
  f.page_textures = pages;
  const uint32_t held = id_count != 0 && pages != 0 ? entries : 0;
  if (id_count != 0 && pages == 0 && entries != 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface font {:08X}: no room for {} pages", font, entries);
  }
  // Later walks go by page_count, so it must not pass what the array holds: with 4 pages described
  // and 3 ids, held is 2 and page_count becomes 2.
  if (f.font.page_count > held) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Interface font {:08X}: {} pages described, {} held", font,
                    uint32_t(f.font.page_count), held);
    f.font.page_count = uint8_t(held);
  }
  const uint32_t registry = *core::g_resource_registry;
  for (uint32_t i = 1; i <= held; ++i) {
    // Cleared before the acquire, so that the destructor and the collector visit find null for a
    // page the registry does not deliver.
    PageAt(pages, i - 1) = 0u;
    core::RegistryAcquireByIdOfKind(GuestRef<be<uint32_t>>(ids + 4 * i), render::kTextureResourceType,
                                    kAcquireAddReference, 0, pages + kPagePointerBytes * (i - 1));
    // While the owner loads a page, the registry's pending work is run after each texture instead
    // of being left for later.
    if (InterfaceOwnerLoading()) core::RegistryRunPending(registry);
  }
  return 1;
}
TARN_GUEST_FUNCTION(InterfaceFontLoadPages);

uint32_t InterfaceFontFreeBuffer(uint32_t font) {
  ElementPagedFontFreePixels(font);
  return 1;
}
TARN_GUEST_FUNCTION(InterfaceFontFreeBuffer);

void InterfaceFontListVisit() {
  core::U32Vector& list = *g_interface_font_list;
  // Each address is relocated before it is followed: list array, font, page array, page. A value
  // below kGcPlainNumberLimit is not followed as an address.
  const uint32_t data = core::GcRelocateField(list.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t font = core::GcRelocateField(GuestRef<be<uint32_t>>(data + 4 * uint32_t(i)));
    if (font < core::kGcPlainNumberLimit) continue;
    InterfaceFont& f = GuestRef<InterfaceFont>(font);
    const uint32_t pages = core::GcRelocateField(f.page_textures);
    if (pages < core::kGcPlainNumberLimit) continue;
    for (uint32_t p = 0; p < f.font.page_count; ++p) {
      const uint32_t page = core::GcRelocateField(PageAt(pages, p));
      if (page >= core::kGcPlainNumberLimit) render::GcMarkBlock(page);
    }
  }
}

void ElementPendingPairApply(uint32_t element) {
  ElementPendingPairElement& e = GuestRef<ElementPendingPairElement>(element);
  // Without its companion part the pair has nowhere to go and stays pending.
  if (e.pending != 0 && e.companion != 0) {
    bridge::GuestStackFrame frame;
    // Only the low halves are passed on: a first word of 0x00012345 gives 0x2345.
    auto pair = frame.Local<ElementValuePair>();
    *pair = {uint16_t(e.first.get()), uint16_t(e.second.get())};
    ElementCallSlot(e.companion, kCompanionSlotTakePair, pair.address());
    // Cleared once the companion has been given the pair, so the next run does not send it again.
    e.pending = 0u;
  }
  // Runs whether or not a pair was handed over.
  ElementBaseOperation(element);
}
TARN_GUEST_FUNCTION(ElementPendingPairApply);

void ElementBaseOperation(uint32_t) {}

}  // namespace tarn::ui
