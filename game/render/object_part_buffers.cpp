/*
 * Manages the array of vertex buffers that an object carries beside its mesh set, and loads such
 * buffers from stored data. The array is made on first demand, and the release paths give each
 * filled slot's reference back through DropSlot. Where that reference is the last one, the
 * buffer's directory entry has to be released before the record is freed. Reading takes all ids
 * from the load stream first and then acquires each into its slot, while the loader turns a stored
 * block into a filled GPU buffer.
 */
#include "game/render/object_part_buffers.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/id_hash_index.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/mesh_set.h"
#include "game/render/part_slot_array.h"
#include "game/render/render_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/buffer_records.h"
#include "orvix/console/graphics.h"
#include "game/scene/mesh_set.h"

namespace tarn::render {
namespace {

RenderObject& Object(uint32_t object) { return core::GuestRef<RenderObject>(object); }

// A slot's acquisition holds one reference of its buffer.
constexpr uint32_t kPartBufferAcquireFlags = core::RequestState::kAddReference;

uint32_t BaseParts(const RenderObject& o) { return o.mesh_set != 0 ? core::GuestRef<MeshSet>(o.mesh_set).count : 0; }

// The slot array, made when absent; 0 when the heap gives up.
uint32_t EnsureSlots(RenderObject& o) {
  // Sized by the set of this moment and not resized later, which is why ranges are checked against
  // the block as well.
  if (o.part_buffers == 0) o.part_buffers = PartSlotArrayCreate(BaseParts(o));
  return o.part_buffers;
}

// Whether slot part lies inside both the mesh set's parts and the array.
bool SlotInRange(const RenderObject& o, uint32_t part) {
  return o.part_buffers != 0 && part < PartSlotWalkCount(o.part_buffers, BaseParts(o));
}

// One reference less; the last frees the GPU buffer (taking its size off the GPU memory count) and
// the record.
void BufferDropRef(uint32_t buffer) {
  GpuBufferRecord& b = core::GuestRef<GpuBufferRecord>(buffer);
  // Counting down from 0 would wrap the 16-bit count to 65535.
  if (b.ref_count == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "part buffer {:#x} holds no reference", buffer);
    return;
  }
  b.ref_count = uint16_t(b.ref_count - 1);
  if (b.ref_count != 0) return;
  // The GPU side is released through the record, so it goes before the record's memory.
  GpuBufferRelease(buffer);
  core::HeapFreeLocked(buffer);
}

// Expects a filled slot. Zeroing it stops a later walk from dropping the same reference twice.
void DropSlot(uint32_t slots, uint32_t part) {
  BufferDropRef(PartSlot(slots, part));
  PartSlotField(slots, part) = 0;
}

}  // namespace

void ObjectPartBufferSet(uint32_t object, uint32_t part, uint32_t buffer) {
  RenderObject& o = Object(object);
  if (part >= BaseParts(o)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "part buffer for part {} of a set of {}", part, BaseParts(o));
    return;
  }
  const uint32_t resource = core::GuestRef<MeshPart>(MeshPartAddress(o.mesh_set, part)).resource;
  const uint32_t vertices = resource != 0 ? uint32_t(core::GuestRef<scene::MeshResource>(resource).vertex_count) : 0;
  // A buffer of 1200 bytes holds 1200 / 4 = 300 values and matches a part of 300 vertices; a part
  // without a resource counts as 0 vertices.
  if (core::GuestRef<PartBuffer>(buffer).extra / kPartBufferValueSize != vertices) return;
  const uint32_t slots = EnsureSlots(o);
  if (slots == 0 || !SlotInRange(o, part)) return;
  if (PartSlot(slots, part) != 0) ObjectPartBufferRelease(object, part);
  PartSlotField(slots, part) = buffer;
  GpuBufferRecord& b = core::GuestRef<GpuBufferRecord>(buffer);
  b.ref_count = uint16_t(b.ref_count + 1);
  ObjectListUpdate(object, o.flags | RenderObjectFlags::kPartBuffers);
  o.options = o.options | RenderObjectFlags::kPartBuffers;
}

void ObjectPartBufferRelease(uint32_t object, uint32_t part) {
  const RenderObject& o = Object(object);
  if (!SlotInRange(o, part)) return;
  const uint32_t buffer = PartSlot(o.part_buffers, part);
  if (buffer == 0) return;
  // With a count of 1 the drop below frees the record, so the directory's entry is released first;
  // at 2 or more another holder remains and the entry stays.
  if (core::GuestRef<GpuBufferRecord>(buffer).ref_count == 1) core::RegistryReleaseById(*core::g_object_directory, buffer);
  DropSlot(o.part_buffers, part);
}

void ObjectPartBufferClear(uint32_t object, uint32_t part) {
  RenderObject& o = Object(object);
  const uint32_t slots = EnsureSlots(o);
  if (slots == 0 || !SlotInRange(o, part) || PartSlot(slots, part) == 0) return;
  core::RegistryReleaseById(*core::g_object_directory, PartSlot(slots, part));
  DropSlot(slots, part);
  const uint32_t n = PartSlotWalkCount(slots, BaseParts(o));
  for (uint32_t i = 0; i < n; ++i) {
    if (PartSlot(slots, i) != 0) return;
  }
  ObjectPartBuffersRelease(object);
}

