// The game's interface font: the framework's font with the array of its page textures, which the
// game acquires from the resource registry when the framework hands it the font's page ids, one
// reference per page. Every font is on InterfaceFontList for the collector. The page count never
// exceeds the page array: it is cut to the array when the pages are loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_font.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct InterfaceFont {
  ElementPagedFont font;
  orvix::be<uint32_t> page_textures;  // page count render::TextureRecord pointers (GuestOperatorNew); 0 = none
};
static_assert(offsetof(InterfaceFont, page_textures) == 1148 && sizeof(InterfaceFont) == 1152);

// The resource registry's flag that adds a reference to what it delivers.
inline constexpr uint32_t kAcquireAddReference = 2;

extern bridge::PlacedGuestGlobal<core::U32Vector> g_interface_font_list;  // InterfaceFontList
extern bridge::PlacedGuestGlobal<ElementClassTable> g_interface_font_table;
void InterfaceFontStaticInit();

// The class factory's entry for fonts: GuestMalloc and the constructor; 0 without room.
uint32_t InterfaceFontCreate();
uint32_t InterfaceFontCtor(uint32_t font);
uint32_t InterfaceFontDelete(uint32_t font, uint32_t flags);
// Drops one reference of each page held, frees the page array, leaves the font list.
void InterfaceFontDtor(uint32_t font);
// The font's UploadPages: acquires the textures of ids[1] to ids[id_count - 1] into a new page
// array; 1.
uint32_t InterfaceFontLoadPages(uint32_t font, uint32_t a, uint32_t b, uint32_t id_count, uint32_t ids);
// Gives the pixel pages back (the textures hold the pictures); 1.
uint32_t InterfaceFontFreeBuffer(uint32_t font);
// Collector: the list, each font, its page array and each page, relocated; the pages marked.
void InterfaceFontListVisit();

// An element whose companion part takes a pending pair of 16-bit values before the framework's
// own operation runs.
struct ElementPendingPairElement {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> companion;  // an element part: class operation 6 takes the pair
  orvix::be<uint32_t> pending;    // not 0: the pair waits
  orvix::be<uint32_t> first;      // low half: the pair's first value
  orvix::be<uint32_t> second;     // low half: its second value
};
static_assert(offsetof(ElementPendingPairElement, pending) == 8 && sizeof(ElementPendingPairElement) == 20);
inline constexpr uint32_t kCompanionSlotTakePair = 6;
struct ElementValuePair {
  orvix::be<uint16_t> first;
  orvix::be<uint16_t> second;
};
static_assert(sizeof(ElementValuePair) == 4);

void ElementPendingPairApply(uint32_t element);
// The framework's base element operation that ElementPendingPairApply overrides; the base does
// nothing a caller may rely on beyond leaving the element as it is.
void ElementBaseOperation(uint32_t element);

}  // namespace tarn::ui
