// The world's view slots: up to 15 views, each with the object lists gathered for it. Freed slots
// are reused, the last freed first, before a new slot is opened; slot indices stay stable.
#pragma once

#include <cstdint>

namespace tarn::app {

inline constexpr uint32_t kWorldViewSlotLimit = 15;
inline constexpr uint8_t kNoViewSlot = 0xFF;
// The pixel area of a view created while no view is active.
inline constexpr uint16_t kDefaultViewWord1 = 720;
inline constexpr uint16_t kDefaultViewWord2 = 1280;

// Puts an existing view into a slot of the world; the view itself is left as it is.
// kNoViewSlot when all slots are in use.
uint8_t WorldViewSlotAdd(uint32_t world, uint32_t view);
// Creates a view in a slot of the current world (world is not read): its pixel area is the pixel
// rectangle of the first active view (720, 1280, 0, 0 without one), its fractions a1 to a4 with a
// width or height that would pass the unit fraction made the unit fraction, its slot byte the slot
// with the group value in the high four bits, its panel fields ViewPanelSetUp's. kNoViewSlot when
// no slot or no view can be had.
uint8_t WorldViewCreate(uint32_t world, uint8_t group, uint8_t caller_byte, float a1, float a2, float a3, float a4);
// Makes the view a HUD panel of its world: every map channel but the wide mode's, drawn every
// frame, itself as its panel view and its camera's matrix as the node the map camera stands on;
// focal 1 and height and range at its far distance put the map camera's range past the square
// test's limit, so that the camera's view volume decides what is drawn. Its viewer range (the
// render record's range scale at a zoom of 1) is the far distance too, so that what it draws stays
// shown.
void ViewPanelSetUp(uint32_t view);
// The view of the lowest slot whose view is active, or 0.
uint32_t FindFirstActiveMember(uint32_t world);
// Deletes the slot's view, releases its lists' objects and frees the slot: 1, or 0 for a slot
// out of range or already free.
uint32_t WorldViewSlotRemove(uint32_t world, uint8_t slot);
// Removes every slot whose view is inactive and frees its lists' storage; marks the slots changed.
void WorldViewSlotsPurge(uint32_t world);
// The address of a new, uninitialised record at the end of the view slot array, grown as a
// ByteArray grows; 0, with the array as it was, when the heap has no room or the array is full.
uint32_t ViewSlotRecordAppend(uint32_t array);

}  // namespace tarn::app
