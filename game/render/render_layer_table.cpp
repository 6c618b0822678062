/*
 * Manages the render layers: texture records in a slot array addressed by a byte index, with
 * kNoLayer for none. A request is met from the free list first, then from a recycled slot, and
 * last from a new slot at the end of the array. Recycling strips transient layers of their GPU
 * storage but leaves their records in the slots for reuse. The free and recycled lists hold slot
 * indices, while the layer and active arrays hold record addresses, so the collector follows only
 * the latter two element by element.
 */
#include "game/render/render_layer_table.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/gpu_resource.h"
#include "game/render/present_parameters.h"
#include "game/render/ref_object.h"
#include "game/render/render_target.h"
#include "game/render/render_target_stack.h"
#include "game/render/render_texture.h"
#include "game/render/renderer.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/texture_gpu.h"
#include "game/sound/ptr_vector.h"

namespace tarn::render {

namespace {

using Word = orvix::be<uint32_t>;

// The texture usage word of a layer's colour texture.

RenderLayerTable& Table() { return core::GuestRef<RenderLayerTable>(*g_layer_table); }
// The guest address of a table field, for helpers that take an array by address and not by
// reference.
uint32_t TableField(size_t offset) { return *g_layer_table + uint32_t(offset); }

// Does no bounds check: index must be below the slot count, or below the capacity when a new slot
// is being opened. LayerAt is the checked way in.
Word& Slot(const RenderLayerTable& t, uint8_t index) {
  return core::GuestRef<Word>(t.layers.data + uint32_t(index) * core::kByteArrayElementSize);
}
uint8_t& ByteAt(const core::ByteArray& list, uint8_t position) { return core::GuestRef<uint8_t>(list.data + position); }
TextureRecord& Layer(uint32_t record) { return core::GuestRef<TextureRecord>(record); }

// The layer's record when index names a slot that holds one, else 0.
uint32_t LayerAt(uint8_t index) {
  if (*g_layer_table == 0) return 0;  // before the renderer made its table
  const RenderLayerTable& t = Table();
  if (index >= t.layers.count || t.layers.data == 0) return 0;
  return Slot(t, index);
}

// Only the value 1 sets the flag; any other value clears it. The other flag bits stay as they are.
void SetTransient(uint32_t record, uint8_t transient) {
  TextureRecord& l = Layer(record);
  l.flags = transient == 1 ? uint8_t(l.flags | LayerFlagBits::kTransient)
                           : uint8_t(l.flags & ~LayerFlagBits::kTransient);
}

// Removes position p of a byte list: the last entry moves into it.
void ByteListRemoveAt(core::ByteArray& list, uint8_t p) {
  // The list must not be empty, or the count would wrap to 255. Removing position 0 of {5, 7, 9}
  // leaves {9, 7}: order is not kept, and a loop must look at position p again after a removal.
  const uint8_t last = uint8_t(list.count - 1);
  ByteAt(list, p) = ByteAt(list, last);
  list.count = last;
}

// Folds the alias formats into one, so that layers differing only among those formats count as
// equal.
uint8_t MatchFormat(uint8_t format) {
  return std::find(std::begin(kLayerMatchAliases), std::end(kLayerMatchAliases), format) != std::end(kLayerMatchAliases)
             ? kLayerMatchFormat
             : format;
}

uint32_t DepthSurfaceOf(uint32_t record) {
  const uint32_t target = Layer(record).render_target;
  return target != 0 ? uint32_t(core::GuestRef<RenderTargetRecord>(target).depth_surface) : 0;
}

// A layer without a texture has no storage to reuse and never matches. Only the layer's own format
// is folded; the requested one is compared as it stands. A depth_format of 0 asks for a layer
// without a depth surface, so a layer that has one is refused.
bool LayerMatches(uint32_t record, uint16_t width, uint16_t height, uint8_t format, uint8_t depth_format) {
  const TextureRecord& l = Layer(record);
  if (l.texture == 0 || MatchFormat(l.format) != format || l.width != width || l.height != height) return false;
  const uint32_t depth = DepthSurfaceOf(record);
  if (depth_format == 0) return depth == 0;
  return depth != 0 && SurfaceEngineFormat(core::GuestRef<GpuResourceRecord>(depth).surface) == depth_format;
}

// Size and format must both fit; the rectangle's origin plays no part.
bool ScreenSized(const LayerRect& rect, uint8_t format) {
  return rect.width == kScreenLayerWidth && rect.height == kScreenLayerHeight &&
         std::find(std::begin(kScreenLayerFormats), std::end(kScreenLayerFormats), format) !=
             std::end(kScreenLayerFormats);
}

// Releases the GPU storage of the transient layer in slot i and moves i to the recycled list.
void RecycleSlot(RenderLayerTable& t, uint8_t i) {
  TextureRecordReleaseResources(Slot(t, i));
  // The push takes the element by guest address, so the index has to sit in guest memory for the
  // call; a plain local would have no such address.
  bridge::GuestStackFrame frame;
  auto index = frame.Local<uint8_t>();
  *index = i;
  sound::PtrVectorPush(TableField(offsetof(RenderLayerTable, recycled)), index.address());
}

bool Transient(uint32_t record) { return record != 0 && (Layer(record).flags & LayerFlagBits::kTransient) != 0; }

}  // namespace

// An empty array gets exactly n. Otherwise the capacity is doubled once before n is looked at,
// then again until it covers n: capacity 4 with n = 9 goes to 8, then 16. Callers therefore test
// first whether growth is needed, as ByteArrayEnsure does.
uint8_t ByteArrayGrownCapacity(uint8_t capacity, uint8_t n) {
  // A doubling past 128 elements cannot double again within the byte: it ends at 255.
  auto doubled = [](uint32_t c) -> uint8_t {
    return 2 * c <= kByteArrayDoublingLimit ? uint8_t(2 * c) : core::kByteArrayCapacityLimit;
  };
  uint8_t c = capacity != 0 ? doubled(capacity) : n;
  while (c < n) c = (c & 0x7F) != 0 ? doubled(c) : core::kByteArrayCapacityLimit;
  return c;
}

bool ByteArrayEnsure(uint32_t array, uint8_t n, uint32_t element_size) {
  core::ByteArray& a = core::GuestRef<core::ByteArray>(array);
  if (n <= a.capacity) return true;
  const uint8_t capacity = ByteArrayGrownCapacity(a.capacity, n);
  const uint32_t data = core::HeapReallocLocked(a.data, uint32_t(capacity) * element_size);
  // Neither data nor capacity has been changed yet, so after a failure the array still describes
  // its old block.
  if (data == 0) return false;  // the heap has logged the size
  a.data = data;
  a.capacity = capacity;
  if (a.count > capacity) a.count = capacity;
  return true;
}

uint8_t RenderLayerTableResize(uint32_t table, uint16_t width, uint16_t height, uint8_t format, uint8_t depth_format,
                               uint32_t setup_word, uint8_t transient, uint32_t create_word, uint8_t setup_byte) {
  if (*g_layer_table == 0) return kNoLayer;
  // Either dimension holding the marker replaces both with the back buffer's size. Without a
  // device record the values stay as passed.
  if (width == kBackBufferSize || height == kBackBufferSize) {
    if (const uint32_t device = *g_device_record_pointer; device != 0) {
      const uint32_t parameters = core::GuestRef<DeviceRecord>(device).present_parameters;
      const PresentParameters& p = core::GuestRef<PresentParameters>(parameters);
      width = uint16_t(uint32_t(p.back_buffer_width));
      height = uint16_t(uint32_t(p.back_buffer_height));
    }
  }
  if (const uint8_t reused = RenderLayerFindFree(table, width, height, format, depth_format); reused != kNoLayer) {
    // A reused layer still carries the flag of its previous use, so it is set anew for this
    // request.
    SetTransient(Slot(Table(), reused), transient);
    return reused;
  }
  RenderLayerTable& t = Table();
  uint8_t index;
  if (t.recycled.count != 0) {
    // The count is lowered first and then serves as the position of the last entry: with 3 entries
    // it becomes 2, and entry 2 is taken. The slot recycled last is thus reused first.
    t.recycled.count = uint8_t(t.recycled.count - 1);
    index = ByteAt(t.recycled, t.recycled.count);
    if (index >= t.layers.count) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderLayerTableResize: recycled slot {} is past the {} slots", index,
                               t.layers.count);
      return kNoLayer;
    }
  } else {
    index = t.layers.count;
    // A 256th slot would take the index that means none, and the byte count would wrap.
    if (index == kNoLayer) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                               "RenderLayerTableResize: all 255 layer slots are in use; no {}x{} layer", width, height);
      return kNoLayer;
    }
    // index is at most 254 here, so index + 1 still fits the byte. The slot is written only once
    // the capacity covers it.
    if (!ByteArrayEnsure(TableField(offsetof(RenderLayerTable, layers)), uint8_t(index + 1)) ||
        t.layers.capacity <= index) {
      return kNoLayer;
    }
    // New array memory may hold anything; 0 tells RenderLayerInit to create a record and not to
    // reuse one.
    Slot(t, index) = 0;
    t.layers.count = uint8_t(index + 1);
  }
  if (RenderLayerInit(table, index, {0, 0, width, height}, format, depth_format, setup_word, create_word, setup_byte) ==
      0) {
    return kNoLayer;
  }
  SetTransient(Slot(Table(), index), transient);
  return index;
}

