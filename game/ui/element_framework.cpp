/*
 * Runs the interface's screen stacks and holds small operations on links, images and strings. A
 * stack keeps its entries ordered by level, and its top index marks where updating and drawing
 * start, so screens below it are hidden; input goes to the last entry alone. Push and pop change
 * the entries under one lock but notify the screens outside it, so positions and counts are read
 * again after game code has run. The other functions find child entries, switch links on and off,
 * move the focus, shift or resize an image's area and assign 16-bit strings.
 */
#include "game/ui/element_framework.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#include "game/app/frame_job_hooks.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_commands.h"
#include "game/ui/element_calls.h"
#include "game/ui/interface_image.h"
#include "game/ui/element_child.h"
#include "game/ui/element_container.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_root.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// A script's push or pop changes a stack's entries, and may move them, while the render job draws
// the same stack: every read and change of a stack's record and entries holds this lock, and no
// game code runs under it (notifications and draws run between its holds).
std::recursive_mutex& LayerLock() {
  // Recursive because the helpers nest: LayerReserve, for one, calls ElementLayerCount while it
  // holds the lock.
  static std::recursive_mutex lock;
  return lock;
}
using LayerHold = std::lock_guard<std::recursive_mutex>;

render::ElementLayer& Layer(uint32_t layer) { return GuestRef<render::ElementLayer>(layer); }
// The reference points into the stack's storage and goes stale when LayerReserve moves it, so it
// is used only under the lock.
ElementLayerEntry& LayerEntry(uint32_t layer, uint32_t i) {
  return GuestRef<ElementLayerEntry>(Layer(layer).begin + i * uint32_t(sizeof(ElementLayerEntry)));
}
// The container of entry i, 0 past the entries the stack holds now.
uint32_t EntryContainer(uint32_t layer, uint32_t i) {
  const LayerHold hold(LayerLock());
  return i < ElementLayerCount(layer) ? uint32_t(LayerEntry(layer, i).node) : 0u;
}
uint32_t LayerTop(uint32_t layer) {
  const LayerHold hold(LayerLock());
  return Layer(layer).top;
}

// Grows the layer's storage to hold n entries; false when the heap has no room.
bool LayerReserve(uint32_t layer, uint32_t n) {
  const LayerHold hold(LayerLock());
  render::ElementLayer& l = Layer(layer);
  const uint32_t capacity = (l.storage_end - l.begin) / sizeof(ElementLayerEntry);
  if (n <= capacity) return true;
  // Growing past the exact need keeps a series of pushes from reallocating each time. The product
  // is checked in 64 bits because it could wrap in 32.
  const uint32_t grown = DoubledCapacity(capacity, n);
  if (uint64_t(grown) * sizeof(ElementLayerEntry) > 0x7FFFFFFFu) return false;
  const uint32_t count = ElementLayerCount(layer);
  const uint32_t data = core::HeapReallocLocked(l.begin, grown * uint32_t(sizeof(ElementLayerEntry)));
  // The record is changed only after this test, so a failed growth leaves it describing the old
  // storage.
  if (data == 0) return false;
  l.begin = data;
  // The entries may have moved, so the end is rebuilt from the count taken before the
  // reallocation.
  l.end = data + count * uint32_t(sizeof(ElementLayerEntry));
  l.storage_end = data + grown * uint32_t(sizeof(ElementLayerEntry));
  return true;
}

// The topmost entry at or below level (signed), or -1.
int64_t TopmostAtOrBelow(uint32_t layer, int8_t level) {
  const LayerHold hold(LayerLock());
  // Searches from the top down. With levels 0, 0, 5, level 0 finds entry 1, level 5 finds entry 2
  // and level -1 finds none. Push inserts right above the entry found, which keeps the levels in
  // ascending order.
  for (uint32_t i = ElementLayerCount(layer); i-- > 0;) {
    if (LayerEntry(layer, i).level <= level) return i;
  }
  return -1;
}

