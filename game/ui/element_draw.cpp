/*
 * Draws one element between two passes over its listeners, and manages the listener list hanging
 * off the element's child link. ElementDraw publishes the element's draw mode to the shared
 * drawing state, and the listeners and the target then work against that same state. The list is
 * made on the first added listener and detached before its references are released. Two small
 * helpers for counted references close the code.
 */
#include "game/ui/element_draw.h"

#include "game/core/guest_ref.h"
#include "game/core/movie_commands.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

uint32_t ListOf(uint32_t element) { return GuestRef<ElementChildLink>(element).listener; }

void ListenerPass(uint32_t element, uint32_t slot) {
  const uint32_t list = ListOf(element);
  if (list == 0) return;
  const uint32_t holder = element + uint32_t(offsetof(ElementChildLink, listener));
  ElementHandlerWalkWith(list, holder, element, slot, [&](uint32_t listener) -> uint32_t {
    // Answering 0 here makes the walk go on to the next listener.
    if (ElementSlotTarget(listener, slot) == 0) return 0;
    return ElementCallSlot<uint32_t>(listener, slot, element);
  });
}

}  // namespace

void ElementDraw(uint32_t element) {
  const ElementChildLink& e = GuestRef<ElementChildLink>(element);
  if ((e.state & kElementVisible) == 0) return;
  if (ElementKeyIndex(element) == kElementKeyIndexBefore) return;
  const uint32_t state = *g_element_draw_state;
  if (state == 0) return;
  ElementStateSetMode(state, ElementDrawMode(element));
  ListenerPass(element, kListenerSlotBeforeDraw);
  // Read after the first pass, so a colour pushed by a listener already counts for this test.
  const float shown = float(ElementDrawStateLayerColour(GuestRef<ElementDrawState>(state)).v[3]);
  const uint32_t target = GuestRef<ElementChildLink>(element).target;
  if (shown > kElementDrawThreshold && target != 0) {
    if (const uint32_t draw = ElementSlotTarget(target, kTargetSlotDraw); draw != 0) ElementCallSlot(target, kTargetSlotDraw);
  }
  // Runs even when the target was not drawn, so listeners can pair this call with the one before.
  ListenerPass(element, kListenerSlotAfterDraw);
}

bool ElementAddListener(uint32_t element, uint32_t listener) {
  if (ListOf(element) == 0) {
    const uint32_t list = MallocThunk(sizeof(ElementPtrVector));
    if (list == 0) {
      ElementRefRelease(listener);
      return false;
    }
    GuestRef<ElementPtrVector>(list) = ElementPtrVector{};
    // Attached before the push, so the empty list stays with the element if the push fails.
    GuestRef<ElementChildLink>(element).listener = list;
  }
  return ElementRefVectorPush(ListOf(element), listener);
}

void ElementDropListeners(uint32_t element) {
  const uint32_t list = ListOf(element);
  if (list == 0) return;
  // The element has no list before any listener goes: a destructor may look at it.
  GuestRef<ElementChildLink>(element).listener = 0;
  ElementRefVectorRelease(list);
  orvix::console::GuestOperatorDelete(list);
}

uint32_t RefPtrCopyAssign(uint32_t dst, uint32_t src) {
  return core::RefPtrAssign(dst, GuestRef<be<uint32_t>>(src));
}

void RefPtrReleaseRange(uint32_t first, uint32_t last) {
  // Counted references are four-byte guest words. The words keep their old values, so the caller
  // must not release them again.
  for (uint32_t at = first; at < last; at += 4) ElementRefRelease(GuestRef<be<uint32_t>>(at));
}

}  // namespace tarn::ui
