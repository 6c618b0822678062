// The interface element framework's operations that the script natives call, in their least
// form: child lookup by id, the layers (stacks of nodes with tag and level bytes), enabling and
// focus of child links, listener sharing, the picture part's rectangle, the node scalar, wide
// texts and the named entries the streams and the resource handlers acquire.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_font.h"  // ElementNamedEntryAcquire, the paged font's Load
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The first entry of the item's ElementList whose child id (the signed 12-bit frame number) is
// child_id, or 0.
uint32_t ElementFindChildById(uint32_t item, int32_t child_id);

// The layer stacks (render::ElementLayer): screens (containers) in ascending level order, the top
// one last; an exclusive entry hides and deactivates the entries below it down to the previous
// exclusive one, and the stack's top is the index its updates and draws start at. The stack does
// not own its screens.
// Empty, top 0, the two flags stored, draw origin (0, 0).
void ElementLayerStackInit(uint32_t stack, uint8_t restart, uint8_t notify);
// Inserts the screen above every entry of its level or below (exclusive when the stack is empty);
// with notify the entries from the top to the one below it are deactivated (exclusive) or covered,
// then the screen activated; with restart its clock goes to the initial node time and it runs.
// False when the stack cannot grow (nothing changed, logged).
bool ElementLayerStackPush(uint32_t stack, uint32_t container, uint8_t exclusive, int8_t level);
// Removes the topmost entry at or below level; with all, again after each non-exclusive removal.
// A removed exclusive entry ends it: the top is recomputed and the entries from it up to the
// removed place are restarted (time only) and activated, lowest first.
void ElementLayerStackPop(uint32_t stack, uint8_t all, int8_t level);
// top := the index of the last exclusive entry, 0 when none.
void ElementLayerStackRecomputeTop(uint32_t stack);
// Update (node class slot 2) of each screen from the top on, the count read again after each.
void ElementLayerStackUpdate(uint32_t stack, float dt);
// Begins a draw pass on the draw state, draws each screen from the top on, then the last screen's
// top layer at the stack's draw origin.
void ElementLayerStackDraw(uint32_t stack);
// The screens ElementLayerStackDraw drew since the process started (the frame summary's pages
// shown); any thread.
uint64_t InterfaceScreensDrawn();
// Of those, the screens that had a current control (pages a key moves); and the key downs handed to
// a screen's current control (the frame summary's keys to controls); any thread.
uint64_t InterfaceScreensWithCurrentDrawn();
uint64_t InterfaceKeysToControls();
// The input record to the last entry's screen (its current control's key down / key up); its
// answer, 0 on an empty stack.
uint32_t ElementLayerStackSendInputA(uint32_t stack, uint32_t input);
uint32_t ElementLayerStackSendInputB(uint32_t stack, uint32_t input);
uint32_t ElementLayerCount(uint32_t stack);

// 1 when the link's target kind is 2, 3, 4, 9, 10 or 12.
uint32_t ElementIsActive(uint32_t link);
void ElementSetEnabled(uint32_t link, uint8_t on);
// The ElementContainer's current link loses focus, the new one gains it and becomes current.
void ElementContainerSetCurrent(uint32_t container, uint32_t link);
// The first enabled and preferred control becomes current, else the first enabled one, else
// none; when there is one, every other highlighted and enabled control leaves, then it enters.
void ElementContainerUpdateCurrent(uint32_t container);
// The first highlighted control becomes current, without notifications; none keeps the current.
void ElementContainerPickHighlighted(uint32_t container);
// The input to the current control's target (key down, key up), then the highlighted control is
// picked; the target's answer, 0 without a current control.
uint32_t ElementContainerSendInputA(uint32_t container, uint32_t input);
uint32_t ElementContainerSendInputB(uint32_t container, uint32_t input);
// Each control's non-zero link ids become its neighbours (0 when no child has the id).
void ElementContainerResolveLinks(uint32_t container);
// Each kind-8 or kind-10 target whose link-source base names an element id (GetLink, returning its
// record through a result pointer) is handed the child of that id, 0 when none has it
// (SetLinkedElement). The list box's link source is its client base, whose range link is the
// SetLinkedElement; a text target's follows its current part.
struct ElementLinkRecord {
  orvix::be<uint32_t> id;  // 0: no link
};
void ElementContainerResolveTargetLinks(uint32_t container);
// Kind 4; the kinds whose key value carries a rectangle (5, 6, 8, 11).
uint32_t ElementIsKind4(uint32_t element);
uint32_t ElementKindHasRect(uint32_t kind);

// A picture's image (ElementImageBase) over its texture: its area's left or top moved to the
// texture's width or height times f, the area's size kept; or its size set to that.
void ElementSpriteMoveScaleX(uint32_t part, float f);
void ElementSpriteMoveScaleY(uint32_t part, float f);
void ElementSpriteSetSizeScaleX(uint32_t part, float f);
void ElementSpriteSetSizeScaleY(uint32_t part, float f);

// The wide string at string becomes a copy of length units at text (in place while it fits,
// else in the runtime heap); false when the heap has no room (the string is left as it was).
bool ElementWideStringAssign(uint32_t string, uint32_t text, uint32_t length);


}  // namespace tarn::ui