void LayerErase(uint32_t layer, uint32_t at) {
  const LayerHold hold(LayerLock());
  const uint32_t n = ElementLayerCount(layer);
  // Moves the entries above the gap down by one. The top index is not adjusted here; that is left
  // to the caller.
  for (uint32_t i = at; i + 1 < n; ++i) LayerEntry(layer, i) = LayerEntry(layer, i + 1);
  Layer(layer).end = Layer(layer).end - uint32_t(sizeof(ElementLayerEntry));
}

// A picture's image: its area on the texture and the texture's size.
ElementImageBase& Part(uint32_t part) { return GuestRef<ElementImageBase>(part); }

// Cuts toward zero: 101 at 0.5 is 50.5 and gives 50.
int16_t Scaled(uint16_t natural, float f) { return int16_t(int32_t(float(natural) * f)); }

}  // namespace

// Returns the first entry whose frame number matches, or 0 when there is no list or no match.
// Empty places in the list are skipped.
uint32_t ElementFindChildById(uint32_t item, int32_t child_id) {
  const uint32_t entries = GuestRef<ElementChildLink>(item).entries;
  if (entries == 0) return 0;
  // The count is read again before each entry; frame numbers compare signed.
  for (uint32_t i = 0; GuestRef<ElementPtrVector>(entries).begin != 0u && i < PtrVectorSize(entries); ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(entries).begin + 4 * i);
    if (entry == 0) continue;
    if (ElementKeyFrame(GuestRef<ElementChildEntry>(entry).key_word) == child_id) return entry;
  }
  return 0;
}

uint32_t ElementLayerCount(uint32_t layer) {
  const LayerHold hold(LayerLock());
  const render::ElementLayer& l = Layer(layer);
  return l.end >= l.begin ? (l.end - l.begin) / uint32_t(sizeof(ElementLayerEntry)) : 0;
}

void ElementLayerStackInit(uint32_t stack, uint8_t restart, uint8_t notify) {
  const LayerHold hold(LayerLock());
  // Overwrites the whole record without freeing storage, so it is meant for a stack that holds
  // none.
  Layer(stack) = render::ElementLayer{};
  Layer(stack).restart = restart;
  Layer(stack).notify = notify;
}

bool ElementLayerStackPush(uint32_t stack, uint32_t container, uint8_t exclusive, int8_t level) {
  const ElementHandlerWalkScope budget;
  const uint32_t n = ElementLayerCount(stack);
  // Room is made before any notification, so a full heap is usually found while no screen has yet
  // been told of the push.
  if (!LayerReserve(stack, n + 1)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Layer stack {:08X}: no room for screen {:08X}", stack, container);
    return false;
  }
  // When nothing lies at or below the level, -1 + 1 puts the screen at the bottom. With levels 0,
  // 0, 5, a push at level 0 goes to place 2, under the entry of level 5.
  const uint32_t pos = uint32_t(TopmostAtOrBelow(stack, level) + 1);
  // The first screen of an empty stack counts as exclusive whatever the caller asked for.
  const bool excl = exclusive != 0 || n == 0;
  if (Layer(stack).notify != 0) {
    // Visits the visible screens beneath the new one, from the nearest down to the top index;
    // those below that are hidden already. The counter is signed so that a place of 0 starts it at
    // -1 and skips the loop.
    for (int64_t j = int64_t(pos) - 1; j >= int64_t(LayerTop(stack)); --j) {
      if (uint32_t(j) >= ElementLayerCount(stack)) continue;
      const uint32_t below = EntryContainer(stack, uint32_t(j));
      if (excl) {
        ElementContainerNotifyDeactivate(below);
      } else {
        ElementContainerNotifyCovered(below, container);
      }
    }
  }
  // The notifications run game code, which may push or pop on this stack too: the place is found
  // again among the entries there now (the same place when they did neither).
  {
    const LayerHold hold(LayerLock());
    const uint32_t now = ElementLayerCount(stack);
    const uint32_t at = uint32_t(TopmostAtOrBelow(stack, level) + 1);
    // Asked again because a notified screen may have pushed and used up the room made above.
    if (!LayerReserve(stack, now + 1)) {
      ORVIX_LOG_ERROR(core::CoreLog(), "Layer stack {:08X}: no room for screen {:08X}", stack, container);
      return false;
    }
    // Runs from the end downward, so each entry is copied before its place is overwritten.
    for (uint32_t i = now; i > at; --i) LayerEntry(stack, i) = LayerEntry(stack, i - 1);
    LayerEntry(stack, at) = ElementLayerEntry{container, uint8_t(excl ? 1 : 0), level, {}};
    Layer(stack).end = Layer(stack).end + uint32_t(sizeof(ElementLayerEntry));
    if (excl && at > Layer(stack).top) Layer(stack).top = at;
  }
  // The screen is told only once it is on the stack and the lock is released, so its handler can
  // push or pop in turn.
  if (Layer(stack).notify != 0) ElementContainerNotifyActivate(container);
  if (Layer(stack).restart != 0) {
    ElementNodeSetScalar(container, kElementNodeDefaultClock, 1);
    ElementNodeSetFlag7(container, 1);
  }
  return true;
}

