/*
 * Sets up the interface's owner, queues and buffers at start-up, hands out texture binding entries
 * while running, and releases the lists at shutdown. During a collection it also walks the global
 * roots, replacing each stored address with its relocated one and, for words that hold objects,
 * marking the target. Values below kGcPlainNumberLimit are treated as plain numbers, not followed.
 * The binding list is shared by the append, free and relocate paths, so its three words must stay
 * consistent.
 */
#include "game/render/interface_startup.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/frame_step_records.h"
#include "game/render/material_set.h"
#include "game/ui/natives/interface_resources.h"
#include "game/types/resource_marks.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "game/ui/interface_image.h"
#include "game/ui/interface_lists.h"
#include "game/ui/interface_streams.h"
#include "orvix/console/heaps.h"

namespace tarn::render {

using core::GuestRef;
using Word = orvix::be<uint32_t>;

bridge::PlacedGuestGlobal<core::ShortArray> g_interface_record_list{"render.interface_record_list"};
bridge::PlacedGuestGlobal<ui::InterfaceList> g_texture_binding_list{"render.texture_binding_list"};
bridge::PlacedGuestGlobal<Word> g_render_root_object{"render.render_root_object"};
bridge::PlacedGuestGlobal<RenderRootsA> g_render_roots_a{"render.render_roots_a"};
bridge::PlacedGuestGlobal<RenderRootsB> g_render_roots_b{"render.render_roots_b"};
bridge::PlacedGuestGlobal<RenderRootsC> g_render_roots_c{"render.render_roots_c"};

namespace {

// Only forgets the block; the caller must have freed it already.
void ListClear(ui::InterfaceList& list) {
  list.data = 0u;
  list.word4 = 0u;
  list.count = 0u;
}

// Relocates the word and marks what it holds; small numbers are neither.
void RelocateAndMark(Word& word) {
  // Relocation comes first because the mark must go to the address it returns, not to the one the
  // word held before.
  const uint32_t object = core::GcRelocateField(word);
  if (object >= core::kGcPlainNumberLimit) core::GcVisitObject(object);
}

template <size_t N>
void RelocateAndMarkWords(Word (&words)[N], uint32_t n) {
  for (uint32_t i = 0; i < n && i < N; ++i) RelocateAndMark(words[i]);
}

}  // namespace

void InterfaceOwnerStartup() {
  const uint32_t memory = orvix::console::GuestMalloc(sizeof(ElementOwner));
  // If the allocation fails, 0 goes into the owner slot and the code table is skipped, but the
  // rest of start-up still runs.
  const uint32_t owner = memory != 0 ? ui::ElementOwnerCtor(memory) : 0;
  ui::ElementOwnerSlotSet(owner);
  if (owner != 0) {
    ElementOwner& o = GuestRef<ElementOwner>(owner);
    // Indices 6 and 7 have no entry, so those words stay as ElementOwnerCtor left them.
    for (const OwnerCodeWord& w : kOwnerCodeWords) o.code_table[w.index] = w.value;
  }
  *g_record_list16 = core::ShortArray{};  // the interface event queue
  *g_interface_record_list = core::ShortArray{};
  *ui::g_keyed_object_table = ui::KeyedObjectTable{};
  ui::InterfaceResourceHandlersInstall();
  ui::InterfaceBuffersCreate();
}

uint32_t TextureBindingAppend() {
  ui::InterfaceList& l = *g_texture_binding_list;
  const uint32_t count = l.count;
  const uint32_t capacity = l.word4;
  constexpr uint32_t kEntry = sizeof(TextureBindingEntry);
  if (count >= capacity) {
    // At this count, adding one entry would wrap the count to 0.
    if (count == 0xFFFFFFFFu) return 0;
    // Capacity lives in word4 and runs 1, 2, 4, 8 from an empty list. The sum is 64-bit so that
    // doubling cannot wrap before the limits are checked; at 8 bytes an entry, growing from
    // 0x10000000 to 0x20000000 entries is already refused.
    uint64_t grown = capacity == 0 ? uint64_t(count) + 1 : uint64_t(capacity) * 2;
    if (grown > 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
    // A list that would pass the address space cannot grow.
    if (grown * kEntry > 0xFFFFFFFFu) return 0;
    const uint32_t data = core::HeapReallocLocked(l.data, uint32_t(grown * kEntry));
    if (data == 0) return 0;
    // The list's words change only once the reallocation has succeeded, so a failed append leaves
    // them as they were.
    l.data = data;
    l.word4 = uint32_t(grown);
  }
  l.count = count + 1;
  // Uses the old count as the index of the new entry. A later append may move the block, so the
  // address should not be kept across one.
  return l.data + count * kEntry;
}

void InterfaceListsFree() {
  ui::InterfaceList& bindings = *g_texture_binding_list;
  if (bindings.data != 0u) {
    core::HeapFreeLocked(bindings.data);
    ListClear(bindings);
  }
  ui::KeyedObjectTable& refs = *ui::g_keyed_object_table;
  // The objects are released before the table's block is freed, because the entries hold the only
  // handles this loop works from.
  for (uint32_t i = 0; i < refs.count; ++i) {
    // A release may change the list: its data word is read again for each entry.
    const uint32_t data = refs.data;
    if (data == 0) break;
    const uint32_t object = GuestRef<ui::KeyedObjectEntry>(data + i * uint32_t(sizeof(ui::KeyedObjectEntry))).object;
    if (object != 0) RefObjectRelease(object);
  }
  if (refs.data != 0u) {
    core::HeapFreeLocked(refs.data);
    refs = ui::KeyedObjectTable{};
  }
}

void GcRelocateInterfaceRoots() {
  ui::InterfaceList& bindings = *g_texture_binding_list;
  // The block itself may have moved, so the entries are reached through the relocated address.
  const uint32_t data = core::GcRelocateField(bindings.data);
  if (data >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < bindings.count; ++i) {
      // The owner word of the entry is left alone; only the texture word is treated as a root.
      core::GcRelocateField(GuestRef<TextureBindingEntry>(data + i * uint32_t(sizeof(TextureBindingEntry))).texture);
    }
  }
  // The interface's lists in their order: streams, owners, images with the keyed table, fonts.
  ui::InterfaceStreamListVisit();
  core::GcRelocateField(*ui::g_interface_pointer_a);
  ui::OwnerListRelocate();
  // The record list, the images and the keyed object table.
  ui::InterfaceCollectorStep();
  core::GcRelocateField(*ui::g_interface_pointer_b);
  ui::InterfaceFontListVisit();
  ui::InterfaceBuffersRelocate();
}

void GcRelocateRenderRoots() {
  if (*g_render_root_object >= core::kGcPlainNumberLimit) {
    GcMarkRenderRootObject(core::GcRelocateField(*g_render_root_object));
  }
  RelocateAndMarkWords(g_render_roots_a->words, kRenderRootsA);
  // Mode 12 visits 13 words and mode 13 visits all 14; the word left out is the last.
  const uint32_t b = *g_render_mode_word > kRenderModeAllRootsB ? kRenderRootsB : kRenderRootsB - 1;
  RelocateAndMarkWords(g_render_roots_b->words, b);
}

void GcMarkRenderRootObject(uint32_t object) {
  // A false result stops here, leaving the object's fields and the root groups below untouched by
  // this call.
  if (!core::GcVisitObject(object)) return;
  RenderRootObject& o = GuestRef<RenderRootObject>(object);
  if (const uint32_t definition = core::GcRelocateField(o.definition); definition >= core::kGcPlainNumberLimit) {
    types::GcMarkDefinitionObjectB(definition);
  }
  core::GcRelocateField(o.pointer);
  // Takes the array's guest address, not a reference, so the offset is added to the object's
  // address.
  GcMarkPairArray(object + uint32_t(offsetof(RenderRootObject, pairs)));
  if (const uint32_t data = core::GcRelocateField(o.pointers.data); data >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < o.pointers.count; ++i) core::GcRelocateField(GuestRef<Word>(data + 4 * i));
  }
  RelocateAndMarkWords(o.objects, kRootObjectWords);
  RelocateAndMarkWords(g_render_roots_a->words, kRenderRootsA);
  RelocateAndMarkWords(g_render_roots_b->words, kRenderRootsB);
  // Words of this group are relocated but not marked, unlike the two groups above.
  for (Word& w : g_render_roots_c->words) core::GcRelocateField(w);
}

// Relocates the array's block, then each 16-byte pair in it. The first word is relocated and
// marked, the pointer at +8 only relocated, and the words at +4 and +12 are not touched.
void GcMarkPairArray(uint32_t array) {
  core::ShortArray& a = GuestRef<core::ShortArray>(array);
  const uint32_t data = core::GcRelocateField(a.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < a.count; ++i) {
    RenderRootPair& p = GuestRef<RenderRootPair>(data + i * uint32_t(sizeof(RenderRootPair)));
    RelocateAndMark(p.object);
    core::GcRelocateField(p.pointer);
  }
}

}  // namespace tarn::render
