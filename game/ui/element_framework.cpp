#include "game/ui/element_framework.h"

#include <bit>
#include <cstring>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/core/movie_commands.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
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

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_named_entries{"ui.element_named_entries"};

namespace {

ElementLayer& Layer(uint32_t layer) { return GuestRef<ElementLayer>(layer); }
ElementLayerEntry& LayerEntry(uint32_t layer, uint32_t i) {
  return GuestRef<ElementLayerEntry>(Layer(layer).begin + i * uint32_t(sizeof(ElementLayerEntry)));
}

// Grows the layer's storage to hold n entries; false when the heap has no room.
bool LayerReserve(uint32_t layer, uint32_t n) {
  ElementLayer& l = Layer(layer);
  const uint32_t capacity = (l.storage_end - l.begin) / sizeof(ElementLayerEntry);
  if (n <= capacity) return true;
  const uint32_t grown = DoubledCapacity(capacity, n);
  if (uint64_t(grown) * sizeof(ElementLayerEntry) > 0x7FFFFFFFu) return false;
  const uint32_t count = ElementLayerCount(layer);
  const uint32_t data = core::HeapReallocLocked(l.begin, grown * uint32_t(sizeof(ElementLayerEntry)));
  if (data == 0) return false;
  l.begin = data;
  l.end = data + count * uint32_t(sizeof(ElementLayerEntry));
  l.storage_end = data + grown * uint32_t(sizeof(ElementLayerEntry));
  return true;
}

// The top node's current link, or 0.
uint32_t TopCurrentLink(uint32_t layer) {
  const uint32_t n = ElementLayerCount(layer);
  if (n == 0) return 0;
  const uint32_t node = LayerEntry(layer, n - 1).node;
  return node != 0 ? uint32_t(GuestRef<ElementContainer>(node).current) : 0;
}

ElementPicturePart& Part(uint32_t part) { return GuestRef<ElementPicturePart>(part); }

int16_t Scaled(uint16_t natural, float f) { return int16_t(int32_t(float(natural) * f)); }

}  // namespace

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
  const ElementLayer& l = Layer(layer);
  return l.end >= l.begin ? (l.end - l.begin) / uint32_t(sizeof(ElementLayerEntry)) : 0;
}

bool ElementNameMapAddNode(uint32_t layer, uint32_t node, uint32_t tag, uint32_t level) {
  core::LeastFormCallRecord("ElementNameMapAddNode", layer, node, tag);
  const uint32_t n = ElementLayerCount(layer);
  if (!LayerReserve(layer, n + 1)) return false;
  uint32_t at = n;
  while (at > 0 && LayerEntry(layer, at - 1).level > uint8_t(level)) --at;
  for (uint32_t i = n; i > at; --i) LayerEntry(layer, i) = LayerEntry(layer, i - 1);
  LayerEntry(layer, at) = ElementLayerEntry{node, uint8_t(tag), uint8_t(level), {}};
  Layer(layer).end = Layer(layer).end + uint32_t(sizeof(ElementLayerEntry));
  if (node != 0) {
    ElementNode& e = GuestRef<ElementNode>(node);
    e.clock = kElementDefaultScalar;
    e.flags |= ElementNodeFlags::kRunning;
  }
  return true;
}

void ElementStackPop(uint32_t layer, uint8_t repeat, uint8_t level) {
  core::LeastFormCallRecord("ElementStackPop", layer, repeat, level);
  uint32_t n = ElementLayerCount(layer);
  if (n == 0) return;
  do {
    --n;
    Layer(layer).end = Layer(layer).end - uint32_t(sizeof(ElementLayerEntry));
  } while (repeat != 0 && n > 0 && LayerEntry(layer, n - 1).level > level);
}

void ElementStackKeyDown(uint32_t layer, uint32_t key_record) {
  const uint32_t link = TopCurrentLink(layer);
  if (link != 0) LinkKeyDown(GuestRef<ElementChildLink>(link).target, link, key_record);
}

void ElementStackKeyUp(uint32_t layer, uint32_t key_record) {
  const uint32_t link = TopCurrentLink(layer);
  if (link != 0) LinkKeyUp(GuestRef<ElementChildLink>(link).target, link, key_record);
}

void ElementStackDraw(uint32_t layer) {
  const uint32_t n = ElementLayerCount(layer);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t node = LayerEntry(layer, i).node;
    core::LeastFormCallRecord("ElementStackDraw", layer, node);
    // Each node draws through its class's draw operation, when its class has one.
    if (node == 0 || GuestRef<be<uint32_t>>(node) == 0u) continue;
    if (ElementSlotTarget(node, kDrawableSlotDraw) != 0) ElementCallSlot(node, kDrawableSlotDraw);
  }
}

uint32_t ElementIsActive(uint32_t link) {
  const uint32_t target = GuestRef<ElementChildLink>(link).target;
  if (target == 0) return 0;
  return ElementKindIsControl(TargetKind(target)) ? 1 : 0;
}

void ElementSetEnabled(uint32_t link, uint8_t on) {
  core::LeastFormCallRecord("ElementSetEnabled", link, on);
  ElementChildLink& l = GuestRef<ElementChildLink>(link);
  const uint8_t before = l.flags;
  uint8_t after = on != 0 ? uint8_t(before | ElementLinkFlags::kEnabled) : uint8_t(before & ~ElementLinkFlags::kEnabled);
  if (on == 0 && (before & ElementLinkFlags::kEnabled) != 0) {
    after &= uint8_t(~(ElementLinkFlags::kHighlighted | ElementLinkFlags::kPressed));
  }
  l.flags = after;
  if (((before ^ after) & ElementLinkFlags::kEnabled) != 0 && l.target != 0u) TargetEnabledChanged(l.target, link);
}