// Takes off the topmost entry at or below the level. With all set it goes on until an exclusive
// entry has gone or none is left at that level: from an exclusive A with B and C above it, C, B
// and then A are removed.
void ElementLayerStackPop(uint32_t stack, uint8_t all, int8_t level) {
  const ElementHandlerWalkScope budget;
  // Each removal takes an entry off: the walk ends within the entries the stack holds.
  for (;;) {
    const int64_t found = TopmostAtOrBelow(stack, level);
    if (found < 0) return;
    const uint32_t i = uint32_t(found);
    ElementLayerEntry removed;
    {
      const LayerHold hold(LayerLock());
      // Copied out first, because erasing moves the next entry into its place.
      removed = LayerEntry(stack, i);
      LayerErase(stack, i);
    }
    if (Layer(stack).notify != 0) ElementContainerNotifyDeactivate(removed.node);
    if (removed.exclusive != 0) {
      ElementLayerStackRecomputeTop(stack);
      // Wakes the screens the removed one had hidden. If C at place 2 was exclusive over an
      // exclusive A and a plain B, the top index falls to 0 and A and B are activated; entries
      // from place 2 up are left alone.
      for (uint32_t k = LayerTop(stack); k < i && k < ElementLayerCount(stack); ++k) {
        const uint32_t c = EntryContainer(stack, k);
        if (Layer(stack).restart != 0) ElementNodeSetScalar(c, kElementNodeDefaultClock, 1);
        if (Layer(stack).notify != 0) ElementContainerNotifyActivate(c);
      }
      return;
    }
    if (Layer(stack).notify != 0) {
      for (uint32_t j = i; j-- > 0;) {
        ElementLayerEntry below;
        {
          const LayerHold hold(LayerLock());
          if (j >= ElementLayerCount(stack)) continue;
          below = LayerEntry(stack, j);
        }
        ElementContainerNotifyUncovered(below.node, removed.node);
        // An exclusive screen hides those beneath it, so they are not uncovered by this removal.
        if (below.exclusive != 0) break;
      }
    }
    if (all == 0) {
      ElementLayerStackRecomputeTop(stack);
      return;
    }
  }
}

void ElementLayerStackRecomputeTop(uint32_t stack) {
  const LayerHold hold(LayerLock());
  // The top is the highest exclusive entry, or 0 when there is none.
  Layer(stack).top = 0;
  for (uint32_t i = ElementLayerCount(stack); i-- > 0;) {
    if (LayerEntry(stack, i).exclusive != 0) {
      Layer(stack).top = i;
      return;
    }
  }
}

void ElementLayerStackUpdate(uint32_t stack, float dt) {
  const ElementHandlerWalkScope budget;
  // Count and container are read anew at each step because an update may change the stack. An
  // entry gone in between reads as 0 and is skipped.
  for (uint32_t i = LayerTop(stack); i < ElementLayerCount(stack); ++i) {
    const uint32_t c = EntryContainer(stack, i);
    if (c != 0) ElementCallSlot(c, kNodeSlotUpdate, dt);
  }
}

