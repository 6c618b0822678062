// The script natives that change what interface items show: texts (narrow script texts widened,
// cut at kWideTextLimit characters, changed under the owner's text lock), a picture's texture and
// the texture binding list, the image-source list, which entries of a menu are enabled or
// current, the draw and input layers, and the listener the owner shares among entries.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"

namespace tarn::ui {

inline constexpr uint32_t kWideTextLimit = 1023;  // characters a widened text keeps
// The picture's rectangle resets to its natural size at the origin with the data's constants.
inline constexpr float kInterfaceRectZero = 0.0f;
inline constexpr float kInterfaceRectOne = 1.0f;

// Widens the zero-terminated narrow text into wide (room for kWideTextLimit + 1 units): each byte
// one character, at most kWideTextLimit of them, then a zero. A text that runs into memory that
// cannot be read ends there. The characters stored.
uint32_t InterfaceWidenText(uint32_t narrow, uint32_t wide);

// The text target's text becomes a copy of the wide text; a linked range starts afresh.
// The caller holds the owner's text lock.
void InterfaceTextSetWide(uint32_t text_target, uint32_t wide_text);
// The entry (an input behaviour) shows a copy of the wide text as its children's text.
void InterfaceEntrySetLabel(uint32_t entry_target, uint32_t wide_text);
int32_t InterfaceItemSetText(uint32_t item_id, uint32_t narrow_text);
int32_t InterfaceItemSetBlockText(uint32_t item_id, uint32_t narrow_text);
int32_t InterfaceItemSetTexture(uint32_t item_id, uint32_t texture);
// Detaches and releases every bound texture; the list's storage stays.
void TextureBindingListClear();
int32_t InterfaceItemAddImageSource(uint32_t item_id);
// The image reference at holder (a RefCounted16 record's address, or 0) becomes image: the old one
// is released when it differs, the new one gains a reference.
void ImageRefAssign(uint32_t holder, uint32_t image);
// The holder takes the image listed for key (as ImageRefAssign does), the list's reference is
// released and the entry taken out (the last entry takes its place); nothing without an entry.
void ImageRefRestore(uint32_t holder, uint32_t key);
// Mode 0 disables, 1 enables, 2 makes current the container's links that show the item's target.
int32_t InterfaceContainerSelect(uint32_t container_id, uint32_t item_id, uint8_t mode);
// The screen of element_id onto the owner's top (top not 0) or base draw or input layer stack,
// exclusive for a tag not 0, at level 0; 1 when it went, 0 for an id naming no element or a node
// that is no screen.
int32_t InterfaceDrawLayerAdd(uint32_t element_id, uint32_t tag, uint8_t top);
int32_t InterfaceInputLayerAdd(uint32_t element_id, uint32_t tag, uint8_t top);
int32_t InterfaceElementAttachListener(uint32_t element_id);

// The listener's class tables: its own, its second base's, and those its destruction restores.
extern bridge::PlacedGuestGlobal<ElementClassTable> g_interface_listener_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_interface_listener_second_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_interface_listener_base_table;
void InterfaceListenerTablesStaticInit();
uint32_t InterfaceListenerDestroy(uint32_t listener, uint32_t flags);
uint32_t InterfaceListenerDestroyThunk(uint32_t second_base, uint32_t flags);

}  // namespace tarn::ui