// Sets up the record in a slot, creating it if the slot holds 0. A recycled slot keeps its record,
// which is only given new storage. Returns 1, or 0 with the slot still empty when no record could
// be created.
uint8_t RenderLayerInit(uint32_t, uint8_t slot, const LayerRect& rect, uint8_t format, uint8_t depth_format,
                        uint32_t setup_word, uint32_t create_word, uint8_t setup_byte) {
  const bool screen = ScreenSized(rect, format);
  uint32_t record = Slot(Table(), slot);
  const bool created = record == 0;
  if (created) {
    // A screen layer is a tiled render texture: it draws into EDRAM surfaces of its own.
    record = TextureRecordCreate(kRenderTextureKind, create_word,
                                 screen ? sizeof(TiledRenderTexture) : sizeof(TextureRecord));
    if (record == 0) {
      Slot(Table(), slot) = 0;
      return 0;
    }
    Layer(record).cube = screen ? 1 : 0;
  }
  // The texture reaches from 0 to the rectangle's far edge, so an x of 16 with a width of 640
  // makes it 656 wide. The viewport below then covers only the rectangle.
  const uint32_t width = uint32_t(rect.x) + rect.width, height = uint32_t(rect.y) + rect.height;
  if (screen) {
    TiledRenderTextureSetup(record, width, height, format, depth_format, 1, uint8_t(setup_word));
  } else {
    TextureRecordSetup(record, width, height, format, depth_format, 1, uint8_t(setup_word), 0, setup_byte, 0);
  }
  TextureRecord& l = Layer(record);
  // The slot's own reference, taken once when the record is made. Counting again on each reuse
  // would keep the record alive after RenderLayerTableFree releases it once.
  if (created) l.ref_count = uint16_t(l.ref_count + 1);
  l.flags = uint8_t(l.flags | LayerFlagBits::kSetUp);
  if (l.render_target != 0) {
    RenderTargetRecord& target = core::GuestRef<RenderTargetRecord>(l.render_target);
    target.viewport_x = rect.x;
    target.viewport_y = rect.y;
    target.viewport_width = rect.width;
    target.viewport_height = rect.height;
  }
  Slot(Table(), slot) = record;
  return 1;
}

