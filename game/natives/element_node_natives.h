// Interface elements (nodes) as wholes, for scripts: their active and running bits, the step their
// clock stands at, the layer nodes a screen shows over itself, its current control, the removal of
// screens from the owner's layer stacks, the owner's default handlers lent to elements and taken
// back, and the release of a page. An element id of -1 or one that names no element does nothing;
// the step then reads -1.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The active bit; recurse (low byte) not 0 copies it into every item's state bit 7.
void NativeNodeSetFlag6(uint32_t element_id, uint32_t value, uint32_t recurse);
// The running bit; every item's target hears of a change.
void NativeNodeSetFlag7(uint32_t element_id, uint32_t value);
uint32_t NativeNodeGetStep(uint32_t element_id);

// The pushed element restarts with its running bit = flag and goes on top of the screen's layer
// nodes. Nothing when either id is -1 or names no element, when the first is no screen, or when
// the screen would come to lie under itself (its update and draw follow the layers).
void NativeNodePush(uint32_t screen_id, uint32_t pushed_id, uint32_t flag);
// The screen's top layer node taken off, unowned; 0 without one, for an id naming no screen, and
// -1 for id -1.
uint32_t NativeNodePop(uint32_t screen_id);
// The owner's layer stacks (the name maps, in their order in the owner: base draw, top draw, top
// input, base input) pop their topmost screen at level 0, and with all (low byte) not 0 go on
// after each removal that was not exclusive. flag (low byte) not 0 picks the top stacks. The
// float is not read. Both: the draw stack, then the input stack; First: the draw stack; Second:
// the input stack. Nothing without an owner.
void NativeNamedSetScalar(uint32_t all, uint32_t flag, float value);
void NativeNamedSetScalarFirst(uint32_t all, uint32_t flag, float value);
void NativeNamedSetScalarSecond(uint32_t all, uint32_t flag, float value);

// The owner's default handlers (made on first use, then shared; see interface_default_handlers.h)
// lent with one reference each: A to every control of the element, B to the screen itself. An id
// naming no element (for B: no screen) does nothing; when the heap has no room for the handler,
// the owner's slot stays empty and the element is handed 0.
void NativeContainerSetHandlerA(uint32_t element_id);
void NativeNodeSetHandlerB(uint32_t screen_id);

// Their undoing, each answering 0 (the framework's loops answer nothing): VisitEach drops every
// child's draw listeners (what NativeNodeSetHandlerC lends), VisitMatching clears every control's
// handler stack (what NativeContainerSetHandlerA lends), RangeApply releases a screen's own
// handlers (what NativeNodeSetHandlerB lends). An id naming no element (for RangeApply: no screen)
// does nothing.
uint32_t NativeContainerVisitEach(uint32_t element_id);
uint32_t NativeContainerVisitMatching(uint32_t element_id);
uint32_t NativeNodeRangeApply(uint32_t screen_id);

// The page of that key (low byte) unloaded through the owner's class: its page table entry goes
// first, the document is destroyed, then its object registry entry is released. Nothing for a key
// naming no page, or (logged) while a screen of the page is on one of the owner's layer stacks or
// among a screen's layers: unloading it would leave them naming freed nodes.
void NativeGroupRelease(uint32_t key);

// The screen's current control chosen afresh (focus moved to it); the choice answers nothing, so
// the result is 0 in every case.
uint32_t NativeContainerUpdateCurrent(uint32_t screen_id);

}  // namespace tarn::natives
