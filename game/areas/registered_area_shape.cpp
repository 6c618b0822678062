/*
 * Builds a registry object, an outline plus two record lists, from a serialized block and releases
 * it again. RegisteredAreaShapeCreate allocates the object and empties its fields before
 * RegisteredAreaShapeRead fills them, because a failed read releases whatever the arrays hold by
 * then. Ownership is split accordingly: the read cleans up the arrays, and the creator frees the
 * object itself.
 */
#include "game/areas/registered_area_shape.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/outline_read.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kOutlineOffset = offsetof(RegisteredAreaShape, outline);

// Sizes the list to exactly count records (also 0) and reads them with read.
template <typename Read>
bool ReadRecords(core::LoadStream& s, uint32_t list, uint32_t size, const char* what, Read read) {
  const uint16_t count = s.U16();
  // The count is checked against the stream before memory is requested; 3 records of nine values,
  // for instance, need 3 * 18 = 54 bytes.
  if (!s.Holds(count, size, what)) return false;
  core::ShortArray& a = GuestRef<core::ShortArray>(list);
  const uint32_t data = core::HeapReallocLocked(a.data, count * size);
  // A zero address is an error only when records were expected, since an empty list needs no
  // storage.
  if (data == 0 && count != 0) return false;
  a.data = data;
  a.capacity = count;
  if (a.count > count) a.count = count;
  // The list has to be empty on entry, so that count appends exactly fill the capacity set above.
  for (uint32_t i = 0; i < count; ++i) read(core::ShortArrayAppend(list, size));
  return true;
}

void FreeList(uint32_t list) {
  core::ShortArray& a = GuestRef<core::ShortArray>(list);
  if (a.data != 0) core::HeapFreeLocked(a.data);
  // Zeroing the header makes a second call harmless, as it then finds no storage to free.
  a = {0, 0, 0};
}

}  // namespace

void StreamReadNineU16(core::LoadStream& s, uint32_t destination) {
  ShapeRecord9& r = GuestRef<ShapeRecord9>(destination);
  for (auto& v : r.values) v = s.U16();
}

bool RegisteredAreaShapeRead(core::LoadStream& s, uint32_t object) {
  const uint16_t flags = s.U16();
  GuestRef<RegisteredAreaShape>(object).flags = flags;
  const uint32_t list9 = object + uint32_t(offsetof(RegisteredAreaShape, records9));
  const uint32_t list5 = object + uint32_t(offsetof(RegisteredAreaShape, records5));
  // The chain follows the stream's order and stops at the first part that fails, so later lists
  // are not read from a wrong position.
  const bool read = OutlineRead(s, object + kOutlineOffset, (flags & kShapeHasVertexRays) ? 1 : 0) &&
                    ReadRecords(s, list9, sizeof(ShapeRecord9), "shape records of nine values",
                                [&](uint32_t r) { StreamReadNineU16(s, r); }) &&
                    ReadRecords(s, list5, sizeof(ShapeRecord5), "shape records of five values", [&](uint32_t r) {
                      for (auto& v : GuestRef<ShapeRecord5>(r).values) v = s.U16();
                    });
  // The heights are read even after a failure, but they are stored only once the check below has
  // passed.
  const float low = s.F32(), high = s.F32();
  if (!read || !s.ok()) {
    FreeRecordArrays(object + kOutlineOffset);
    FreeList(list9);
    FreeList(list5);
    return false;
  }
  AreaOutline& o = GuestRef<RegisteredAreaShape>(object).outline;
  o.min_height = low;
  o.max_height = high;
  return true;
}

uint32_t RegisteredAreaShapeCreate(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    // The fetch needs an address for the length, which is not used afterwards; only the result
    // matters here.
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "RegisteredAreaShapeCreate: element {} has no block", element);
      return 0;
    }
  }
  uint32_t object;
  {
    core::HeapLockScope lock;
    object = core::HeapNew(sizeof(RegisteredAreaShape));
  }
  if (object == 0) return 0;
  RegisteredAreaShape& r = GuestRef<RegisteredAreaShape>(object);
  r.word0 = 0;
  r.flags = 0;
  TableRecordInit(object + kOutlineOffset, 0, 0);
  // ReadRecords passes the old data address to the reallocation, so it must be 0 and not leftover
  // heap contents.
  r.records9 = {0, 0, 0};
  r.records5 = {0, 0, 0};
  core::LoadStream s = core::LoadStream::Open(dir);
  const bool read = RegisteredAreaShapeRead(s, object);
  s.Commit();
  // The readers have said why.
  if (!read) {
    // The failed read has already released the arrays, which leaves just the object.
    core::HeapFreeLocked(object);
    return 0;
  }
  return object;
}
TARN_GUEST_FUNCTION(RegisteredAreaShapeCreate);

void RegisteredAreaShapeDestroy(uint32_t object) {
  // The array headers lie inside the object, so they are released before it.
  FreeRecordArrays(object + kOutlineOffset);
  FreeList(object + uint32_t(offsetof(RegisteredAreaShape, records9)));
  FreeList(object + uint32_t(offsetof(RegisteredAreaShape, records5)));
  core::HeapFreeLocked(object);
}

}  // namespace tarn::areas