// Takes the first match off the free list, so the caller has the layer to itself. Returning right
// after the removal matters, since the removal reorders the list.
uint8_t RenderLayerFindFree(uint32_t, uint16_t width, uint16_t height, uint8_t format, uint8_t depth_format) {
  if (*g_layer_table == 0) return kNoLayer;
  RenderLayerTable& t = Table();
  for (uint8_t p = 0; p < t.free_layers.count; ++p) {
    const uint8_t index = ByteAt(t.free_layers, p);
    const uint32_t record = LayerAt(index);
    if (record == 0 || !LayerMatches(record, width, height, format, depth_format)) continue;
    ByteListRemoveAt(t.free_layers, p);
    return index;
  }
  return kNoLayer;
}

// Makes layer to share the depth surface of layer from or, when from is kNoLayer, of the target on
// top of the device's stack. Returns 0 when to has no texture or there is no depth surface to
// share.
uint8_t RenderTargetSwitch(uint8_t from, uint8_t to) {
  if (from == to) return 1;
  const uint32_t target = LayerAt(to);
  if (target == 0 || Layer(target).texture == 0) return 0;
  uint32_t surface = 0;
  const uint32_t device = *g_device_record_pointer;
  if (from == kNoLayer) {
    const uint32_t top = device != 0 ? RenderTargetStackTop(device) : 0;
    surface = top != 0 ? uint32_t(core::GuestRef<RenderTargetRecord>(top).depth_surface) : 0;
    if (surface == 0) return 0;
    // Holds the surface across the assignment; the matching release is below. In the other branch
    // no extra reference is taken, as the source layer's target holds the surface.
    GpuResourceAddRef(surface);
  } else {
    const uint32_t source = LayerAt(from);
    surface = source != 0 ? DepthSurfaceOf(source) : 0;
    if (surface == 0) return 0;
  }
  // When the target already has this surface, the assignment is skipped and counts as success.
  const uint8_t result = DepthSurfaceOf(target) == surface ? 1 : uint8_t(TextureRecordSetDepthSurface(target, surface));
  if (from == kNoLayer) GpuResourceRelease(surface);
  return result;
}

