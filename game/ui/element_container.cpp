// A screen's current control: picked from the preferred and enabled bits, set, re-picked from the
// highlighted one after input, and handed the screen's input; the controls' links resolved from
// their ids once the screen is loaded; the framework's tests on element kinds; and the screen's
// handler notifications, update and top layer.
#include "game/ui/element_container.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_text.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

uint8_t StateOf(uint32_t control) { return GuestRef<ElementChildLink>(control).flags; }
// All the bits of the mask must be set: asking for preferred and enabled together turns down a
// preferred control that is disabled.
bool Has(uint32_t control, uint8_t bits) { return (StateOf(control) & bits) == bits; }

// The container's controls in child order (elements without a target are none).
template <typename F>
void ForEachControl(uint32_t container, F f) {
  ElementNodeForEachChild(container, [&](uint32_t child) {
    if (ElementIsActive(child) != 0) f(child);
  });
}

uint32_t SendInput(uint32_t container, uint32_t input, uint32_t slot) {
  const uint32_t current = GuestRef<ElementContainer>(container).current;
  if (current == 0) return 0;
  const uint32_t target = GuestRef<ElementChildLink>(current).target;
  const uint32_t result = target != 0 ? ElementCallSlot<uint32_t>(target, slot, current, input) : 0;
  // The input may have moved the focus, so the current control is taken again from the focused bit
  // before the next input. The result is still the one from the control that received this input.
  ElementContainerPickHighlighted(container);
  return result;
}

// LinkSourceOf can give a base from either of two target classes. These equalities let
// ElementContainerResolveTargetLinks call both with one set of slot numbers.
static_assert(int(kLinkSourceSlotGetLink) == int(kClientSlotGetWord) &&
              int(kLinkSourceSlotSetLink) == int(kClientSlotSetWord));
static_assert(int(kLinkSourceSlotSetLinked) == int(kClientSlotLinkRange) &&
              int(kLinkSourceSlotResetRange) == int(kClientSlotUpdate));

// The link-source base of a kind-8 or kind-10 target, 0 for other kinds.
uint32_t LinkSourceOf(uint32_t target) {
  // The result is an address inside the target, not its start, and link operations must be called
  // on that base.
  switch (TargetKind(target)) {
    case kElementKindText: return target + uint32_t(offsetof(ElementText, listener_table));
    case kElementKindTextBlock: return target + kListBoxClientOffset;
    default: return 0;
  }
}

}  // namespace

uint32_t ElementIsKind4(uint32_t element) {
  // The kind is asked of the target, so an element without one answers 0.
  const uint32_t target = GuestRef<ElementChildLink>(element).target;
  return target != 0 && TargetKind(target) == kElementKindControlB ? 1 : 0;
}

// These are the same four kinds whose targets ElementTargetCreateByKind takes from the target
// factory.
uint32_t ElementKindHasRect(uint32_t kind) { return kind == 5 || kind == 6 || kind == 8 || kind == 11 ? 1 : 0; }

void ElementContainerUpdateCurrent(uint32_t container) {
  ElementContainer& c = GuestRef<ElementContainer>(container);
  // Cleared first because the pass below uses 0 to mean that no preferred control has been found
  // yet.
  c.current = 0;
  uint32_t fallback = 0;
  ForEachControl(container, [&](uint32_t control) {
    if (GuestRef<ElementContainer>(container).current == 0 && Has(control, kControlPreferred | ElementLinkFlags::kEnabled)) {
      GuestRef<ElementContainer>(container).current = control;
    }
    if (fallback == 0 && Has(control, ElementLinkFlags::kEnabled)) fallback = control;
  });
  // The first control that is both preferred and enabled wins, else the first enabled one. With A
  // enabled, B preferred but disabled, and C preferred and enabled, the fallback is A and the
  // choice is C.
  if (c.current == 0) c.current = fallback;
  // A local copy keeps the comparisons and the final call on one control, even if a focus call
  // changes the container's current.
  const uint32_t current = c.current;
  if (current == 0) return;
  ForEachControl(container, [&](uint32_t control) {
    if (control != current && Has(control, ElementLinkFlags::kFocused | ElementLinkFlags::kEnabled)) LinkLoseFocus(control);
  });
  // Comes after the others have left, the same order as in ElementCategoryListVisit.
  LinkGainFocus(current);
}

