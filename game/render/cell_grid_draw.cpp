/*
 * Turns the registered grid sources into a list of visible cells, draws that list in two passes
 * and feeds the slots that hold the cells' geometry. CellGridDraw leads: it gathers and sorts the
 * list, runs both passes over it and then runs the pending build. The passes go by the build state
 * in each cell's draw item, and the first also queues cells that have no geometry yet. The lists
 * live in the manager record in guest memory, so the helpers take guest addresses. Sorting must
 * come before the passes, because they take near and far from the order of the list.
 */
#include "game/render/cell_grid_draw.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_scratch.h"
#include "game/core/short_array.h"
#include "game/math/aabb.h"
#include "game/math/dot.h"
#include "game/math/float_util.h"
#include "game/math/matrix_point.h"
#include "game/objects/game_object.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/map/item_draw.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/types/cell_grid.h"
#include "game/types/instance_cards.h"
#include "game/types/instance_layer.h"

namespace tarn::render {

using core::GuestRef;
using core::ShortArray;
using math::Vec3f;
using orvix::be;

namespace {

// The cell test's arguments and outputs, in guest memory for the grid routines.
struct CellTestBlock {
  math::Sphere sphere;  // the local point and the source's view radius
  be<float> plane[4];   // the local view direction, w = point · direction
  be<uint16_t> index;
  uint8_t pad[2];
  be<float> distance;
  types::CellRange range;
};
static_assert(offsetof(CellTestBlock, plane) == 16 && offsetof(CellTestBlock, index) == 32);
static_assert(offsetof(CellTestBlock, distance) == 36 && offsetof(CellTestBlock, range) == 40);

// The render states the first and the second pass set for each new object, in order.
struct StateValue {
  uint32_t state, value;
};
constexpr uint32_t kFirstPassParameterState = 100;
// State 312 is set to 0 and then to 1, so the table must be walked in order, and merging the two
// entries would lose the first call.
constexpr StateValue kSecondPassStates[] = {{96, 1}, {100, 0}, {48, 0}, {60, 1}, {312, 0}, {312, 1}, {80, 0}};

Vec3f Scaled(const Vec3f& v, float k) { return {v.x * k, v.y * k, v.z * k}; }
Vec3f Row(const math::Matrix44& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
Vec3f Combine(const math::Matrix44& m, const Vec3f& v) {
  const Vec3f a = Row(m, 0), b = Row(m, 1), c = Row(m, 2);
  return {v.x * a.x + v.y * b.x + v.z * c.x, v.x * a.y + v.y * b.y + v.z * c.y, v.x * a.z + v.y * b.z + v.z * c.z};
}

uint32_t Address(uint32_t manager, size_t field) { return manager + uint32_t(field); }

// The viewer's point and direction in the object's own space.
void ToObjectSpace(const RenderObject& object, const Vec3f& position, const Vec3f& n, Vec3f* point, Vec3f* direction) {
  // With this flag the transform address leads to three floats, not to a matrix. There is no
  // rotation to undo, so subtracting the position is enough and the direction passes through
  // unchanged.
  if ((object.flags & RenderObjectFlags::kPositionOnly) != 0u) {
    const Vec3f at = math::Load(GuestRef<math::Vec3>(object.transform));
    *point = {position.x - at.x, position.y - at.y, position.z - at.z};
    *direction = n;
    return;
  }
  math::Matrix44 inverse;
  math::Matrix44InverseRigid(&inverse, &GuestRef<math::Matrix44>(object.transform));
  const Vec3f turned = Combine(inverse, position);
  const Vec3f t = Row(inverse, 3);
  *point = {turned.x + t.x, turned.y + t.y, turned.z + t.z};
  *direction = Combine(inverse, n);
}

void GatherSource(uint32_t manager, const CellSourceEntry& entry, const Vec3f& position, const Vec3f& direction,
                  uint32_t block, bool* refused_logged) {
  const RenderObject& object = GuestRef<RenderObject>(entry.object);
  const types::InstanceLayer& source = GuestRef<types::InstanceLayer>(entry.source);
  const uint32_t grid = source.grid;
  if (object.bounds == 0u || object.transform == 0u || grid == 0) return;
  const float radius = source.value;
  math::Sphere view{{position.x, position.y, position.z}, radius};
  if (math::AabbSphereOverlap(&GuestRef<math::Aabb>(object.bounds), &view) == 0) return;

  const float length_squared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
  // Brings the direction to unit length: (0, 2, 0) has a squared length of 4, so the factor is 0.5
  // and the result (0, 1, 0). A zero direction has no unit form and must not be passed.
  const Vec3f n = Scaled(direction, std::sqrt(kCellDirectionUnit / length_squared));
  Vec3f point, local_direction;
  ToObjectSpace(object, position, n, &point, &local_direction);

  CellTestBlock& b = GuestRef<CellTestBlock>(block);
  b.sphere = {{point.x, point.y, point.z}, radius};
  b.plane[0] = local_direction.x;
  b.plane[1] = local_direction.y;
  b.plane[2] = local_direction.z;
  b.plane[3] = Dot(point, local_direction);
  // Narrows the search to the cells in a square around the viewer. A point at x 10, y 20 with
  // radius 5 asks for x 5 to 15 and y 15 to 25; z plays no part in this step.
  types::InstanceGridCellRange(grid, point.x - radius, point.x + radius, point.y - radius, point.y + radius,
                               Address(block, offsetof(CellTestBlock, range)));
  const types::CellRange range = GuestRef<CellTestBlock>(block).range;
  for (uint32_t row = range.first_row; row <= range.last_row; ++row) {
    for (uint32_t column = range.first_column; column <= range.last_column; ++column) {
      // One block serves all the tests, so the outputs are reset here; otherwise a cell would
      // start with the distance and index of the one before.
      GuestRef<CellTestBlock>(block).distance = kCellDistanceInit;
      GuestRef<CellTestBlock>(block).index = 0;
      if (types::CellGridTestCell(grid, uint16_t(column), uint16_t(row), Address(block, offsetof(CellTestBlock, sphere)),
                                  Address(block, offsetof(CellTestBlock, plane)),
                                  Address(block, offsetof(CellTestBlock, index)),
                                  Address(block, offsetof(CellTestBlock, distance))) == 0) {
        continue;
      }
      const uint32_t at = core::ShortArrayAppend(Address(manager, offsetof(CellDrawManager, visible)),
                                                 sizeof(CellVisibleEntry));
      if (at == 0) {
        if (!*refused_logged) ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "CellGridGather: the visible list is full");
        *refused_logged = true;
        continue;
      }
      const CellTestBlock& r = GuestRef<CellTestBlock>(block);
      GuestRef<CellVisibleEntry>(at) = {entry.object, entry.source, r.distance, r.index, {}};
    }
  }
}

void StateSet(uint32_t device, uint32_t s, uint32_t value) { DeviceStateSet(device, s, value); }

uint32_t VisibleAt(uint32_t manager, uint32_t i) {
  return GuestRef<CellDrawManager>(manager).visible.data + i * uint32_t(sizeof(CellVisibleEntry));
}

void QueueCell(uint32_t manager, const CellVisibleEntry& e, bool* refused_logged) {
  const uint32_t at = core::ShortArrayAppend(Address(manager, offsetof(CellDrawManager, pending)), sizeof(CellPendingEntry));
  if (at == 0) {
    if (!*refused_logged) ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "CellGridDraw: the pending list is full");
    *refused_logged = true;
    return;
  }
  GuestRef<CellPendingEntry>(at) = {e.source, e.cell_index, CellDistance16(e.distance_squared), kNoCellSlot, {}};
}

void FirstPass(uint32_t manager, uint32_t renderer, uint32_t device, uint32_t scratch, uint32_t count) {
  // 0 matches no entry, because the gather skips sources whose object is 0, so the first drawn
  // cell always begins a new object.
  uint32_t last = 0;
  bool refused_logged = false;
  for (uint32_t i = 0; i < count; ++i) {
    const CellVisibleEntry e = GuestRef<CellVisibleEntry>(VisibleAt(manager, i));
    const uint32_t item = CellDrawItemOf(e.source, e.cell_index);
    if (item == 0) continue;
    const uint8_t state = GuestRef<CellDrawItem>(item).build_state;
    // A cell under construction already has its slot. It is neither drawn nor queued, which keeps
    // it from asking for a second one.
    if (state == CellState::kBuilding) continue;
    if (state != CellState::kReady) {
      QueueCell(manager, e, &refused_logged);
      continue;
    }
    GuestRef<CellDrawItem>(item).render_object = e.object;
    // Setup is done once per run of entries with the same object. The list is sorted by distance,
    // not by object, so the order A, A, B, A gives three setups, and state 100 comes from the
    // first cell of each run.
    if (e.object != last) {
      ItemDrawBegin(renderer, item, scratch);
      StateSet(device, 96, 1);
      StateSet(device, kFirstPassParameterState, GuestRef<CellDrawItem>(item).parameter);
      StateSet(device, 48, 1);
      last = e.object;
    }
    ItemDraw(renderer, item, scratch);
    if (const uint32_t slot = CellSlotAt(manager, GuestRef<CellDrawItem>(item).slot_index); slot != 0) {
      GuestRef<CellSlot>(slot).age = kCellSlotDrawnAge;
      GuestRef<CellSlot>(slot).distance = CellDistance16(e.distance_squared);
    }
  }
}

// Goes from the last index down to 0, which is far to near; the decrement inside the condition
// lets the unsigned index reach 0 and stop. The limit of 1024 is a squared distance, thus 32
// units. The comparison is negated, so a NaN distance is skipped too, except at index 0.
void SecondPass(uint32_t manager, uint32_t renderer, uint32_t device, uint32_t scratch, uint32_t count) {
  uint32_t last = 0;
  for (uint32_t i = count; i-- > 0;) {
    const CellVisibleEntry e = GuestRef<CellVisibleEntry>(VisibleAt(manager, i));
    const uint32_t item = CellDrawItemOf(e.source, e.cell_index);
    if (item == 0 || GuestRef<CellDrawItem>(item).build_state != CellState::kReady) continue;
    // The nearest entry is drawn again whatever its distance.
    if (!(e.distance_squared < kCellSecondPassDistance) && i != 0) continue;
    if (e.object != last) {
      ItemDrawBegin(renderer, item, scratch);
      for (const StateValue& s : kSecondPassStates) StateSet(device, s.state, s.value);
      last = e.object;
    }
    ItemDraw(renderer, item, scratch);
  }
}

// Runs the build that the last frame's slot step started.
void BuildPending(uint32_t manager) {
  const CellPendingEntry build = GuestRef<CellDrawManager>(manager).build;
  if (build.source == 0u) return;
  const uint32_t slot = CellSlotAt(manager, build.slot_index);
  if (slot == 0) return;
  // The slot is tied to its cell before the build, even when there is no model or grid; in that
  // case only the vertex build is left out and the distance is still written.
  GuestRef<CellSlot>(slot).source = build.source;
  GuestRef<CellSlot>(slot).cell_index = build.cell_index;
  const types::InstanceLayer& source = GuestRef<types::InstanceLayer>(build.source);
  const uint32_t grid = source.grid;
  const uint32_t template_object = source.template_object;
  const uint32_t model = template_object != 0 ? uint32_t(GuestRef<objects::GameObject>(template_object).render) : 0u;
  if (model != 0 && grid != 0) {
    const CellSlot s = GuestRef<CellSlot>(slot);
    types::InstanceCellBuildVertices(grid, build.cell_index, build.slot_index, s.buffer_a, s.buffer_b, s.third_word,
                                     source.parameter[0], model);
  }
  GuestRef<CellSlot>(slot).distance = build.distance;
}

}  // namespace

