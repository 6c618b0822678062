// The framework's forwarding target operations (the control's handler stack hears the event and
// nothing is added, or only the activation rule of the second input), the rectangle query of the
// targets whose key value has a rectangle, the picture and the kind-6 target the game's factory
// builds on, and the kind-11 target that holds its own rectangle part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

// Second-input types that activate the control, and those that activate it the other way.
inline constexpr uint32_t kInputActivate[] = {13, 47};
inline constexpr uint32_t kInputActivateAlternate[] = {27, 48, 52};

// Each (target, element[, argument]): the element's handler stack dispatch of the same number and
// its answer. Forward7 then activates the element for 13 and 47 and activates it the other way for
// 27, 48 and 52, answering 1 for those whatever the handlers did.
uint32_t ElementTargetForward6(uint32_t target, uint32_t element, uint32_t input);
uint32_t ElementTargetForward7(uint32_t target, uint32_t element, uint32_t input);
uint32_t ElementTargetForward8(uint32_t target, uint32_t element, uint32_t input);
uint32_t ElementTargetForward10(uint32_t target, uint32_t element, uint32_t value);
uint32_t ElementTargetForward12(uint32_t target, uint32_t element);
uint32_t ElementTargetForward13(uint32_t target, uint32_t element);
// The current part's rectangle into out when the target's kind has one (5, 6, 8, 11), else out
// untouched; out either way.
uint32_t ElementTargetGetRect(uint32_t target, uint32_t out);

// The kind-6 target: its current part is its own overlay (box) part. It is also the second part
// holder, ElementPartHolderB: the same record, constructor and flag byte.
struct ElementKind6Target {
  be<uint32_t> class_table;
  be<uint32_t> current_part;
  ElementBoxPart part;
  uint8_t flags;  // bit 7 set, bit 6 cleared by the constructor
  uint8_t padding37[3];
};
static_assert(offsetof(ElementKind6Target, part) == 8 && offsetof(ElementKind6Target, flags) == 36);
static_assert(sizeof(ElementKind6Target) == 40);
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_kind6_target_table;
// Installs the class and the part, bit 7 set and bit 6 cleared (bits 0 to 5 as they were); target.
uint32_t ElementKind6TargetCtor(uint32_t target);
// The kind-6 target's draw (its slot 15): its current part drawn as a box, outlined when bit 7 of
// its flags is set and filled when bit 6 is.
void ElementKind6TargetDraw(uint32_t target);
// The owner's target factory's kind-6 operation (factory, kind): a new kind-6 target, or 0.
uint32_t ElementKind6TargetCreate(uint32_t factory, uint32_t kind);
// The kind-11 target, ElementRectPartHolder: its current part is its own rectangle part.
struct ElementRectPartHolder {
  be<uint32_t> class_table;
  be<uint32_t> current_part;
  ElementPartRect part;
};
static_assert(offsetof(ElementRectPartHolder, current_part) == 4 && offsetof(ElementRectPartHolder, part) == 8);
static_assert(sizeof(ElementRectPartHolder) == 24);
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_rect_part_holder_table;
// Installs the class and builds the part with the framework's default colour and rectangle; holder.
uint32_t ElementRectPartHolderCtor(uint32_t holder);
uint32_t ElementRectPartHolderKind(uint32_t holder);
// Its Accept: the serializer's rectangle-holder operation with the holder.
uint32_t ElementRectPartHolderRead(uint32_t holder, uint32_t serializer);
// The readers' operation for the holder: its part is read as its element's records (keyed or
// single), and the holder keeps no record of its own in any form, so nothing is read.
uint32_t ElementRectPartHolderReadNothing(uint32_t serializer, uint32_t holder);
// The owner's target factory's kind-11 operation (factory, kind): a new holder, or 0.
uint32_t ElementCreateRectTarget(uint32_t factory, uint32_t kind);
// The picture (kind 5, ImageElement): the game's class on the part holder, whose draw is
// ImageElementDraw and whose record is the holder's.
extern bridge::PlacedGuestGlobal<ElementClassTable> g_part_holder_object_table;
// The owner's target factory's kind-5 operation (creator, not read): a new picture with the
// holder's defaults and no overrides, or 0 (nothing constructed) when the runtime heap has no room.
uint32_t ElementPartHolderCreate(uint32_t creator);
// The kind-6 target's class: the forwarding operations in the target slots of their events, its
// record (the flag pair of its bits 7 and 6) read through its Accept.
void ElementTargetTablesStaticInit();

}  // namespace tarn::ui
