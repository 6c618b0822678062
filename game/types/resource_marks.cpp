/*
 * Walks two kinds of resource record during a collection, rewriting references in place and
 * marking some of the objects they name. The two record routines stop when GcVisitObject returns
 * false; the helpers for grids, cells and table entries have no such check and depend on their
 * caller for it. An array's data word is relocated before its elements, because the loops reach
 * the elements through the rewritten word.
 */
#include "game/types/resource_marks.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/objects/object_release.h"
#include "game/render/material_set.h"
#include "game/render/render_object.h"
#include "game/types/cell_grid.h"

namespace tarn::types {

using core::GcRelocateField;
using core::GuestRef;
using orvix::be;

void GcMarkGridResource(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  InstanceLayer& r = GuestRef<InstanceLayer>(record);
  const uint32_t object = GcRelocateField(r.template_object);
  if (object >= core::kGcPlainNumberLimit) objects::GcMarkChildren(object);
  GcRelocateInstanceGrid(record + uint32_t(offsetof(InstanceLayer, grid)));
  GcRelocateField(r.part_lists.data);
  const uint32_t count = r.part_lists.count;
  for (uint32_t i = 0; i < count; ++i) {
    // Only the list's storage word is relocated; the words inside are left alone, unlike those of
    // a table entry in GcRelocateRecord48.
    GcRelocateField(GuestRef<core::ShortArray>(r.part_lists.data + i * uint32_t(sizeof(core::ShortArray))).data);
  }
  // The owner is relocated but not marked from here, as the layer holds no count of it.
  GcRelocateField(r.owner);
}

void GcMarkEntryResource(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  EntryResourceRecord& r = GuestRef<EntryResourceRecord>(record);
  GcRelocateField(r.reference0);
  GcRelocateField(r.reference8);
  GcRelocateField(r.entries.data);
  const uint32_t count = r.entries.count;
  for (uint32_t i = 0; i < count; ++i) GcRelocateRecord48(r.entries.data + i * uint32_t(sizeof(ResourceTableEntry)));
  GcRelocateField(r.reference20);
  GcRelocateField(r.reference24);
}

// Takes the address of the word rather than the grid, since the word itself has to be rewritten.
void GcRelocateInstanceGrid(uint32_t slot) {
  const uint32_t grid = GcRelocateField(GuestRef<be<uint32_t>>(slot));
  if (grid < core::kGcPlainNumberLimit) return;
  InstanceGrid& g = GuestRef<InstanceGrid>(grid);
  GcRelocateField(g.cells.data);
  const uint32_t count = g.cells.count;
  for (uint32_t i = 0; i < count; ++i) GcRelocateGridCell(g.cells.data + i * uint32_t(sizeof(GridCell)));
  GcRelocateField(g.reference);
  GcRelocateField(g.owner);
}

void GcRelocateGridCell(uint32_t cell) {
  GridCell& c = GuestRef<GridCell>(cell);
  GcRelocateField(c.items.data);
  render::CellDrawItem& d = c.draw;
  const uint32_t render_object = GcRelocateField(d.render_object);
  if (render_object >= core::kGcPlainNumberLimit) render::GcMarkRenderObject(render_object);
  const uint32_t material = GcRelocateField(d.material);
  if (material >= core::kGcPlainNumberLimit) render::GcMarkObjectB(material);
  for (be<uint32_t>* word : {&d.buffer_a, &d.slot_word, &d.buffer_b}) {
    const uint32_t value = GcRelocateField(*word);
    // The visit's result is dropped: nothing these three objects hold is followed from here.
    if (value >= core::kGcPlainNumberLimit) core::GcVisitObject(value);
  }
}

void GcRelocateRecord48(uint32_t entry) {
  ResourceTableEntry& e = GuestRef<ResourceTableEntry>(entry);
  GcRelocateField(e.reference0);
  GcRelocateField(e.words.data);
  const uint32_t count = e.words.count;
  for (uint32_t k = 0; k < count; ++k) GcRelocateField(GuestRef<be<uint32_t>>(e.words.data + 4 * k));
  GcRelocateField(e.reference16);
  GcRelocateField(e.reference24);
  GcRelocateField(e.reference32);
  GcRelocateField(e.reference40);
}

// The address comes by value, so relocating the word it was read from is left to the caller.
void GcMarkDefinitionObjectB(uint32_t definition) {
  if (definition >= core::kGcPlainNumberLimit) core::GcVisitObject(definition);
}

}  // namespace tarn::types
