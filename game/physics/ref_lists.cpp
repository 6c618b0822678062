/*
 * Reads reference lists from a load stream into heap records and relocates them for the collector.
 * RefListLoad takes the head reference and a count, then has StreamCreateByKind build each element
 * together with its ports; elements and ports are both appended through SmallVectorPush8. When an
 * element or port cannot be allocated its bytes are still consumed, so that the next read starts
 * at the right place.
 */
#include "game/physics/ref_lists.h"

#include "game/characters/param_elements.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/param_def.h"
#include "game/render/render_layer_table.h"

namespace tarn::physics {

using core::GuestRef;
using orvix::be;

namespace {

// RegistryAcquireById's flags for a reference: the record is stored, no count is taken.
constexpr uint32_t kAcquirePlain = 0;
// The least bytes an element takes at the byte cursor: kind, byte, word and port count.
constexpr uint32_t kElementMinBytes = 1 + 1 + 4 + 1;
// 9 bytes, which must match what PortRead consumes: a type byte and two floats.
constexpr uint32_t kPortBytes = 1 + 2 * sizeof(float);

static_assert(sizeof(RefList) == sizeof(objects::ParamGroup) &&
              offsetof(RefList, list) == offsetof(objects::ParamGroup, elements));

void PortRead(core::LoadStream& s, uint32_t ports) {
  // All three fields are read before the allocation, so a port that cannot be made still moves the
  // stream past its bytes.
  const uint8_t type = s.U8();
  const float lower = s.F32();
  const float upper = s.F32();
  const uint32_t port = core::NewLockedZeroed(sizeof(objects::ParamPort));
  if (port == 0) return;
  if (!SmallVectorPush8(ports, port)) {
    // The list did not take the port, so nothing else refers to it and it is freed here.
    core::HeapFreeLocked(port);
    return;
  }
  objects::ParamPort& y = GuestRef<objects::ParamPort>(port);
  y.type = type;
  y.lower = lower;
  y.upper = upper;
}

// Appends element to the list, or gives it back when the list has no room.
void ListOrRelease(uint32_t list, uint32_t element) {
  // An element of 0 adds nothing, so the list can end up shorter than the count in the stream.
  if (element == 0 || SmallVectorPush8(list, element)) return;
  characters::ParamElementRelease(element);
  core::HeapFreeLocked(element);
}

}  // namespace

void StreamReadReference(core::LoadStream& s, uint32_t destination) {
  const uint8_t tag = s.U8();
  switch (ReferenceTag(tag)) {
    case ReferenceTag::kNone:
      GuestRef<be<uint32_t>>(destination) = 0;
      return;
    case ReferenceTag::kIndex:
      // Index 5 becomes 0x00050001; the low bit is what tells an index from an address later on.
      GuestRef<be<uint32_t>>(destination) = uint32_t(s.U16Be()) << kReferenceIndexShift | kReferenceIndexTag;
      return;
    case ReferenceTag::kRegistry: {
      const uint32_t id = s.Id();
      // A failed read gives no usable id, so the destination keeps its value, which is 0 in a list
      // RefListLoad has just made.
      if (!s.ok()) return;
      core::RegistryAcquireById(*core::g_resource_registry, id, kAcquirePlain, 0, destination);
      return;
    }
  }
  ORVIX_LOG_WARN(core::CoreLog(), "StreamReadReference: tag {} names no reference", tag);
}

uint32_t StreamCreateByKind(core::LoadStream& s) {
  const uint8_t type = s.U8();
  const uint8_t byte1 = s.U8();
  const uint32_t word4 = s.U32();
  const uint8_t port_count = s.U8();
  // Tested before the allocation, so a failed header leaves nothing to free.
  if (!s.ok()) return 0;
  const uint32_t element = core::NewLockedZeroed(sizeof(objects::ParamElement));
  if (element != 0) {
    objects::ParamElement& x = GuestRef<objects::ParamElement>(element);
    x.type = type;
    x.byte1 = byte1;
    x.word4 = word4;
  }
  // The ports of an element that could not be made are passed over, to stay in step.
  const uint32_t ports = element + uint32_t(offsetof(objects::ParamElement, ports));
  // If the stream fails partway, the element is still returned with the ports it has so far.
  for (uint32_t q = 0; q < port_count && s.ok(); ++q) {
    if (element != 0) {
      PortRead(s, ports);
    } else {
      s.Skip(kPortBytes);
    }
  }
  return element;
}

uint32_t RefListLoad(core::LoadStream& s) {
  const uint32_t list = core::NewLockedZeroed(sizeof(RefList));
  if (list == 0) {
    s.End("a reference list the heap has no room for");
    return 0;
  }
  StreamReadReference(s, list + uint32_t(offsetof(RefList, head)));
  const uint8_t n = s.U8();
  // Turns down a count that the remaining bytes cannot cover: 10 elements need at least 70 bytes.
  // The list is then returned with its head and no elements.
  if (!s.Holds(n, kElementMinBytes, "a reference list")) return list;
  const uint32_t elements = list + uint32_t(offsetof(RefList, list));
  core::ByteArrayInit(elements, n);
  for (uint32_t i = 0; i < n && s.ok(); ++i) ListOrRelease(elements, StreamCreateByKind(s));
  return list;
}

bool SmallVectorPush8(uint32_t array, uint32_t value) {
  const uint8_t count = GuestRef<core::ByteArray>(array).count;
  // The count is one byte, so at 255 the count + 1 below would wrap to 0.
  if (count == core::kByteArrayCapacityLimit) {
    ORVIX_LOG_WARN(core::CoreLog(), "SmallVectorPush8: {:#010x} already holds {} values", array, count);
    return false;
  }
  if (!render::ByteArrayEnsure(array, uint8_t(count + 1))) return false;
  // The data address is read only after the growth, which may have moved the storage.
  core::ByteArray& a = GuestRef<core::ByteArray>(array);
  GuestRef<be<uint32_t>>(a.data + core::kByteArrayElementSize * uint32_t(count)) = value;
  a.count = uint8_t(count + 1);
  return true;
}

void GcMarkRefList(uint32_t list) {
  if (!core::GcVisitObject(list)) return;
  RefList& r = GuestRef<RefList>(list);
  // A tagged index is not a pointer yet.
  if ((r.head & kReferenceIndexTag) == 0) core::GcRelocateField(r.head);
  // The elements are reached through the relocated address, not the one held before.
  const uint32_t data = core::GcRelocateField(r.list.data);
  // A value below the limit is no address, so a list without storage ends here.
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t m = 0; m < r.list.count; ++m) {
    core::GcRelocateField(GuestRef<be<uint32_t>>(data + core::kByteArrayElementSize * m));
  }
}

}  // namespace tarn::physics