void RenderLayerEnd(uint32_t) {
  if (*g_layer_table == 0) return;
  RenderLayerTable& t = Table();
  if (t.active.count == 0 || t.active.count > t.active.capacity || t.active.data == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderLayerEnd: no layer is being drawn into");
    return;
  }
  t.active.count = uint8_t(t.active.count - 1);
  // Entries of the active array are texture record addresses, not slot indices. The lowered count
  // is the position of the layer begun last, so nested layers end in reverse order.
  const uint32_t texture = core::GuestRef<Word>(t.active.data + uint32_t(t.active.count) * core::kByteArrayElementSize);
  RenderTextureResolve(texture, 1, 0, 0);
  RenderTargetRestore();
  // Read after the restore, so the renderer's pixel rectangle is taken from the target that is
  // current again, not from the layer just ended.
  const uint32_t device = *g_device_record_pointer;
  const uint32_t top = device != 0 ? RenderTargetStackTop(device) : 0;
  if (top == 0 || *g_renderer == 0) return;
  const RenderTargetRecord& r = core::GuestRef<RenderTargetRecord>(top);
  core::GuestRef<SceneRenderer>(*g_renderer).pixel_rect = {r.viewport_x, r.viewport_y, r.viewport_width,
                                                               r.viewport_height};
}

void RenderLayerRecycle(uint32_t) {
  if (*g_layer_table == 0) return;
  RenderLayerTable& t = Table();
  for (uint8_t i = 0; i < t.layers.count; ++i) {
    if (!Transient(Slot(t, i))) continue;
    RecycleSlot(t, i);
    // The slot must leave the free list as well; otherwise its index would be in both lists and
    // could be handed out twice.
    for (uint8_t p = 0; p < t.free_layers.count; ++p) {
      if (ByteAt(t.free_layers, p) == i) {
        ByteListRemoveAt(t.free_layers, p);
        break;
      }
    }
  }
  // Goes through whatever the free list still holds. p advances only past entries that stay,
  // because a removal moves the last entry into position p.
  for (uint8_t p = 0; p < t.free_layers.count;) {
    const uint8_t index = ByteAt(t.free_layers, p);
    if (!Transient(LayerAt(index))) {
      ++p;
      continue;
    }
    RecycleSlot(t, index);
    ByteListRemoveAt(t.free_layers, p);
  }
}

void RenderLayerTableFree(uint32_t table) {
  if (table == 0) return;
  RenderLayerTable& t = core::GuestRef<RenderLayerTable>(table);
  // Each record is released through its slot before the array that holds the slots is freed.
  for (uint8_t i = 0; i < t.layers.count && t.layers.data != 0; ++i) {
    Word& slot = core::GuestRef<Word>(t.layers.data + uint32_t(i) * core::kByteArrayElementSize);
    if (slot != 0) TextureReleaseOrForward(slot);
    slot = 0;
  }
  // One lock scope covers all four arrays. Zeroing data, count and capacity leaves valid empty
  // arrays, so a second call finds nothing to free.
  core::HeapLockScope lock;
  for (core::ByteArray* list : {&t.layers, &t.free_layers, &t.recycled, &t.active}) {
    if (list->data != 0) core::HeapFree(list->data);
    list->data = 0;
    list->count = 0;
    list->capacity = 0;
  }
}

void GcMarkRenderLayerTable(uint32_t table) {
  // The table itself lives in the console heap (RenderCoreStartup): it has no game-heap header to
  // mark, and it never moves.
  if (table == 0) return;
  RenderLayerTable& t = core::GuestRef<RenderLayerTable>(table);
  for (Word& block : t.resource_blocks) {
    // The field is updated in place, and the mark uses the address returned. Values below the
    // limit, such as 0, are not heap addresses and are passed over.
    if (const uint32_t b = core::GcRelocateField(block); b >= core::kGcPlainNumberLimit) GcMarkBlock(b);
  }
  if (const uint32_t o = core::GcRelocateField(t.collected_object); o >= core::kGcPlainNumberLimit) {
    core::GcVisitObject(o);
  }
  GcMarkTextureArray(table + uint32_t(offsetof(RenderLayerTable, layers)));
  // These two lists hold byte indices, not references, so only the address of their storage needs
  // updating.
  core::GcRelocateField(t.recycled.data);
  core::GcRelocateField(t.free_layers.data);
  GcMarkTextureArray(table + uint32_t(offsetof(RenderLayerTable, active)));
}

void GcMarkTextureArray(uint32_t array) {
  core::ByteArray& a = core::GuestRef<core::ByteArray>(array);
  // The array's storage is relocated first, and the elements are then reached through the address
  // returned. An array without storage gives a value below the limit and ends here.
  const uint32_t data = core::GcRelocateField(a.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (uint8_t i = 0; i < a.count; ++i) {
    Word& element = core::GuestRef<Word>(data + uint32_t(i) * core::kByteArrayElementSize);
    if (const uint32_t texture = core::GcRelocateField(element); texture >= core::kGcPlainNumberLimit) {
      GcMarkTexture(texture);
    }
  }
}

}  // namespace tarn::render