void ElementContainerPickHighlighted(uint32_t container) {
  uint32_t picked = 0;
  ForEachControl(container, [&](uint32_t control) {
    if (picked == 0 && Has(control, ElementLinkFlags::kFocused)) picked = control;
  });
  // When no control is focused the earlier current stays, so input keeps going to it.
  if (picked != 0) GuestRef<ElementContainer>(container).current = picked;
}

uint32_t ElementContainerSendInputA(uint32_t container, uint32_t input) {
  return SendInput(container, input, kTargetSlotKeyDown);
}
uint32_t ElementContainerSendInputB(uint32_t container, uint32_t input) {
  return SendInput(container, input, kTargetSlotKeyUp);
}

void ElementContainerResolveLinks(uint32_t container) {
  ForEachControl(container, [&](uint32_t control) {
    for (uint32_t d = 0; d < 4; ++d) {
      const uint32_t id = GuestRef<ElementControl>(control).link_ids[d];
      // Needs the container's children in place, because an id may name a child that comes later
      // than this control. An id of 0 means no link and leaves the neighbour as it was.
      if (id != 0) GuestRef<ElementControl>(control).neighbours[d] = ElementNodeFindChildByKey(container, id);
    }
  });
}

void ElementContainerResolveTargetLinks(uint32_t container) {
  ElementNodeForEachChildTarget(container, [&](uint32_t, uint32_t target) {
    const uint32_t source = LinkSourceOf(target);
    if (source == 0) return;
    bridge::GuestStackFrame frame;
    const uint32_t record = frame.Local<ElementLinkRecord>().address();
    // The operation called below writes its answer into this record. Clearing it first means that
    // an operation which writes nothing leaves the id at 0, and the link is skipped.
    GuestRef<ElementLinkRecord>(record) = ElementLinkRecord{};
    bridge::GuestInvoke<uint32_t>(ElementSlotTarget(source, kLinkSourceSlotGetLink), record, source);
    const uint32_t id = GuestRef<ElementLinkRecord>(record).id;
    if (id == 0) return;
    ElementCallSlot(source, kLinkSourceSlotSetLinked, ElementNodeFindChildByKey(container, id));
  });
}

namespace {

ElementContainer& Container(uint32_t container) { return GuestRef<ElementContainer>(container); }
uint32_t HandlersOf(uint32_t container) { return container + uint32_t(offsetof(ElementContainer, handlers)); }

template <typename... Args>
void NotifyHandlers(uint32_t container, uint32_t slot, Args... args) {
  // The handler's result goes back to the walk, which is how a handler that takes the notification
  // stops it.
  ElementHandlerWalkWith(HandlersOf(container), 0, container, slot, [&](uint32_t handler) {
    return ElementCallSlot<uint32_t>(handler, slot, container, args...);
  });
}

uint32_t TopLayer(uint32_t container) {
  const ElementPtrVector& v = Container(container).layers;
  // The end address is one past the last 4-byte entry. With begin 0x1000 and end 0x100C there are
  // three layers and the top one is read from 0x1008.
  if (v.begin == 0u || v.end <= v.begin) return 0;
  return GuestRef<be<uint32_t>>(v.end - 4u);
}

}  // namespace

void ElementContainerNotifyActivate(uint32_t container) { NotifyHandlers(container, kContainerNotifyActivate); }