void ElementContainerSetCurrent(uint32_t container, uint32_t link) {
  ElementContainer& c = GuestRef<ElementContainer>(container);
  const uint32_t current = c.current;
  if (current != 0) LinkLoseFocus(current);
  if (link != 0) LinkGainFocus(link);
  c.current = link;
}

void ElementShareListener(uint32_t element, uint32_t listener_reference) {
  const uint32_t listener = GuestRef<be<uint32_t>>(listener_reference);
  ElementNodeForEachChild(element, [&](uint32_t link) {
    if (ElementIsActive(link) != 0) {
      core::RefPtrAssign(link + uint32_t(offsetof(ElementChildLink, listener)), listener);
    }
  });
  core::RefPtrAssign(listener_reference, 0);
}

void ElementSpriteMoveScaleX(uint32_t part, float f) {
  ElementPicturePart& p = Part(part);
  const int32_t width = int32_t(p.rect.right.get()) - p.rect.left.get();
  const int16_t left = Scaled(p.natural_width, f);
  p.rect.left = left;
  p.rect.right = int16_t(left + width);
}

void ElementSpriteMoveScaleY(uint32_t part, float f) {
  ElementPicturePart& p = Part(part);
  const int32_t height = int32_t(p.rect.bottom.get()) - p.rect.top.get();
  const int16_t top = Scaled(p.natural_height, f);
  p.rect.top = top;
  p.rect.bottom = int16_t(top + height);
}

void ElementSpriteSetSizeScaleX(uint32_t part, float f) {
  ElementPicturePart& p = Part(part);
  p.rect.right = int16_t(p.rect.left.get() + Scaled(p.natural_width, f));
}

void ElementSpriteSetSizeScaleY(uint32_t part, float f) {
  ElementPicturePart& p = Part(part);
  p.rect.bottom = int16_t(p.rect.top.get() + Scaled(p.natural_height, f));
}

bool ElementWideStringAssign(uint32_t string, uint32_t text, uint32_t length) {
  ElementWideString& s = GuestRef<ElementWideString>(string);
  const bool in_heap = s.capacity > kWideStringInPlaceCapacity;
  uint32_t storage = in_heap ? uint32_t(s.text) : string;
  // A string's own record always holds its in-place units, also before its capacity is set.
  if (!in_heap) s.capacity = kWideStringInPlaceCapacity;
  if (length > s.capacity) {
    // 16-bit units with their zero; lengths past half the address space cannot be met.
    if (length >= 0x7FFFFFFFu / 2) return false;
    const uint32_t block = orvix::console::GuestOperatorNew((length + 1) * 2);
    if (block == 0) return false;
    // The text may lie in the block it replaces: it is copied before that block goes.
    orvix::console::GuestMemmove(block, text, length * 2);
    if (in_heap) orvix::console::GuestOperatorDelete(s.text);
    s.text = block;
    s.capacity = length;
  } else {
    orvix::console::GuestMemmove(storage, text, length * 2);
  }
  storage = s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text) : string;
  GuestRef<be<uint16_t>>(storage + length * 2) = 0;
  s.length = length;
  return true;
}

namespace {

// The entry name of a name text: up to its terminator, cut to the field (logged); empty for none.
void EntryNameForm(char (&name)[kElementEntryNameBytes], uint32_t text) {
  std::memset(name, 0, sizeof(name));
  if (text == 0) return;
  for (uint32_t i = 0; i + 1 < kElementEntryNameBytes; ++i) {
    const char c = char(GuestRef<uint8_t>(text + i));
    if (c == '\0') return;
    name[i] = c;
  }
  ORVIX_LOG_WARN(core::CoreLog(), "Named entry: the name at {:08X} is cut to {} characters", text,
                 kElementEntryNameBytes - 1);
}

}  // namespace

uint32_t ElementNamedEntryAcquire(uint32_t requester, uint32_t context, uint32_t name_text, uint32_t flags,
                                  uint32_t count, uint32_t words, uint32_t label) {
  core::LeastFormCallRecord("ElementNamedEntryAcquire", requester, context, name_text);
  core::LeastFormCallRecord("ElementNamedEntryAcquire", flags, count, words);
  core::LeastFormCallRecord("ElementNamedEntryAcquire", label);
  if (ElementGlobalSlotBGet() == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Named entry: global slot B holds no registry");
    return 0;
  }
  char name[kElementEntryNameBytes];
  EntryNameForm(name, name_text);
  for (uint32_t entry = *g_element_named_entries; entry != 0; entry = GuestRef<ElementNamedEntry>(entry).next) {
    if (std::memcmp(GuestRef<ElementNamedEntry>(entry).name, name, sizeof(name)) == 0) return entry;
  }
  const uint32_t entry = MallocThunk(sizeof(ElementNamedEntry));
  if (entry == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Named entry \"{}\": no room", name);
    return 0;
  }
  ElementNamedEntry& e = GuestRef<ElementNamedEntry>(entry);
  e.next = *g_element_named_entries;
  std::memcpy(e.name, name, sizeof(name));
  e.requester = requester;
  e.context = context;
  e.flags = flags;
  e.count = count;
  *g_element_named_entries = entry;
  return entry;
}

void ElementNamedEntriesClear() {
  uint32_t entry = *g_element_named_entries;
  *g_element_named_entries = 0;
  while (entry != 0) {
    const uint32_t next = GuestRef<ElementNamedEntry>(entry).next;
    orvix::console::GuestFree(entry);
    entry = next;
  }
}

}  // namespace tarn::ui
