// The script natives that change how interface items look, one call at a time: picture-shape
// parameters, positions and sizes of a target or its children's drawables, a text item's point,
// colours, an element's scalar; and that read an item's position and size back. Each returns 1
// when done and 0 (nothing changed) when the id, the target's kind or the child does not fit.
// A child id of -1 addresses the item's target, -2 every child entry, any other the child of that
// 12-bit id.
#pragma once

#include <cstdint>

namespace tarn::ui {

// The game data's scales: a colour component's, a scalar step's, and its zero.
inline constexpr float kInterfaceColourScale = 255.0f;
inline constexpr float kInterfaceStepScale = 1.0f / 1024.0f;
inline constexpr float kInterfaceZero = 0.0f;

int32_t InterfaceItemSetParam1(uint32_t item_id, float value, int32_t child_id);
int32_t InterfaceItemSetParam2(uint32_t item_id, float value, int32_t child_id);
int32_t InterfaceItemSetParam3(uint32_t item_id, float value, int32_t child_id);
int32_t InterfaceItemSetParam4(uint32_t item_id, float value, int32_t child_id);
int32_t InterfaceItemSetParam5(uint32_t item_id, float value, int32_t child_id);
int32_t InterfaceItemSetPosition(uint32_t item_id, int32_t x, int32_t y, int32_t child_id);
int32_t InterfaceItemSetSize(uint32_t item_id, int32_t width, int32_t height, int32_t child_id);
int32_t InterfaceItemSetPoint(uint32_t item_id, int32_t x, int32_t y, int32_t child_id);
int32_t InterfaceItemMoveChildren(uint32_t item_id, int32_t x, int32_t y, int32_t child_id);
// Sets the three lower bytes of the addressed colour words (the top byte stays): corner 0 every
// colour of the drawable, corner 1 to 4 one corner colour of a picture shape's drawables.
int32_t InterfaceItemSetColour(uint32_t item_id, float c1, float c2, float c3, int32_t child_id, uint32_t corner);
int32_t InterfaceElementSetScalarSteps(uint32_t element_id, int32_t steps);
// out: the guest address of three floats.
int32_t InterfaceItemGetPosition(uint32_t item_id, uint32_t out);
int32_t InterfaceItemGetSize(uint32_t item_id, uint32_t out);

// A colour component's byte: the low 8 bits of value x scale truncated toward zero (saturating).
uint32_t InterfaceColourByte(float value);

}  // namespace tarn::ui