void ElementContainerNotifyDeactivate(uint32_t container) {
  if (const uint32_t held = Container(container).held; held != 0) {
    const uint32_t target = GuestRef<ElementChildLink>(held).target;
    // A target without the operation holds nothing to let go of.
    if (target != 0 && ElementSlotTarget(target, kTargetSlotReleaseHeld) != 0) {
      ElementCallSlot(target, kTargetSlotReleaseHeld, held);
    }
    // Cleared whether or not the target had the release operation, and before the handlers are
    // told, so a handler finds nothing held.
    Container(container).held = 0;
  }
  Container(container).held_word = 0;
  NotifyHandlers(container, kContainerNotifyDeactivate);
}

void ElementContainerNotifyCovered(uint32_t container, uint32_t other) {
  NotifyHandlers(container, kContainerNotifyCovered, other);
}

void ElementContainerNotifyUncovered(uint32_t container, uint32_t other) {
  NotifyHandlers(container, kContainerNotifyUncovered, other);
}

void ElementContainerUpdate(uint32_t container, float dt) {
  ElementNodeAdvance(container, dt);
  // The top layer is looked up after the node's update, so a layer added or removed by that update
  // is already taken into account.
  if (const uint32_t layer = TopLayer(container); layer != 0) ElementCallSlot(layer, kNodeSlotUpdate, dt);
  NotifyHandlers(container, kContainerNotifyUpdate, dt);
}
TARN_GUEST_FUNCTION(ElementContainerUpdate);

void ElementContainerDrawTopLayer(uint32_t container, uint32_t origin) {
  const uint32_t layer = TopLayer(container);
  if (layer == 0) return;
  const uint32_t state = *g_element_draw_state;
  bridge::GuestStackFrame frame;
  const uint32_t part = frame.Local<ElementPartOrigin>().address();
  const uint32_t local = frame.Local<ElementPartOrigin>().address();
  ElementPartOriginCtor(part);
  ElementPartOriginCtor(local);
  // Both records start from the default colour and origin. Only this one takes the caller's
  // position, while the other is the one appended to the draw state.
  GuestRef<ElementPartOrigin>(local).origin = GuestRef<ElementPoint16>(origin);
  if (state != 0) {
    ElementStackApplyTop(state, part, local);
    ElementSmallArrayAppend(state, part);
  }
  ElementCallSlot(layer, kNodeSlotDraw);
  // Pairs with the append above. Both depend on the same local copy of the draw state, so a record
  // is popped exactly when one was appended, even if drawing changes the global.
  if (state != 0) ElementDrawStatePopRecord(state);
}

uint32_t ElementContainerPopLayer(uint32_t container) {
  const uint32_t layer = TopLayer(container);
  if (layer == 0) return 0;
  ElementPtrVector& v = Container(container).layers;
  // Only the end moves: the vector keeps its storage, and no reference is released here.
  v.end = v.end - 4u;
  return layer;
}

void ElementContainerAddHandler(uint32_t container, uint32_t handler) {
  ForEachControl(container, [&](uint32_t control) {
    // Each control's stack gets its own reference, added before the push. For three controls that
    // is three added here and one released at the end, so the caller's reference is used up.
    ElementRefAdd(handler);
    ElementHandlerStackPush(control, handler);
  });
  // Done last so that the caller's reference keeps the handler alive through the loop. It is also
  // given up when there are no controls.
  ElementRefRelease(handler);
}

void ElementContainerClearHandlers(uint32_t container) {
  ForEachControl(container, [](uint32_t control) { ElementHandlerStackClear(control); });
}

void ElementContainerAddListener(uint32_t container, uint32_t listener) {
  ElementNodeForEachChild(container, [&](uint32_t child) {
    // The ownership is as in ElementContainerAddHandler, but children without a target get the
    // listener too.
    ElementRefAdd(listener);
    ElementAddListener(child, listener);
  });
  ElementRefRelease(listener);
}

void ElementContainerDropListeners(uint32_t container) {
  ElementNodeForEachChild(container, [](uint32_t child) { ElementDropListeners(child); });
}

}  // namespace tarn::ui
