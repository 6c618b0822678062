/*
 * Turns script calls on interface elements into calls on the ui framework. An element id is looked
 * up through the interface owner, and work that needs layer nodes, a current control or a screen's
 * own handlers also asks that the node be a container; a failed lookup ends the call with a fixed
 * answer. Pushing a layer and unloading a page first walk the layer vectors, so that no screen
 * comes to lie under itself and no stack keeps a node of a freed page.
 */
#include "game/natives/element_node_natives.h"

#include <cstddef>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/object_directory.h"
#include "game/natives/interface_natives_common.h"
#include "game/ui/element_container.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_node.h"
#include "game/ui/element_root.h"
#include "game/ui/natives/interface_default_handlers.h"
#include "orvix/log.h"

namespace tarn::natives {

using core::GuestRef;

namespace {

constexpr uint32_t kNoStep = 0xFFFFFFFF;
constexpr uint32_t kNoElement = 0xFFFFFFFF;
// The most nodes one walk of the layers looks at; past it the push counts as a loop.
constexpr size_t kLayerWalkLimit = 1024;

// The element of element_id, or 0 (also for -1).
uint32_t Element(uint32_t element_id) {
  const uint32_t owner = InterfaceOwner();
  // An id of -1 is turned away before the lookup, so it is never passed on as an index.
  return owner != 0 && element_id != ui::kNoInterfaceId ? ui::PtrVectorAtCheckedB(owner, element_id) : 0;
}

bool IsScreen(uint32_t node) {
  return ui::ElementCallSlot<uint32_t>(node, ui::kNodeSlotType) == ui::kNodeTypeContainer;
}

// The screen of element_id, or 0: only screens carry layer nodes and a current control.
uint32_t Screen(uint32_t element_id) {
  const uint32_t node = Element(element_id);
  return node != 0 && IsScreen(node) ? node : 0;
}

// The owner's name maps, in their order in the owner.
constexpr size_t kNameMaps[] = {offsetof(ui::ElementOwner, base_draw_layer), offsetof(ui::ElementOwner, top_draw_layer),
                                offsetof(ui::ElementOwner, top_input_layer), offsetof(ui::ElementOwner, base_input_layer)};

// map is an index into kNameMaps, 0 to 3. The stacks lie inside the owner, so an offset added to
// its address names one. Only the low byte of all counts: 0x100 acts like 0.
void NameMapPop(uint32_t map, uint32_t all) {
  if (const uint32_t owner = InterfaceOwner(); owner != 0) {
    ui::ElementLayerStackPop(owner + uint32_t(kNameMaps[map]), uint8_t(all), 0);
  }
}

// Whether screen lies at or under node through layer nodes (any of them, as pops uncover them).
bool LiesUnder(uint32_t screen, uint32_t node) {
  // A depth-first walk with its own list of open nodes. With B holding A as a layer, pushing B
  // onto A visits B, then A, and answers true; pushing a screen onto itself is caught at the first
  // node.
  std::vector<uint32_t> open = {node};
  for (size_t visited = 0; !open.empty(); ++visited) {
    // Ends the walk when the layers already form a loop, where open might never run empty. A node
    // reached by two paths counts twice. After 1024 nodes with more still open the answer is true,
    // so the push is refused.
    if (visited == kLayerWalkLimit) return true;
    const uint32_t n = open.back();
    open.pop_back();
    if (n == screen) return true;
    if (!IsScreen(n)) continue;
    const ui::ElementPtrVector& layers = GuestRef<ui::ElementContainer>(n).layers;
    if (layers.begin == 0u || layers.end <= layers.begin) continue;
    for (uint32_t at = layers.begin; at < layers.end; at += 4) open.push_back(GuestRef<orvix::be<uint32_t>>(at));
  }
  return false;
}

bool VectorHolds(const ui::ElementPtrVector& v, uint32_t word) {
  if (v.begin == 0u || v.end <= v.begin) return false;
  for (uint32_t at = v.begin; at < v.end; at += 4) {
    if (GuestRef<orvix::be<uint32_t>>(at) == word) return true;
  }
  return false;
}

// Whether one of the document's nodes is on one of the owner's layer stacks or among the layers
// of a screen of a loaded page: unloading it would leave them naming freed nodes. The nodes that
// scripts reach are the document's own (an element id's element).
bool DocumentInUse(uint32_t owner, uint32_t document) {
  const ui::ElementPtrVector& ours = GuestRef<ui::ElementDocument>(document).nodes;
  for (const size_t map : kNameMaps) {
    const uint32_t stack = owner + uint32_t(map);
    for (uint32_t i = 0; i < ui::ElementLayerCount(stack); ++i) {
      const uint32_t entry = GuestRef<ui::ElementLayer>(stack).begin + i * uint32_t(sizeof(ui::ElementLayerEntry));
      if (VectorHolds(ours, GuestRef<ui::ElementLayerEntry>(entry).node)) return true;
    }
  }
  const core::ShortArray& pages = GuestRef<ui::ElementOwner>(owner).page_table;
  // count is in words, not entries: w moves by one entry's words, and the address by 4 bytes a
  // word. The bound leaves out an entry cut short at the end of the table.
  for (uint32_t w = 0; w + ui::kElementPageEntryWords <= pages.count; w += ui::kElementPageEntryWords) {
    const uint32_t root = GuestRef<ui::ElementPageEntry>(pages.data + 4 * w).root;
    if (root == document) continue;  // its own screens' layers go with it
    const ui::ElementPtrVector& nodes = GuestRef<ui::ElementDocument>(root).nodes;
    for (uint32_t at = nodes.begin; at != 0 && at < nodes.end; at += 4) {
      const uint32_t node = GuestRef<orvix::be<uint32_t>>(at);
      if (node == 0 || !IsScreen(node)) continue;
      const ui::ElementPtrVector& layers = GuestRef<ui::ElementContainer>(node).layers;
      for (uint32_t l = layers.begin; l != 0 && l < layers.end; l += 4) {
        if (VectorHolds(ours, GuestRef<orvix::be<uint32_t>>(l))) return true;
      }
    }
  }
  return false;
}

}  // namespace

void NativeNodeSetFlag6(uint32_t element_id, uint32_t value, uint32_t recurse) {
  if (const uint32_t node = Element(element_id); node != 0) ui::ElementNodeSetFlag6(node, value, recurse);
}
TARN_GUEST_FUNCTION(NativeNodeSetFlag6);

void NativeNodeSetFlag7(uint32_t element_id, uint32_t value) {
  if (const uint32_t node = Element(element_id); node != 0) ui::ElementNodeSetFlag7(node, value);
}
TARN_GUEST_FUNCTION(NativeNodeSetFlag7);

uint32_t NativeNodeGetStep(uint32_t element_id) {
  const uint32_t node = Element(element_id);
  return node != 0 ? uint32_t(ui::ElementNodeStepIndex(node)) : kNoStep;
}
TARN_GUEST_FUNCTION(NativeNodeGetStep);

void NativeNodePush(uint32_t screen_id, uint32_t pushed_id, uint32_t flag) {
  const uint32_t screen = Screen(screen_id);
  if (screen == 0) return;
  const uint32_t pushed = Element(pushed_id);
  if (pushed == 0 || LiesUnder(screen, pushed)) return;
  ui::ElementContainerPushLayer(screen, pushed, uint8_t(flag));
}
TARN_GUEST_FUNCTION(NativeNodePush);

uint32_t NativeNodePop(uint32_t screen_id) {
  // -1 needs its own answer here, since Screen would give 0 for it and the result would read like
  // a screen without layers.
  if (screen_id == kNoElement) return kNoElement;
  const uint32_t screen = Screen(screen_id);
  return screen != 0 ? ui::ElementContainerPopLayer(screen) : 0;
}
TARN_GUEST_FUNCTION(NativeNodePop);

void NativeNamedSetScalar(uint32_t all, uint32_t flag, float) {
  const bool top = uint8_t(flag) != 0;
  // A flag of 1 pops map 1, then map 2; a flag of 0 pops map 0, then map 3. 0x100 counts as 0, as
  // only the low byte is read.
  NameMapPop(top ? 1 : 0, all);
  NameMapPop(top ? 2 : 3, all);
}
TARN_GUEST_FUNCTION(NativeNamedSetScalar);

void NativeNamedSetScalarFirst(uint32_t all, uint32_t flag, float) { NameMapPop(uint8_t(flag) != 0 ? 1 : 0, all); }
TARN_GUEST_FUNCTION(NativeNamedSetScalarFirst);

void NativeNamedSetScalarSecond(uint32_t all, uint32_t flag, float) { NameMapPop(uint8_t(flag) != 0 ? 2 : 3, all); }
TARN_GUEST_FUNCTION(NativeNamedSetScalarSecond);

void NativeContainerSetHandlerA(uint32_t element_id) {
  const uint32_t node = Element(element_id);
  // Leaving here keeps a reference from being taken for an element that does not exist. Past this
  // line the owner is known to be there, as Element finds nothing without one.
  if (node == 0) return;
  // The controls take copies; the reference taken here goes with the call.
  ui::ElementContainerAddHandler(node, ui::InterfaceDefaultHandlerTake(InterfaceOwner(), ui::kDefaultHandlerControls));
}
TARN_GUEST_FUNCTION(NativeContainerSetHandlerA);

void NativeNodeSetHandlerB(uint32_t screen_id) {
  const uint32_t screen = Screen(screen_id);
  if (screen == 0) return;
  ui::ElementContainerPushHandler(screen, ui::InterfaceDefaultHandlerTake(InterfaceOwner(), ui::kDefaultHandlerScreen));
}
TARN_GUEST_FUNCTION(NativeNodeSetHandlerB);

uint32_t NativeContainerVisitEach(uint32_t element_id) {
  if (const uint32_t node = Element(element_id); node != 0) ui::ElementContainerDropListeners(node);
  return 0;
}
TARN_GUEST_FUNCTION(NativeContainerVisitEach);

uint32_t NativeContainerVisitMatching(uint32_t element_id) {
  if (const uint32_t node = Element(element_id); node != 0) ui::ElementContainerClearHandlers(node);
  return 0;
}
TARN_GUEST_FUNCTION(NativeContainerVisitMatching);

uint32_t NativeNodeRangeApply(uint32_t screen_id) {
  if (const uint32_t screen = Screen(screen_id); screen != 0) ui::ElementContainerRemoveHandlers(screen);
  return 0;
}
TARN_GUEST_FUNCTION(NativeNodeRangeApply);

// Only the low byte of key counts: 0x105 releases page 5. Without an owner the document stays 0
// and the call ends as it does for an unknown key.
void NativeGroupRelease(uint32_t key) {
  const uint32_t owner = InterfaceOwner();
  const uint32_t document = owner != 0 ? ui::FindEntryByByteKey(owner, uint8_t(key)) : 0;
  if (document == 0) return;
  if (DocumentInUse(owner, document)) {
    ORVIX_LOG_WARN(core::CoreLog(), "Interface page {}: a screen of it is still shown; not unloaded", uint8_t(key));
    return;
  }
  // Out of the page table first: the key must not name the freed document.
  ui::PageTableRemove(owner, uint8_t(key));
  // The unload slot is handed the address of a word holding the document, not the document itself,
  // so that word has to lie in guest memory for the length of the call.
  bridge::GuestStackFrame frame;
  auto slot = frame.Local<orvix::be<uint32_t>>();
  *slot = document;
  ui::ElementCallSlot(owner, ui::kOwnerSlotDocumentUnload, slot.address());
  // Comes last: by now document only serves as the registry's id and must not be read through, its
  // object having been destroyed by the unload.
  core::RegistryReleaseById(*core::g_object_directory, document);
}
TARN_GUEST_FUNCTION(NativeGroupRelease);

uint32_t NativeContainerUpdateCurrent(uint32_t screen_id) {
  if (const uint32_t screen = Screen(screen_id); screen != 0) ui::ElementContainerUpdateCurrent(screen);
  return 0;
}
TARN_GUEST_FUNCTION(NativeContainerUpdateCurrent);

}  // namespace tarn::natives