void ObjectPartBuffersRelease(uint32_t object) {
  RenderObject& o = Object(object);
  const uint32_t slots = o.part_buffers;
  if (slots != 0) {
    // Runs from the last slot down to 0; a count of 0 visits nothing and does not wrap.
    for (uint32_t i = PartSlotWalkCount(slots, BaseParts(o)); i-- > 0;) {
      const uint32_t buffer = PartSlot(slots, i);
      if (buffer == 0) continue;
      const uint32_t dir = *core::g_object_directory;
      // Without a directory, or with a buffer it does not know, there is no entry to release and
      // the slot is just dropped.
      if (dir != 0 && core::GuestRef<GpuBufferRecord>(buffer).ref_count == 1) {
        const int32_t index = core::DirectoryFindObject(dir, buffer);
        if (index != core::kIdHashNotFound) core::RegistryReleaseIndex(dir, uint32_t(index));
      }
      DropSlot(slots, i);
    }
    core::HeapFreeLocked(slots);
    o.part_buffers = 0;
  }
  o.flags = o.flags & ~RenderObjectFlags::kPartBuffers;
  o.options = o.options & ~RenderObjectFlags::kPartBuffers;
}

void ObjectPartBuffersRead(uint32_t object) {
  RenderObject& o = Object(object);
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t n = s.U8();
  // Two words per slot are stored, so 3 slots need 6 ids left. As n is a byte, its largest value
  // of 255 still fits the ids array below.
  if (!s.ok() || uint32_t(n) * 2 > s.ids_left()) {
    ORVIX_LOG_ERROR(core::CoreLog(), "part buffers of {:#x}: {} slots, {} ids stored", object, n, s.ids_left());
    s.End("part buffers");
    s.Commit();
    return;
  }
  if (o.part_buffers != 0) ObjectPartBuffersRelease(object);
  const uint32_t slots = PartSlotArrayCreate(n);
  if (slots == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "part buffers of {:#x}: no room for {} slots", object, n);
    s.End("part buffers");
    s.Commit();
    return;
  }
  o.part_buffers = slots;
  // The ids are taken before any acquisition, which may load a buffer and move the cursors.
  uint32_t ids[256];
  for (uint32_t i = 0; i < n; ++i) ids[i] = s.Id();
  for (uint32_t i = 0; i < n; ++i) s.Id();
  // Comes before the acquisitions, because a load opens its own stream at the shared cursors.
  s.Commit();
  const uint32_t registry = *core::g_resource_registry;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t slot = slots + i * uint32_t(sizeof(uint32_t));
    // The acquisition gets the slot's address, so the buffer can be stored there even when it is
    // loaded later; a refusal leaves the slot empty.
    if (registry == 0 || core::RegistryAcquireByIdOfKind(ids[i], kPartBufferType, kPartBufferAcquireFlags, 0, slot) == 0) {
      PartSlotField(slots, i) = 0;
    }
  }
}

uint32_t PartBufferLoad(uint32_t index, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The length needs guest memory only for the call; the scope gives the frame back before the
    // stream is read.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (dir == 0 || core::RegistryBlockFetch(dir, index, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "PartBufferLoad: element {} has no block", index);
      return 0;
    }
  }
  return PartBufferLoadStream(index);
}
TARN_GUEST_FUNCTION(PartBufferLoad);

uint32_t PartBufferLoadStream(uint32_t index) {
  core::LoadStream s = core::LoadStream::Open();
  const uint16_t n = s.U16();
  if (!s.ok() || !s.Holds(n, kPartBufferValueSize, "part buffer values")) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PartBufferLoad: element {} does not hold its {} values", index, n);
    s.Commit();
    return 0;
  }
  const uint32_t buffer = VertexBufferRecordCreate(uint32_t(n) * kPartBufferValueSize, kPartBufferLoadFlags);
  // Each step runs only if the one before it succeeded, so values is 0 when any of them fails.
  const uint32_t resource = buffer != 0 ? uint32_t(core::GuestRef<GpuBufferRecord>(buffer).resource) : 0;
  const uint32_t values = resource != 0 ? orvix::console::GpuVertexBufferLock(resource, 0, 0, 0) : 0;
  if (values == 0) {
    // No GPU side to fill: nothing is locked, and the record goes.
    ORVIX_LOG_ERROR(core::CoreLog(), "PartBufferLoad: element {}: no buffer for {} values", index, n);
    if (buffer != 0) {
      // Nothing else knows the record yet, so it is freed directly and not through its count.
      if (resource != 0) GpuBufferRelease(buffer);
      core::HeapFreeLocked(buffer);
    }
    // Moves past the values, so the cursors end where a successful load leaves them.
    s.Skip(uint32_t(n) * kPartBufferValueSize);
    s.Commit();
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) core::GuestRef<orvix::be<uint32_t>>(values + i * kPartBufferValueSize) = s.U32();
  orvix::console::GpuVertexBufferUnlock(resource);
  s.Commit();
  // No reference is added here; the acquiring slot takes its own.
  return buffer;
}

}  // namespace tarn::render