namespace {
// Plain tallies, so relaxed order is enough: no other data is published through them.
std::atomic<uint64_t> g_screens_drawn{0};
std::atomic<uint64_t> g_screens_with_current_drawn{0};
std::atomic<uint64_t> g_keys_to_controls{0};
}  // namespace

uint64_t InterfaceScreensDrawn() { return g_screens_drawn.load(std::memory_order_relaxed); }
uint64_t InterfaceScreensWithCurrentDrawn() { return g_screens_with_current_drawn.load(std::memory_order_relaxed); }
uint64_t InterfaceKeysToControls() { return g_keys_to_controls.load(std::memory_order_relaxed); }

void ElementLayerStackDraw(uint32_t stack) {
  if (const uint32_t state = *g_element_draw_state; state != 0) ElementDrawPassBegin(state);
  // Goes upward from the top index, so higher screens are drawn after the ones they cover.
  for (uint32_t i = LayerTop(stack); i < ElementLayerCount(stack); ++i) {
    const uint32_t c = EntryContainer(stack, i);
    if (c == 0) continue;
    g_screens_drawn.fetch_add(1, std::memory_order_relaxed);
    if (GuestRef<ElementContainer>(c).current != 0u) g_screens_with_current_drawn.fetch_add(1, std::memory_order_relaxed);
    ElementCallSlot(c, kNodeSlotDraw);
  }
  // Counted again because the draws ran without the lock. Only the last entry gets the extra top
  // layer pass.
  const uint32_t n = ElementLayerCount(stack);
  if (n == 0) return;
  if (const uint32_t last = EntryContainer(stack, n - 1); last != 0) {
    ElementContainerDrawTopLayer(last, stack + uint32_t(offsetof(render::ElementLayer, draw_fields)));
  }
}

uint32_t ElementLayerStackSendInputA(uint32_t stack, uint32_t input) {
  const uint32_t n = ElementLayerCount(stack);
  if (n == 0) return 0;
  // Input reaches the last entry only, exclusive or not, and is not passed on to the screens
  // beneath it.
  const uint32_t screen = EntryContainer(stack, n - 1);
  if (screen != 0 && GuestRef<ElementContainer>(screen).current != 0u) g_keys_to_controls.fetch_add(1, std::memory_order_relaxed);
  return ElementContainerSendInputA(screen, input);
}

uint32_t ElementLayerStackSendInputB(uint32_t stack, uint32_t input) {
  const uint32_t n = ElementLayerCount(stack);
  return n != 0 ? ElementContainerSendInputB(EntryContainer(stack, n - 1), input) : 0;
}

namespace {
// The interface job's update of the owner's two visual stacks (0 without an owner: nothing).
[[maybe_unused]] const bool kLayerStackUpdateBound = [] {
  // Set during static initialisation; the constant exists only so that its initialiser runs.
  app::g_frame_job_hooks.element_group_step = [](uint32_t stack, float dt) {
    if (stack != 0) ElementLayerStackUpdate(stack, dt);
  };
  return true;
}();
}  // namespace

uint32_t ElementIsActive(uint32_t link) {
  const uint32_t target = GuestRef<ElementChildLink>(link).target;
  if (target == 0) return 0;
  // Decided by the kind of the target alone: the link's enabled, highlighted and pressed flags
  // play no part.
  return ElementKindIsControl(TargetKind(target)) ? 1 : 0;
}

void ElementSetEnabled(uint32_t link, uint8_t on) {
  ElementChildLink& l = GuestRef<ElementChildLink>(link);
  const uint8_t before = l.flags;
  uint8_t after = on != 0 ? uint8_t(before | ElementLinkFlags::kEnabled) : uint8_t(before & ~ElementLinkFlags::kEnabled);
  // Disabling also drops the highlight and the press, and enabling later does not bring them back.
  if (on == 0 && (before & ElementLinkFlags::kEnabled) != 0) {
    after &= uint8_t(~(ElementLinkFlags::kHighlighted | ElementLinkFlags::kPressed));
  }
  l.flags = after;
  // The target hears only of a real change of the enabled bit, and only after the new flags are
  // stored.
  if (((before ^ after) & ElementLinkFlags::kEnabled) != 0 && l.target != 0u) TargetEnabledChanged(l.target, link);
}

