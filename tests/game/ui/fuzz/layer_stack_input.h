// Any bytes as a run of layer stack operations over a pool of screens: pushes (exclusive or not,
// any level), pops (with and without all, any level), updates, draws and both inputs, and screen
// handlers whose notifications push or pop on the same stack or do nothing. Checked after each
// operation: levels never fall from bottom to top; at the end, with every screen popped and destroyed, each handler's count is back to the one
// reference the run holds and the drawing state's stacks are as deep as they began.
//
// Layout: operations of three bytes each {op, a, b} to the end. Missing bytes read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_container.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::test {

inline constexpr size_t kLayerStackInputLimit = 1u << 12;
inline constexpr uint32_t kLayerFuzzScreens = 6;
inline constexpr uint32_t kLayerFuzzEntryLimit = 48;

// A screen's handler: its answer and what its notifications do.
struct LayerFuzzHandler {
  ui::ElementHandler base;
  ui::be<uint32_t> answer;
  ui::be<uint32_t> act;    // 0 nothing, 1 push the other screen, 2 pop
  ui::be<uint32_t> other;  // a screen
  ui::be<uint32_t> stack;
};

inline void LayerFuzzCheck(bool ok) {
  if (!ok) std::abort();
}

inline uint32_t LayerFuzzDelete(uint32_t handler, uint32_t flags) {
  if (flags & 1) orvix::console::GuestFree(handler);
  return handler;
}

inline uint32_t LayerFuzzNotify(uint32_t handler, uint32_t container) {
  using core::GuestRef;
  const LayerFuzzHandler h = GuestRef<LayerFuzzHandler>(handler);
  LayerFuzzCheck(GuestRef<ui::ElementHandler>(handler).count >= 1);
  LayerFuzzCheck(container != 0);
  if (h.act == 1 && ui::ElementLayerCount(h.stack) < kLayerFuzzEntryLimit) {
    ui::ElementLayerStackPush(h.stack, h.other, uint8_t(h.answer & 1), int8_t(h.answer >> 8));
  } else if (h.act == 2) {
    ui::ElementLayerStackPop(h.stack, uint8_t(h.answer & 1), int8_t(h.answer >> 8));
  }
  return h.answer;
}

inline void LayerFuzzInvariants(uint32_t stack) {
  using core::GuestRef;
  const render::ElementLayer& l = GuestRef<render::ElementLayer>(stack);
  const uint32_t n = ui::ElementLayerCount(stack);
  for (uint32_t i = 1; i < n; ++i) {
    const auto& below = GuestRef<ui::ElementLayerEntry>(l.begin + 8 * (i - 1));
    const auto& above = GuestRef<ui::ElementLayerEntry>(l.begin + 8 * i);
    LayerFuzzCheck(below.level <= above.level);
  }
}

