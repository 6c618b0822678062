// Any bytes as a run of handler attach and detach operations and input records at a control:
// handlers made with an answer and an action (push another, clear the stack, dispatch again from
// inside the notification), pushed new or again, enabled and disabled, the stack cleared, and the
// twelve dispatches with input records. Checked at the end: with the stack cleared every handler's
// count is back to the one reference the run holds, and releasing that one deletes it.
//
// Layout: operations of two bytes each {op, argument} to the end. Missing bytes read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::test {

inline constexpr size_t kHandlerStackInputLimit = 1u << 12;
inline constexpr uint32_t kHandlerFuzzPool = 16;
inline constexpr uint32_t kHandlerFuzzStackLimit = 64;

// A fuzz handler: its answer, its action and the pool handler its push action pushes.
struct HandlerFuzzObject {
  ui::ElementHandler base;
  ui::be<uint32_t> answer;
  ui::be<uint32_t> act;
  ui::be<uint32_t> other;
};

inline std::vector<uint32_t>& HandlerFuzzDeleted() {
  static std::vector<uint32_t> deleted;
  return deleted;
}

inline void HandlerFuzzCheck(bool ok) {
  if (!ok) std::abort();
}

inline uint32_t HandlerFuzzDelete(uint32_t handler, uint32_t flags) {
  HandlerFuzzDeleted().push_back(handler);
  if (flags & 1) orvix::console::GuestFree(handler);
  return handler;
}

inline uint32_t HandlerFuzzNotify(uint32_t handler, uint32_t control, uint32_t input) {
  using core::GuestRef;
  const HandlerFuzzObject& h = GuestRef<HandlerFuzzObject>(handler);
  HandlerFuzzCheck(GuestRef<ui::ElementHandler>(handler).count >= 1);
  switch (h.act % 4) {
    case 1:
      if (h.other != 0 && ui::ElementHandlerStackCount(control) < kHandlerFuzzStackLimit) {
        ui::ElementRefAdd(h.other);
        ui::ElementHandlerStackPush(control, h.other);
      }
      break;
    case 2: ui::ElementHandlerStackClear(control); break;
    case 3: ui::ElementHandlerStackDispatch6(control, input); break;
    default: break;
  }
  return GuestRef<HandlerFuzzObject>(handler).answer;
}

// Runs the operations; delete_routine and notify_routine are the two routines above, registered
// by the including unit.
inline void HandlerStackFuzzRun(const uint8_t* data, size_t size, uint32_t delete_routine, uint32_t notify_routine) {
  using core::GuestRef;
  if (size > kHandlerStackInputLimit) return;
  ui::ElementControlTablesStaticInit();
  const uint32_t table = orvix::console::GuestMalloc(4 * ui::kElementClassSlotCount);
  const uint32_t input = orvix::console::GuestMalloc(sizeof(ui::ElementEventRecord));
  const uint32_t control = ui::ElementCreateByKind(0, ui::kElementKindButton);
  if (table == 0 || input == 0 || control == 0) std::abort();
  ui::ElementClassTable& t = GuestRef<ui::ElementClassTable>(table);
  t.slots[0] = delete_routine;
  for (uint32_t slot = 2; slot <= 13; ++slot) t.slots[slot] = notify_routine;
  HandlerFuzzDeleted().clear();
  std::vector<uint32_t> pool;

  size_t at = 0;
  auto u8 = [&] { return at < size ? data[at++] : uint8_t{0}; };
  while (at < size) {
    const uint8_t op = u8(), arg = u8();
    const uint32_t pick = pool.empty() ? 0 : pool[arg % pool.size()];
    switch (op % 6) {
      case 0: {
        if (pool.size() >= kHandlerFuzzPool || ui::ElementHandlerStackCount(control) >= kHandlerFuzzStackLimit) break;
        const uint32_t h = orvix::console::GuestMalloc(sizeof(HandlerFuzzObject));
        if (h == 0) std::abort();
        static constexpr uint32_t kAnswers[] = {0, 1, 256, 0x101};
        GuestRef<HandlerFuzzObject>(h) = HandlerFuzzObject{{table, 1, 1, {}}, kAnswers[arg & 3], uint32_t(arg >> 2), pick};
        pool.push_back(h);
        ui::ElementRefAdd(h);
        ui::ElementHandlerStackPush(control, h);
        break;
      }
      case 1:
        if (pick != 0 && ui::ElementHandlerStackCount(control) < kHandlerFuzzStackLimit) {
          ui::ElementRefAdd(pick);
          ui::ElementHandlerStackPush(control, pick);
        }
        break;
      case 2: ui::ElementHandlerStackClear(control); break;
      case 3:
        if (pick != 0) GuestRef<ui::ElementHandler>(pick).enabled = uint8_t(arg & 0x10 ? 0 : 1);
        break;
      default: {
        GuestRef<ui::ElementEventRecord>(input).code = uint32_t(arg);
        switch (arg % 12) {
          case 0: ui::ElementHandlerStackDispatch2(control); break;
          case 1: ui::ElementHandlerStackDispatch3(control); break;
          case 2: ui::ElementHandlerStackDispatch4(control); break;
          case 3: ui::ElementHandlerStackDispatch5(control); break;
          case 4: ui::ElementHandlerStackDispatch6(control, input); break;
          case 5: ui::ElementHandlerStackDispatch7(control, input); break;
          case 6: ui::ElementHandlerStackDispatch8(control, input); break;
          case 7: ui::ElementHandlerStackDispatch9(control, input); break;
          case 8: ui::ElementHandlerStackDispatch10(control, arg); break;
          case 9: ui::ElementHandlerStackDispatch11(control, input); break;
          case 10: ui::ElementHandlerStackDispatch12(control); break;
          default: ui::ElementHandlerStackDispatch13(control); break;
        }
        break;
      }
    }
    HandlerFuzzCheck(HandlerFuzzDeleted().empty());  // the run holds a reference of each
  }
  ui::ElementHandlerStackClear(control);
  for (const uint32_t h : pool) HandlerFuzzCheck(GuestRef<ui::ElementHandler>(h).count == 1);
  for (const uint32_t h : pool) ui::ElementRefRelease(h);
  HandlerFuzzCheck(HandlerFuzzDeleted().size() == pool.size());
  ui::ElementCallSlot(control, ui::kLinkSlotDelete, uint32_t{1});
  orvix::console::GuestFree(table);
  orvix::console::GuestFree(input);
}

}  // namespace tarn::test