// Keeping the low 16 bits makes values wrap from 65536 on: 70000.9 becomes 70000 and is stored as
// 4464. The results compare in true order only for squared distances below 65536, that is 256
// units.
uint16_t CellDistance16(float distance_squared) {
  return uint16_t(uint64_t(math::TruncateToInt64Saturated(double(distance_squared))));
}

void CellGridGather(uint32_t manager, uint32_t position, uint32_t direction) {
  // Emptied before anything can fail, so without scratch memory the frame sees no cells instead of
  // the old list.
  GuestRef<CellDrawManager>(manager).visible.count = 0;
  const Vec3f p = math::Load(GuestRef<math::Vec3>(position));
  const Vec3f d = math::Load(GuestRef<math::Vec3>(direction));
  core::HeapScratch block(sizeof(CellTestBlock));
  if (!block) {
    ORVIX_LOG_ERROR(core::CoreLog(), "CellGridGather: no room for the cell tests");
    return;
  }
  bool refused_logged = false;
  for (uint32_t i = 0; i < GuestRef<CellDrawManager>(manager).sources.count; ++i) {
    const ShortArray& sources = GuestRef<CellDrawManager>(manager).sources;
    if (i >= sources.capacity) break;
    const CellSourceEntry entry = GuestRef<CellSourceEntry>(sources.data + i * uint32_t(sizeof(CellSourceEntry)));
    if (entry.object == 0u || entry.source == 0u) continue;
    GatherSource(manager, entry, p, d, block.address(), &refused_logged);
  }
}

