/*
 * Decides which of a binding type's four window routines runs when a holder moves from its old to
 * its new value. Both values are tested against the binding's window and the pair gives an event.
 * The event and the step's direction together pick one bit of the binding's event mask, and only
 * when that bit is set is the routine looked up by type and called.
 */
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/objects/creation/binding_groups.h"
#include "game/objects/param_entry.h"

namespace tarn::objects {

namespace {

using core::GuestRef;

enum class StepDirection : uint32_t { kRise = 0, kFall = 1, kJump = 2, kStill = 3 };
enum class WindowEvent : uint32_t { kEnter = 0, kInside = 1, kLeave = 2, kPass = 3 };
constexpr uint32_t kEventsPerDirection = 4;

static_assert(offsetof(ParamSlot, old_value) == 8 && offsetof(ParamSlot, new_value) == 12);
static_assert(offsetof(ParamSlot, mode) == 16 && offsetof(ParamSlot, item_area) == 48);

StepDirection DirectionOf(uint8_t jump, float p, float c) {
  if (jump != 0) return StepDirection::kJump;
  if (p < c) return StepDirection::kRise;
  if (p > c) return StepDirection::kFall;
  return StepDirection::kStill;  // equal or unordered
}

// Both bounds belong to the window; an unordered value fails the test and counts as outside.
bool Inside(float x, float s, float e) { return s <= x && x <= e; }

// -1 below the window, +1 above it, 0 when neither (unordered values).
int SideOf(float x, float s, float e) {
  if (x < s) return -1;
  if (x > e) return 1;
  return 0;
}

uint32_t EventRoutine(const BindingTypeEntry& entry, WindowEvent event) {
  switch (event) {
    case WindowEvent::kEnter: return entry.enter;
    case WindowEvent::kInside: return entry.inside;
    case WindowEvent::kLeave: return entry.leave;
    case WindowEvent::kPass: return entry.pass;
  }
  return 0;
}

}  // namespace

void BindingWindowEvaluate(uint32_t binding, uint32_t holder) {
  const BindingHeader& b = GuestRef<BindingHeader>(binding);
  if (b.type >= kBindingTypeCount) return;
  const ParamSlot& h = GuestRef<ParamSlot>(holder);
  const float p = h.old_value, c = h.new_value;
  const float s = b.window_start, e = b.window_end;
  const bool in_p = Inside(p, s, e), in_c = Inside(c, s, e);
  WindowEvent event;
  if (!in_p && in_c) {
    event = WindowEvent::kEnter;
  } else if (in_p && in_c) {
    event = WindowEvent::kInside;
  } else if (in_p) {
    event = WindowEvent::kLeave;
  } else {
    // With both ends outside, only a change of side crosses the window: over [1, 2] a step from 0
    // to 5 passes, one from 3 to 5 does nothing.
    if (SideOf(p, s, e) == SideOf(c, s, e)) return;
    event = WindowEvent::kPass;
  }
  // Each direction owns four bits: a falling step that leaves the window tests bit 4 * 1 + 2 = 6.
  const uint32_t bit = kEventsPerDirection * uint32_t(DirectionOf(h.mode, p, c)) + uint32_t(event);
  if ((b.event_mask & (1u << bit)) == 0) return;
  const uint32_t routine = EventRoutine(g_binding_type_table->types[b.type], event);
  if (routine != 0) bridge::GuestInvoke(routine, binding, uint32_t(h.item_area), holder);
}

}  // namespace tarn::objects
