/*
 * Manages the life of an instance layer, which owns a cell grid, an array of per-part word lists
 * and one count on a template object. A layer is created zeroed and then gets its contents from a
 * model's bounds, from another layer or from a load stream. Build and copy set the built flag
 * last, and copy uses it to decide whether there is anything to tear down or to take over.
 * ManagerListRemoveObject gives back everything the layer owns but not the layer itself, and must
 * retire the draw slots while the grid still exists.
 */
#include "game/types/instance_layer.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_arrays.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/render/object_bounds.h"
#include "game/render/render_object.h"
#include "game/render/cell_draw_manager.h"
#include "game/scene/mesh_set.h"
#include "game/scene/short_array_ensure.h"
#include "game/types/cell_grid.h"
#include "game/types/definition_object.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {

using core::GuestRef;
using core::ShortArray;
using orvix::be;

namespace {

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kListEntrySize = sizeof(ShortArray);
constexpr uint32_t kAcquireCounted = 2;  // RegistryAcquireById adds one count to the object

uint32_t ListAddress(const InstanceLayer& l, uint32_t k) { return l.part_lists.data + k * kListEntrySize; }
uint32_t PartListsArray(uint32_t layer) { return layer + uint32_t(offsetof(InstanceLayer, part_lists)); }

// Holds the heap lock for this one free; the scope releases it on return.
void FreeLocked(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// A fresh list array of n entries, each {0, 0, 0}; without one when the heap cannot supply it.
void PartListsReserve(uint32_t layer, uint16_t n) {
  math::ShortArrayReserve64(PartListsArray(layer), n);
  InstanceLayer& l = GuestRef<InstanceLayer>(layer);
  // The reserve may have supplied less than n, so the count is cut to the real capacity and
  // callers must read it back. Zeroed entries let the teardown tell an empty list from an
  // allocated one.
  const uint16_t count = std::min<uint16_t>(l.part_lists.capacity, n);
  l.part_lists.count = count;
  for (uint32_t k = 0; k < count; ++k) GuestRef<ShortArray>(ListAddress(l, k)) = {0, 0, 0};
}

// The layer's grid, created for its owner; 0 (logged) when the heap has no room.
uint32_t GridCreate(uint32_t layer) {
  InstanceLayer& l = GuestRef<InstanceLayer>(layer);
  // The address replaces l.grid without freeing what was there, so the layer must not own a grid
  // at this point. On failure l.grid becomes 0.
  const uint32_t grid = InstanceGridCreate(l.owner);
  if (grid == 0) ORVIX_LOG_ERROR(TypesLog(), "instance layer {:#010x}: no room for its grid", layer);
  l.grid = grid;
  return grid;
}

void CopyList(uint32_t to_address, const ShortArray& from, uint32_t layer, uint32_t k) {
  ShortArray& to = GuestRef<ShortArray>(to_address);
  // Emptied first, so a failed allocation leaves a valid empty list and no pointer shared with the
  // source.
  to = {0, 0, 0};
  const uint16_t m = from.data != 0u ? uint16_t(from.count) : uint16_t(0);
  if (m == 0) return;
  const uint32_t data = core::HeapReallocLocked(0, m * kWordSize);
  if (data == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceLayerCopy: no room for the {} words of list {} of layer {:#010x}", m, k,
                    layer);
    return;
  }
  to.data = data;
  // The copy is sized to the words in use, not to the source's capacity: 3 words take 12 bytes.
  to.capacity = m;
  to.count = m;
  orvix::console::GuestMemcpy(data, from.data, m * kWordSize);
}

// Reads in stream order: value, template id, the parameter bytes (version 2 only), grid, lists.
// Moving a read would shift everything after it. The built flag is left as it was.
bool LayerRead(core::LoadStream& stream, uint32_t layer, bool version2) {
  GuestRef<InstanceLayer>(layer).value = stream.F32();
  const uint32_t id = stream.Id();
  // This id marks a layer without a template; template_object then keeps its present value.
  // Otherwise the acquired count is the one that ManagerListRemoveObject releases.
  if (id != kNoTemplateId) {
    core::RegistryAcquireByIdOfKind(id, objects::kGameObjectLoadKind, kAcquireCounted, 0,
                                    layer + uint32_t(offsetof(InstanceLayer, template_object)));
  }
  InstanceLayer& l = GuestRef<InstanceLayer>(layer);
  if (version2) {
    for (uint8_t& b : l.parameter) b = stream.U8();
  } else {
    l.parameter[0] = kLayerDefaultParameter;
  }
  // Stops here so that no grid is allocated for a stream that has already failed.
  if (!stream.ok()) return false;
  const uint32_t grid = GridCreate(layer);
  if (grid == 0) {
    stream.End("instance layer without a grid");
    return false;
  }
  if (!InstanceGridRead(stream, grid)) return false;
  // The per-part lists are rebuilt by their users: their words are only passed over.
  const uint16_t lists = stream.U16();
  // Testing the stream on each pass ends the loop at the first failure, whatever the list count
  // says. A list of 5 words skips 20 bytes.
  for (uint32_t k = 0; k < lists && stream.ok(); ++k) {
    const uint16_t words = stream.U16();
    if (stream.Holds(words, kWordSize, "instance layer list")) stream.Skip(words * kWordSize);
  }
  return stream.ok();
}

bool LayerReadCommitted(uint32_t layer, bool version2) {
  core::LoadStream stream = core::LoadStream::Open();
  const bool ok = LayerRead(stream, layer, version2);
  // Commits after a failed read too; only the return value tells the two apart.
  stream.Commit();
  return ok;
}

// Frees the manager's slots that show a built cell of this layer.
void RetireSlots(uint32_t layer) {
  const uint32_t manager = *render::g_cell_draw_manager;
  if (manager == 0) return;
  const ShortArray& slots = GuestRef<render::CellDrawManager>(manager).slots;
  // The cell count comes from the layer's grid, so this must run before the grid is freed. Without
  // a grid the count is 0 and slots are freed with no draw item touched.
  const uint32_t grid = GuestRef<InstanceLayer>(layer).grid;
  const uint32_t cells = grid != 0 ? uint32_t(GuestRef<InstanceGrid>(grid).cells.count) : 0u;
  const uint32_t count = std::min<uint32_t>(slots.count, slots.capacity);
  for (uint32_t k = 0; k < count; ++k) {
    render::CellSlot& slot = GuestRef<render::CellSlot>(slots.data + k * uint32_t(sizeof(render::CellSlot)));
    // Slots in other states, or showing another layer, are left alone.
    if (slot.state != render::CellState::kReady || slot.source != layer) continue;
    slot.state = render::CellState::kFree;
    // Only a cell that exists has a draw item to clear.
    if (slot.cell_index >= cells) continue;
    const uint32_t cell = GuestRef<InstanceGrid>(grid).cells.data + slot.cell_index * uint32_t(sizeof(GridCell));
    GuestRef<render::CellDrawItem>(cell + uint32_t(offsetof(GridCell, draw))) = {};
  }
}

}  // namespace

uint32_t InstanceLayerCreate(uint32_t object) {
  uint32_t layer;
  {
    core::HeapLockScope lock;
    layer = core::HeapNew(sizeof(InstanceLayer));
  }
  if (layer == 0) return 0;
  // Zeroing makes built, grid and the list array read as absent, which the later teardown and copy
  // rely on. An object without a render model gets the layer in this state.
  orvix::console::GuestMemset(layer, 0, sizeof(InstanceLayer));
  GuestRef<InstanceLayer>(layer).owner = object;
  if (GuestRef<objects::GameObject>(object).render != 0u) InstanceLayerBuild(layer, object);
  return layer;
}

void InstanceLayerBuild(uint32_t layer, uint32_t object) {
  const uint32_t model = GuestRef<objects::GameObject>(object).render;
  InstanceLayer& l = GuestRef<InstanceLayer>(layer);
  l.value = kLayerDefaultValue;
  l.template_object = 0;
  l.parameter[0] = kLayerDefaultParameter;
  const uint32_t set = model != 0 ? uint32_t(GuestRef<render::RenderObject>(model).mesh_set) : 0u;
  const uint16_t parts = set != 0 ? GuestRef<scene::MeshSet>(set).count : uint8_t(0);
  // Without mesh parts the layer keeps its default values but gets no grid, no lists and no built
  // flag.
  if (parts == 0) return;
  const uint32_t grid = InstanceGridCreate(object);
  GuestRef<InstanceLayer>(layer).grid = grid;
  if (grid == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceLayerBuild: no room for the grid of layer {:#010x}", layer);
    return;
  }
  // The model's bounds go straight into the grid's box, which the build reads back.
  render::ObjectVectorKernel(model, grid);
  InstanceGridBuild(grid, grid);
  PartListsReserve(layer, parts);
  GuestRef<InstanceLayer>(layer).built = 1;
}

void InstanceLayerCopy(uint32_t destination, uint32_t source) {
  // The old contents go before the source is examined, so copying from a layer that is not built
  // leaves a built destination empty.
  if (GuestRef<InstanceLayer>(destination).built != 0) ManagerListRemoveObject(destination);
  const InstanceLayer& s = GuestRef<InstanceLayer>(source);
  if (s.built == 0) return;
  InstanceLayer& d = GuestRef<InstanceLayer>(destination);
  d.value = s.value;
  if (d.template_object != 0u) objects::GameObjectRelease(d.template_object, 0);
  const uint32_t template_object = s.template_object;
  GuestRef<InstanceLayer>(destination).template_object = template_object;
  if (template_object != 0) {
    be<uint16_t>& count = GuestRef<objects::GameObject>(template_object).count;
    // The destination holds its own count on the shared template, so tearing down either layer
    // leaves the other's count in place.
    count = uint16_t(count + 1);
  }
  GuestRef<InstanceLayer>(destination).parameter[0] = s.parameter[0];
  const uint32_t grid = GridCreate(destination);
  const uint32_t source_grid = GuestRef<InstanceLayer>(source).grid;
  if (grid != 0 && source_grid != 0) CellGridCopy(grid, source_grid);

  const uint16_t lists = GuestRef<InstanceLayer>(source).part_lists.count;
  PartListsReserve(destination, lists);
  // Uses the destination's count, which may be lower than the source's when the reserve fell
  // short; the remaining lists are not copied.
  const uint32_t copied = GuestRef<InstanceLayer>(destination).part_lists.count;
  for (uint32_t k = 0; k < copied; ++k) {
    const ShortArray from = GuestRef<ShortArray>(ListAddress(GuestRef<InstanceLayer>(source), k));
    CopyList(ListAddress(GuestRef<InstanceLayer>(destination), k), from, destination, k);
  }
  GuestRef<InstanceLayer>(destination).built = 1;
}

// The overloads with a stream leave the commit to their caller, so a layer can be read as part of
// a larger record; those without one open and commit their own.
bool InstanceLayerReadV1(core::LoadStream& stream, uint32_t layer) { return LayerRead(stream, layer, false); }
bool InstanceLayerReadV2(core::LoadStream& stream, uint32_t layer) { return LayerRead(stream, layer, true); }
bool InstanceLayerReadV1(uint32_t layer) { return LayerReadCommitted(layer, false); }
bool InstanceLayerReadV2(uint32_t layer) { return LayerReadCommitted(layer, true); }

// Each pointer is cleared once its block is freed or its count released, so a second call finds
// nothing left to release.
void ManagerListRemoveObject(uint32_t layer) {
  GuestRef<InstanceLayer>(layer).built = 0;
  RetireSlots(layer);

  InstanceLayer& l = GuestRef<InstanceLayer>(layer);
  // The lists go before the array that holds their addresses.
  for (uint32_t k = 0; k < l.part_lists.count; ++k) {
    ShortArray& list = GuestRef<ShortArray>(ListAddress(l, k));
    if (list.data != 0u) FreeLocked(list.data);
    list = {0, 0, 0};
  }
  if (l.part_lists.data != 0u) FreeLocked(l.part_lists.data);
  GuestRef<InstanceLayer>(layer).part_lists = {0, 0, 0};

  const uint32_t template_object = GuestRef<InstanceLayer>(layer).template_object;
  if (template_object != 0) {
    objects::GameObjectRelease(template_object, 0);
    GuestRef<InstanceLayer>(layer).template_object = 0;
  }

  const uint32_t grid = GuestRef<InstanceLayer>(layer).grid;
  if (grid != 0) {
    // The cells' items are released while the cell array still exists, then the array, then the
    // grid itself.
    CellGridReleaseItems(grid);
    InstanceGrid& g = GuestRef<InstanceGrid>(grid);
    if (g.cells.data != 0u) FreeLocked(g.cells.data);
    g.cells = {0, 0, 0};
    g.columns = 0;
    g.rows = 0;
    FreeLocked(grid);
    GuestRef<InstanceLayer>(layer).grid = 0;
  }
}

}  // namespace tarn::types