// A bubble sort in place that ends with the first pass that makes no swap. Distances 9, 4, 1
// become 4, 1, 9, then 1, 4, 9, and a third pass ends it. The strict comparison is false for equal
// values and NaN, so the loop is sure to end, but no entry crosses a NaN: 5, NaN, 1 stays as it
// is.
void CellEntrySortByDistance(uint32_t list) {
  const ShortArray& l = GuestRef<ShortArray>(list);
  const uint32_t count = l.data != 0u ? uint32_t(l.count) : 0u;
  const uint32_t data = l.data;
  for (bool swapped = count > 1; swapped;) {
    swapped = false;
    for (uint32_t j = 1; j < count; ++j) {
      CellVisibleEntry& a = GuestRef<CellVisibleEntry>(data + (j - 1) * uint32_t(sizeof(CellVisibleEntry)));
      CellVisibleEntry& b = GuestRef<CellVisibleEntry>(data + j * uint32_t(sizeof(CellVisibleEntry)));
      if (float(b.distance_squared) < float(a.distance_squared)) {
        std::swap(a, b);
        swapped = true;
      }
    }
  }
}

void CellGridDraw(uint32_t, uint32_t camera, uint8_t gather) {
  const uint32_t manager = *g_cell_draw_manager;
  if (manager == 0 || camera == 0) return;
  if (gather != 0) {
    // Row 3 of the camera's world matrix serves as the viewer's position and row 1 as the view
    // direction; both are passed as guest addresses into the matrix.
    const uint32_t matrix = CameraWorldMatrix(camera);
    CellGridGather(manager, matrix + uint32_t(offsetof(math::Matrix44, m[3][0])),
                   matrix + uint32_t(offsetof(math::Matrix44, m[1][0])));
    CellEntrySortByDistance(Address(manager, offsetof(CellDrawManager, visible)));
  }
  const ShortArray visible = GuestRef<CellDrawManager>(manager).visible;
  const uint32_t count = visible.data != 0u ? std::min<uint32_t>(visible.count, visible.capacity) : 0u;
  const uint32_t record = *g_device_record_pointer;
  const uint32_t device = record != 0 ? uint32_t(GuestRef<DeviceRecord>(record).device) : 0u;
  const uint32_t renderer = *g_renderer;
  if (count != 0 && record != 0) {
    for (const uint32_t s : kItemSavedStates) CallStateTableEntry(record, s);
    core::HeapScratch scratch(kItemScratchBytes);
    if (scratch) {
      FirstPass(manager, renderer, device, scratch.address(), count);
      SecondPass(manager, renderer, device, scratch.address(), count);
    } else {
      ORVIX_LOG_ERROR(core::CoreLog(), "CellGridDraw: no room for the item scratch");
    }
    // Runs even when the scratch allocation failed, because the calls for the saved states have
    // already been made.
    ItemStatesRestore(renderer);
  }
  // Objects register again for each frame; without this reset the same sources would pile up and
  // their cells would be listed twice.
  GuestRef<CellDrawManager>(manager).sources.count = 0;

  if (GuestRef<CellDrawManager>(manager).pending.count != 0) {
    // Choosing may sort the queue, so the first entry is looked up only afterwards. A result of -1
    // becomes 255 in the cast, which equals kNoCellSlot, and leaves the entry without a slot.
    const int32_t s = CellSlotChoose(manager);
    if (uint8_t(s) != kNoCellSlot) GuestRef<CellPendingEntry>(GuestRef<CellDrawManager>(manager).pending.data).slot_index = uint8_t(s);
  }
  // Runs the build block as it stands, not the cell just given a slot: that one waits until
  // CellSlotUpdate starts it.
  BuildPending(manager);
}

}  // namespace tarn::render