void ElementContainerSetCurrent(uint32_t container, uint32_t link) {
  ElementContainer& c = GuestRef<ElementContainer>(container);
  const uint32_t current = c.current;
  // The old link loses the focus before the new one gains it, and current still names the old link
  // during both calls. Setting the same link again makes both calls; link 0 just clears the focus.
  if (current != 0) LinkLoseFocus(current);
  if (link != 0) LinkGainFocus(link);
  c.current = link;
}

void ElementSpriteMoveScaleX(uint32_t part, float f) {
  ElementImageBase& p = Part(part);
  // Taken before left changes, so the area keeps its width. On a texture 256 wide, an area from 10
  // to 42 moved with 0.25 becomes 64 to 96.
  const int32_t width = int32_t(p.right.get()) - p.left.get();
  const int16_t left = Scaled(p.width, f);
  p.left = left;
  p.right = int16_t(left + width);
}

void ElementSpriteMoveScaleY(uint32_t part, float f) {
  ElementImageBase& p = Part(part);
  // The vertical counterpart: on a texture 128 high, 0 to 16 moved with 0.5 becomes 64 to 80.
  const int32_t height = int32_t(p.bottom.get()) - p.top.get();
  const int16_t top = Scaled(p.height, f);
  p.top = top;
  p.bottom = int16_t(top + height);
}

void ElementSpriteSetSizeScaleX(uint32_t part, float f) {
  ElementImageBase& p = Part(part);
  // The left edge stays and the factor is a share of the texture, not of the present area: left
  // 10, texture width 256 and 0.25 give right 74.
  p.right = int16_t(p.left.get() + Scaled(p.width, f));
}

void ElementSpriteSetSizeScaleY(uint32_t part, float f) {
  ElementImageBase& p = Part(part);
  // A factor of 0 puts the bottom on the top edge and leaves an empty area.
  p.bottom = int16_t(p.top.get() + Scaled(p.height, f));
}

bool ElementWideStringAssign(uint32_t string, uint32_t text, uint32_t length) {
  ElementWideString& s = GuestRef<ElementWideString>(string);
  // The capacity alone tells where the text lives: above the in-place limit it is in a heap block,
  // otherwise at the start of the record itself.
  const bool in_heap = s.capacity > kWideStringInPlaceCapacity;
  uint32_t storage = in_heap ? uint32_t(s.text) : string;
  // A string's own record always holds its in-place units, also before its capacity is set.
  if (!in_heap) s.capacity = kWideStringInPlaceCapacity;
  if (length > s.capacity) {
    // 16-bit units with their zero; lengths past half the address space cannot be met.
    if (length >= 0x7FFFFFFFu / 2) return false;
    const uint32_t block = orvix::console::GuestOperatorNew((length + 1) * 2);
    // The old text and length are untouched when the allocation fails.
    if (block == 0) return false;
    // The text may lie in the block it replaces: it is copied before that block goes.
    orvix::console::GuestMemmove(block, text, length * 2);
    if (in_heap) orvix::console::GuestOperatorDelete(s.text);
    s.text = block;
    s.capacity = length;
  } else {
    // The source may overlap the string's own storage, so this must be a move and not a plain
    // copy. A heap block is kept even when the new text would fit in place.
    orvix::console::GuestMemmove(storage, text, length * 2);
  }
  // Found again because a new block may have taken the old storage's place. The capacity does not
  // count the closing zero, which has its own unit in the block.
  storage = s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text) : string;
  GuestRef<be<uint16_t>>(storage + length * 2) = 0;
  s.length = length;
  return true;
}

}  // namespace tarn::ui