// Runs the operations; delete_routine and notify_routine are the two routines above, registered
// by the including unit.
inline void LayerStackFuzzRun(const uint8_t* data, size_t size, uint32_t delete_routine, uint32_t notify_routine) {
  using core::GuestRef;
  if (size > kLayerStackInputLimit) return;
  ui::ElementNodeTypeTablesStaticInit();
  ui::ElementControlTablesStaticInit();
  const uint32_t table = orvix::console::GuestMalloc(sizeof(ui::ElementClassTable));
  const uint32_t stack = orvix::console::GuestMalloc(sizeof(render::ElementLayer));
  const uint32_t input = orvix::console::GuestMalloc(sizeof(ui::ElementEventRecord));
  if (table == 0 || stack == 0 || input == 0) std::abort();
  orvix::console::GuestMemset(table, 0, sizeof(ui::ElementClassTable));
  GuestRef<ui::ElementClassTable>(table).slots[0] = delete_routine;
  for (uint32_t slot = 1; slot <= 5; ++slot) GuestRef<ui::ElementClassTable>(table).slots[slot] = notify_routine;
  ui::ElementLayerStackInit(stack, 1, 1);
  GuestRef<ui::ElementEventRecord>(input) = ui::ElementEventRecord{};
  const uint32_t draw_state_before = *ui::g_element_draw_state;
  ui::ElementDrawStateCreate();
  const uint32_t draw_state = *ui::g_element_draw_state;
  LayerFuzzCheck(draw_state != 0);

  uint32_t screens[kLayerFuzzScreens] = {};
  uint32_t handlers[kLayerFuzzScreens] = {};
  for (uint32_t i = 0; i < kLayerFuzzScreens; ++i) {
    screens[i] = ui::ElementNodeCreateByType(ui::kNodeTypeContainer);
    handlers[i] = orvix::console::GuestMalloc(sizeof(LayerFuzzHandler));
    LayerFuzzCheck(screens[i] != 0 && handlers[i] != 0);
    GuestRef<LayerFuzzHandler>(handlers[i]) = LayerFuzzHandler{{table, 1, 1, {}}, 0, 0, 0, stack};
    ui::ElementRefAdd(handlers[i]);
    LayerFuzzCheck(ui::ElementContainerPushHandler(screens[i], handlers[i]));
  }
  const auto byte = [&](size_t at) { return at < size ? data[at] : uint8_t{0}; };
  for (size_t at = 0; at < size; at += 3) {
    const uint8_t op = byte(at), a = byte(at + 1), b = byte(at + 2);
    const uint32_t screen = screens[a % kLayerFuzzScreens];
    switch (op % 8) {
      case 0:
        if (ui::ElementLayerCount(stack) < kLayerFuzzEntryLimit) {
          ui::ElementLayerStackPush(stack, screen, uint8_t(a >> 7), int8_t(b));
        }
        break;
      case 1: ui::ElementLayerStackPop(stack, uint8_t(a & 1), int8_t(b)); break;
      case 2: ui::ElementLayerStackUpdate(stack, float(b) / 16.0f); break;
      case 3: ui::ElementLayerStackDraw(stack); break;
      case 4:
        GuestRef<ui::ElementEventRecord>(input).code = b;
        ui::ElementLayerStackSendInputA(stack, input);
        ui::ElementLayerStackSendInputB(stack, input);
        break;
      case 5: {
        LayerFuzzHandler& h = GuestRef<LayerFuzzHandler>(handlers[a % kLayerFuzzScreens]);
        h.act = b % 3;
        h.answer = uint32_t(b >> 2) | uint32_t(a & 0x70) << 4;
        h.other = screens[(b >> 3) % kLayerFuzzScreens];
        break;
      }
      case 6: {
        ui::ElementHandler& h = GuestRef<ui::ElementHandler>(handlers[a % kLayerFuzzScreens]);
        h.enabled = uint8_t(b & 1);
        break;
      }
      default: ui::ElementContainerNotifyDeactivate(screen); break;
    }
    LayerFuzzInvariants(stack);
  }

  // The handlers stop acting; every entry goes (a pop at the highest level stops at each
  // exclusive entry, so it is repeated while entries are left).
  for (uint32_t h : handlers) GuestRef<LayerFuzzHandler>(h).act = 0;
  // Each pop takes one entry at least.
  for (uint32_t left = ui::ElementLayerCount(stack), guard = 0; ui::ElementLayerCount(stack) != 0 && guard <= left;
       ++guard) {
    ui::ElementLayerStackPop(stack, 1, 127);
  }
  LayerFuzzCheck(ui::ElementLayerCount(stack) == 0);
  const ui::ElementDrawState& s = GuestRef<ui::ElementDrawState>(draw_state);
  LayerFuzzCheck(s.record_count == 0 && s.color_depth == 0 && s.state_depth == 0);
  for (uint32_t i = 0; i < kLayerFuzzScreens; ++i) ui::ElementCallSlot(screens[i], ui::kNodeSlotDelete, uint32_t{1});
  for (uint32_t h : handlers) {
    LayerFuzzCheck(GuestRef<ui::ElementHandler>(h).count == 1u);
    ui::ElementRefRelease(h);
  }
  if (GuestRef<render::ElementLayer>(stack).begin != 0u) core::HeapFreeLocked(GuestRef<render::ElementLayer>(stack).begin);
  ui::ElementDrawStateDestroy();
  *ui::g_element_draw_state = draw_state_before;
  for (uint32_t block : {table, stack, input}) orvix::console::GuestFree(block);
}

}  // namespace tarn::test
