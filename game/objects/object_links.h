// The linked-object list of a game object (ObjectExtension::object_array, object_capacity,
// object_count, type bit 0x80000): the objects whose bounds overlap its own, as the bounds manager
// finds them. Entries carry no order; one leaves by swap with the last. A render-list object that
// links a loaded-record object also attaches the loaded record (a light) to its render object.
#pragma once

#include <cstdint>

namespace tarn::objects {

// GameObject::type bit of an object that keeps a linked-object list.
inline constexpr uint32_t kObjectLinksBit = 0x00080000;
// GameObject::flags11 bit that widens the list's limits.
inline constexpr uint8_t kObjectLinksWide = 0x04;

inline constexpr uint16_t kObjectLinksInitialCapacity = 8;  // made with the extension
inline constexpr uint16_t kObjectLinksCap = 255;
inline constexpr uint16_t kObjectLinksStep = 8;
inline constexpr uint16_t kObjectLinksWideCap = 511;
inline constexpr uint16_t kObjectLinksWideStep = 32;

// Appends b to a's list when a is a render-list object (type bits 0x8 and 0x8000) and b carries a
// loaded record (0x4000), or when a queries areas (0x40000) and b is the first object of the
// counted record that owns its area record. A full list refuses b.
void ObjectLinkAdd(uint32_t a, uint32_t b);
// Takes b out of a's list (the last entry moves into its place); an unlisted b changes nothing.
void ObjectLinkRemove(uint32_t a, uint32_t b);
// Detaches the render object's attachments other than directional lights, then empties the list
// (its storage stays). An object without an extension is left alone.
void ObjectLinksClear(uint32_t object);
// Rebuilds the object's list from the bounds manager's pair bits, partners in slot order. The
// manager argument is not read: the bounds manager global is.
void BoundsManagerRefile(uint32_t manager, uint32_t object);

}  // namespace tarn::objects
